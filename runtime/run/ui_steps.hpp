// The run's windows as steps of the run: each window is handed what it
// shows, taken from the decoded settings (texts with their line breaks in
// place), the publication's icon and the store's entries, and what the
// reader answers is judged here. Windows only.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "runtime/run/run_messages.hpp"
#include "runtime/run/run_settings.hpp"
#include "runtime/ui/progress_window.hpp"
#include "runtime/ui/startup_dialogs.hpp"

namespace zr {

// The caption of the run's error box.
inline constexpr const char* kErrorCaption = "Zerolith SFX";

// Run().appIcon and Run().appIconLarge become copies of these icons (the
// caller keeps its own); null leaves the run without that icon.
void SetAppIcon(HICON icon, HICON largeIcon = nullptr) noexcept;
// Destroys the run's icons.
void ReleaseAppIcon() noexcept;

// The bytes of the store entry `name` (Run().store); empty when there is none.
std::vector<std::uint8_t> RunStoreEntry(const char* name);

// Every message box of the run: `text` as it is shown (line breaks in
// place), its caption, the box's buttons and icon, and its owner window.
// Returns the button the reader pressed.
int ShowRunMessage(const std::string& text, const std::string& caption, UINT style, HWND owner = nullptr);

// What each window shows in this run. They make no window.
InformationWindowContent InformationWindowContentOf(const RunSettings& settings);
PictureWindowContent PictureWindowContentOf(const RunSettings& settings);
PasswordDialogContent PasswordDialogContentOf(const RunSettings& settings);
ProgressWindowContent ProgressWindowContentOf(const RunSettings& settings);
HandOffWindowContent HandOffWindowContentOf(const std::string& title, const std::string& text,
                                            const std::string& button);

// The document "RICH". False when the reader declined.
bool ShowInformationWindowStep(const RunSettings& settings);
// The picture "MAINBMP" and its text. False when the reader cancelled.
bool ShowPictureWindowStep(const RunSettings& settings);
// Asks for the password up to two times, in one dialog; a typed text that
// PasswordMatches the digest goes on, a wrong one shows the wrong-password
// box above the dialog, which also says how many tries are left (texts of
// `messages`), and the field is emptied for the next try. The password
// confirmed, or nothing when the reader cancelled or both tries were wrong.
std::optional<std::string> AskPasswordStep(const RunSettings& settings, const RunMessages& messages);
// The window kept while a browser that handed the page to a window already
// open shows the publication; `text` may hold "/§" line breaks.
void ShowHandOffWindowStep(const std::string& title, const std::string& text, const std::string& button);

} // namespace zr
