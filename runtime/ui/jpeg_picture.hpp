// Decodes a JPEG file held in memory to a 24-bit picture: the splash
// picture of a run, and the builder's check of the picture it stores.
// libjpeg's standard decompression sequence at full scale, RGB output,
// block smoothing on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "runtime/ui/picture24.hpp"

namespace zr {

// Raises zr::Error with the decoder's own message when the data is not a
// JPEG file it can decode (e.g. "Not a JPEG file: starts with 0x42 0x4d"),
// EOutOfMemory when the picture is too large to hold. Warnings about
// damaged but readable data (a truncated scan) are not errors: the decoder
// fills in what is missing.
Picture24 DecodeJpeg(const std::uint8_t* data, std::size_t size);
inline Picture24 DecodeJpeg(const std::vector<std::uint8_t>& data) { return DecodeJpeg(data.data(), data.size()); }

} // namespace zr
