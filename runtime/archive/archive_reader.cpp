#include "runtime/archive/archive_reader.hpp"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "common/bytes.hpp"
#include "common/errors.hpp"
#include "runtime/archive/block_reader.hpp"
#include "runtime/archive/group_decompressor.hpp"
#include "runtime/archive/invalid_block.hpp"
#include "runtime/archive/methods.hpp"

namespace zr {
namespace {

std::int64_t Abs64(std::int64_t v) { return v < 0 ? -v : v; }

// A borrowed destination handed out as the owned stream a unit wants.
class BorrowedStream final : public Stream {
public:
    explicit BorrowedStream(Stream& to) : to_(to) {}
    std::int64_t position() const override { return to_.position(); }
    std::int64_t size() const override { return to_.size(); }
    std::size_t read(void* buffer, std::size_t n) override { return to_.read(buffer, n); }
    std::size_t write(const void* buffer, std::size_t n) override { return to_.write(buffer, n); }
    void seek(std::int64_t pos) override { to_.seek(pos); }
    void set_size(std::int64_t size) override { to_.set_size(size); }
    bool is_file() const override { return to_.is_file(); }

private:
    Stream& to_;
};

// Where an entry's bytes lie in its group's stream; ordered by start, size
// and table index (one sort serves the grouping by offset too).
struct Place {
    std::uint32_t start = 0;
    std::uint32_t size = 0;
    std::int32_t index = 0;
    bool operator<(const Place& o) const {
        if (start != o.start) return start < o.start;
        return size != o.size ? size < o.size : index < o.index;
    }
};

// The group's entries must describe its stream exactly: every place inside
// the total, two places either the same (identical files stored once) or
// apart, and together every byte of the total claimed, so that decoding
// the total writes each file whole and nothing the table does not name.
// Empty files may stand anywhere up to the total. `places` is sorted by
// start, then size.
void CheckPlaces(const std::vector<Place>& places, std::uint32_t total) {
    std::uint64_t end = 0;  // of the places walked so far
    const Place* previous = nullptr;
    for (const Place& p : places) {
        if (std::uint64_t{p.start} + p.size > total) throw InvalidBlockError(InvalidBlockCheck::GroupPastEnd);
        if (p.size == 0) continue;
        if (previous && p.start == previous->start && p.size == previous->size) continue;
        if (p.start < end) throw InvalidBlockError(InvalidBlockCheck::GroupOverlap);
        if (p.start > end) throw InvalidBlockError(InvalidBlockCheck::GroupTotal);
        end = std::uint64_t{p.start} + p.size;
        previous = &p;
    }
    if (end != total) throw InvalidBlockError(InvalidBlockCheck::GroupTotal);
}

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
    const FileList& files = Files();
    if (index < 0 || static_cast<std::size_t>(index) >= files.size()) throw ListIndexError(index);
    return *files[static_cast<std::size_t>(index)];
}

std::int32_t ArchiveReader::FileCount() {
    if (!tableLoaded_) LoadFileTable();
    return static_cast<std::int32_t>(Files().size());
}

bool ArchiveReader::HasFiles() { return FileCount() > 0; }

std::string ArchiveReader::FileName(std::int32_t index) { return At(index).fileName; }

const FileTableEntry& ArchiveReader::Entry(std::int32_t index) { return At(index); }

void ArchiveReader::ExtractFile(std::int32_t index, Stream& destination) {
    const FileTableEntry& entry = At(index);
    // A negative offset would point before the archive: no block is there.
    if (entry.offset < 0) throw InvalidBlockError(InvalidBlockCheck::NegativeOffset);
    if (entry.method == kMethodGroup) {
        UnitDestinations to;
        to.open = [&](std::int32_t i) -> std::unique_ptr<Stream> {
            if (i != index) return nullptr;
            return std::make_unique<BorrowedStream>(destination);
        };
        to.done = [index](std::int32_t i) { return i != index; };
        ExtractGroup(GroupOf(index), to);
        destination.seek(0);
        return;
    }
    ExtractBlock(destination, entry.offset, static_cast<std::uint32_t>(entry.size), true, entry.method);
}

const std::vector<ExtractionUnit>& ArchiveReader::ExtractionUnits() {
    // A reader sharing another's table shares its units too; the owner
    // makes them before its table is shared across threads.
    if (tableOwner_) return tableOwner_->ExtractionUnits();
    if (!tableLoaded_) LoadFileTable();
    if (!units_.empty() || files_.empty()) return units_;
    // The group entries by block offset, then table order: each run of one
    // offset is a group, placed where its first entry stands in the table.
    std::vector<Place> grouped;  // start: the block's offset
    for (std::size_t i = 0; i < files_.size(); ++i)
        if (files_[i]->method == kMethodGroup)
            grouped.push_back({static_cast<std::uint32_t>(files_[i]->offset), 0, static_cast<std::int32_t>(i)});
    std::sort(grouped.begin(), grouped.end());
    std::vector<std::int32_t> firstOfGroup(files_.size(), -1);  // per index: the group's first index
    for (std::size_t k = 0; k < grouped.size(); ++k)
        firstOfGroup[static_cast<std::size_t>(grouped[k].index)] =
            k > 0 && grouped[k - 1].start == grouped[k].start
                ? firstOfGroup[static_cast<std::size_t>(grouped[k - 1].index)]
                : grouped[k].index;

    std::vector<ExtractionUnit> units;
    std::vector<std::size_t> unitOf(files_.size(), 0);
    for (std::size_t i = 0; i < files_.size(); ++i) {
        const auto index = static_cast<std::int32_t>(i);
        const std::int32_t first = firstOfGroup[i];
        if (first >= 0 && first != index) {
            units[unitOf[static_cast<std::size_t>(first)]].entries.push_back(index);
            continue;
        }
        unitOf[i] = units.size();
        units.push_back({{index}, first >= 0});
    }
    units_ = std::move(units);
    return units_;
}

const ExtractionUnit& ArchiveReader::GroupOf(std::int32_t index) {
    const std::int32_t offset = At(index).offset;
    for (const ExtractionUnit& unit : ExtractionUnits())
        if (unit.group && Files()[static_cast<std::size_t>(unit.entries.front())]->offset == offset) return unit;
    throw ListIndexError(index);  // every group entry is in a unit
}

bool ArchiveReader::ExtractUnit(const ExtractionUnit& unit, const UnitDestinations& to) {
    if (unit.group) return ExtractGroup(unit, to);
    for (std::int32_t index : unit.entries) {
        {
            const std::unique_ptr<Stream> out = to.open(index);
            if (out) {
                ExtractFile(index, *out);
            } else {
                NullStream discard;
                ExtractFile(index, discard);
            }
        }
        if (to.done && !to.done(index)) return false;
    }
    return true;
}

bool ArchiveReader::ExtractGroup(const ExtractionUnit& unit, const UnitDestinations& to) {
    std::vector<Place> places;
    places.reserve(unit.entries.size());
    for (std::int32_t index : unit.entries) {
        const FileTableEntry& e = At(index);
        if (e.offset < 0) throw InvalidBlockError(InvalidBlockCheck::NegativeOffset);
        // Reserved is the place in the stream; a negative one lies outside it.
        if (e.reserved < 0) throw InvalidBlockError(InvalidBlockCheck::GroupPastEnd);
        places.push_back({static_cast<std::uint32_t>(e.reserved), static_cast<std::uint32_t>(e.size), index});
    }
    std::sort(places.begin(), places.end());

    const std::int64_t position = std::int64_t{archiveStart_} + At(unit.entries.front()).offset;
    if (archiveStart_ < 0 || position > stream_.size()) throw InvalidBlockError(InvalidBlockCheck::BlockPastEnd);
    stream_.seek(position);
    BlockReader reader(stream_, &CreateDecompressor<GroupDecompressor>, cipherKey);
    if (reader.PackMode() != kMethodGroup) throw InvalidBlockError(InvalidBlockCheck::GroupPackMode);
    auto& group = *static_cast<GroupDecompressor*>(reader.Decompressor());
    const std::uint32_t total = group.Total();
    if (group.InnerMethod() == kMethodStore && reader.StoredContentSize() - kGroupHeaderSize < total)
        throw InvalidBlockError(InvalidBlockCheck::GroupTotal);
    CheckPlaces(places, total);

    // The stream is decoded in pieces of kExtractPieceSize from its start
    // (PPMd's pieces are cut there), each handed to the files it covers.
    std::vector<std::uint8_t> piece(total < kExtractPieceSize ? (total ? total : 1) : kExtractPieceSize);
    std::uint32_t decoded = 0;    // of the stream, up to the end of the piece held
    std::uint32_t pieceSize = 0;  // bytes in `piece`
    std::vector<std::unique_ptr<Stream>> outs;
    std::size_t k = 0;
    while (k < places.size()) {
        // The entries of one place: one file, or identical files stored once.
        std::size_t end = k + 1;
        while (end < places.size() && places[end].start == places[k].start && places[end].size == places[k].size)
            ++end;
        const std::uint32_t size = places[k].size;
        outs.clear();
        for (std::size_t j = k; j < end; ++j) {
            std::unique_ptr<Stream> out = to.open(places[j].index);
            if (out && out->is_file()) {
                out->seek(size);
                out->set_size(size);
                out->seek(0);
            }
            outs.push_back(std::move(out));
        }
        // Bytes of this place not yet written; a place of size 0 needs
        // none, and any other begins where the last one ended.
        std::uint32_t remaining = size;
        std::uint32_t at = places[k].start;
        bool kept = false;
        for (const auto& out : outs) kept = kept || out != nullptr;
        while (remaining > 0) {
            if (at >= decoded) {
                pieceSize = total - decoded < kExtractPieceSize ? total - decoded : kExtractPieceSize;
                reader.Read(piece.data(), static_cast<std::int32_t>(pieceSize));
                decoded += pieceSize;
            }
            const std::uint32_t offsetInPiece = at - (decoded - pieceSize);
            const std::uint32_t n = std::min(remaining, pieceSize - offsetInPiece);
            for (const auto& out : outs) {
                if (!out) continue;
                if (onBytes) onBytes(n);  // before the write, as in ExtractBlock
                out->write_exact(piece.data() + offsetInPiece, n);
            }
            remaining -= n;
            at += n;
            if (onProgress && kept)
                onProgress(static_cast<std::int32_t>(100 - (std::uint64_t{remaining} * 100) / std::uint64_t{size}));
        }
        for (auto& out : outs)
            if (out) out->seek(0);
        outs.clear();
        for (std::size_t j = k; j < end; ++j)
            if (to.done && !to.done(places[j].index)) return false;
        k = end;
    }
    return true;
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
        // Told before the piece is written, so that a file abandoned there
        // receives nothing more.
        if (reportProgress && onBytes) onBytes(n);
        destination.write_exact(buffer.data(), n);
        remaining -= n;
        const auto percent =
            static_cast<std::int32_t>(100 - (std::uint64_t{remaining} * 100) / std::uint64_t{size});
        if (reportProgress && onProgress) onProgress(percent);
    }
    destination.seek(0);
}

} // namespace zr
