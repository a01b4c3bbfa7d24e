#include "runtime/archive/archive_reader.hpp"

#include <cstring>
#include <memory>
#include <vector>

#include "common/bytes.hpp"
#include "common/errors.hpp"
#include "runtime/archive/block_reader.hpp"
#include "runtime/archive/invalid_block.hpp"
#include "runtime/archive/methods.hpp"

namespace zr {
namespace {

std::int64_t Abs64(std::int64_t v) { return v < 0 ? -v : v; }

} // namespace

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

ArchiveReader::ArchiveReader(Stream& stream, std::int32_t archiveStart)
    : stream_(stream), archiveStart_(archiveStart) {}

ArchiveReader::ArchiveReader(Stream& stream, ArchiveReader& tableOwner)
    : stream_(stream), tableOwner_(&tableOwner), archiveStart_(tableOwner.archiveStart_) {
    (void)tableOwner.FileCount();
    cipherKey = tableOwner.cipherKey;
    tableLoaded_ = true;
}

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
        throw InvalidBlockError(InvalidBlockCheck::TableSize);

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
    const FileList& files = tableOwner_ ? tableOwner_->files_ : files_;
    if (index < 0 || static_cast<std::size_t>(index) >= files.size()) throw ListIndexError(index);
    return *files[static_cast<std::size_t>(index)];
}

std::int32_t ArchiveReader::FileCount() {
    if (!tableLoaded_) LoadFileTable();
    return static_cast<std::int32_t>((tableOwner_ ? tableOwner_->files_ : files_).size());
}

bool ArchiveReader::HasFiles() { return FileCount() > 0; }

std::string ArchiveReader::FileName(std::int32_t index) { return At(index).fileName; }

const FileTableEntry& ArchiveReader::Entry(std::int32_t index) { return At(index); }

void ArchiveReader::ExtractFile(std::int32_t index, Stream& destination) {
    const FileTableEntry& entry = At(index);
    // A negative offset would point before the archive: no block is there.
    if (entry.offset < 0) throw InvalidBlockError(InvalidBlockCheck::NegativeOffset);
    ExtractBlock(destination, entry.offset, static_cast<std::uint32_t>(entry.size), true, entry.method);
}

void ArchiveReader::ExtractBlock(Stream& destination, std::int64_t offset, std::uint32_t size,
                                   bool reportProgress, std::uint8_t method) {
    const std::int64_t position = std::int64_t{archiveStart_} + offset;
    if (archiveStart_ < 0 || position > stream_.size()) throw InvalidBlockError(InvalidBlockCheck::BlockPastEnd);
    stream_.seek(position);
    BlockReader reader(stream_, DecompressorForMethod(method), cipherKey);

    // A stored block cannot deliver more than its payload holds; refusing
    // it here keeps a damaged entry from sizing an output file it can never
    // fill.
    if (reader.PackMode() == 0 && size > reader.StoredContentSize())
        throw InvalidBlockError(InvalidBlockCheck::SizeOverStored);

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
        if (reportProgress && onProgress) onProgress(percent);
        if (reportProgress && onBytes) onBytes(n);
    }
    destination.seek(0);
}

} // namespace zr
