// Encoding one file's content for its block, by method number:
//   0  stored: the content is the file's bytes (block PackMode 0)
//   1  LZMA:   properties byte, dictionary size, LZMA data (PackMode 1)
//   2  PPMd:   pieces, each a decoded length and a PPMd stream (PackMode 2;
//              builder/ppmd_encoder.hpp)
// The archive writer (builder/archive_writer.hpp) takes the results; the
// reader's side of each number is runtime/archive/methods.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zr {

constexpr std::uint8_t kMethodStore = 0;
constexpr std::uint8_t kMethodLzma = 1;
constexpr std::uint8_t kMethodPpmd = 2;

// The content bytes of a block holding `size` bytes encoded with `method`.
// A pure function of its arguments: no shared state, so the build command
// may call it from several threads at once. Raises Error for a method this
// build cannot write.
std::vector<std::uint8_t> EncodeContent(std::uint8_t method, const std::uint8_t* data, std::size_t size);

inline std::vector<std::uint8_t> EncodeContent(std::uint8_t method, const std::vector<std::uint8_t>& bytes) {
    return EncodeContent(method, bytes.data(), bytes.size());
}

// The block's PackMode for content of `method`: 0 for stored, else the
// method number (the decompressors ignore its value).
inline std::uint8_t PackModeForMethod(std::uint8_t method) { return method == kMethodStore ? 0 : method; }

// The number of "store" or "lzma"; raises Error for any other name.
std::uint8_t MethodFromName(const std::string& name);
// The number's name for listings; "method N" for a number without one.
std::string MethodName(std::uint8_t method);

} // namespace zr
