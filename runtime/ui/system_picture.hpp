// Pictures through the system, for the run's windows: a 24-bit picture
// drawn into a device context, and a Windows bitmap file decoded by the
// system into one, after the portable reader (bitmap_file.hpp) has checked
// it. Win32 only.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "runtime/ui/picture24.hpp"

namespace zr::win {

// Draws a picture 1:1 with its top-left corner at (x, y).
void DrawPicture(HDC dc, const Picture24& picture, int x, int y) noexcept;

// Loads a Windows bitmap file (checked by ParseBitmapFile, the builder's
// check too; decoded by the system) into a 24-bit picture. False, with
// `out` left empty, when the bytes are not a bitmap file the windows show.
bool LoadBitmapFile(const std::uint8_t* data, std::size_t size, Picture24& out);

} // namespace zr::win
