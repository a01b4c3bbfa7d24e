// When the system refuses to load the runtime module: application control
// (Smart App Control, App Control for Business, AppLocker, a software
// restriction policy) or an anti-virus scan. The launcher then shows its
// own box naming the system's reason, instead of the generic load error,
// so the reader knows that the publication is not damaged and the author
// knows that signing it is the cure.
//
// Part of the launcher: no exceptions, no C runtime.
#pragma once

#include <windows.h>

namespace zr::launcher {

inline constexpr int kRefusalTextSize = 1024;

// Whether LoadLibrary's error `code` means the system refused the module:
// ERROR_VIRUS_INFECTED (225), ERROR_INVALID_IMAGE_HASH (577, also
// STATUS_INVALID_IMAGE_HASH's mapping), ERROR_ACCESS_DISABLED_NO_SAFER_UI_BY_POLICY
// (786), ERROR_ACCESS_DISABLED_BY_POLICY (1260),
// ERROR_SYSTEM_INTEGRITY_POLICY_VIOLATION (4551) and the other
// ERROR_SYSTEM_INTEGRITY_* codes (4552-4556).
bool IsLoadRefusal(DWORD code);

// The box's text for a refusal with `code`, the system's own message for
// it (FormatMessageA; "error N" when the system has none) in the middle,
// into `text` (kRefusalTextSize bytes, always terminated).
void RefusalText(DWORD code, char* text);

} // namespace zr::launcher
