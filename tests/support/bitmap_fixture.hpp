// Windows bitmap files made in code, for the tests of the bitmap reader,
// of the windows that show the run's picture and of the builder's picture
// check: MakeBitmap writes a file from the few fields those tests vary.
// Portable (no <windows.h>), so host and Windows tests share it.
#pragma once

#include <cstdint>
#include <vector>

namespace zr::test {

// The fields of a bitmap file that MakeBitmap takes; the rest is fixed:
// the 40-byte information header, one plane, no resolution, no important
// colours. The default is a 2 x 2, 24-bit file of black pixels.
struct BitmapShape {
    int width = 2;
    int height = 2;                       // negative: rows stored top-down
    std::uint16_t bitsPerPixel = 24;
    std::uint32_t compression = 0;        // 0 plain rows, 1 RLE8, 2 RLE4, 3 colour masks
    std::vector<std::uint32_t> masks{};   // written right after the header (red, green, blue masks)
    std::vector<std::uint32_t> palette{};  // the colour table, 0x00RRGGBB; its size is the colours-used field
    std::vector<std::uint8_t> pixels{};   // the pixel data as stored; empty: zero bytes for the plain rows
    bool sizeFields = true;               // file size and image size filled in; false: both left 0
};

// The file: the 14-byte file header ("BM", the file size, the offset of
// the pixels), the information header, the masks, the colour table, then
// the pixels; every integer little-endian.
std::vector<std::uint8_t> MakeBitmap(const BitmapShape& shape = {});

} // namespace zr::test
