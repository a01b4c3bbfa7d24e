// Writes the unpacked file table: one 269-byte record per entry (name
// length, name padded with zeros to 255 bytes, Size, Reserved, Offset,
// Method), no header, no count.
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/archive/file_table.hpp"

namespace zr {

// Appends one record. Raises Error when the name is longer than 255 bytes.
void AppendFileTableEntry(std::vector<std::uint8_t>& out, const FileTableEntry& entry);

// The whole table for `entries`, in order.
std::vector<std::uint8_t> WriteFileTable(const std::vector<FileTableEntry>& entries);

} // namespace zr
