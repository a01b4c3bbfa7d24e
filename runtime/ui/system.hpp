// The system services under the run's windows: the module's instance, the
// system's error texts, DLLs loaded from the system folder only
// (common/system_library.hpp), and the dialog font. Win32 only.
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

// "Tahoma", height -11 logical units, regular.
UniqueFont CreateDialogFont();

} // namespace zr::win
