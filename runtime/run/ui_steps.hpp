// The run's windows as steps of the run: each window is handed what it
// shows, taken from the run state (texts from the settings lines with
// their line breaks in place, the publication's title and icon, store
// entries), and what the reader answers is judged here. Windows only.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/ui/progress_window.hpp"
#include "runtime/ui/startup_dialogs.hpp"

namespace zr {

// Run().appIcon becomes a copy of `sharedIcon` (a shared icon is never
// destroyed); null leaves it without an icon.
void SetAppIcon(HICON sharedIcon) noexcept;
// Destroys Run().appIcon.
void ReleaseAppIcon() noexcept;

// The bytes of the store entry `name` (Run().store); empty when there is none.
std::vector<std::uint8_t> RunStoreEntry(const char* name);

// What each window shows in this run. They make no window; the settings
// lines are read in the order the window shows them, so a missing one
// raises "List index out of bounds (%d)" for the first line missing.
InformationWindowContent InformationWindowContentOfRun();
PictureWindowContent PictureWindowContentOfRun();
PasswordDialogContent PasswordDialogContentOfRun();
ProgressWindowContent ProgressWindowContentOfRun();
HandOffWindowContent HandOffWindowContentOfRun(const std::string& text, const std::string& button);

// The document "RICH". False when the reader declined.
bool ShowInformationWindowStep();
// The picture "MAINBMP" and its text. False when the reader cancelled.
bool ShowPictureWindowStep();
// Asks for the password up to two times, in one dialog that keeps what was
// typed; a typed text whose Md5Text is exactly the digest line goes on, a
// wrong one shows the wrong-password box above the dialog. Run().password
// is the last text confirmed. False when the reader cancelled or both
// tries were wrong.
bool ShowPasswordDialogStep();
// The window kept while a browser that handed the page to a window already
// open shows the publication; `text` may hold "/§" line breaks.
void ShowHandOffWindowStep(const std::string& text, const std::string& button);

} // namespace zr
