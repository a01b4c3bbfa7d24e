// The archive's method numbers: what a file table entry's Method field and
// a block's PackMode byte say about the block's content. The reader
// (methods.cpp, the block reader), the writer (builder/method_encoders.*)
// and zrsfx's listings all name them from here.
//   0  stored: the content is the file's bytes (block PackMode 0)
//   1  LZMA:   properties byte, dictionary size, LZMA data (PackMode 1)
//   2  PPMd:   pieces, each a decoded length and a PPMd stream (PackMode 2)
//   3  group:  several files as one stream: inner method, total, the inner
//              method's content (PackMode 3; group_decompressor.hpp)
#pragma once

#include <cstdint>

#include "runtime/archive/decompressor.hpp"

namespace zr {

inline constexpr std::uint8_t kMethodStore = 0;
inline constexpr std::uint8_t kMethodLzma = 1;
inline constexpr std::uint8_t kMethodPpmd = 2;
inline constexpr std::uint8_t kMethodGroup = 3;

// A block's PackMode byte: 0 for stored content; any other value means the
// content goes through the entry's decompressor (which ignores the value).
inline constexpr std::uint8_t kPackModeStored = 0;

// The PackMode the writer gives a block of `method`: 0 for stored, else
// the method number.
inline constexpr std::uint8_t PackModeForMethod(std::uint8_t method) {
    return method == kMethodStore ? kPackModeStored : method;
}

// The decompressor class of a table entry's Method (kMethodLzma,
// kMethodPpmd, kMethodGroup), or null: such a file's block must be stored.
DecompressorFactory DecompressorForMethod(std::uint8_t method);

} // namespace zr
