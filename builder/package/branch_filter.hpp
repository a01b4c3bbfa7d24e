// The x86 branch transform of the runtime package: before compression each
// 61,441-byte chunk of the module image has the position of every E8/E9
// opcode (plus 5) added to its 32-bit operand, which turns relative call
// and jump targets into absolute ones that repeat and compress better. The
// launcher undoes it after decoding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zr {

inline constexpr std::size_t kBranchFilterChunkSize = 61441;

// One chunk in place; positions count from the chunk's start. An opcode in
// the last four bytes is never converted, and the four operand bytes of a
// converted opcode are not examined as opcodes.
void BranchFilterEncodeChunk(std::uint8_t* data, std::size_t length);
void BranchFilterDecodeChunk(std::uint8_t* data, std::size_t length);

// A whole image, chunk by chunk.
void BranchFilterEncodeImage(std::vector<std::uint8_t>& image);
void BranchFilterDecodeImage(std::vector<std::uint8_t>& image);

} // namespace zr
