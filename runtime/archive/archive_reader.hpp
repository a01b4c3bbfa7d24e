// The publication archive appended to the executable after the raw data of
// its last section: an 18-byte header ("ZRPCF" signature, table block size,
// table size, archive size), one data block per file, and the file table's
// block last. ArchiveReader reads it from a borrowed stream; where it
// starts in the executable, and the length check of a run, are in
// runtime/archive/archive_location.hpp.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <memory>
#include <string>
#include <vector>

#include "common/stream.hpp"
#include "runtime/archive/decompressor.hpp"
#include "runtime/archive/file_table.hpp"

namespace zr {

constexpr std::uint32_t kArchiveHeaderSize = 18;
// The header's first bytes: the length-prefixed signature "ZRPCF".
inline constexpr std::uint8_t kArchiveSignature[6] = {5, 'Z', 'R', 'P', 'C', 'F'};
constexpr std::uint32_t kExtractPieceSize = 65536;
// The largest unpacked table accepted (262,144 entries): the table is held
// in memory whole, so its declared size must not be able to exhaust the
// 32-bit address space.
constexpr std::uint32_t kMaxTableSize = kFileTableEntrySize * 262144;

// One unit of extraction: a block and the entries read from it in one
// decoding. A group (method 3) is one unit holding every entry that points
// at its block (in table order; ExtractUnit writes them in the order their
// bytes come out of the group's stream); every other entry is a unit of
// its own, as each is read on its own.
struct ExtractionUnit {
    std::vector<std::int32_t> entries;  // table indexes
    bool group = false;
};

// Where the files of a unit go.
struct UnitDestinations {
    // The stream that receives entry `index` (a file stream is given its
    // final size first); the reader drops it once the file is complete.
    // Null: the entry's bytes are decoded and not kept.
    std::function<std::unique_ptr<Stream>(std::int32_t index)> open;
    // Entry `index` is complete (its stream dropped); false stops the unit
    // before its next file. Unset: go on.
    std::function<bool(std::int32_t index)> done;
};

// Whether the archive signature stands at `start` of `stream` (false when
// the stream ends first).
bool HasArchiveSignature(Stream& stream, std::int64_t start);

class ArchiveReader {
public:
    // Stores both; reads nothing.
    ArchiveReader(Stream& stream, std::int32_t archiveStart);
    // A reader over its own stream (a worker's handle on the same file)
    // that uses the file table `tableOwner` has loaded: its table is loaded
    // here, and then only read; its units must have been made
    // (ExtractionUnits) before such readers work on several threads. Several such
    // readers may extract at once, one per thread, while `tableOwner`
    // (which must outlive them) is not used.
    ArchiveReader(Stream& stream, ArchiveReader& tableOwner);
    virtual ~ArchiveReader();
    ArchiveReader(const ArchiveReader&) = delete;
    ArchiveReader& operator=(const ArchiveReader&) = delete;

    // These load the file table on first use (and retry after a failure).
    // A damaged header, table or block raises InvalidBlockError naming the
    // check that refused it (invalid_block.hpp), a wrong signature Error
    // "Invalid Zerolith publication".
    std::int32_t FileCount();
    bool HasFiles();
    // The stored name; an index outside the table raises ListIndexError.
    std::string FileName(std::int32_t index);
    // The whole entry (size, method, offset), for tools.
    const FileTableEntry& Entry(std::int32_t index);
    // Unpacks entry `index` into `destination`; a file stream is given its
    // final size first. Progress is reported through onProgress. A file of
    // a group decodes the group's stream up to the file's end.
    void ExtractFile(std::int32_t index, Stream& destination);

    // Every entry in exactly one unit; units in the order of their first
    // entry in the table, so an archive without groups is read in table
    // order, one entry at a time, as always.
    const std::vector<ExtractionUnit>& ExtractionUnits();
    // Extracts the unit's files in its order, each decoded once, a group
    // never held whole in memory. A group's entries are checked against
    // its header before anything is decoded: InvalidBlockError names the
    // check (GroupPackMode, GroupHeader, GroupPastEnd, GroupOverlap,
    // GroupTotal). True when every file was written, false when `done`
    // stopped the unit.
    bool ExtractUnit(const ExtractionUnit& unit, const UnitDestinations& to);

    // Key of the enciphered chunks; empty for a plain archive.
    std::string cipherKey;
    // How much of the file being extracted is done, 0..100.
    std::function<void(std::int32_t percent)> onProgress;
    // The bytes of each piece just before it is written (at most
    // kExtractPieceSize); may raise to abandon the file, which then
    // receives nothing more.
    std::function<void(std::uint32_t bytes)> onBytes;

private:
    void LoadFileTable();
    void ExtractBlock(Stream& destination, std::int64_t offset, std::uint32_t size, bool reportProgress,
                      std::uint8_t method);
    FileTableEntry& At(std::int32_t index);
    const FileList& Files() const noexcept { return tableOwner_ ? tableOwner_->files_ : files_; }
    const ExtractionUnit& GroupOf(std::int32_t index);
    bool ExtractGroup(const ExtractionUnit& unit, const UnitDestinations& to);

    Stream& stream_;
    FileList files_;
    ArchiveReader* tableOwner_ = nullptr;  // whose loaded table (and units) this reader uses
    bool tableLoaded_ = false;
    std::vector<ExtractionUnit> units_;       // made on first use (a sharing reader uses its owner's)
    std::int32_t archiveStart_;
};

// The bytes that extracting every entry writes: each Size taken as the
// unsigned count that extraction uses. Entries may share one block, so
// this can far exceed the archive's own size.
std::uint64_t TotalUnpackedSize(ArchiveReader& archive);

} // namespace zr
