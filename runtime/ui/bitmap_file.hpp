// Windows bitmap files (.bmp) for the run's picture: the one reader of the
// format, portable, so that the builder refuses exactly the files the
// windows cannot show. It checks the headers, the colour table and the
// extent of the pixel data, and rebuilds the bitmap information as a plain
// 40-byte header with the masks or the colour table after it, so the
// system is handed only fields that were checked. Decoding the pixels is
// left to the system (runtime/ui/system_picture.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zr {

// The compression field of the bitmap information header.
inline constexpr std::uint32_t kBitmapRgb = 0;        // uncompressed rows
inline constexpr std::uint32_t kBitmapRle8 = 1;       // runs of 8-bit indexes
inline constexpr std::uint32_t kBitmapRle4 = 2;       // runs of 4-bit indexes
inline constexpr std::uint32_t kBitmapBitFields = 3;  // 16/32-bit pixels with colour masks

// Why a file is refused; None when it can be shown.
enum class BitmapFault {
    None,
    NotBitmap,      // no "BM" at the start
    CutShort,       // a header, the masks or the pixel rows end past the file
    UnknownHeader,  // an information header of a size no reader knows
    SizeOrDepth,    // width, height, planes or bits per pixel unusable
    Compression,    // a compression the system does not decode at this depth
    TooLarge,       // more pixels than a picture may hold (kMaxPictureBytes)
    ColourTable,    // more colours than the depth indexes, or than the file holds
    NoPixelData,    // the pixel offset is inside the headers or past the end
};

struct BitmapFile {
    int width = 0;
    int height = 0;  // rows, positive whichever way they are stored
    bool topDown = false;
    int bitsPerPixel = 0;
    std::uint32_t compression = kBitmapRgb;
    // A 40-byte bitmap information header (little-endian), then the three
    // colour masks (bit fields) or the colour table (4-byte entries).
    std::vector<std::uint8_t> info;
    // Where the pixel data starts in the file, and how many bytes of it the
    // system may read.
    std::size_t pixelsOffset = 0;
    std::size_t pixelsSize = 0;
};

// Reads the headers of the bitmap file `data`. On a fault `out` holds the
// header fields read before it (for the message) and no `info`.
BitmapFault ParseBitmapFile(const std::uint8_t* data, std::size_t size, BitmapFile& out);

// The reason in words, for the builder's messages ("it is cut short");
// `file` is what ParseBitmapFile left. Empty for None and NotBitmap.
std::string BitmapFaultText(BitmapFault fault, const BitmapFile& file);

} // namespace zr
