/*
 * Builds an archive front to back on a seekable stream: a placeholder header, the file blocks,
 * then the packed file table, after which the header is written again with the real sizes. Encoded
 * entries and groups each become a block plus one or more table records, and the records stay in
 * memory until Finish sorts and writes them. Block offsets count from the archive's own start, so
 * the finished bytes can be placed behind a PE image unchanged. Adding is possible until Finish
 * succeeds, which can happen once per writer.
 */
#include "builder/archive/archive_writer.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

#include "builder/archive/block_writer.hpp"
#include "builder/archive/file_table_writer.hpp"
#include "builder/archive/lzma_encoder.hpp"
#include "builder/archive/method_encoders.hpp"
#include "common/bytes.hpp"
#include "common/errors.hpp"
#include "runtime/archive/archive_location.hpp"
#include "runtime/archive/archive_reader.hpp"
#include "runtime/archive/name_check.hpp"
#include "runtime/codecs/md5.hpp"

namespace zr {
namespace {

// Kept in 64 bits so that an offset plus a block size can be compared with it without wrapping.
constexpr std::int64_t kMaxArchive = std::numeric_limits<std::int32_t>::max();

// Run both when an entry is encoded and when it is added, since the entry and group structs can
// also be filled in by hand.
void CheckName(const std::string& name) {
    if (name.size() > kMaxStoredNameLength)
        throw Error("File name longer than 255 bytes: " + name);
    CheckStoredName(name);
}

} // namespace

// PackMode follows from the method here, so the two agree in the result; reserved and tableIndex
// keep their defaults for the caller to set.
EncodedEntry EncodeEntry(std::string name, std::uint8_t method, const std::vector<std::uint8_t>& bytes) {
    CheckName(name);
    if (bytes.size() > std::numeric_limits<std::uint32_t>::max())
        throw Error("File too large for the archive (4 GiB or more): " + name);
    EncodedEntry e;
    e.name = std::move(name);
    e.size = static_cast<std::uint32_t>(bytes.size());
    e.method = method;
    e.packMode = PackModeForMethod(method);
    e.content = EncodeContent(method, bytes);
    return e;
}

// start_ is taken before the header is written, because offsets count from the header's first
// byte. The zero sizes only hold the place until Finish knows the real ones.
ArchiveWriter::ArchiveWriter(Stream& out, std::string key, bool shareBlocks)
    : out_(out), key_(std::move(key)), start_(out.position()), shareBlocks_(shareBlocks) {
    WriteHeader(0, 0, 0);
}

// Writes at the stream's current position and always kArchiveHeaderSize bytes, so the second call
// covers the first header exactly and leaves the block after it intact.
void ArchiveWriter::WriteHeader(std::int32_t tableBlockSize, std::int32_t tableSize, std::int32_t archiveSize) {
    std::uint8_t header[kArchiveHeaderSize] = {};
    std::memcpy(header, kArchiveSignature, sizeof kArchiveSignature);
    store_le32(header + 6, static_cast<std::uint32_t>(tableBlockSize));
    store_le32(header + 10, static_cast<std::uint32_t>(tableSize));
    store_le32(header + 14, static_cast<std::uint32_t>(archiveSize));
    out_.write_exact(header, sizeof header);
}

// A block's bytes are its header (PackMode, payload size) and its chunks
// (the content's CRCs and data, enciphered with the archive's one key, each
// chunk on its own): nothing of the entry's name, size, method or place.
// So two entries with the same PackMode and content have equal blocks, and
// the MD5 of the content with those two finds the candidates; the bytes are
// compared before a block is shared, so a digest collision costs a block,
// never a wrong file.
std::int32_t ArchiveWriter::FindEqualBlock(const EncodedEntry& entry, std::string& digest) {
    const auto md5 = Md5Digest(entry.content.data(), entry.content.size());
    // The lookup key is 25 bytes: PackMode, the 64-bit content size and the 16-byte MD5. It may
    // hold zero bytes, hence the explicit lengths below. It is filled in before the search, so the
    // caller has it when the answer is -1.
    std::uint8_t head[9];
    const std::uint64_t size = entry.content.size();
    head[0] = entry.packMode;
    store_le32(head + 1, static_cast<std::uint32_t>(size));
    store_le32(head + 5, static_cast<std::uint32_t>(size >> 32));
    digest.assign(reinterpret_cast<const char*>(head), sizeof head);
    digest.append(reinterpret_cast<const char*>(md5.data()), md5.size());
    const auto found = blockByContent_.find(digest);
    if (found == blockByContent_.end()) return -1;
    // Comparing moves the stream into earlier blocks; without the seek back to the end, the next
    // block would overwrite them.
    const std::int64_t end = out_.position();
    out_.seek(start_ + found->second);
    const bool same = BlockMatches(out_, entry.packMode, entry.content.data(), entry.content.size(), key_);
    out_.seek(end);
    return same ? found->second : -1;
}

std::int32_t ArchiveWriter::WriteNewBlock(std::uint8_t packMode, const std::vector<std::uint8_t>& content,
                                          const std::string& name) {
    // Relative to the archive: with start_ at 1000 and the stream at 5000 the block's offset is
    // 4000. The limit is checked before writing, so a refused block adds no bytes.
    const std::int64_t at = out_.position() - start_;
    if (at + static_cast<std::int64_t>(BlockSizeFor(content.size())) > kMaxArchive)
        throw Error("The archive would be larger than 2 GiB: " + name);
    WriteBlock(out_, packMode, content.data(), content.size(), key_);
    return static_cast<std::int32_t>(at);
}

// Keeps table_ and tableOrder_ the same length, as Finish reads both with one index.
void ArchiveWriter::Record(FileTableEntry entry, std::uint32_t tableIndex) {
    table_.push_back(std::move(entry));
    tableOrder_.push_back(tableIndex);
}

bool ArchiveWriter::Add(const EncodedEntry& entry) {
    if (finished_) throw Error("Archive already finished");
    CheckName(entry.name);
    if (table_.size() >= kMaxTableSize / kFileTableEntrySize) throw Error("Too many files for one archive");
    std::string digest;
    // With sharing off, digest stays empty and is not used.
    std::int32_t offset = shareBlocks_ ? FindEqualBlock(entry, digest) : -1;
    const bool shared = offset >= 0;
    if (shared) {
        std::uint32_t& users = usersByOffset_[offset];
        // The first sharer counts the block's original owner too. For three equal entries the
        // total goes 0, 2, 3, while sharedBytes_ grows by two blocks.
        sharedEntries_ += users == 1 ? 2 : 1;
        ++users;
        sharedBytes_ += static_cast<std::int64_t>(BlockSizeFor(entry.content.size()));
    } else {
        offset = WriteNewBlock(entry.packMode, entry.content, entry.name);
        usersByOffset_[offset] = 1;
        // A collision's second block is left out of the map: the first
        // keeps the digest, and later equals of the second are rare enough.
        if (shareBlocks_) blockByContent_.emplace(std::move(digest), offset);
    }
    FileTableEntry rec;
    rec.fileName = entry.name;
    rec.size = static_cast<std::int32_t>(entry.size);
    rec.reserved = entry.reserved;
    rec.offset = offset;
    rec.method = entry.method;
    Record(std::move(rec), entry.tableIndex);
    return shared;
}

// All names and the table's room are checked before the block is written, so a refusal there
// leaves the archive as it was. A group's block is not entered in blockByContent_, so later
// entries are never matched with it.
void ArchiveWriter::AddGroup(const EncodedGroup& group) {
    if (finished_) throw Error("Archive already finished");
    if (group.members.empty()) throw Error("A group needs at least one file");
    for (const GroupMember& m : group.members) CheckName(m.name);
    if (table_.size() + group.members.size() > kMaxTableSize / kFileTableEntrySize)
        throw Error("Too many files for one archive");
    const std::int32_t offset = WriteNewBlock(PackModeForMethod(kMethodGroup), group.content, group.members[0].name);
    ++groupCount_;
    // Identical members share their place: counted as entries sharing a block.
    std::map<std::uint32_t, std::uint32_t> users;
    // Members at places 0, 0 and 500 give counts of 2 and 1, so two of them add to sharedEntries_.
    for (const GroupMember& m : group.members) ++users[m.place];
    // One user however many members there are: the entry is there so that Finish counts the block,
    // as it takes blockCount from the size of this map.
    usersByOffset_[offset] = 1;
    for (const GroupMember& m : group.members) {
        if (users[m.place] > 1) ++sharedEntries_;
        FileTableEntry rec;
        rec.fileName = m.name;
        rec.size = static_cast<std::int32_t>(m.size);
        rec.reserved = static_cast<std::int32_t>(m.place);
        rec.offset = offset;
        rec.method = kMethodGroup;
        Record(std::move(rec), m.tableIndex);
    }
}

ArchiveInfo ArchiveWriter::Finish() {
    if (finished_) throw Error("Archive already finished");
    if (table_.empty()) throw Error("An archive needs at least one file");
    // The table in the entries' own order where they give one.
    std::vector<std::size_t> order(table_.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Entries added with tableIndex 2, 0, 1 come out as second, third, first. One marked
    // kInAddOrder sorts by its position of adding, and the stable sort leaves equal keys in that
    // order.
    std::stable_sort(order.begin(), order.end(), [this](std::size_t a, std::size_t b) {
        const std::uint64_t x = tableOrder_[a] == kInAddOrder ? a : tableOrder_[a];
        const std::uint64_t y = tableOrder_[b] == kInAddOrder ? b : tableOrder_[b];
        return x < y;
    });
    std::vector<FileTableEntry> sorted;
    sorted.reserve(table_.size());
    for (std::size_t i : order) sorted.push_back(table_[i]);
    const std::vector<std::uint8_t> table = WriteFileTable(sorted);
    const std::vector<std::uint8_t> content = LzmaEncodeContent(table.data(), table.size());
    const std::int64_t tableOffset = out_.position() - start_;
    const auto blockSize = static_cast<std::int64_t>(BlockSizeFor(content.size()));
    // Checked again here because the blocks before it were allowed to use the whole limit, leaving
    // no room reserved for the table.
    if (tableOffset + blockSize > kMaxArchive) throw Error("The archive would be larger than 2 GiB");
    WriteBlock(out_, PackModeForMethod(kMethodLzma), content.data(), content.size(), key_);
    const std::int64_t end = out_.position();

    ArchiveInfo info;
    info.start = start_;
    info.length = end - start_;
    // The size of the table's block as stored, whereas tableSize below is the table's length
    // before LZMA.
    info.tableBlockSize = static_cast<std::uint32_t>(blockSize);
    info.tableSize = static_cast<std::uint32_t>(table.size());
    info.fileCount = static_cast<std::uint32_t>(table_.size());
    info.blockCount = static_cast<std::uint32_t>(usersByOffset_.size());
    info.groupCount = groupCount_;
    info.sharedEntries = sharedEntries_;
    info.sharedBytes = sharedBytes_;
    // The sizes are known only now, so the header is replaced last; the second seek puts the
    // stream back behind the archive.
    out_.seek(start_);
    WriteHeader(static_cast<std::int32_t>(info.tableBlockSize), static_cast<std::int32_t>(info.tableSize),
                static_cast<std::int32_t>(info.length));
    out_.seek(end);
    finished_ = true;
    return info;
}

// Blocks are written in the order of entries, with sharing on. The bytes are taken from the stream
// only after Finish, when the header is complete.
std::vector<std::uint8_t> AssembleArchive(const std::vector<EncodedEntry>& entries, const std::string& key,
                                          ArchiveInfo* info) {
    MemoryStream out;
    ArchiveWriter writer(out, key);
    for (const auto& e : entries) writer.Add(e);
    const ArchiveInfo result = writer.Finish();
    if (info) *info = result;
    return out.take();
}

std::vector<std::uint8_t> PeImageForArchive(const std::vector<std::uint8_t>& pe) {
    const std::int64_t end = FindArchiveStartInFile(pe.data(), pe.size());
    return std::vector<std::uint8_t>(pe.begin(), pe.begin() + static_cast<std::ptrdiff_t>(end));
}

// Replaces an earlier archive instead of adding behind it: a 4096-byte image followed by an old
// archive is cut to 4096, which is also the value start receives.
std::vector<std::uint8_t> AppendArchiveToPe(const std::vector<std::uint8_t>& pe,
                                            const std::vector<std::uint8_t>& archive, std::int64_t* start) {
    std::vector<std::uint8_t> out = PeImageForArchive(pe);
    if (start) *start = static_cast<std::int64_t>(out.size());
    out.insert(out.end(), archive.begin(), archive.end());
    return out;
}

} // namespace zr
