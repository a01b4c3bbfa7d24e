// The system services under the run's windows: the module's instance, the
// system's error texts, DLLs loaded from the system folder only
// (common/system_library.hpp), the display's DPI and the dialog font made
// for it. Win32 only.
#pragma once

#include <windows.h>

#include <string>

#include "common/system_error.hpp"
#include "common/system_library.hpp"
#include "common/win32_handle.hpp"

namespace zr::win {

// The instance handle of the module that holds this code (the runtime
// module, or a test program), under which the window classes are registered.
HINSTANCE CodeInstance() noexcept;

// The DPI the system draws at for this process (the primary display's when
// the process is aware of each display's DPI).
int SystemDpi() noexcept;
// The DPI of the display a window is on: GetDpiForWindow where the system
// has it (Windows 10), else the system's.
int WindowDpi(HWND window) noexcept;
// The window rectangle around a client rectangle at `dpi` (the caption and
// frame drawn for that DPI where the system can say, else for its own).
void WindowRectForClient(RECT& rect, DWORD style, DWORD exStyle, int dpi) noexcept;

// "Tahoma", regular, 11 pixels high at 96 DPI, scaled to `dpi`.
UniqueFont CreateDialogFont(int dpi);

// The publication's icon resource at the small and the large icon size of
// this display (LoadIconWithScaleDown, where comctl32 has it, picks the
// nearest larger image and shrinks it smoothly); null where it is missing.
HICON LoadIconAtSize(HINSTANCE module, const char* name, bool large) noexcept;

} // namespace zr::win
