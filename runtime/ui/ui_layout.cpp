#include "runtime/ui/ui_layout.hpp"

#include <cstdlib>
#include <limits>

namespace zr {

namespace {

// Checks the upper end only, as its callers pass sums and products of absolute values.
std::int32_t Saturate(std::int64_t v) noexcept {
    constexpr std::int64_t top = std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(v > top ? top : v);
}

// Widened before negating, since -2147483648 has no positive 32-bit counterpart.
std::int64_t Abs64(std::int32_t v) noexcept { return v < 0 ? -static_cast<std::int64_t>(v) : v; }

} // namespace

int ScaleToDpi(int length, int dpi) noexcept {
    const std::int64_t magnitude = (Abs64(length) * dpi + kLayoutDpi / 2) / kLayoutDpi;
    return static_cast<int>(length < 0 ? -magnitude : magnitude);
}

UiRect ScaleToDpi(const UiRect& layout, int dpi) noexcept {
    const int left = ScaleToDpi(layout.left, dpi), top = ScaleToDpi(layout.top, dpi);
    return {left, top, left + ScaleToDpi(layout.Width(), dpi), top + ScaleToDpi(layout.Height(), dpi)};
}

UiSize SplashWindowSize(int pictureWidth, int pictureHeight, int edgeX, int edgeY) noexcept {
    return {pictureWidth + 3 * edgeX, pictureHeight + 3 * edgeY};
}

int CentredOffset(int screenExtent, int windowExtent) noexcept { return (screenExtent - windowExtent) / 2; }

SplashPlacement PlaceAboveAnchor(const UiRect& anchor, const UiRect& workArea, int splashHeight) noexcept {
    SplashPlacement p;
    p.anchorLeft = anchor.left;
    // With a work area ending at 1040, an anchor 100 high and a splash 200 high: 1040 - 100 - 50 =
    // 890, and the splash's top is 890 - 200 - 18 = 672.
    p.anchorTop = workArea.bottom - anchor.Height() - kAnchorBottomGap;
    p.splashTop = p.anchorTop - splashHeight - kSplashGap;
    return p;
}

// Box 65 and picture 40 give 12; box 65 and picture 105 give 20.
int PictureLeft(int boxWidth, int pictureWidth) noexcept { return std::abs(boxWidth - pictureWidth) / 2; }

std::int32_t ProgressMaximum(std::int32_t fileTotal) noexcept { return Saturate(Abs64(fileTotal) * 100); }

std::int32_t ProgressPosition(std::int32_t current, std::int32_t percent) noexcept {
    return Saturate(Abs64(current) * 100 + Abs64(percent));
}

} // namespace zr
