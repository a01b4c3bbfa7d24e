// A 24-bit picture in memory, laid out like a top-down Windows DIB (blue,
// green, red; every row padded to a multiple of 4 bytes), so the windows can
// hand it to the system as it is and portable code can read and compose it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zr {

struct Picture24 {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;  // height rows of Stride() bytes

    // Allocates width x height pixels of one colour (0x00RRGGBB). Raises
    // OutOfMemoryError for sizes the process cannot address.
    static Picture24 Filled(int width, int height, std::uint32_t rgb);

    bool Empty() const noexcept { return width <= 0 || height <= 0; }
    std::size_t Stride() const noexcept { return (static_cast<std::size_t>(width) * 3 + 3) & ~std::size_t{3}; }
    std::uint8_t* Row(int y) noexcept { return pixels.data() + static_cast<std::size_t>(y) * Stride(); }
    const std::uint8_t* Row(int y) const noexcept { return pixels.data() + static_cast<std::size_t>(y) * Stride(); }
    // 0x00RRGGBB of one pixel; the caller keeps x, y inside the picture.
    std::uint32_t Pixel(int x, int y) const noexcept;
    void SetPixel(int x, int y, std::uint32_t rgb) noexcept;
};

// The largest picture held in memory: 1 GiB of pixels.
inline constexpr std::uint64_t kMaxPictureBytes = std::uint64_t{1} << 30;

// Bytes needed for a width x height picture, or 0 when the size is not
// positive or exceeds kMaxPictureBytes.
std::size_t Picture24Bytes(int width, int height) noexcept;

// Draws `picture` onto `canvas` with its top-left corner at (x, y), clipped
// to the canvas. Pixels of the picture's transparent colour, the colour of
// its bottom-left pixel, leave the canvas as it was. An empty picture draws
// nothing.
void DrawTransparent(Picture24& canvas, const Picture24& picture, int x, int y);

} // namespace zr
