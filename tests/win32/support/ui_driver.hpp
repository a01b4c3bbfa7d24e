// Drives Win32 programs from a test as a person would: starts them, finds
// their windows by caption, reads controls, presses buttons, types text and
// captures windows from the screen. Windows only (tests under Wine). Every
// wait here is for a condition, with a time-out (WaitFor, wait_for.hpp).
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/win32/support/wait_for.hpp"

namespace zr::test {

// A path of the build machine as Wine sees it ("/a/b" -> "Z:\a\b").
std::string WinePath(const std::string& hostPath);
// A file inside the build tree's bin folder, as a Windows path.
std::string BinPath(const std::string& name);

// A started process; closes its handles when destroyed (and kills the
// process if it is still running then, so a failed test leaves nothing).
class Process {
public:
    Process() = default;
    Process(const std::string& commandLine, const std::string& workingDir = "");
    ~Process();
    Process(Process&& other) noexcept;
    Process& operator=(Process&& other) noexcept;
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    bool started() const { return info_.hProcess != nullptr; }
    DWORD id() const { return info_.dwProcessId; }
    HANDLE handle() const { return info_.hProcess; }
    // Waits for the end; returns true and the full 32-bit exit code, or
    // false on timeout.
    bool Wait(DWORD timeoutMs, DWORD& exitCode);
    void Kill();

private:
    void Release() noexcept;
    PROCESS_INFORMATION info_{};
};

// The first visible top-level window with exactly this caption (of the
// given process when pid is not 0); null after the timeout.
HWND WaitForWindow(const std::string& caption, DWORD pid = 0, DWORD timeoutMs = 15000);
// The same, for a caption in UTF-8 compared with the window's own text
// (WindowTextUtf8): any script, whatever the system's code page.
HWND WaitForWindowUtf8(const std::string& caption, DWORD pid = 0, DWORD timeoutMs = 15000);
// Every visible top-level window of a process.
std::vector<HWND> TopLevelWindows(DWORD pid);
// The first visible top-level window of this class (case-insensitive) of
// the process (any process when pid is 0); null after the timeout. For
// windows whose caption is shared (a dialog, its owner and its boxes).
HWND WaitForClass(const std::string& className, DWORD pid = 0, DWORD timeoutMs = 15000);
// Waits until the thread of a window (of any process) has handled every
// message posted to it and every input it was sent before the call: the
// window is invalidated, and a thread gets WM_PAINT only once nothing else
// waits in its queue. For checking that something did NOT happen. Success
// at once for a window that is gone or hidden.
::testing::AssertionResult WaitUntilHandled(HWND window, DWORD timeoutMs = 10000);
// The control with the keyboard focus in the thread of this window.
HWND FocusOf(HWND window);
// A child's rectangle in its parent's client coordinates.
RECT ChildRect(HWND child);
// Where a window's client area starts inside its window rectangle (for
// reading pixels of a CaptureWindow in client coordinates).
POINT ClientOffset(HWND window);

std::string WindowText(HWND window);
// The text as the window holds it, whatever the system's code page: read
// through the wide message, in UTF-8.
std::string WindowTextUtf8(HWND window);
std::string ClassName(HWND window);
std::vector<HWND> Children(HWND parent);
// The first child of this class (case-insensitive; empty = any) whose text
// is `text` with '&' ignored (empty = any text).
HWND FindChild(HWND parent, const std::string& className, const std::string& text);
// The text of a message box (its static control).
std::string MessageBoxText(HWND box);

// Presses the button with this text (mnemonic '&' ignored) as a click
// would: the parent gets the button's notification. False if none.
bool PressButton(HWND parent, const std::string& text);
// Sets the text of an edit control (works across processes).
void SetText(HWND control, const std::string& text);
// Sends a key press (down and up) to a window, e.g. VK_RETURN.
void PressKey(HWND window, WORD virtualKey);
// Asks the window to close, as its close box does.
void CloseWindow(HWND window);

RECT WindowRect(HWND window);

// A capture of a screen rectangle as 24-bit pixels, rows from the top.
struct Capture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bgr;  // 3 bytes a pixel, no row padding
    COLORREF Pixel(int x, int y) const;
    bool SaveBmp(const std::string& path) const;
};
Capture CaptureWindow(HWND window);
Capture CaptureRect(const RECT& rect);

// Folder for test artifacts (screenshots): <build>/artifacts, created.
std::string ArtifactPath(const std::string& name);

} // namespace zr::test
