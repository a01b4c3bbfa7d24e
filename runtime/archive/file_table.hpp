// The archive's file table: a flat list of fixed 269-byte entries, stored
// as the archive's last block and unpacked into memory once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/stream.hpp"

namespace zr {

// One entry of the unpacked table (integers little-endian):
//   0   1    name length L
//   1   255  name (first L bytes count; the rest is ignored)
//   256 4    Size      (signed; used as an unsigned count when extracting)
//   260 4    Reserved  (the compiler's; copied, never interpreted)
//   264 4    Offset    (of the file's block, from the archive start)
//   268 1    Method    (1 LZMA, 2 PPMd, other: the block must be stored)
constexpr std::size_t kFileTableEntrySize = 269;
constexpr std::size_t kMaxStoredNameLength = 255;

struct FileTableEntry {
    std::string fileName;
    std::int32_t reserved = 0;
    std::int32_t size = 0;
    std::int32_t offset = 0;
    std::uint8_t method = 0;
};

using FileList = std::vector<std::unique_ptr<FileTableEntry>>;

// Appends one entry per complete 269-byte record of `stream` (read from
// position 0), in table order; trailing bytes of a partial record are
// ignored. Raises Error "Error while loading file archive table" when the
// stream holds no complete record.
void ParseFileTable(Stream& stream, FileList& list);

// Releases every entry and empties the list.
void ClearFileTable(FileList& list) noexcept;

} // namespace zr
