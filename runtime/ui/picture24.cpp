/*
 * Sizes, fills and composes 24-bit pictures whose rows are padded to four bytes. Picture24Bytes
 * decides whether a size is acceptable, and Filled allocates by its answer before writing pixels.
 * DrawTransparent clips first, because Pixel and SetPixel add no bounds check of their own.
 */
#include "runtime/ui/picture24.hpp"

#include <algorithm>
#include <cstring>
#include <new>

#include "common/errors.hpp"

namespace zr {

std::size_t Picture24Bytes(int width, int height) noexcept {
    if (width <= 0 || height <= 0) return 0;
    // Rounds the row up to a multiple of four: width 5 gives 15 + 3 = 18, masked to 16. In 64 bits
    // neither product can wrap before the limit is tested.
    const std::uint64_t stride = (static_cast<std::uint64_t>(width) * 3 + 3) & ~std::uint64_t{3};
    const std::uint64_t total = stride * static_cast<std::uint64_t>(height);
    // The same bound on every platform, well inside a 32-bit address space.
    if (total > kMaxPictureBytes) return 0;
    return static_cast<std::size_t>(total);
}

Picture24 Picture24::Filled(int width, int height, std::uint32_t rgb) {
    Picture24 p;
    const std::size_t bytes = Picture24Bytes(width, height);
    // Zero has two meanings: a non-positive side yields an empty picture, an oversized one raises
    // the error.
    if (bytes == 0) {
        if (width > 0 && height > 0) throw OutOfMemoryError();
        return p;
    }
    try {
        p.pixels.resize(bytes);
    } catch (const std::bad_alloc&) {
        throw OutOfMemoryError();
    }
    p.width = width;
    p.height = height;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) p.SetPixel(x, y, rgb);
    return p;
}

std::uint32_t Picture24::Pixel(int x, int y) const noexcept {
    const std::uint8_t* p = Row(y) + static_cast<std::size_t>(x) * 3;
    // Bytes lie blue, green, red; the result is 0xRRGGBB.
    return static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[1]) << 8 | p[0];
}

void Picture24::SetPixel(int x, int y, std::uint32_t rgb) noexcept {
    std::uint8_t* p = Row(y) + static_cast<std::size_t>(x) * 3;
    p[0] = static_cast<std::uint8_t>(rgb);
    p[1] = static_cast<std::uint8_t>(rgb >> 8);
    p[2] = static_cast<std::uint8_t>(rgb >> 16);
}

void DrawTransparent(Picture24& canvas, const Picture24& picture, int x, int y) {
    if (picture.Empty() || canvas.Empty()) return;
    // The bottom-left pixel sets the colour that is skipped everywhere in the picture.
    const std::uint32_t transparent = picture.Pixel(0, picture.height - 1);
    // The part of the picture that lands on the canvas, in picture coordinates.
    const int fromX = std::max(0, -x);
    const int fromY = std::max(0, -y);
    // Canvas width 100, x = 90 and picture width 20 give toX = 10. With no overlap the end is not
    // above the start, so nothing is drawn.
    const int toX = static_cast<int>(std::min<long long>(picture.width, static_cast<long long>(canvas.width) - x));
    const int toY = static_cast<int>(std::min<long long>(picture.height, static_cast<long long>(canvas.height) - y));
    for (int py = fromY; py < toY; ++py)
        for (int px = fromX; px < toX; ++px) {
            const std::uint32_t c = picture.Pixel(px, py);
            if (c != transparent) canvas.SetPixel(x + px, y + py, c);
        }
}

} // namespace zr
