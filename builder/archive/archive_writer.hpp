// Writing a publication archive in the format that
// runtime/archive/archive_reader.hpp reads. Encoding is kept apart from
// assembly: EncodeEntry is a pure function, so files may be encoded on
// several threads at once, while one ArchiveWriter writes the blocks in
// table order, each as it is added (the encoded content may be dropped
// after Add), the file table's block last (LZMA, the reader's fixed method
// for the table), and fills in the header when it finishes. With a
// non-empty key every chunk, the table's included, is enciphered.
// AssembleArchive and AppendArchiveToPe do the same in memory.
//
// An entry whose block would be byte for byte one already written
// (identical files: the same content, method and key; a block holds
// nothing of its entry's name) points at that block instead of writing it
// again; the reader takes each entry's block by its offset, so any number
// of entries may share one.
//
// Stored names are 8-bit text in the publication's code page, with "\"
// between folders (see builder/archive/codepage.hpp for UTF-8 conversion). Every
// name is checked with CheckStoredName (runtime/archive/name_check.hpp)
// and must be at most 255 bytes, so the writer never produces an archive
// the reader would refuse.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "common/stream.hpp"
#include "runtime/archive/file_table.hpp"

namespace zr {

// Where a table entry goes: entries with a tableIndex are put in the
// table in its order when the archive is finished (a build that writes
// its blocks in another order than its table gives all of them one);
// kInAddOrder keeps the order in which they were added.
inline constexpr std::uint32_t kInAddOrder = 0xFFFFFFFFu;

struct EncodedEntry {
    std::string name;                  // stored name, 8-bit, "\" separated
    std::uint32_t size = 0;            // bytes of the file once unpacked
    std::uint8_t method = 0;           // the table's Method
    std::uint8_t packMode = 0;         // the block's PackMode (0 = stored)
    std::int32_t reserved = 0;         // the table's Reserved field
    std::vector<std::uint8_t> content; // the block's content (EncodeContent)
    std::uint32_t tableIndex = kInAddOrder;
};

// A group of files packed as one stream (method 3, runtime/archive/
// group_decompressor.hpp): one block, one table entry per member, whose
// Reserved field is the member's place in the stream. Identical files
// are members with the same place.
struct GroupMember {
    std::string name;                  // stored name, as for EncodedEntry
    std::uint32_t size = 0;
    std::uint32_t place = 0;           // where its bytes start in the group's stream
    std::uint32_t tableIndex = kInAddOrder;
};
struct EncodedGroup {
    std::vector<GroupMember> members;
    std::uint8_t innerMethod = 0;      // how the stream is packed: 0 stored, 1 LZMA, 2 PPMd
    std::vector<std::uint8_t> content; // the block's content: group header, then the inner content
};

// Checks the name, encodes `bytes` with `method`. Thread-safe.
EncodedEntry EncodeEntry(std::string name, std::uint8_t method, const std::vector<std::uint8_t>& bytes);

struct ArchiveInfo {
    std::int64_t start = 0;           // offset of the header in the output
    std::int64_t length = 0;          // the whole archive (the header's archive size)
    std::uint32_t tableBlockSize = 0;
    std::uint32_t tableSize = 0;
    std::uint32_t fileCount = 0;
    std::uint32_t blockCount = 0;     // blocks of files written (the table's not counted)
    std::uint32_t groupCount = 0;     // of them, groups (method 3)
    std::uint32_t sharedEntries = 0;  // entries whose block another entry points at too
    std::int64_t sharedBytes = 0;     // block bytes not written again thanks to sharing
};

class ArchiveWriter {
public:
    // The archive starts at `out`'s current position; `out` is borrowed.
    // With `shareBlocks`, `out` must be readable too (a file opened to be
    // created, or memory): a block is compared with the earlier one its
    // content's digest points at before it is shared.
    ArchiveWriter(Stream& out, std::string key, bool shareBlocks = true);
    ArchiveWriter(const ArchiveWriter&) = delete;
    ArchiveWriter& operator=(const ArchiveWriter&) = delete;

    // Writes the entry's block now and records its table entry. Raises
    // Error for a refused name or when the archive would pass 2 GiB (its
    // offsets are signed 32-bit). True: the entry points at a block
    // written earlier for another entry, and nothing was written.
    bool Add(const EncodedEntry& entry);
    // Writes the group's block now and records a table entry per member;
    // raises as Add does.
    void AddGroup(const EncodedGroup& group);
    // Writes the table block and the final header; at least one entry is
    // needed (the reader refuses an empty table). Leaves `out` at the end.
    ArchiveInfo Finish();

private:
    void WriteHeader(std::int32_t tableBlockSize, std::int32_t tableSize, std::int32_t archiveSize);

    // The offset of a block written earlier whose bytes equal the one this
    // entry would write (checked byte for byte), or -1; `digest` receives
    // what to record a new block under.
    std::int32_t FindEqualBlock(const EncodedEntry& entry, std::string& digest);

    Stream& out_;
    std::string key_;
    std::int64_t start_;
    std::int32_t WriteNewBlock(std::uint8_t packMode, const std::vector<std::uint8_t>& content,
                               const std::string& name);
    void Record(FileTableEntry entry, std::uint32_t tableIndex);

    std::vector<FileTableEntry> table_;
    std::vector<std::uint32_t> tableOrder_;  // per entry of table_: its tableIndex
    bool shareBlocks_;
    // Blocks written so far by what their bytes depend on (PackMode,
    // content size, MD5 of the content): the first block's offset, and how
    // many entries point at it.
    std::map<std::string, std::int32_t> blockByContent_;
    std::map<std::int32_t, std::uint32_t> usersByOffset_;
    std::uint32_t sharedEntries_ = 0;
    std::int64_t sharedBytes_ = 0;
    std::uint32_t groupCount_ = 0;
    bool finished_ = false;
};

// The archive's bytes for `entries` (an archive starting at offset 0).
std::vector<std::uint8_t> AssembleArchive(const std::vector<EncodedEntry>& entries, const std::string& key,
                                          ArchiveInfo* info = nullptr);

// The part of a PE file that precedes an appended archive: everything up to
// the end of its last section's raw data (anything after it, such as an
// earlier archive, is dropped). Raises Error for a file that is not a
// usable 32-bit PE.
std::vector<std::uint8_t> PeImageForArchive(const std::vector<std::uint8_t>& pe);

// PeImageForArchive(pe) followed by `archive`; `start` receives the offset.
std::vector<std::uint8_t> AppendArchiveToPe(const std::vector<std::uint8_t>& pe,
                                            const std::vector<std::uint8_t>& archive,
                                            std::int64_t* start = nullptr);

} // namespace zr
