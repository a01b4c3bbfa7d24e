#include "builder/pe_resources.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <tuple>

#include "builder/default_icon.hpp"
#include "common/bytes.hpp"
#include "common/errors.hpp"
#include "common/utf8.hpp"

namespace zr {
namespace {

// ---------------------------------------------------------------- text

std::u16string Utf16FromUtf8(const std::string& s) {
    std::u16string out;
    for (std::size_t i = 0; i < s.size();) {
        const Utf8CodePoint c = DecodeUtf8(s, i);
        if (!c.valid()) throw Error("Version information: \"" + s + "\" is not valid UTF-8");
        if (c.value >= 0x10000) {
            // A code point above 0xFFFF becomes two units of ten bits each. U+1F600 less 0x10000
            // is 0xF600; its upper bits 0x3D give 0xD83D and its lower bits 0x200 give 0xDE00.
            out.push_back(static_cast<char16_t>(0xD800 + ((c.value - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((c.value - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c.value));
        }
        i += c.length;
    }
    return out;
}

// A lone surrogate (no pair) becomes U+FFFD.
std::string Utf8FromUtf16(const std::u16string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        std::uint32_t cp = s[i];
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
            // Joins a pair: 0xD83D and 0xDE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600. The low
            // half is then skipped, or it would be taken for a lone surrogate.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp < 0xE000) {
            cp = 0xFFFD;
        }
        AppendUtf8(out, cp);
    }
    return out;
}

void AppendUtf16z(std::vector<std::uint8_t>& out, const std::u16string& s) {
    for (char16_t c : s) append_le16(out, c);
    append_le16(out, 0);
}

void PadTo(std::vector<std::uint8_t>& out, std::size_t alignment) {
    while (out.size() % alignment) out.push_back(0);
}

// Rounds up to a multiple of a, which must not be zero: 13 becomes 16 for a = 8, and 16 stays 16.
std::size_t AlignUp(std::size_t v, std::size_t a) { return (v + a - 1) / a * a; }

// ---------------------------------------------------------------- PE layout

struct Section {
    std::size_t header;  // offset of its 40-byte header
    std::string name;
    std::uint32_t virtualSize, virtualAddress, rawSize, rawPointer;
};

std::string Hex(std::uint64_t v) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(v));
    return text;
}

// "section 2 (.data)"; bytes that do not print show as '?'.
std::string SectionLabel(const Section& s, std::size_t index) {
    std::string label = "section ";
    label += std::to_string(index + 1);
    label += " (";
    for (char c : s.name) label += c >= 0x20 && c < 0x7F ? c : '?';
    label += ')';
    return label;
}

// Offsets inside the optional header of a 32-bit image.
constexpr std::size_t kOptSizeOfInitializedData = 8;
constexpr std::size_t kOptSectionAlignment = 32;
constexpr std::size_t kOptFileAlignment = 36;
constexpr std::size_t kOptSizeOfImage = 56;
constexpr std::size_t kOptSizeOfHeaders = 60;
constexpr std::size_t kOptCheckSum = 64;
constexpr std::size_t kOptNumberOfRvaAndSizes = 92;
constexpr std::size_t kOptDataDirectory = 96;
constexpr std::size_t kDirResource = 2;
constexpr std::size_t kDirSecurity = 4;
constexpr std::size_t kSectionHeaderSize = 40;

struct PeLayout {
    std::size_t coff = 0;  // COFF file header (after "PE\0\0")
    std::size_t opt = 0;   // optional header
    std::size_t optSize = 0;
    std::size_t sectionTable = 0;
    std::uint32_t rvaCount = 0;
    std::vector<Section> sections;

    std::uint32_t Directory(const std::uint8_t* d, std::size_t index, std::uint32_t& size) const {
        if (index >= rvaCount) {
            size = 0;
            return 0;
        }
        size = load_le32(d + opt + kOptDataDirectory + index * 8 + 4);
        return load_le32(d + opt + kOptDataDirectory + index * 8);
    }
};

PeLayout ParsePe(const std::uint8_t* d, std::size_t size) {
    auto fail = [](const std::string& what) {
        std::string m = "Not a valid 32-bit PE file: ";
        m += what;
        return Error(m);
    };
    if (size < 0x40 || d[0] != 'M' || d[1] != 'Z') throw fail("no \"MZ\" header");
    PeLayout pe;
    const std::uint32_t lfanew = load_le32(d + 0x3C);
    if (lfanew > size || size - lfanew < 24) throw fail("truncated headers");
    if (std::memcmp(d + lfanew, "PE\0\0", 4) != 0) throw fail("no \"PE\" signature");
    pe.coff = lfanew + 4;
    const std::uint16_t count = load_le16(d + pe.coff + 2);
    pe.optSize = load_le16(d + pe.coff + 16);
    pe.opt = pe.coff + 20;
    if (pe.optSize < kOptDataDirectory || pe.optSize > size - pe.opt) throw fail("truncated optional header");
    if (load_le16(d + pe.opt) != 0x10B) throw fail("not a 32-bit image");
    pe.rvaCount = load_le32(d + pe.opt + kOptNumberOfRvaAndSizes);
    if (pe.rvaCount > 16 || kOptDataDirectory + 8 * pe.rvaCount > pe.optSize) throw fail("bad data directory");
    pe.sectionTable = pe.opt + pe.optSize;
    if (count * kSectionHeaderSize > size - pe.sectionTable) throw fail("truncated section table");
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t h = pe.sectionTable + i * kSectionHeaderSize;
        Section s;
        s.header = h;
        for (std::size_t k = 0; k < 8 && d[h + k] != 0; ++k) s.name.push_back(static_cast<char>(d[h + k]));
        s.virtualSize = load_le32(d + h + 8);
        s.virtualAddress = load_le32(d + h + 12);
        s.rawSize = load_le32(d + h + 16);
        s.rawPointer = load_le32(d + h + 20);
        if (s.rawSize != 0 && (s.rawPointer > size || s.rawSize > size - s.rawPointer)) {
            std::string what = SectionLabel(s, i);
            what += " lies outside the file: PointerToRawData ";
            what += Hex(s.rawPointer);
            what += " + SizeOfRawData ";
            what += Hex(s.rawSize);
            throw fail(what);
        }
        pe.sections.push_back(s);
    }
    return pe;
}

// File offset of `rva` and how many bytes of its section follow it.
bool RvaToOffset(const PeLayout& pe, std::uint32_t rva, std::size_t& offset, std::size_t& available) {
    for (const Section& s : pe.sections) {
        if (rva >= s.virtualAddress && rva - s.virtualAddress < s.rawSize) {
            offset = s.rawPointer + (rva - s.virtualAddress);
            available = s.rawSize - (rva - s.virtualAddress);
            return true;
        }
    }
    return false;
}

std::size_t EndOfSections(const PeLayout& pe, const std::uint8_t* d) {
    std::size_t end = load_le32(d + pe.opt + kOptSizeOfHeaders);
    for (const Section& s : pe.sections)
        if (s.rawSize != 0) end = std::max<std::size_t>(end, std::size_t{s.rawPointer} + s.rawSize);
    return end;
}

// ---------------------------------------------------------------- writer's checks

// The writer computes addresses and file offsets in 64 bits and keeps both
// the image (SizeOfImage) and the file below 2 GiB, so that nothing it
// stores in a 32-bit field wraps, and a 32-bit size_t holds every offset.
constexpr std::uint64_t kMaxImage = 0x7FFFFFFF;
constexpr std::uint32_t kMinFileAlignment = 512;
// The upper bound also limits the padding: rounding up to it adds at most 65535 bytes.
constexpr std::uint32_t kMaxFileAlignment = 65536;

// The same rounding as AlignUp, but in 64 bits on 32-bit builds too, so a sum near 4 GiB is seen
// as too large rather than wrapping to a small one.
std::uint64_t AlignUp64(std::uint64_t v, std::uint64_t a) { return (v + a - 1) / a * a; }

// v & (v - 1) clears the lowest set bit, leaving zero when it was the only one: 512 gives 0, 768
// gives 512. Zero is excluded because the alignments are used as divisors.
bool IsPowerOfTwo(std::uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

// Refuses headers whose alignments, header size or section extents the
// writer cannot lay a new section after without wrapping 32 bits or
// padding the file without end. The reader stays lenient: these only
// matter when a section is added.
void CheckLayoutForWriting(const PeLayout& pe, const std::uint8_t* d, std::size_t size) {
    const std::uint32_t fileAlign = load_le32(d + pe.opt + kOptFileAlignment);
    const std::uint32_t sectionAlign = load_le32(d + pe.opt + kOptSectionAlignment);
    const std::uint32_t headers = load_le32(d + pe.opt + kOptSizeOfHeaders);
    std::string m = "The executable's ";
    if (!IsPowerOfTwo(fileAlign) || fileAlign < kMinFileAlignment || fileAlign > kMaxFileAlignment) {
        m += "FileAlignment ";
        m += Hex(fileAlign);
        m += " is not a power of two between 512 and 65536";
        throw Error(m);
    }
    if (!IsPowerOfTwo(sectionAlign) || sectionAlign < fileAlign) {
        m += "SectionAlignment ";
        m += Hex(sectionAlign);
        m += " is not a power of two of at least its FileAlignment ";
        m += Hex(fileAlign);
        throw Error(m);
    }
    if (headers > size) {
        m += "SizeOfHeaders ";
        m += Hex(headers);
        m += " is larger than the file";
        throw Error(m);
    }
    for (std::size_t i = 0; i < pe.sections.size(); ++i) {
        const Section& s = pe.sections[i];
        const bool byRawSize = s.rawSize > s.virtualSize;
        if (std::uint64_t{s.virtualAddress} + std::max(s.virtualSize, s.rawSize) <= kMaxImage) continue;
        m += SectionLabel(s, i);
        m += " ends past 2 GiB: VirtualAddress ";
        m += Hex(s.virtualAddress);
        m += byRawSize ? " + SizeOfRawData " : " + VirtualSize ";
        m += Hex(byRawSize ? s.rawSize : s.virtualSize);
        throw Error(m);
    }
}

Error TooLarge(const char* what, std::uint64_t value) {
    std::string m = "The executable would be too large: ";
    m += what;
    m += " would be ";
    m += Hex(value);
    m += ", over 2 GiB";
    return Error(m);
}

// ---------------------------------------------------------------- resource tree

// Named entries first, by name; then numbered ones, ascending.
bool IdLess(const ResourceId& a, const ResourceId& b) {
    const bool an = !a.name.empty(), bn = !b.name.empty();
    if (an != bn) return an;
    // Names compare by their UTF-8 bytes. Together with the rules around it this gives, for
    // example, "ENG", "MAINICON", 3, 10.
    if (an) return a.name < b.name;
    return a.id < b.id;
}

struct Blob {
    std::vector<std::uint8_t> bytes;
};

// Lays the tree out in two passes: the first gives every directory, string and data block its
// offset, the second fills a buffer of the final size. Directories point forward to things placed
// after them, so the offsets must be known before the first entry is written. The list is taken by
// value because it is sorted here.
std::vector<std::uint8_t> BuildResourceSection(std::vector<PeResource> res, std::uint32_t sectionRva) {
    // Lookups expect sorted directories. Sorting also puts equal types, and equal names within a
    // type, side by side, which the duplicate check and the grouping below depend on.
    std::stable_sort(res.begin(), res.end(), [](const PeResource& a, const PeResource& b) {
        if (!(a.type == b.type)) return IdLess(a.type, b.type);
        if (!(a.name == b.name)) return IdLess(a.name, b.name);
        return a.language < b.language;
    });
    // Equal keys are neighbours now, so comparing each resource with the one before it finds the
    // duplicates.
    for (std::size_t i = 1; i < res.size(); ++i)
        if (res[i].type == res[i - 1].type && res[i].name == res[i - 1].name && res[i].language == res[i - 1].language)
            throw Error("Resource " + res[i].type.ToString() + "/" + res[i].name.ToString() + " given twice");

    struct NameNode {
        ResourceId id;
        std::vector<std::size_t> leaves;  // indexes into res
    };
    struct TypeNode {
        ResourceId id;
        std::vector<NameNode> names;
    };
    std::vector<TypeNode> types;
    // A new node opens when the type or name differs from the last one opened. A new type starts
    // with no names, so the same name under two types gets two nodes.
    for (std::size_t i = 0; i < res.size(); ++i) {
        if (types.empty() || !(types.back().id == res[i].type)) types.push_back({res[i].type, {}});
        auto& names = types.back().names;
        if (names.empty() || !(names.back().id == res[i].name)) names.push_back({res[i].name, {}});
        names.back().leaves.push_back(i);
    }

    // A directory is a 16-byte header and 8 bytes per entry. Five types, as in a publication, make
    // a root of 56 bytes, so the first type directory starts at offset 56.
    auto dirSize = [](std::size_t n) { return 16 + 8 * n; };
    // Offsets: root, type directories, name directories, data entries,
    // strings, data.
    std::size_t off = dirSize(types.size());
    std::vector<std::size_t> typeDir, nameDirStart;
    for (const auto& t : types) {
        typeDir.push_back(off);
        off += dirSize(t.names.size());
    }
    std::vector<std::vector<std::size_t>> nameDir(types.size());
    for (std::size_t t = 0; t < types.size(); ++t)
        for (const auto& n : types[t].names) {
            nameDir[t].push_back(off);
            off += dirSize(n.leaves.size());
        }
    const std::size_t dataEntries = off;
    off += 16 * res.size();
    // Keyed by the text, so a name used in several places is stored once and shared.
    std::map<std::string, std::size_t> stringAt;
    auto addString = [&](const ResourceId& id) {
        if (id.name.empty() || stringAt.count(id.name)) return;
        stringAt[id.name] = off;
        // A string is a 16-bit length and its UTF-16 units, with no terminator: "ENG" takes 2 + 6
        // = 8 bytes.
        off += 2 + 2 * Utf16FromUtf8(id.name).size();
    };
    for (const auto& t : types) {
        addString(t.id);
        for (const auto& n : t.names) addString(n.id);
    }
    std::vector<std::size_t> dataAt(res.size());
    for (std::size_t i = 0; i < res.size(); ++i) {
        // Data blocks start on multiples of 8, so one that would begin at offset 100 moves to 104.
        off = AlignUp(off, 8);
        dataAt[i] = off;
        off += res[i].data.size();
    }

    // Starts as zeros, which then stand for the header fields not written below and for the gaps
    // between data blocks.
    std::vector<std::uint8_t> out(off, 0);
    auto writeDir = [&](std::size_t at, const std::vector<ResourceId>& ids) {
        // The header counts named and numbered entries separately, at offsets 12 and 14. This fits
        // the sort order, where the named ones come first.
        const auto named = std::count_if(ids.begin(), ids.end(), [](const ResourceId& r) { return !r.name.empty(); });
        store_le16(&out[at + 12], static_cast<std::uint16_t>(named));
        store_le16(&out[at + 14], static_cast<std::uint16_t>(ids.size() - named));
    };
    auto entryName = [&](const ResourceId& id) -> std::uint32_t {
        // The high bit says that the rest is the offset of a string; without it the value is the
        // number itself.
        return id.name.empty() ? id.id : 0x80000000u | static_cast<std::uint32_t>(stringAt[id.name]);
    };
    {
        std::vector<ResourceId> ids;
        for (const auto& t : types) ids.push_back(t.id);
        writeDir(0, ids);
        for (std::size_t t = 0; t < types.size(); ++t) {
            store_le32(&out[16 + 8 * t], entryName(types[t].id));
            // Here the high bit means that the offset leads to another directory, not to a data
            // entry.
            store_le32(&out[16 + 8 * t + 4], 0x80000000u | static_cast<std::uint32_t>(typeDir[t]));
        }
    }
    for (std::size_t t = 0; t < types.size(); ++t) {
        std::vector<ResourceId> ids;
        for (const auto& n : types[t].names) ids.push_back(n.id);
        writeDir(typeDir[t], ids);
        for (std::size_t n = 0; n < types[t].names.size(); ++n) {
            const std::size_t e = typeDir[t] + 16 + 8 * n;
            store_le32(&out[e], entryName(types[t].names[n].id));
            store_le32(&out[e + 4], 0x80000000u | static_cast<std::uint32_t>(nameDir[t][n]));
            const auto& leaves = types[t].names[n].leaves;
            // Languages are numbers, so blank ids will do: only their count and their lack of a
            // name matter to writeDir.
            writeDir(nameDir[t][n], std::vector<ResourceId>(leaves.size()));
            for (std::size_t l = 0; l < leaves.size(); ++l) {
                const std::size_t le = nameDir[t][n] + 16 + 8 * l;
                store_le32(&out[le], res[leaves[l]].language);
                // The high bit stays clear, since this leads to a data entry. Data entries stand
                // in the order of the sorted list, so a leaf's index there also finds its entry.
                store_le32(&out[le + 4], static_cast<std::uint32_t>(dataEntries + 16 * leaves[l]));
            }
        }
    }
    for (std::size_t i = 0; i < res.size(); ++i) {
        const std::size_t e = dataEntries + 16 * i;
        // The data's address is relative to the image, unlike the other offsets in the tree, which
        // count from the section's start. This is why the section's address must be settled before
        // the tree is built.
        store_le32(&out[e], sectionRva + static_cast<std::uint32_t>(dataAt[i]));
        store_le32(&out[e + 4], static_cast<std::uint32_t>(res[i].data.size()));
        // Empty data may have a null pointer, and its offset may be the end of the buffer, so
        // neither is touched.
        if (!res[i].data.empty()) std::memcpy(&out[dataAt[i]], res[i].data.data(), res[i].data.size());
    }
    for (const auto& [name, at] : stringAt) {
        const std::u16string w = Utf16FromUtf8(name);
        store_le16(&out[at], static_cast<std::uint16_t>(w.size()));
        for (std::size_t k = 0; k < w.size(); ++k) store_le16(&out[at + 2 + 2 * k], w[k]);
    }
    return out;
}

class ResourceWalker {
public:
    ResourceWalker(const std::uint8_t* data, std::size_t size, const PeLayout& pe, std::size_t base, std::size_t avail)
        : d_(data), size_(size), pe_(pe), base_(base), avail_(avail) {}

    // Levels 0, 1 and 2 hold types, names and languages. A directory below level 2 is refused, so
    // one that points back to itself cannot recurse without end.
    void Walk(std::uint32_t dir, int level, const ResourceId& type, const ResourceId& name,
              std::vector<PeResource>& out) {
        if (dir > avail_ || avail_ - dir < 16) throw Damaged();
        const std::size_t count = std::size_t{load_le16(d_ + base_ + dir + 12)} + load_le16(d_ + base_ + dir + 14);
        // Dividing the room left avoids multiplying a count from the file: with 40 bytes after the
        // header, five entries pass and six do not.
        if (count > (avail_ - dir - 16) / 8) throw Damaged();
        for (std::size_t i = 0; i < count; ++i) {
            // Counts over the whole walk, not per directory. Many entries may point to the same
            // subdirectory, so a small file could otherwise ask for an enormous number of visits.
            if (++visited_ > 100000) throw Damaged();
            const std::uint8_t* e = d_ + base_ + dir + 16 + 8 * i;
            const std::uint32_t nameField = load_le32(e), target = load_le32(e + 4);
            ResourceId id;
            if (nameField & 0x80000000u) {
                id.name = ReadName(nameField & 0x7FFFFFFFu);
            } else {
                id.id = static_cast<std::uint16_t>(nameField);
            }
            const bool subdir = (target & 0x80000000u) != 0;
            if (level < 2) {
                if (!subdir) throw Damaged();
                // The id just read becomes the type or the name, depending on the level; the other
                // one is passed down unchanged.
                Walk(target & 0x7FFFFFFFu, level + 1, level == 0 ? id : type, level == 1 ? id : name, out);
            } else {
                if (subdir) throw Damaged();
                // On the last level the entry's number is the language.
                out.push_back(ReadData(target, type, name, id.id));
            }
        }
    }

private:
    static Error Damaged() { return Error("The resource section is damaged"); }

    std::string ReadName(std::uint32_t at) {
        if (at > avail_ || avail_ - at < 2) throw Damaged();
        const std::size_t n = load_le16(d_ + base_ + at);
        // n is at most 65535, so doubling it cannot wrap.
        if (n * 2 > avail_ - at - 2) throw Damaged();
        std::u16string w;
        for (std::size_t k = 0; k < n; ++k) w.push_back(static_cast<char16_t>(load_le16(d_ + base_ + at + 2 + 2 * k)));
        return Utf8FromUtf16(w);
    }

    PeResource ReadData(std::uint32_t at, const ResourceId& type, const ResourceId& name, std::uint16_t lang) {
        if (at > avail_ || avail_ - at < 16) throw Damaged();
        const std::uint32_t rva = load_le32(d_ + base_ + at), length = load_le32(d_ + base_ + at + 4);
        std::size_t offset = 0, available = 0;
        if (length != 0 && (!RvaToOffset(pe_, rva, offset, available) || length > available || offset > size_ ||
                            length > size_ - offset))
            throw Damaged();
        PeResource r{type, name, lang, {}};
        if (length) r.data.assign(d_ + offset, d_ + offset + length);
        return r;
    }

    const std::uint8_t* d_;
    std::size_t size_;
    const PeLayout& pe_;
    std::size_t base_, avail_;
    std::size_t visited_ = 0;
};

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

ResourceId ResourceId::Named(std::string s) {
    // Names made here compare equal whatever case they were written in: "MainIcon" and "MAINICON"
    // give the same id. The cast matters because toupper is undefined for negative char values.
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return {0, std::move(s)};
}

std::string ResourceId::ToString() const { return name.empty() ? std::to_string(id) : name; }

VersionStrings MakeVersionStrings(const VersionFields& f) {
    const std::string fileVersion = f.file_version.empty() ? "1.0.0.0" : f.file_version;
    return {
        {"CompanyName", f.company},
        {"FileDescription", f.description},
        {"FileVersion", fileVersion},
        {"InternalName", f.original_filename},
        {"LegalCopyright", f.copyright},
        {"OriginalFilename", f.original_filename},
        {"ProductName", f.product_name.empty() ? f.description : f.product_name},
        {"ProductVersion", f.product_version.empty() ? fileVersion : f.product_version},
        {"Comments", f.comments},
        {"Email", f.email},
        {"Web", f.web},
    };
}

// Asks Windows to start the publication with the rights of whoever runs it, without elevation, and
// to load version 6 of the common controls, the one with visual styles.
std::string PublicationManifest() {
    return std::string(
               "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
               "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">\r\n"
               "  <assemblyIdentity type=\"win32\" name=\"Zerolith.Publication\" version=\"1.0.0.0\" "
               "processorArchitecture=\"X86\"/>\r\n"
               "  <description>") +
           kManifestDescription +
           "</description>\r\n"
           "  <dependency>\r\n"
           "    <dependentAssembly>\r\n"
           "      <assemblyIdentity type=\"win32\" name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\" "
           "processorArchitecture=\"X86\" publicKeyToken=\"6595b64144ccf1df\" language=\"*\"/>\r\n"
           "    </dependentAssembly>\r\n"
           "  </dependency>\r\n"
           "  <trustInfo xmlns=\"urn:schemas-microsoft-com:asm.v3\">\r\n"
           "    <security>\r\n"
           "      <requestedPrivileges>\r\n"
           "        <requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>\r\n"
           "      </requestedPrivileges>\r\n"
           "    </security>\r\n"
           "  </trustInfo>\r\n"
           "</assembly>\r\n";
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

// Splits an icon file into one resource per image and a group resource that lists them. The group
// repeats the file's directory, except that the place of an image is given by resource id instead
// of file offset.
std::vector<PeResource> IconResources(const std::vector<std::uint8_t>& ico, const std::string& groupName,
                                      std::uint16_t firstId) {
    ByteReader r(ico.data(), ico.size());
    std::uint16_t reserved = 0, type = 0, count = 0;
    if (!r.read_u16le(reserved) || !r.read_u16le(type) || !r.read_u16le(count) || reserved != 0 || type != 1 ||
        count == 0)
        throw Error("Not an icon file (.ico)");
    std::vector<PeResource> out;
    std::vector<std::uint8_t> group;
    append_le16(group, 0);
    append_le16(group, 1);
    append_le16(group, count);
    for (std::uint16_t i = 0; i < count; ++i) {
        std::uint8_t entry[16];
        if (!r.read_bytes(entry, sizeof entry)) throw Error("Icon file: truncated directory");
        const std::uint32_t bytes = load_le32(entry + 8), offset = load_le32(entry + 12);
        // Comparing with the size less the offset keeps a huge offset or length from wrapping past
        // the check.
        if (bytes == 0 || offset > ico.size() || bytes > ico.size() - offset)
            throw Error("Icon file: image " + std::to_string(i + 1) + " lies outside the file");
        const auto id = static_cast<std::uint16_t>(firstId + i);
        out.push_back({ResourceId::Number(kRtIcon), ResourceId::Number(id), kResourceLanguage,
                       std::vector<std::uint8_t>(ico.begin() + offset, ico.begin() + offset + bytes)});
        // The first 12 bytes are the same in both forms. The 4-byte file offset after them gives
        // way to a 2-byte id, so group entries take 14 bytes: three images make 6 + 3 * 14 = 48.
        group.insert(group.end(), entry, entry + 12);  // size, colours, planes, bit count, bytes
        append_le16(group, id);
    }
    out.push_back({ResourceId::Number(kRtGroupIcon), ResourceId::Named(groupName), kResourceLanguage, group});
    return out;
}

std::vector<std::uint8_t> ReplaceResourceSection(const std::vector<std::uint8_t>& exe,
                                                 const std::vector<PeResource>& resources) {
    std::vector<std::uint8_t> out = exe;
    PeLayout pe = ParsePe(out.data(), out.size());
    std::uint8_t* d = out.data();
    std::uint32_t securitySize = 0;
    if (pe.Directory(d, kDirSecurity, securitySize) != 0 || securitySize != 0)
        throw Error("The executable is signed; its signature would not survive new resources");
    if (pe.rvaCount <= kDirResource) throw Error("The executable has no resource data directory");
    CheckLayoutForWriting(pe, d, out.size());
    const std::uint32_t sectionAlign = load_le32(d + pe.opt + kOptSectionAlignment);
    const std::uint32_t fileAlign = load_le32(d + pe.opt + kOptFileAlignment);
    const std::uint32_t headers = load_le32(d + pe.opt + kOptSizeOfHeaders);
    const std::size_t end = EndOfSections(pe, d);
    if (out.size() > end) throw Error("Data follows the executable's last section (is it linked stripped?)");
    if (out.size() < end) throw Error("The executable is truncated");

    std::uint32_t initializedData = load_le32(d + pe.opt + kOptSizeOfInitializedData);
    std::uint32_t oldSize = 0;
    const std::uint32_t oldRva = pe.Directory(d, kDirResource, oldSize);
    if (oldRva != 0) {
        // Resources the linker put there: only a last section can go.
        if (pe.sections.empty()) throw Error("The executable's resources are not in its last section");
        const Section last = pe.sections.back();
        if (last.virtualAddress != oldRva ||
            (last.rawSize != 0 && std::size_t{last.rawPointer} + last.rawSize != out.size()))
            throw Error("The executable's resources are not in its last section");
        pe.sections.pop_back();
        // Cutting its data off must leave the headers and every other
        // section whole.
        const bool overlaps =
            last.rawSize != 0 &&
            (last.rawPointer < headers || std::any_of(pe.sections.begin(), pe.sections.end(), [&](const Section& s) {
                 return s.rawSize != 0 && std::size_t{s.rawPointer} + s.rawSize > last.rawPointer;
             }));
        if (overlaps) {
            std::string m = "The executable's resource section (PointerToRawData ";
            m += Hex(last.rawPointer);
            m += ") overlaps its headers or another section's data";
            throw Error(m);
        }
        std::memset(d + last.header, 0, kSectionHeaderSize);
        initializedData -= std::min(initializedData, last.rawSize);
        if (last.rawSize != 0) out.resize(last.rawPointer);
        d = out.data();
    }

    const std::size_t newHeader = pe.sectionTable + pe.sections.size() * kSectionHeaderSize;
    std::size_t firstRaw = headers;
    for (const Section& s : pe.sections)
        if (s.rawSize != 0) firstRaw = std::min<std::size_t>(firstRaw, s.rawPointer);
    if (pe.sections.size() >= 0xFFFF || newHeader + kSectionHeaderSize > firstRaw)
        throw Error("The executable has no room for another section header");

    // The headers take the image's first pages; CheckLayoutForWriting keeps
    // every sum here below 2 GiB before it is rounded up.
    std::uint64_t virtualEnd = std::max<std::uint32_t>(headers, 1);
    for (const Section& s : pe.sections)
        virtualEnd = std::max(virtualEnd, std::uint64_t{s.virtualAddress} +
                                              AlignUp64(std::max(s.virtualSize, s.rawSize), sectionAlign));
    const std::uint64_t rva = AlignUp64(virtualEnd, sectionAlign);
    if (rva > kMaxImage) throw TooLarge("the resource section's VirtualAddress", rva);
    const std::vector<std::uint8_t> section = BuildResourceSection(resources, static_cast<std::uint32_t>(rva));
    const std::uint64_t imageSize = AlignUp64(rva + section.size(), sectionAlign);
    if (imageSize > kMaxImage) throw TooLarge("SizeOfImage", imageSize);
    const std::uint64_t rawPointer = AlignUp64(out.size(), fileAlign);
    const std::uint64_t rawSize = AlignUp64(section.size(), fileAlign);
    if (rawPointer + rawSize > kMaxImage) throw TooLarge("the file's size", rawPointer + rawSize);
    if (std::uint64_t{initializedData} + rawSize > 0xFFFFFFFF) {
        std::string m = "The executable's SizeOfInitializedData ";
        m += Hex(initializedData);
        m += " passes 4 GiB with the resource section's ";
        m += Hex(rawSize);
        m += " bytes";
        throw Error(m);
    }

    out.resize(static_cast<std::size_t>(rawPointer), 0);
    out.insert(out.end(), section.begin(), section.end());
    out.resize(static_cast<std::size_t>(rawPointer + rawSize), 0);
    d = out.data();

    std::uint8_t* h = d + newHeader;
    std::memset(h, 0, kSectionHeaderSize);
    std::memcpy(h, ".rsrc", 5);
    store_le32(h + 8, static_cast<std::uint32_t>(section.size()));
    store_le32(h + 12, static_cast<std::uint32_t>(rva));
    store_le32(h + 16, static_cast<std::uint32_t>(rawSize));
    store_le32(h + 20, static_cast<std::uint32_t>(rawPointer));
    store_le32(h + 36, 0x40000040);  // initialised data, readable
    store_le16(d + pe.coff + 2, static_cast<std::uint16_t>(pe.sections.size() + 1));
    store_le32(d + pe.opt + kOptSizeOfInitializedData, initializedData + static_cast<std::uint32_t>(rawSize));
    store_le32(d + pe.opt + kOptSizeOfImage, static_cast<std::uint32_t>(imageSize));
    store_le32(d + pe.opt + kOptDataDirectory + kDirResource * 8, static_cast<std::uint32_t>(rva));
    store_le32(d + pe.opt + kOptDataDirectory + kDirResource * 8 + 4, static_cast<std::uint32_t>(section.size()));
    UpdatePeChecksum(out);
    return out;
}

// Gathers what a publication carries into one list and hands it to ReplaceResourceSection. The
// order here does not matter, as the tree builder sorts. An empty icon selects the built-in one.
std::vector<std::uint8_t> WritePublicationResources(const std::vector<std::uint8_t>& launcherExe,
                                                    const PublicationResources& r) {
    std::vector<PeResource> list =
        IconResources(r.icon.empty() ? DefaultIconFile() : r.icon, "MAINICON");
    list.push_back({ResourceId::Number(kRtRcdata), ResourceId::Named("ENG"), kResourceLanguage, r.package});
    list.push_back({ResourceId::Number(kRtVersion), ResourceId::Number(1), kResourceLanguage, BuildVersionInfo(r.version)});
    const std::string manifest = PublicationManifest();
    list.push_back({ResourceId::Number(kRtManifest), ResourceId::Number(1), kResourceLanguage,
                    std::vector<std::uint8_t>(manifest.begin(), manifest.end())});
    return ReplaceResourceSection(launcherExe, list);
}

std::vector<PeResource> ReadPeResources(const std::uint8_t* data, std::size_t size) {
    const PeLayout pe = ParsePe(data, size);
    std::uint32_t dirSize = 0;
    const std::uint32_t rva = pe.Directory(data, kDirResource, dirSize);
    std::vector<PeResource> out;
    if (rva == 0) return out;
    std::size_t base = 0, available = 0;
    if (!RvaToOffset(pe, rva, base, available) || base > size) throw Error("The resource section is damaged");
    available = std::min(available, size - base);
    ResourceWalker(data, size, pe, base, available).Walk(0, 0, {}, {}, out);
    return out;
}

// Returns the first match in the list, whatever its language, or null when there is none. The
// pointer leads into the caller's vector and is good only while that is alive and unchanged.
const PeResource* FindPeResource(const std::vector<PeResource>& all, const ResourceId& type, const ResourceId& name) {
    for (const PeResource& r : all)
        if (r.type == type && r.name == name) return &r;
    return nullptr;
}

std::uint32_t ComputePeChecksum(const std::uint8_t* data, std::size_t size) {
    const PeLayout pe = ParsePe(data, size);
    const std::size_t skip = pe.opt + kOptCheckSum;
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < size; i += 2) {
        if (i == skip || i == skip + 2) continue;
        std::uint32_t word = data[i];
        if (i + 1 < size) word |= std::uint32_t{data[i + 1]} << 8;
        sum += word;
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    sum = (sum & 0xFFFF) + (sum >> 16);
    return sum + static_cast<std::uint32_t>(size);
}

void UpdatePeChecksum(std::vector<std::uint8_t>& file) {
    const PeLayout pe = ParsePe(file.data(), file.size());
    store_le32(file.data() + pe.opt + kOptCheckSum, ComputePeChecksum(file.data(), file.size()));
}

} // namespace zr
