#include "runtime/archive/archive_reader.hpp"

#include <cstring>
#include <memory>
#include <vector>

#include "common/bytes.hpp"
#include "common/errors.hpp"
#include "runtime/archive/block_reader.hpp"
#include "runtime/archive/methods.hpp"
#include "runtime/archive/pe_image.hpp"

namespace zr {
namespace {

std::int64_t Abs64(std::int64_t v) { return v < 0 ? -v : v; }

constexpr const char* kHeadersCut = "the headers run past the end of the file";

[[noreturn]] void NotPe(const char* why) {
    throw Error(std::string("Not a 32-bit Windows executable: ") + why);
}

// The faults that keep a file's headers from being read as far as its
// file header.
void RequireFileHeader(const PeImage& pe) {
    switch (pe.Fault()) {
    case PeFault::DosHeaderCut:
    case PeFault::NtHeadersCut:
        NotPe(kHeadersCut);
    case PeFault::NoMzSignature:
        NotPe("no MZ header");
    case PeFault::NoPeSignature:
        NotPe("no PE signature");
    case PeFault::None:
    case PeFault::OptionalHeaderCut:
    case PeFault::SectionTableCut:
        break;
    }
}

// The end of the last section's raw data of a file: the runtime's sum over
// the mapped image, refused where the file could not be such an image.
std::int64_t LastSectionEnd(const PeImage& pe) {
    RequireFileHeader(pe);
    // Only the 32-bit form with its 16 data directories makes a
    // publication (a 64-bit image's optional header has 240 bytes).
    if (pe.OptionalHeaderSize() != kPe32OptionalHeaderSize)
        NotPe("the optional header is not the 224-byte 32-bit form");
    if (!pe.SectionTableRead()) NotPe(kHeadersCut);
    std::uint64_t end = 0;
    for (const PeSection& s : pe.Sections()) {
        const std::uint64_t sectionEnd = std::uint64_t{s.rawPointer} + s.rawSize;
        // The runtime forms this sum in 32 bits; an image where it wraps
        // would be read differently there.
        if (sectionEnd > 0xFFFFFFFFu) NotPe("a section ends beyond 4 GiB");
        if (sectionEnd > end) end = sectionEnd;
    }
    if (end > pe.FileSize()) NotPe("its sections run past the end of the file");
    if (end > 0x7FFFFFFF) NotPe("its sections end beyond 2 GiB");
    return static_cast<std::int64_t>(end);
}

CertificateTable SecurityDirectory(const PeImage& pe) {
    const PeDirectory d = pe.Directory(kPeDirectorySecurity);
    return {d.rva, d.size};
}

// The security directory of a file; its section table is not needed.
CertificateTable CertificateTableOf(const PeImage& pe) {
    RequireFileHeader(pe);
    if (!pe.OptionalHeaderRead()) NotPe(kHeadersCut);
    return SecurityDirectory(pe);
}

} // namespace

CertificateTable FindCertificateTable(const void* imageBase) {
    return SecurityDirectory(PeImage::Mapped(imageBase));
}

CertificateTable FindCertificateTableInFile(Stream& file) { return CertificateTableOf(PeImage(file)); }

CertificateTable FindCertificateTableInFile(const std::uint8_t* data, std::size_t size) {
    return CertificateTableOf(PeImage({data, size}));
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
    for (std::int32_t i = 0; i < count; ++i) total += static_cast<std::uint32_t>(archive.Entry(i).size);
    return total;
}

std::int32_t FindArchiveStart(const void* imageBase) {
    const PeImage pe = PeImage::Mapped(imageBase);
    std::uint32_t end = 0;
    for (const PeSection& s : pe.Sections()) {
        const std::uint32_t sectionEnd = s.rawPointer + s.rawSize;
        if (sectionEnd > end) end = sectionEnd;
    }
    return static_cast<std::int32_t>(end);
}

std::int64_t FindArchiveStartInFile(Stream& file) { return LastSectionEnd(PeImage(file)); }

std::int64_t FindArchiveStartInFile(const std::uint8_t* data, std::size_t size) {
    return LastSectionEnd(PeImage({data, size}));
}

ArchiveReader::ArchiveReader(Stream& stream, std::int32_t archiveStart)
    : stream_(stream), archiveStart_(archiveStart) {}

ArchiveReader::~ArchiveReader() { ClearFileTable(files_); }

void ArchiveReader::LoadFileTable() {
    const std::int64_t size = stream_.size();
    std::uint8_t header[kArchiveHeaderSize] = {};
    if (archiveStart_ >= 0 && archiveStart_ <= size) {
        stream_.seek(archiveStart_);
        (void)stream_.read(header, sizeof header);  // a short read leaves zeros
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
    ClearFileTable(files_);
    files_ = std::move(files);
    tableLoaded_ = true;
}

FileTableEntry& ArchiveReader::At(std::int32_t index) {
    if (!tableLoaded_) LoadFileTable();
    if (index < 0 || static_cast<std::size_t>(index) >= files_.size()) throw ListIndexError(index);
    return *files_[static_cast<std::size_t>(index)];
}

std::int32_t ArchiveReader::FileCount() {
    if (!tableLoaded_) LoadFileTable();
    return static_cast<std::int32_t>(files_.size());
}

bool ArchiveReader::HasFiles() { return FileCount() > 0; }

std::string ArchiveReader::FileName(std::int32_t index) { return At(index).fileName; }

const FileTableEntry& ArchiveReader::Entry(std::int32_t index) { return At(index); }

void ArchiveReader::ExtractFile(std::int32_t index, Stream& destination) {
    const FileTableEntry& entry = At(index);
    // A negative offset would point before the archive: no block is there.
    if (entry.offset < 0) throw ECompressDataError(kInvalidBlockMessage);
    ExtractBlock(destination, entry.offset, static_cast<std::uint32_t>(entry.size), true, entry.method);
}

void ArchiveReader::ExtractBlock(Stream& destination, std::int64_t offset, std::uint32_t size,
                                   bool reportProgress, std::uint8_t method) {
    const std::int64_t position = std::int64_t{archiveStart_} + offset;
    if (archiveStart_ < 0 || position > stream_.size()) throw ECompressDataError(kInvalidBlockMessage);
    stream_.seek(position);
    BlockReader reader(stream_, DecompressorForMethod(method), cipherKey);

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
