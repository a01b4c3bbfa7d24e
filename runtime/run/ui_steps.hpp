// The driver's calls into the run's windows: the application icon, the
// three start-up dialogs, and closing whatever an error left on screen.
// Windows only.
#pragma once

#include <windows.h>

namespace zr {

// Run().AppIcon becomes a copy of `sharedIcon` (a shared icon is never
// destroyed); null leaves it without an icon.
void SetAppIcon(HICON sharedIcon) noexcept;
// Destroys Run().AppIcon.
void ReleaseAppIcon() noexcept;

bool ShowInformationWindowStep();
bool ShowPictureWindowStep();
bool ShowPasswordDialogStep();

// The progress window and the splash that an error left on screen, closed,
// and the module's window classes unregistered, before the module goes
// away (their window procedures live in it).
void CloseRunWindows() noexcept;

} // namespace zr
