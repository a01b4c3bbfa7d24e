#include "builder/package/default_icon.hpp"

#include <cmath>

#include "common/bytes.hpp"

namespace zr {
namespace {

struct Rgba {
    std::uint8_t r, g, b, a;
};

// The picture at size s: a rounded square with a vertical blue gradient
// and a white "Z" (two bars and the diagonal between them).
Rgba PixelAt(int x, int y, int s) {
    const double fx = (x + 0.5) / s, fy = (y + 0.5) / s;
    const double margin = 1.0 / 16, radius = 0.18;
    const double cx = std::fmin(std::fmax(fx, margin + radius), 1 - margin - radius);
    const double cy = std::fmin(std::fmax(fy, margin + radius), 1 - margin - radius);
    if (std::hypot(fx - cx, fy - cy) > radius) return {0, 0, 0, 0};
    const bool inColumns = fx >= 0.25 && fx <= 0.75;
    const bool topBar = inColumns && fy >= 0.22 && fy <= 0.34;
    const bool bottomBar = inColumns && fy >= 0.66 && fy <= 0.78;
    const bool diagonal = fy > 0.30 && fy < 0.70 && std::fabs((fx + fy) - 1.0) < 0.09;
    if (topBar || bottomBar || diagonal) return {255, 255, 255, 255};
    const auto shade = static_cast<std::uint8_t>(200 - 90 * fy);
    return {30, static_cast<std::uint8_t>(shade / 2 + 20), shade, 255};
}

// One icon image: BITMAPINFOHEADER, BGRA rows bottom-up, then the AND mask
// (rows padded to 32 bits; set bits are transparent).
std::vector<std::uint8_t> IconImage(int s) {
    std::vector<std::uint8_t> out;
    const int maskRow = ((s + 31) / 32) * 4;
    append_le32(out, 40);
    append_le32(out, static_cast<std::uint32_t>(s));
    append_le32(out, static_cast<std::uint32_t>(2 * s));  // colour and mask
    append_le16(out, 1);
    append_le16(out, 32);
    append_le32(out, 0);
    append_le32(out, static_cast<std::uint32_t>(s * s * 4 + maskRow * s));
    for (int i = 0; i < 4; ++i) append_le32(out, 0);
    for (int y = s - 1; y >= 0; --y)
        for (int x = 0; x < s; ++x) {
            const Rgba p = PixelAt(x, y, s);
            out.insert(out.end(), {p.b, p.g, p.r, p.a});
        }
    for (int y = s - 1; y >= 0; --y) {
        std::vector<std::uint8_t> row(static_cast<std::size_t>(maskRow), 0);
        for (int x = 0; x < s; ++x)
            if (PixelAt(x, y, s).a == 0) row[static_cast<std::size_t>(x / 8)] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

} // namespace

std::vector<std::uint8_t> DefaultIconFile() {
    const int sizes[] = {16, 32, 48};
    std::vector<std::vector<std::uint8_t>> images;
    for (int s : sizes) images.push_back(IconImage(s));

    std::vector<std::uint8_t> out;
    append_le16(out, 0);
    append_le16(out, 1);  // icon
    append_le16(out, static_cast<std::uint16_t>(images.size()));
    std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * images.size());
    for (std::size_t i = 0; i < images.size(); ++i) {
        out.push_back(static_cast<std::uint8_t>(sizes[i]));
        out.push_back(static_cast<std::uint8_t>(sizes[i]));
        out.push_back(0);  // colours: more than 256
        out.push_back(0);
        append_le16(out, 1);   // planes
        append_le16(out, 32);  // bits per pixel
        append_le32(out, static_cast<std::uint32_t>(images[i].size()));
        append_le32(out, offset);
        offset += static_cast<std::uint32_t>(images[i].size());
    }
    for (const auto& image : images) out.insert(out.end(), image.begin(), image.end());
    return out;
}

} // namespace zr
