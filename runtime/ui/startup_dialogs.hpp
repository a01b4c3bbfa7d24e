// The start-up dialogs that the publication driver may show before
// anything is extracted. Each reads Run().Settings, Run().Title,
// Run().AppIcon and the resource store itself, runs modally with its own
// application object (the run's taskbar button while it is up) and
// returns false only when the reader declined. A settings line that is
// missing raises "List index out of bounds (%d)". Win32 only.
#pragma once

#include <string>

namespace zr {

// The rich-text document "RICH" with an accept (line 16) and a decline
// (line 12) button. True unless the decline button was pressed (the close
// box counts as accepting).
bool ShowInformationWindow();

// The picture "MAINBMP" with the text of line 10 and the buttons of lines
// 11 (go on, the default), 12 (cancel) and 13 (shows line 14 in a box).
// True unless the cancel button was pressed.
bool ShowPictureWindow();

// Asks for the password (prompt line 18) up to two times and compares
// Md5Text of the typed text with line 19 exactly; a wrong one shows line
// 20. Sets Run().Password to the last text confirmed. False when the
// reader cancelled or both tries were wrong.
bool ShowPasswordDialog();

// The window kept on screen while a browser that handed the page to a
// window already open shows the publication: caption Title, the run's
// icon, `text` ("/§" for a line break) and one button `button`. Returns
// when the reader presses the button or closes the window.
void ShowHandOffWindow(const std::string& text, const std::string& button);

} // namespace zr
