// The picture box of the run's windows (the picture window and the
// progress window): a child window that shows a borrowed 24-bit picture,
// centred across and at the top, over the button face, its bottom-left
// pixel's colour transparent. Win32 only.
#pragma once

#include <windows.h>

#include <cstdint>

#include "runtime/ui/picture24.hpp"
#include "runtime/ui/window_base.hpp"

namespace zr::win {

// A child that paints a picture the way the run's picture boxes do: the
// button-face colour, then the picture at x = |box width - picture width| / 2,
// y = 0, its bottom-left pixel's colour transparent.
class PictureBox : public PaintedWindow {
public:
    // Made without a size: the form places it (Form::Place). The picture is
    // drawn 1:1 at every DPI, since a colour-keyed picture scaled with a
    // smooth filter would show a fringe of its transparent colour.
    PictureBox(HWND parent, const Picture24* picture);
    ~PictureBox() override { Destroy(); }
    void SetPicture(const Picture24* picture) noexcept;

protected:
    void Paint(HDC dc) const noexcept override { PaintPicture(dc); }

private:
    void PaintPicture(HDC dc) const noexcept;
    const Picture24* picture_;
};

// Paints `picture` into a box of this size as PictureBox does, returning
// the box's pixels (for checks and captures of what the box shows).
Picture24 RenderPictureBox(int width, int height, const Picture24& picture, std::uint32_t background);

} // namespace zr::win
