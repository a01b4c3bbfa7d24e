#include "builder/package/pe_resources.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <tuple>

#include "builder/package/default_icon.hpp"
#include "common/bytes.hpp"
#include "common/errors.hpp"
#include "common/utf8.hpp"
#include "runtime/archive/pe_image.hpp"

namespace zr {

// The message speaks of version information: the only texts an author
// gives are the version strings.
std::u16string Utf16FromUtf8(const std::string& s) {
    std::u16string out;
    for (std::size_t i = 0; i < s.size();) {
        const Utf8CodePoint c = DecodeUtf8(s, i);
        if (!c.valid()) throw Error("Version information: \"" + s + "\" is not valid UTF-8");
        if (c.value >= 0x10000) {
            out.push_back(static_cast<char16_t>(0xD800 + ((c.value - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((c.value - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c.value));
        }
        i += c.length;
    }
    return out;
}

std::string Utf8FromUtf16(const std::u16string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        std::uint32_t cp = s[i];
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp < 0xE000) {
            cp = 0xFFFD;
        }
        AppendUtf8(out, cp);
    }
    return out;
}

namespace {

std::size_t AlignUp(std::size_t v, std::size_t a) { return (v + a - 1) / a * a; }

// ---------------------------------------------------------------- PE layout

std::string Hex(std::uint64_t v) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(v));
    return text;
}

// "section 2 (.data)"; bytes that do not print show as '?'.
std::string SectionLabel(const PeSection& s, std::size_t index) {
    std::string label = "section ";
    label += std::to_string(index + 1);
    label += " (";
    for (char c : s.name) label += c >= 0x20 && c < 0x7F ? c : '?';
    label += ')';
    return label;
}

// A file offset inside headers ParsePe has checked lie inside the file.
std::size_t At(std::uint64_t offset) { return static_cast<std::size_t>(offset); }

// The headers of a file to read resources from or to write them into: a
// 32-bit image whose data directories lie inside its optional header and
// whose sections' data lie inside the file.
PeImage ParsePe(const std::uint8_t* d, std::size_t size) {
    auto fail = [](const std::string& what) {
        std::string m = "Not a valid 32-bit PE file: ";
        m += what;
        return Error(m);
    };
    PeImage pe({d, size});
    switch (pe.Fault()) {
    case PeFault::DosHeaderCut:
    case PeFault::NoMzSignature:
        throw fail("no \"MZ\" header");
    case PeFault::NtHeadersCut:
        throw fail("truncated headers");
    case PeFault::NoPeSignature:
        throw fail("no \"PE\" signature");
    case PeFault::None:
    case PeFault::OptionalHeaderCut:
    case PeFault::SectionTableCut:
        break;
    }
    if (!pe.OptionalHeaderRead() || pe.OptionalHeaderSize() < kPeOptDataDirectory)
        throw fail("truncated optional header");
    if (pe.Magic() != kPe32Magic) throw fail("not a 32-bit image");
    const std::uint32_t directories = pe.DataDirectoryCount();
    if (directories > 16 || kPeOptDataDirectory + 8 * directories > pe.OptionalHeaderSize())
        throw fail("bad data directory");
    if (!pe.SectionTableRead()) throw fail("truncated section table");
    const std::size_t outside = pe.FirstSectionOutsideFile();
    if (outside < pe.Sections().size()) {
        const PeSection& s = pe.Sections()[outside];
        std::string what = SectionLabel(s, outside);
        what += " lies outside the file: PointerToRawData ";
        what += Hex(s.rawPointer);
        what += " + SizeOfRawData ";
        what += Hex(s.rawSize);
        throw fail(what);
    }
    return pe;
}

std::size_t EndOfSections(const PeImage& pe) {
    std::size_t end = pe.SizeOfHeaders();
    for (const PeSection& s : pe.Sections())
        if (s.rawSize != 0) end = std::max<std::size_t>(end, std::size_t{s.rawPointer} + s.rawSize);
    return end;
}

// ---------------------------------------------------------------- writer's checks

// The writer computes addresses and file offsets in 64 bits and keeps both
// the image (SizeOfImage) and the file below 2 GiB, so that nothing it
// stores in a 32-bit field wraps, and a 32-bit size_t holds every offset.
constexpr std::uint64_t kMaxImage = 0x7FFFFFFF;
constexpr std::uint32_t kMinFileAlignment = 512;
constexpr std::uint32_t kMaxFileAlignment = 65536;

std::uint64_t AlignUp64(std::uint64_t v, std::uint64_t a) { return (v + a - 1) / a * a; }

bool IsPowerOfTwo(std::uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

// Refuses headers whose alignments, header size or section extents the
// writer cannot lay a new section after without wrapping 32 bits or
// padding the file without end. The reader stays lenient: these only
// matter when a section is added.
void CheckLayoutForWriting(const PeImage& pe, std::size_t size) {
    const std::uint32_t fileAlign = pe.FileAlignment();
    const std::uint32_t sectionAlign = pe.SectionAlignment();
    const std::uint32_t headers = pe.SizeOfHeaders();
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
    for (std::size_t i = 0; i < pe.Sections().size(); ++i) {
        const PeSection& s = pe.Sections()[i];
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
    if (an) return a.name < b.name;
    return a.id < b.id;
}

struct Blob {
    std::vector<std::uint8_t> bytes;
};

std::vector<std::uint8_t> BuildResourceSection(std::vector<PeResource> res, std::uint32_t sectionRva) {
    std::stable_sort(res.begin(), res.end(), [](const PeResource& a, const PeResource& b) {
        if (!(a.type == b.type)) return IdLess(a.type, b.type);
        if (!(a.name == b.name)) return IdLess(a.name, b.name);
        return a.language < b.language;
    });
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
    for (std::size_t i = 0; i < res.size(); ++i) {
        if (types.empty() || !(types.back().id == res[i].type)) types.push_back({res[i].type, {}});
        auto& names = types.back().names;
        if (names.empty() || !(names.back().id == res[i].name)) names.push_back({res[i].name, {}});
        names.back().leaves.push_back(i);
    }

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
    std::map<std::string, std::size_t> stringAt;
    auto addString = [&](const ResourceId& id) {
        if (id.name.empty() || stringAt.count(id.name)) return;
        stringAt[id.name] = off;
        off += 2 + 2 * Utf16FromUtf8(id.name).size();
    };
    for (const auto& t : types) {
        addString(t.id);
        for (const auto& n : t.names) addString(n.id);
    }
    std::vector<std::size_t> dataAt(res.size());
    for (std::size_t i = 0; i < res.size(); ++i) {
        off = AlignUp(off, 8);
        dataAt[i] = off;
        off += res[i].data.size();
    }

    std::vector<std::uint8_t> out(off, 0);
    auto writeDir = [&](std::size_t at, const std::vector<ResourceId>& ids) {
        const auto named = std::count_if(ids.begin(), ids.end(), [](const ResourceId& r) { return !r.name.empty(); });
        store_le16(&out[at + 12], static_cast<std::uint16_t>(named));
        store_le16(&out[at + 14], static_cast<std::uint16_t>(ids.size() - named));
    };
    auto entryName = [&](const ResourceId& id) -> std::uint32_t {
        return id.name.empty() ? id.id : 0x80000000u | static_cast<std::uint32_t>(stringAt[id.name]);
    };
    {
        std::vector<ResourceId> ids;
        for (const auto& t : types) ids.push_back(t.id);
        writeDir(0, ids);
        for (std::size_t t = 0; t < types.size(); ++t) {
            store_le32(&out[16 + 8 * t], entryName(types[t].id));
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
            writeDir(nameDir[t][n], std::vector<ResourceId>(leaves.size()));
            for (std::size_t l = 0; l < leaves.size(); ++l) {
                const std::size_t le = nameDir[t][n] + 16 + 8 * l;
                store_le32(&out[le], res[leaves[l]].language);
                store_le32(&out[le + 4], static_cast<std::uint32_t>(dataEntries + 16 * leaves[l]));
            }
        }
    }
    for (std::size_t i = 0; i < res.size(); ++i) {
        const std::size_t e = dataEntries + 16 * i;
        store_le32(&out[e], sectionRva + static_cast<std::uint32_t>(dataAt[i]));
        store_le32(&out[e + 4], static_cast<std::uint32_t>(res[i].data.size()));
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
    ResourceWalker(const std::uint8_t* data, std::size_t size, const PeImage& pe, std::size_t base, std::size_t avail)
        : d_(data), size_(size), pe_(pe), base_(base), avail_(avail) {}

    void Walk(std::uint32_t dir, int level, const ResourceId& type, const ResourceId& name,
              std::vector<PeResource>& out) {
        if (dir > avail_ || avail_ - dir < 16) throw Damaged();
        const std::size_t count = std::size_t{load_le16(d_ + base_ + dir + 12)} + load_le16(d_ + base_ + dir + 14);
        if (count > (avail_ - dir - 16) / 8) throw Damaged();
        for (std::size_t i = 0; i < count; ++i) {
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
                Walk(target & 0x7FFFFFFFu, level + 1, level == 0 ? id : type, level == 1 ? id : name, out);
            } else {
                if (subdir) throw Damaged();
                out.push_back(ReadData(target, type, name, id.id));
            }
        }
    }

private:
    static Error Damaged() { return Error("The resource section is damaged"); }

    std::string ReadName(std::uint32_t at) {
        if (at > avail_ || avail_ - at < 2) throw Damaged();
        const std::size_t n = load_le16(d_ + base_ + at);
        if (n * 2 > avail_ - at - 2) throw Damaged();
        std::u16string w;
        for (std::size_t k = 0; k < n; ++k) w.push_back(static_cast<char16_t>(load_le16(d_ + base_ + at + 2 + 2 * k)));
        return Utf8FromUtf16(w);
    }

    PeResource ReadData(std::uint32_t at, const ResourceId& type, const ResourceId& name, std::uint16_t lang) {
        if (at > avail_ || avail_ - at < 16) throw Damaged();
        const std::uint32_t rva = load_le32(d_ + base_ + at), length = load_le32(d_ + base_ + at + 4);
        std::uint64_t offset = 0, available = 0;
        if (length != 0 && (!pe_.FileOffsetOf(rva, offset, available) || length > available || offset > size_ ||
                            length > size_ - offset))
            throw Damaged();
        PeResource r{type, name, lang, {}};
        if (length) r.data.assign(d_ + At(offset), d_ + At(offset) + length);
        return r;
    }

    const std::uint8_t* d_;
    std::size_t size_;
    const PeImage& pe_;
    std::size_t base_, avail_;
    std::size_t visited_ = 0;
};

} // namespace

ResourceId ResourceId::Named(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return {0, std::move(s)};
}

std::string ResourceId::ToString() const { return name.empty() ? std::to_string(id) : name; }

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
           // Windows 7, 8, 8.1 and 10/11 (also 11's identifier).
           "  <compatibility xmlns=\"urn:schemas-microsoft-com:compatibility.v1\">\r\n"
           "    <application>\r\n"
           "      <supportedOS Id=\"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}\"/>\r\n"
           "      <supportedOS Id=\"{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}\"/>\r\n"
           "      <supportedOS Id=\"{1f676c76-80e1-4239-95bb-83d0f6d0da78}\"/>\r\n"
           "      <supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>\r\n"
           "    </application>\r\n"
           "  </compatibility>\r\n"
           // Each display's DPI (version 2 on Windows 10 1703 and later,
           // version 1 before); "true/pm" is what Windows 8.1 reads, and
           // Windows 7 takes "true" from it: aware of the system's DPI.
           "  <application xmlns=\"urn:schemas-microsoft-com:asm.v3\">\r\n"
           "    <windowsSettings>\r\n"
           "      <dpiAware xmlns=\"http://schemas.microsoft.com/SMI/2005/WindowsSettings\">true/pm</dpiAware>\r\n"
           "      <dpiAwareness xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">PerMonitorV2, "
           "PerMonitor</dpiAwareness>\r\n"
           "    </windowsSettings>\r\n"
           "  </application>\r\n"
           "</assembly>\r\n";
}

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
        if (bytes == 0 || offset > ico.size() || bytes > ico.size() - offset)
            throw Error("Icon file: image " + std::to_string(i + 1) + " lies outside the file");
        const auto id = static_cast<std::uint16_t>(firstId + i);
        out.push_back({ResourceId::Number(kRtIcon), ResourceId::Number(id), kResourceLanguage,
                       std::vector<std::uint8_t>(ico.begin() + offset, ico.begin() + offset + bytes)});
        group.insert(group.end(), entry, entry + 12);  // size, colours, planes, bit count, bytes
        append_le16(group, id);
    }
    out.push_back({ResourceId::Number(kRtGroupIcon), ResourceId::Named(groupName), kResourceLanguage, group});
    return out;
}

std::vector<std::uint8_t> ReplaceResourceSection(const std::vector<std::uint8_t>& exe,
                                                 const std::vector<PeResource>& resources) {
    std::vector<std::uint8_t> out = exe;
    const PeImage pe = ParsePe(out.data(), out.size());
    std::uint8_t* d = out.data();
    const PeDirectory security = pe.Directory(kPeDirectorySecurity);
    if (security.rva != 0 || security.size != 0)
        throw Error("The executable is signed; its signature would not survive new resources");
    if (pe.DataDirectoryCount() <= kPeDirectoryResource) throw Error("The executable has no resource data directory");
    CheckLayoutForWriting(pe, out.size());
    const std::uint32_t sectionAlign = pe.SectionAlignment();
    const std::uint32_t fileAlign = pe.FileAlignment();
    const std::uint32_t headers = pe.SizeOfHeaders();
    const std::size_t end = EndOfSections(pe);
    if (out.size() > end) throw Error("Data follows the executable's last section (is it linked stripped?)");
    if (out.size() < end) throw Error("The executable is truncated");

    std::uint32_t initializedData = pe.SizeOfInitializedData();
    const std::uint32_t oldRva = pe.Directory(kPeDirectoryResource).rva;
    std::vector<PeSection> sections = pe.Sections();
    if (oldRva != 0) {
        // Resources the linker put there: only a last section can go.
        if (sections.empty()) throw Error("The executable's resources are not in its last section");
        const PeSection last = sections.back();
        if (last.virtualAddress != oldRva ||
            (last.rawSize != 0 && std::size_t{last.rawPointer} + last.rawSize != out.size()))
            throw Error("The executable's resources are not in its last section");
        sections.pop_back();
        // Cutting its data off must leave the headers and every other
        // section whole.
        const bool overlaps =
            last.rawSize != 0 &&
            (last.rawPointer < headers || std::any_of(sections.begin(), sections.end(), [&](const PeSection& s) {
                 return s.rawSize != 0 && std::size_t{s.rawPointer} + s.rawSize > last.rawPointer;
             }));
        if (overlaps) {
            std::string m = "The executable's resource section (PointerToRawData ";
            m += Hex(last.rawPointer);
            m += ") overlaps its headers or another section's data";
            throw Error(m);
        }
        std::memset(d + At(last.headerOffset), 0, kPeSectionHeaderSize);
        initializedData -= std::min(initializedData, last.rawSize);
        if (last.rawSize != 0) out.resize(last.rawPointer);
        d = out.data();
    }

    const std::size_t newHeader = At(pe.SectionTableOffset()) + sections.size() * kPeSectionHeaderSize;
    std::size_t firstRaw = headers;
    for (const PeSection& s : sections)
        if (s.rawSize != 0) firstRaw = std::min<std::size_t>(firstRaw, s.rawPointer);
    if (sections.size() >= 0xFFFF || newHeader + kPeSectionHeaderSize > firstRaw)
        throw Error("The executable has no room for another section header");

    // The headers take the image's first pages; CheckLayoutForWriting keeps
    // every sum here below 2 GiB before it is rounded up.
    std::uint64_t virtualEnd = std::max<std::uint32_t>(headers, 1);
    for (const PeSection& s : sections)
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
    std::memset(h, 0, kPeSectionHeaderSize);
    std::memcpy(h, ".rsrc", 5);
    store_le32(h + 8, static_cast<std::uint32_t>(section.size()));
    store_le32(h + 12, static_cast<std::uint32_t>(rva));
    store_le32(h + 16, static_cast<std::uint32_t>(rawSize));
    store_le32(h + 20, static_cast<std::uint32_t>(rawPointer));
    store_le32(h + 36, 0x40000040);  // initialised data, readable
    store_le16(d + pe.NtHeadersOffset() + kPeNumberOfSections, static_cast<std::uint16_t>(sections.size() + 1));
    store_le32(d + At(pe.FieldOffset(kPeOptSizeOfInitializedData)),
               initializedData + static_cast<std::uint32_t>(rawSize));
    store_le32(d + At(pe.FieldOffset(kPeOptSizeOfImage)), static_cast<std::uint32_t>(imageSize));
    store_le32(d + At(pe.DirectoryOffset(kPeDirectoryResource)), static_cast<std::uint32_t>(rva));
    store_le32(d + At(pe.DirectoryOffset(kPeDirectoryResource)) + 4, static_cast<std::uint32_t>(section.size()));
    UpdatePeChecksum(out);
    return out;
}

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
    const PeImage pe = ParsePe(data, size);
    const std::uint32_t rva = pe.Directory(kPeDirectoryResource).rva;
    std::vector<PeResource> out;
    if (rva == 0) return out;
    std::uint64_t base = 0, available = 0;
    if (!pe.FileOffsetOf(rva, base, available) || base > size) throw Error("The resource section is damaged");
    available = std::min<std::uint64_t>(available, size - base);
    ResourceWalker(data, size, pe, At(base), At(available)).Walk(0, 0, {}, {}, out);
    return out;
}

const PeResource* FindPeResource(const std::vector<PeResource>& all, const ResourceId& type, const ResourceId& name) {
    for (const PeResource& r : all)
        if (r.type == type && r.name == name) return &r;
    return nullptr;
}

std::uint32_t ComputePeChecksum(const std::uint8_t* data, std::size_t size) {
    const PeImage pe = ParsePe(data, size);
    return PeChecksumOf({data, size}, pe.ChecksumOffset());
}

void UpdatePeChecksum(std::vector<std::uint8_t>& file) {
    const PeImage pe = ParsePe(file.data(), file.size());
    store_le32(file.data() + At(pe.ChecksumOffset()), PeChecksumOf(file, pe.ChecksumOffset()));
}

} // namespace zr
