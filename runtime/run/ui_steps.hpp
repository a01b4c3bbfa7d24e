// The driver's calls into the run's windows: the application icon and the
// three start-up dialogs. Windows only.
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


} // namespace zr
