// The geometry of the run's windows, kept apart from the window code so it
// can be checked on any platform. Rectangles are screen or client pixels,
// right and bottom exclusive.
#pragma once

#include <cstdint>

namespace zr {

struct UiRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int Width() const noexcept { return right - left; }
    int Height() const noexcept { return bottom - top; }
};

struct UiSize {
    int width = 0;
    int height = 0;
};

// The windows are laid out in pixels at 96 DPI; at another DPI every length
// of that layout (a position, a size, a font height) is scaled by dpi / 96
// and rounded to the nearest pixel, a negative length as its magnitude.
inline constexpr int kLayoutDpi = 96;
int ScaleToDpi(int length, int dpi) noexcept;
// A rectangle of the 96-DPI layout, its corner and its size scaled apart,
// so a control keeps the scaled width and height of its layout.
UiRect ScaleToDpi(const UiRect& layout, int dpi) noexcept;

// The splash window: the picture plus three 3-D edge widths on each axis.
UiSize SplashWindowSize(int pictureWidth, int pictureHeight, int edgeX, int edgeY) noexcept;

// Top-left corner that centres a window of this size on a screen of this
// size (negative when the window is larger than the screen).
int CentredOffset(int screenExtent, int windowExtent) noexcept;

// Where the splash goes when it stands above the progress window: the
// anchor moves down so its bottom edge is `kAnchorBottomGap` pixels above
// the work area's bottom (left unchanged), and the splash's bottom edge
// ends `kSplashGap` pixels above the anchor's new top.
inline constexpr int kAnchorBottomGap = 50;
inline constexpr int kSplashGap = 18;
struct SplashPlacement {
    int anchorLeft = 0;
    int anchorTop = 0;
    int splashTop = 0;
};
SplashPlacement PlaceAboveAnchor(const UiRect& anchor, const UiRect& workArea, int splashHeight) noexcept;

// Left edge of a picture inside its box: the absolute difference of the
// widths, halved, so a picture wider than the box also starts inside it.
int PictureLeft(int boxWidth, int pictureWidth) noexcept;

// The progress bar: 0 .. files x 100, and a position of the finished files
// x 100 plus the current file's percent (both taken as absolute values).
// Results saturate at the largest 32-bit value instead of wrapping.
std::int32_t ProgressMaximum(std::int32_t fileTotal) noexcept;
std::int32_t ProgressPosition(std::int32_t current, std::int32_t percent) noexcept;

} // namespace zr
