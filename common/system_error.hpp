// The system's error texts and the error that carries them: the one home of
// FormatMessage for the runtime module, its windows and the builder's
// Windows half. Win32 only.
#pragma once

#ifndef _WIN32
#error "common/system_error.hpp is for Win32 code only"
#endif

#include <windows.h>

#include <string>

#include "common/errors.hpp"

namespace zr::win {

// The system's description of an error code, without the line break and
// blanks it ends with; empty when the system has none.
std::string SystemErrorText(DWORD code);

// SystemCallError "Win32 Error.  Code: %d.\n%s" for `code` and its text.
SystemCallError SystemCallErrorOf(DWORD code);

// Raises SystemCallError with the calling thread's last error and its text.
[[noreturn]] void RaiseLastSystemError();

} // namespace zr::win
