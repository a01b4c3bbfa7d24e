// System DLLs loaded at run time: from the system folder only, and the
// functions of the few that most runs never call. Win32 only.
#pragma once

#ifndef _WIN32
#error "common/system_library.hpp is for Win32 code only"
#endif

#include <windows.h>

namespace zr::win {

// Loads a system DLL by file name from the system folder only, never from
// the current or the application's folder. Null when it cannot be loaded.
HMODULE LoadSystemLibrary(const char* fileName) noexcept;

// The address of the function `name` of the system DLL `fileName`, loaded
// by LoadSystemLibrary on the call and kept loaded for the process. Null
// when either is missing. For comdlg32 (the browser chooser), ole32 (the
// information window and the splash picture) and shell32 (the file type's
// program, which a run with "/zrr" does not ask for): as imports of the runtime
// module they, and the DLLs they import in turn, would be loaded at every
// start, which under Wine costs some 25 ms, for calls most runs never make.
FARPROC SystemFunctionAddress(const char* fileName, const char* name) noexcept;

// The same, typed by the function's declaration:
//   static auto* const f = SystemFunction<decltype(OleInitialize)>("ole32.dll", "OleInitialize");
template <typename Function>
Function* SystemFunction(const char* fileName, const char* name) noexcept {
    return reinterpret_cast<Function*>(reinterpret_cast<void*>(SystemFunctionAddress(fileName, name)));
}

} // namespace zr::win
