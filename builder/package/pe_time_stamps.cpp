#include "builder/package/pe_time_stamps.hpp"

#include <algorithm>

#include "builder/package/pe_resources.hpp"
#include "common/bytes.hpp"
#include "common/errors.hpp"
#include "runtime/archive/pe_image.hpp"

namespace zr {
namespace {

constexpr std::uint32_t kPeDirectoryExport = 0;
constexpr std::uint32_t kPeDirectoryDebug = 6;
constexpr std::uint32_t kDebugEntrySize = 28;
constexpr std::uint32_t kFixedFileInfoSignature = 0xFEEF04BD;

// Seconds from 1601 to 1970, the FILETIME epoch's distance.
constexpr std::uint64_t kFileTimeEpochSeconds = 11644473600ull;

struct Span {
    std::uint64_t offset = 0, size = 0;
};

// The file bytes a data directory points at, as far as the file holds them.
bool DirectoryBytes(const PeImage& pe, std::uint32_t index, std::size_t fileSize, Span& out) {
    const PeDirectory d = pe.Directory(index);
    std::uint64_t offset = 0, available = 0;
    if (d.rva == 0 || d.size == 0 || !pe.FileOffsetOf(d.rva, offset, available) || offset >= fileSize) return false;
    out = {offset, std::min<std::uint64_t>({available, d.size, fileSize - offset})};
    return true;
}

class ResourceStamps {
public:
    ResourceStamps(std::vector<std::uint8_t>& file, const PeImage& pe, Span section, std::uint32_t stamp,
                   std::uint64_t fileTime)
        : file_(file), pe_(pe), section_(section), stamp_(stamp), fileTime_(fileTime) {}

    // A directory table at `at` (relative to the section); the level's
    // type (at level 1, the resources' type) decides what a leaf holds.
    void Table(std::uint64_t at, int level, std::uint32_t type) {
        if (level > 3 || at + 16 > section_.size) return;
        std::uint8_t* t = file_.data() + section_.offset + at;
        store_le32(t + 4, stamp_);
        const std::uint32_t entries = std::uint32_t{load_le16(t + 12)} + load_le16(t + 14);
        for (std::uint32_t i = 0; i < entries; ++i) {
            const std::uint64_t e = at + 16 + std::uint64_t{i} * 8;
            if (e + 8 > section_.size) return;
            const std::uint8_t* entry = file_.data() + section_.offset + e;
            const std::uint32_t id = load_le32(entry);
            const std::uint32_t target = load_le32(entry + 4);
            const std::uint32_t entryType = level == 0 ? ((id & 0x80000000u) ? 0 : id) : type;
            if (target & 0x80000000u)
                Table(target & 0x7FFFFFFFu, level + 1, entryType);
            else if (entryType == kRtVersion)
                VersionDate(target);
        }
    }

private:
    void VersionDate(std::uint64_t dataEntry) {
        if (dataEntry + 16 > section_.size) return;
        const std::uint8_t* d = file_.data() + section_.offset + dataEntry;
        std::uint64_t offset = 0, available = 0;
        if (!pe_.FileOffsetOf(load_le32(d), offset, available)) return;
        const std::uint64_t size = std::min<std::uint64_t>(load_le32(d + 4), available);
        if (offset >= file_.size() || size > file_.size() - offset) return;
        // VS_VERSION_INFO's header (6 bytes), its key and padding, then the
        // fixed part; its signature is the first one in the block.
        for (std::uint64_t p = offset; p + 52 <= offset + size; p += 4) {
            if (load_le32(file_.data() + p) != kFixedFileInfoSignature) continue;
            store_le32(file_.data() + p + 44, static_cast<std::uint32_t>(fileTime_ >> 32));
            store_le32(file_.data() + p + 48, static_cast<std::uint32_t>(fileTime_));
            return;
        }
    }

    std::vector<std::uint8_t>& file_;
    const PeImage& pe_;
    Span section_;
    std::uint32_t stamp_;
    std::uint64_t fileTime_;
};

} // namespace

void SetPeTimeStamps(std::vector<std::uint8_t>& file, std::uint32_t unixTime) {
    const PeImage pe(file);
    if (!pe.SectionTableRead() || !pe.OptionalHeaderRead()) throw Error("Not a 32-bit Windows executable");
    const std::size_t size = file.size();
    store_le32(file.data() + pe.NtHeadersOffset() + 8, unixTime);
    Span s;
    if (DirectoryBytes(pe, kPeDirectoryExport, size, s) && s.size >= 8) store_le32(file.data() + s.offset + 4, unixTime);
    if (DirectoryBytes(pe, kPeDirectoryDebug, size, s))
        for (std::uint64_t e = 0; e + kDebugEntrySize <= s.size; e += kDebugEntrySize)
            store_le32(file.data() + s.offset + e + 4, unixTime);
    if (DirectoryBytes(pe, kPeDirectoryResource, size, s)) {
        // The resource tables point anywhere in the section, not only within
        // the directory's size.
        std::uint64_t offset = 0, available = 0;
        pe.FileOffsetOf(pe.Directory(kPeDirectoryResource).rva, offset, available);
        const Span section{offset, std::min<std::uint64_t>(available, size - offset)};
        const std::uint64_t fileTime = (std::uint64_t{unixTime} + kFileTimeEpochSeconds) * 10000000ull;
        ResourceStamps(file, pe, section, unixTime, fileTime).Table(0, 0, 0);
    }
    if (pe.CheckSum() != 0) UpdatePeChecksum(file);
}

} // namespace zr
