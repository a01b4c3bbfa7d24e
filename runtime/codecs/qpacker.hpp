// QPacker: the packing layer of the runtime module's resource store.
//
// A packed image is a 24-byte "AP32" header followed by an LZ77 bit stream:
//
//   offset size field       rule
//   0      4    Tag         "AP32"
//   4      4    HeaderSize  offset of the packed data; at least 24
//   8      4    PackedSize  length of the packed data
//   12     4    PackedCrc   CRC-32 of the packed data
//   16     4    OrigSize    length of the unpacked data
//   20     4    OrigCrc     CRC-32 of the unpacked data
//
// Bytes between 24 and HeaderSize, and after the packed data, are ignored.
// The low-level functions return a length or kQPackerError and never raise;
// QPackerUnpackStream is the raising wrapper.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/stream.hpp"

namespace zr {

inline constexpr std::uint32_t kQPackerError = 0xFFFFFFFFu;
inline constexpr std::uint32_t kQPackerTag = 0x32335041u;  // "AP32" little-endian
inline constexpr std::size_t kQPackerHeaderSize = 24;

// Unpacks the whole of `source` (from position 0) and writes the result to
// `dest` at its current position, then positions `dest` at 0. Raises
// zr::Error "Data not packed with QPacker", "QPacker: Out of memory" or
// "Decompression error"; `dest` is untouched when it raises.
void QPackerUnpackStream(Stream& source, Stream& dest);

// OrigSize from the header when the image is tagged "AP32" with a header
// size of at least 24; else kQPackerError. Reads only the header, so the
// caller must supply at least 24 bytes (`length` guards that).
[[nodiscard]] std::uint32_t GetPackedOrigSize(const void* image, std::size_t length);

// Validates the container and both CRCs and unpacks into `dest`; returns
// OrigSize or kQPackerError.
[[nodiscard]] std::uint32_t SafeDepack(const void* image, std::size_t imageLength, void* dest,
                         std::size_t destCapacity);

// The bit-stream decoder, checked on every read, write and back-reference;
// returns the number of bytes written or kQPackerError.
[[nodiscard]] std::uint32_t Depack(const void* packed, std::size_t packedLength, void* dest,
                     std::size_t destCapacity);

// Runs the decoder without writing and returns the exact number of bytes the
// bit stream would produce, or kQPackerError for a faulty stream or one that
// would produce more than `limit` bytes. Lets a caller refuse a hostile
// OrigSize before it reserves any memory.
[[nodiscard]] std::uint32_t MeasureDepack(const void* packed, std::size_t packedLength, std::size_t limit);

} // namespace zr
