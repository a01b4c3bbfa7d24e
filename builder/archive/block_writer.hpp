// Writes one data block of the archive: the 9-byte header (CRC-32 of
// PackMode and PayloadSize, then those two), then the content cut into
// chunks of 32,768 bytes, each preceded by the CRC-32 of its plain data and,
// with a key, enciphered over its whole 8-byte blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/stream.hpp"

namespace zr {

// Bytes of the block for `contentSize` bytes of content (header, chunk
// CRCs and data).
std::uint64_t BlockSizeFor(std::uint64_t contentSize) noexcept;

// Appends the block to `out`. `key` empty = chunks in plain. Raises Error
// when the payload would not fit the 32-bit PayloadSize. Thread-safe.
void AppendBlock(std::vector<std::uint8_t>& out, std::uint8_t packMode, const std::uint8_t* content,
                 std::size_t size, const std::string& key);

// The same, written to a stream at its position.
void WriteBlock(Stream& out, std::uint8_t packMode, const std::uint8_t* content, std::size_t size,
                const std::string& key);

// Whether the bytes at `in`'s position are, byte for byte, the block
// WriteBlock would write for this content and key. Reads the block's
// length at most, 32 KiB at a time, so memory stays flat for any size.
bool BlockMatches(Stream& in, std::uint8_t packMode, const std::uint8_t* content, std::size_t size,
                  const std::string& key);

} // namespace zr
