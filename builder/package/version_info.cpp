#include "builder/package/version_info.hpp"

#include <algorithm>
#include <cctype>

#include "builder/package/pe_resources.hpp"
#include "common/bytes.hpp"
#include "common/errors.hpp"

namespace zr {
namespace {

void AppendUtf16z(std::vector<std::uint8_t>& out, const std::u16string& s) {
    for (char16_t c : s) append_le16(out, c);
    append_le16(out, 0);
}

void PadTo(std::vector<std::uint8_t>& out, std::size_t alignment) {
    while (out.size() % alignment) out.push_back(0);
}

std::size_t AlignUp(std::size_t v, std::size_t a) { return (v + a - 1) / a * a; }

// Version numbers "a.b.c.d" as two words; unreadable parts are 0.
void ParseVersionNumber(const std::string& text, std::uint32_t& ms, std::uint32_t& ls) {
    std::uint32_t part[4] = {0, 0, 0, 0};
    std::size_t i = 0;
    for (int k = 0; k < 4 && i <= text.size(); ++k) {
        std::uint32_t v = 0;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
            v = std::min<std::uint32_t>(v * 10 + static_cast<std::uint32_t>(text[i] - '0'), 65535);
            ++i;
        }
        part[k] = v;
        if (i >= text.size() || text[i] != '.') break;
        ++i;
    }
    ms = part[0] << 16 | part[1];
    ls = part[2] << 16 | part[3];
}

// One node of the version block: length, value length, type, key, value,
// children, each part starting on a 4-byte boundary.
class VersionNode {
public:
    VersionNode(std::vector<std::uint8_t>& out, const std::u16string& key, std::uint16_t valueLength, std::uint16_t type)
        : out_(out) {
        PadTo(out_, 4);
        start_ = out_.size();
        append_le16(out_, 0);
        append_le16(out_, valueLength);
        append_le16(out_, type);
        AppendUtf16z(out_, key);
        PadTo(out_, 4);
    }
    ~VersionNode() { store_le16(&out_[start_], static_cast<std::uint16_t>(out_.size() - start_)); }
    VersionNode(const VersionNode&) = delete;
    VersionNode& operator=(const VersionNode&) = delete;

private:
    std::vector<std::uint8_t>& out_;
    std::size_t start_;
};

const std::string* FindString(const VersionStrings& s, const char* key) {
    for (const auto& [k, v] : s)
        if (k == key) return &v;
    return nullptr;
}

} // namespace

VersionStrings MakeVersionStrings(const VersionFields& f) {
    const std::string fileVersion = f.fileVersion.empty() ? "1.0.0.0" : f.fileVersion;
    return {
        {"CompanyName", f.company},
        {"FileDescription", f.description},
        {"FileVersion", fileVersion},
        {"InternalName", f.originalFilename},
        {"LegalCopyright", f.copyright},
        {"OriginalFilename", f.originalFilename},
        {"ProductName", f.productName.empty() ? f.description : f.productName},
        {"ProductVersion", f.productVersion.empty() ? fileVersion : f.productVersion},
        {"Comments", f.comments},
        {"Email", f.email},
        {"Web", f.web},
    };
}

std::vector<std::uint8_t> BuildVersionInfo(const VersionStrings& strings) {
    std::uint32_t fileMs = 0x00010000, fileLs = 0, productMs = 0x00010000, productLs = 0;
    if (const std::string* v = FindString(strings, "FileVersion")) ParseVersionNumber(*v, fileMs, fileLs);
    productMs = fileMs;
    productLs = fileLs;
    if (const std::string* v = FindString(strings, "ProductVersion")) ParseVersionNumber(*v, productMs, productLs);

    std::vector<std::uint8_t> out;
    {
        VersionNode root(out, u"VS_VERSION_INFO", 52, 0);
        append_le32(out, 0xFEEF04BD);  // VS_FIXEDFILEINFO signature
        append_le32(out, 0x00010000);  // structure version
        append_le32(out, fileMs);
        append_le32(out, fileLs);
        append_le32(out, productMs);
        append_le32(out, productLs);
        append_le32(out, 0x3F);     // flags mask
        append_le32(out, 0);        // flags
        append_le32(out, 0x40004);  // VOS_NT_WINDOWS32
        append_le32(out, 1);        // VFT_APP
        append_le32(out, 0);        // subtype
        append_le32(out, 0);        // date
        append_le32(out, 0);
        {
            VersionNode info(out, u"StringFileInfo", 0, 1);
            VersionNode table(out, u"040904B0", 0, 1);  // US English, UTF-16
            for (const auto& [key, value] : strings) {
                const std::u16string v = Utf16FromUtf8(value);
                VersionNode entry(out, Utf16FromUtf8(key), static_cast<std::uint16_t>(v.size() + 1), 1);
                AppendUtf16z(out, v);
            }
        }
        {
            VersionNode var(out, u"VarFileInfo", 0, 1);
            VersionNode translation(out, u"Translation", 4, 0);
            append_le16(out, kResourceLanguage);
            append_le16(out, 1200);
        }
    }
    if (out.size() > 0xFFFF) throw Error("Version information: the texts are too long");
    return out;
}

VersionStrings ReadVersionInfo(const std::vector<std::uint8_t>& block) {
    const auto damaged = [] { return Error("The version information is damaged"); };
    struct Node {
        std::size_t start, end, value, children;
        std::u16string key;
        std::uint16_t valueLength, type;
    };
    auto readNode = [&](std::size_t at, std::size_t limit) {
        if (at > limit || limit - at < 6) throw damaged();
        Node n;
        n.start = at;
        const std::size_t length = load_le16(&block[at]);
        if (length < 6 || length > limit - at) throw damaged();
        n.end = at + length;
        n.valueLength = load_le16(&block[at + 2]);
        n.type = load_le16(&block[at + 4]);
        std::size_t p = at + 6;
        while (true) {
            if (n.end - p < 2) throw damaged();
            const char16_t c = static_cast<char16_t>(load_le16(&block[p]));
            p += 2;
            if (c == 0) break;
            n.key.push_back(c);
        }
        n.value = AlignUp(p, 4);
        const std::size_t valueBytes = n.type == 1 ? std::size_t{n.valueLength} * 2 : n.valueLength;
        n.children = std::min(n.end, AlignUp(n.value + valueBytes, 4));
        if (n.value > n.end) n.value = n.end;
        return n;
    };
    auto children = [&](const Node& n) {
        std::vector<Node> list;
        for (std::size_t p = n.children; p + 6 <= n.end;) {
            list.push_back(readNode(p, n.end));
            p = AlignUp(list.back().end, 4);
        }
        return list;
    };
    VersionStrings out;
    const Node root = readNode(0, block.size());
    if (root.key != u"VS_VERSION_INFO") throw damaged();
    for (const Node& info : children(root)) {
        if (info.key != u"StringFileInfo") continue;
        for (const Node& table : children(info))
            for (const Node& s : children(table)) {
                std::u16string value;
                for (std::size_t p = s.value; p + 2 <= s.end; p += 2) {
                    const char16_t c = static_cast<char16_t>(load_le16(&block[p]));
                    if (c == 0) break;
                    value.push_back(c);
                }
                out.emplace_back(Utf8FromUtf16(s.key), Utf8FromUtf16(value));
            }
    }
    return out;
}

} // namespace zr
