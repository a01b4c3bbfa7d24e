// Checks of a window at its display's DPI, and the keys a reader leaves a
// dialog with, for the Win32 tests beside the UI driver (ui_driver.hpp).
// The text checks measure in the control's own font, so they run in the
// process that owns the window. Windows only (tests under Wine).
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace zr::test {

// Makes this process aware of each display's DPI (version 2, else 1) where
// the system can, as a publication's manifest does; true when the process
// is aware of the DPI afterwards (Wine's processes are from the start).
bool BecomePerMonitorDpiAware();

// The DPI of the display a window is on (GetDpiForWindow, else the system's).
int DpiOfWindow(HWND window);
// The size of this window, with its styles, around a client area of this
// size at `dpi` (the frame and caption drawn for that DPI).
SIZE WindowSizeAtDpi(HWND window, int clientWidth, int clientHeight, int dpi);

// A text control whose text does not fit inside it: its class, text and the
// extent the text needs against the client size it has.
struct ClippedText {
    std::string className;
    std::string text;
    SIZE needed{};
    SIZE available{};
};
// Every static text and push button of a window (of this process) whose
// text, measured in the control's font, is larger than the control's
// client area: a word-wrapping static needs the height of its wrapped lines
// and the width of its longest word; a button the width of its one line
// plus its frame and focus margins.
std::vector<ClippedText> ClippedTexts(HWND window);
std::string Describe(const std::vector<ClippedText>& clipped);

// Alt+F4 to a top-level window, and Esc to the control with the focus.
void PressAltF4(HWND window);
void PressEscape(HWND window);

} // namespace zr::test
