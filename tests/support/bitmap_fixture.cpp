#include "tests/support/bitmap_fixture.hpp"

#include "common/bytes.hpp"

namespace zr::test {

std::vector<std::uint8_t> MakeBitmap(const BitmapShape& shape) {
    constexpr std::uint32_t kHeaders = 14 + 40;
    const auto tableBytes = static_cast<std::uint32_t>((shape.masks.size() + shape.palette.size()) * 4);
    const std::uint32_t offset = kHeaders + tableBytes;
    std::vector<std::uint8_t> pixels = shape.pixels;
    if (pixels.empty()) {
        const auto stride = ((static_cast<std::uint32_t>(shape.width) * shape.bitsPerPixel + 31) / 32) * 4;
        const auto rows = static_cast<std::uint32_t>(shape.height < 0 ? -shape.height : shape.height);
        pixels.assign(static_cast<std::size_t>(stride) * rows, 0);
    }
    const auto pixelBytes = static_cast<std::uint32_t>(pixels.size());

    std::vector<std::uint8_t> f(offset, 0);
    f[0] = 'B';
    f[1] = 'M';
    if (shape.sizeFields) store_le32(&f[2], offset + pixelBytes);
    store_le32(&f[10], offset);
    store_le32(&f[14], 40);
    store_le32(&f[18], static_cast<std::uint32_t>(shape.width));
    store_le32(&f[22], static_cast<std::uint32_t>(shape.height));
    store_le16(&f[26], 1);
    store_le16(&f[28], shape.bitsPerPixel);
    store_le32(&f[30], shape.compression);
    if (shape.sizeFields) store_le32(&f[34], pixelBytes);
    store_le32(&f[46], static_cast<std::uint32_t>(shape.palette.size()));
    std::size_t at = kHeaders;
    for (const std::uint32_t m : shape.masks) {
        store_le32(&f[at], m);
        at += 4;
    }
    for (const std::uint32_t c : shape.palette) {
        store_le32(&f[at], c);
        at += 4;
    }
    f.insert(f.end(), pixels.begin(), pixels.end());
    return f;
}

} // namespace zr::test
