// The user's temporary folder as the launcher and the run both ask for it,
// so that the two always name the same folder (the next run removes a
// dead run's module file only from the folder the launcher put it in).
// Windows only; header-only, without the C runtime, for the launcher.
#pragma once

#include <windows.h>

namespace zr::win {

// GetTempPath2W where the system has it (for a process running as the
// system account it gives the system's own private folder instead of the
// one all users share), GetTempPathW otherwise. kernel32 is always loaded.
inline DWORD SystemTempPath(DWORD size, wchar_t* buffer) {
    using TempPathFunction = DWORD WINAPI(DWORD, LPWSTR);
    auto* const tempPath2 = reinterpret_cast<TempPathFunction*>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetTempPath2W")));
    return tempPath2 ? tempPath2(size, buffer) : GetTempPathW(size, buffer);
}

} // namespace zr::win
