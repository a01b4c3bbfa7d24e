// Decodes a JPEG file held in memory to a 24-bit picture: the splash
// picture of a run, and the builder's check of the picture it stores.
// The native build decodes with libjpeg's standard decompression sequence
// (full scale, RGB output, block smoothing on; jpeg_picture.cpp); the
// Windows build with the system's own decoder, the Windows Imaging
// Component (jpeg_picture_system.cpp). Both read the frame header with
// ReadJpegKind first where it matters, so that the builder refuses the
// kinds of JPEG file the Windows decoder cannot show.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/ui/picture24.hpp"

namespace zr {

// Raises zr::Error with the decoder's message when the data is not a
// JPEG file it can decode (e.g. "Not a JPEG file: starts with 0x42 0x4d"),
// OutOfMemoryError when the picture is too large to hold. Warnings about
// damaged but readable data (a truncated scan) are not errors: the decoder
// fills in what is missing.
Picture24 DecodeJpeg(const std::uint8_t* data, std::size_t size);
inline Picture24 DecodeJpeg(const std::vector<std::uint8_t>& data) { return DecodeJpeg(data.data(), data.size()); }

// What the first frame header (SOFn marker) of a JPEG file says, read
// without decoding anything.
struct JpegKind {
    bool framed = false;  // a complete frame header was found before the first scan
    int process = 0;      // n of the SOFn marker: 0 baseline, 1 extended, 2 progressive,
                          // 3 lossless, 5-7 hierarchical, 9-15 the same with arithmetic coding
    int precision = 0;    // bits per sample
    int components = 0;   // 1 greyscale, 3 colour (YCbCr or RGB), 4 CMYK or YCCK
    int width = 0;
    int height = 0;
};

// Walks the marker segments from the start-of-image marker to the first
// frame header. Data that does not start with a JPEG marker, or ends or
// reaches a scan before a frame header, gives framed = false.
JpegKind ReadJpegKind(const std::uint8_t* data, std::size_t size) noexcept;

// Why the splash window cannot show a picture of this kind on Windows
// (a clause such as "it is arithmetic-coded, ..."), or empty when it can,
// or when the kind is unknown (not framed): the decoder then decides.
std::string JpegKindFault(const JpegKind& kind);

} // namespace zr
