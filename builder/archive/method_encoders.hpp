// Encoding one file's content for its block, by method number (the numbers
// and what each block holds: runtime/archive/methods.hpp; the PPMd pieces:
// builder/archive/ppmd_encoder.hpp). The archive writer
// (builder/archive/archive_writer.hpp) takes the results.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/archive/methods.hpp"

namespace zr {

// The content bytes of a block holding `size` bytes encoded with `method`.
// A pure function of its arguments: no shared state, so the build command
// may call it from several threads at once. Raises Error for a method this
// build cannot write.
std::vector<std::uint8_t> EncodeContent(std::uint8_t method, const std::uint8_t* data, std::size_t size);

inline std::vector<std::uint8_t> EncodeContent(std::uint8_t method, const std::vector<std::uint8_t>& bytes) {
    return EncodeContent(method, bytes.data(), bytes.size());
}

// The content of a group's block (method 3): the group header (inner
// method, the stream's total size) followed by `innerContent`, the
// stream encoded with `innerMethod` (0, 1 or 2) as EncodeContent does.
std::vector<std::uint8_t> GroupContent(std::uint8_t innerMethod, std::uint32_t total,
                                       const std::vector<std::uint8_t>& innerContent);

// The number of "store" or "lzma"; raises Error for any other name.
std::uint8_t MethodFromName(const std::string& name);
// The number's name for listings; "method N" for a number without one.
std::string MethodName(std::uint8_t method);

} // namespace zr
