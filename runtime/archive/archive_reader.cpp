#include "runtime/archive/archive_reader.hpp"

#include <cstring>
#include <memory>
#include <vector>

#include "common/bytes.hpp"
#include "common/errors.hpp"
#include "runtime/archive/block_reader.hpp"

namespace zr {
namespace {

constexpr std::uint32_t kSectionTableOffset = 248;  // 4 + 20 + 224 bytes of NT headers
constexpr std::uint32_t kSectionHeaderSize = 40;

std::int64_t Abs64(std::int64_t v) { return v < 0 ? -v : v; }

[[noreturn]] void NotPe(const char* why) {
    throw Error(std::string("Not a 32-bit Windows executable: ") + why);
}

// Fails unless `n` bytes at `offset` lie inside a file of `size` bytes.
void CheckInside(std::int64_t size, std::uint64_t offset, std::size_t n) {
    if (offset > static_cast<std::uint64_t>(size) || n > static_cast<std::uint64_t>(size) - offset)
        NotPe("the headers run past the end of the file");
}

// Reads `n` bytes at `offset` of a file of `size` bytes through `read`, or
// fails with NotPe when they do not lie inside it.
template <class ReadAt>
auto CheckedReader(std::int64_t size, ReadAt read) {
    return [size, read](std::uint64_t offset, void* out, std::size_t n) {
        CheckInside(size, offset, n);
        read(offset, out, n);
    };
}

// Reads the NT headers' first `n` bytes into `out` (the "MZ" and "PE\0\0"
// signatures checked) and returns their offset.
template <class ReadChecked>
std::uint32_t ReadNtHeaders(ReadChecked& readChecked, std::uint8_t* out, std::size_t n) {
    std::uint8_t dos[0x40];
    readChecked(0, dos, sizeof dos);
    if (dos[0] != 'M' || dos[1] != 'Z') NotPe("no MZ header");
    const std::uint32_t nt = load_le32(dos + 0x3C);
    readChecked(nt, out, n);
    if (std::memcmp(out, "PE\0\0", 4) != 0) NotPe("no PE signature");
    return nt;
}

// The end of the last section's raw data of a file of `size` bytes, whose
// bytes `read(offset, out, n)` copies (after CheckInside has passed).
template <class ReadAt>
std::int64_t LastSectionEnd(std::int64_t size, ReadAt read) {
    auto readChecked = CheckedReader(size, read);
    std::uint8_t ntHeaders[24];
    const std::uint32_t nt = ReadNtHeaders(readChecked, ntHeaders, sizeof ntHeaders);
    const std::uint16_t sections = load_le16(ntHeaders + 6);
    const std::uint16_t optionalSize = load_le16(ntHeaders + 20);
    // The runtime finds the section table 248 bytes after the NT headers, so
    // only images with the 224-byte 32-bit optional header are usable.
    if (optionalSize != 224) NotPe("the optional header is not the 224-byte 32-bit form");

    std::vector<std::uint8_t> table(std::size_t{sections} * kSectionHeaderSize);
    readChecked(std::uint64_t{nt} + kSectionTableOffset, table.data(), table.size());
    std::uint64_t end = 0;
    for (std::uint32_t i = 0; i < sections; ++i) {
        const std::uint8_t* s = table.data() + i * kSectionHeaderSize;
        const std::uint64_t sectionEnd = std::uint64_t{load_le32(s + 20)} + load_le32(s + 16);
        // The runtime forms this sum in 32 bits; an image where it wraps
        // would be read differently there.
        if (sectionEnd > 0xFFFFFFFFu) NotPe("a section ends beyond 4 GiB");
        if (sectionEnd > end) end = sectionEnd;
    }
    if (end > static_cast<std::uint64_t>(size)) NotPe("its sections run past the end of the file");
    if (end > 0x7FFFFFFF) NotPe("its sections end beyond 2 GiB");
    return static_cast<std::int64_t>(end);
}

// Where the NT headers place the security directory, and the count of data
// directories the optional header holds.
constexpr std::uint32_t kRvaCountOffset = 24 + 92;
constexpr std::uint32_t kSecurityDirectoryOffset = 24 + 96 + 4 * 8;

// The security directory in NT headers that hold the directories at least
// up to it; none in an image with fewer.
CertificateTable SecurityDirectory(const std::uint8_t* headers) {
    if (load_le32(headers + kRvaCountOffset) <= 4) return {};
    return {load_le32(headers + kSecurityDirectoryOffset), load_le32(headers + kSecurityDirectoryOffset + 4)};
}

template <class ReadAt>
CertificateTable CertificateTableOf(std::int64_t size, ReadAt read) {
    auto readChecked = CheckedReader(size, read);
    std::uint8_t headers[kSecurityDirectoryOffset + 8];
    ReadNtHeaders(readChecked, headers, sizeof headers);
    return SecurityDirectory(headers);
}

} // namespace

CertificateTable FindCertificateTable(const void* imageBase) {
    const auto* b = static_cast<const std::uint8_t*>(imageBase);
    return SecurityDirectory(b + load_le32(b + 0x3C));
}

CertificateTable FindCertificateTableInFile(Stream& file) {
    return CertificateTableOf(file.size(), [&](std::uint64_t offset, void* out, std::size_t n) {
        file.seek(static_cast<std::int64_t>(offset));
        file.read_exact(out, n);
    });
}

CertificateTable FindCertificateTableInFile(const std::uint8_t* data, std::size_t size) {
    return CertificateTableOf(static_cast<std::int64_t>(size), [&](std::uint64_t offset, void* out, std::size_t n) {
        if (n) std::memcpy(out, data + offset, n);
    });
}

namespace {

// A certificate table that ends the file and starts at or after `start`.
bool EndsFileAfter(std::int64_t fileSize, std::int64_t start, CertificateTable c) {
    return c.size != 0 && std::int64_t{c.offset} + c.size == fileSize && c.offset >= start;
}

} // namespace

std::int64_t ArchiveLength(std::int64_t fileSize, std::int64_t archiveStart, CertificateTable certificate) {
    const std::int64_t start = Abs64(archiveStart);
    return (EndsFileAfter(fileSize, start, certificate) ? std::int64_t{certificate.offset} : fileSize) - start;
}

bool ArchiveLengthMatches(Stream& file, std::int64_t archiveStart, std::int64_t expected,
                          CertificateTable certificate) {
    const std::int64_t fileSize = file.size();
    const std::int64_t start = Abs64(archiveStart);
    const std::int64_t want = Abs64(expected);
    if (Abs64(fileSize - start) == want) return true;
    if (!EndsFileAfter(fileSize, start, certificate) || certificate.offset % 8 != 0) return false;
    const std::int64_t padding = std::int64_t{certificate.offset} - start - want;
    if (padding < 0 || padding >= 8) return false;
    // Signing pads with zeros; a byte of anything else was added.
    std::uint8_t bytes[8] = {};
    file.seek(start + want);
    file.read_exact(bytes, static_cast<std::size_t>(padding));
    for (std::int64_t i = 0; i < padding; ++i)
        if (bytes[i] != 0) return false;
    return true;
}

bool HasArchiveSignature(Stream& stream, std::int64_t start) {
    std::uint8_t head[sizeof kArchiveSignature] = {};
    if (start < 0 || start > stream.size() - static_cast<std::int64_t>(sizeof head)) return false;
    stream.seek(start);
    return stream.read(head, sizeof head) == sizeof head && std::memcmp(head, kArchiveSignature, sizeof head) == 0;
}

std::uint64_t TotalUnpackedSize(ArchiveReader& archive) {
    std::uint64_t total = 0;
    const std::int32_t count = archive.FileCount();
    for (std::int32_t i = 0; i < count; ++i) total += static_cast<std::uint32_t>(archive.Entry(i).Size);
    return total;
}

std::int32_t FindArchiveStart(const void* imageBase) {
    const auto* b = static_cast<const std::uint8_t*>(imageBase);
    const std::uint32_t nt = load_le32(b + 0x3C);
    const std::uint16_t sections = load_le16(b + nt + 6);
    const std::uint8_t* table = b + nt + kSectionTableOffset;
    std::uint32_t end = 0;
    for (std::uint32_t i = 0; i < sections; ++i) {
        const std::uint8_t* s = table + i * kSectionHeaderSize;
        const std::uint32_t sectionEnd = load_le32(s + 20) + load_le32(s + 16);
        if (sectionEnd > end) end = sectionEnd;
    }
    return static_cast<std::int32_t>(end);
}

std::int64_t FindArchiveStartInFile(Stream& file) {
    return LastSectionEnd(file.size(), [&](std::uint64_t offset, void* out, std::size_t n) {
        file.seek(static_cast<std::int64_t>(offset));
        file.read_exact(out, n);
    });
}

std::int64_t FindArchiveStartInFile(const std::uint8_t* data, std::size_t size) {
    return LastSectionEnd(static_cast<std::int64_t>(size), [&](std::uint64_t offset, void* out, std::size_t n) {
        if (n) std::memcpy(out, data + offset, n);
    });
}

ArchiveReader::ArchiveReader(Stream& stream, std::int32_t archiveStart)
    : Stream_(stream), ArchiveStart(archiveStart) {}

ArchiveReader::~ArchiveReader() { ClearFileTable(Files); }

void ArchiveReader::LoadFileTable() {
    const std::int64_t size = Stream_.size();
    std::uint8_t header[kArchiveHeaderSize] = {};
    if (ArchiveStart >= 0 && ArchiveStart <= size) {
        Stream_.seek(ArchiveStart);
        (void)Stream_.read(header, sizeof header);  // a short read leaves zeros
    }
    if (std::memcmp(header, kArchiveSignature, sizeof kArchiveSignature) != 0)
        throw Error("Invalid Zerolith publication");

    const auto tableBlockSize = static_cast<std::int32_t>(load_le32(header + 6));
    const auto tableSize = static_cast<std::int32_t>(load_le32(header + 10));
    const auto archiveSize = static_cast<std::int32_t>(load_le32(header + 14));
    // Stored sizes may be negated; the table's place is the same. Formed in
    // 64 bits so that no value can overflow.
    const std::int64_t tableOffset = Abs64(Abs64(archiveSize) - Abs64(tableBlockSize));
    if (tableSize < 0 || static_cast<std::uint32_t>(tableSize) > kMaxTableSize)
        throw ECompressDataError(kInvalidBlockMessage);

    MemoryStream table;
    ExtractBlock(table, tableOffset, static_cast<std::uint32_t>(tableSize), false, 1);
    FileList files;
    ParseFileTable(table, files);
    ClearFileTable(Files);
    Files = std::move(files);
    TableLoaded = true;
}

FileTableEntry& ArchiveReader::At(std::int32_t index) {
    if (!TableLoaded) LoadFileTable();
    if (index < 0 || static_cast<std::size_t>(index) >= Files.size()) throw EListError(index);
    return *Files[static_cast<std::size_t>(index)];
}

std::int32_t ArchiveReader::FileCount() {
    if (!TableLoaded) LoadFileTable();
    return static_cast<std::int32_t>(Files.size());
}

bool ArchiveReader::HasFiles() { return FileCount() > 0; }

std::string ArchiveReader::FileName(std::int32_t index) { return At(index).FileName; }

const FileTableEntry& ArchiveReader::Entry(std::int32_t index) { return At(index); }

void ArchiveReader::ExtractFile(std::int32_t index, Stream& destination) {
    const FileTableEntry& entry = At(index);
    // A negative offset would point before the archive: no block is there.
    if (entry.Offset < 0) throw ECompressDataError(kInvalidBlockMessage);
    ExtractBlock(destination, entry.Offset, static_cast<std::uint32_t>(entry.Size), true, entry.Method);
}

void ArchiveReader::ExtractBlock(Stream& destination, std::int64_t offset, std::uint32_t size,
                                   bool reportProgress, std::uint8_t method) {
    const std::int64_t position = std::int64_t{ArchiveStart} + offset;
    if (ArchiveStart < 0 || position > Stream_.size()) throw ECompressDataError(kInvalidBlockMessage);
    Stream_.seek(position);
    BlockReader reader(Stream_, DecompressorForMethod(method), CipherKey);

    // A stored block cannot deliver more than its payload holds; refusing
    // it here keeps a damaged entry from sizing an output file it can never
    // fill.
    if (reader.PackMode() == 0 && size > reader.StoredContentSize())
        throw ECompressDataError(kInvalidBlockMessage);

    if (destination.is_file()) {
        destination.seek(size);
        destination.set_size(size);
        destination.seek(0);
    }

    std::vector<std::uint8_t> buffer(size < kExtractPieceSize ? (size ? size : 1) : kExtractPieceSize);
    std::uint32_t remaining = size;
    while (remaining > 0) {
        const std::uint32_t n = remaining < kExtractPieceSize ? remaining : kExtractPieceSize;
        reader.Read(buffer.data(), static_cast<std::int32_t>(n));
        destination.write_exact(buffer.data(), n);
        remaining -= n;
        const auto percent =
            static_cast<std::int32_t>(100 - (std::uint64_t{remaining} * 100) / std::uint64_t{size});
        if (reportProgress && OnProgress) OnProgress(std::string(), percent);
    }
    destination.seek(0);
}

} // namespace zr
