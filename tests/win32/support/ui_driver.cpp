/*
 * Starts Win32 programs and works their windows through messages and screen captures. The waits
 * for a top-level window share one path: a predicate goes into WaitForTopLevel, which enumerates
 * the windows afresh on each poll until one is accepted or the time runs out. The handle found
 * then goes to the functions that read controls, send input or take pictures. Key presses, button
 * presses and close requests are posted, so they return before the program has acted, and a caller
 * has to wait for the effect before checking it.
 */
#include "tests/win32/support/ui_driver.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <functional>
#include <utility>

#ifndef ZR_BINARY_DIR
#error "ZR_BINARY_DIR must name the build tree"
#endif

namespace zr::test {

// Only a path that starts with '/' is converted. A relative path, an empty one or one that already
// has a drive letter comes back unchanged, so converting twice does no harm.
std::string WinePath(const std::string& hostPath) {
    if (hostPath.empty() || hostPath[0] != '/') return hostPath;
    std::string path = "Z:" + hostPath;
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

std::string BinPath(const std::string& name) {
    return WinePath(std::string(ZR_BINARY_DIR) + "/bin/" + name);
}

// A failed start does not throw: info_ stays all zero, started() is false and Wait returns false
// at once. An empty workingDir makes the child start in the caller's current directory.
Process::Process(const std::string& commandLine, const std::string& workingDir) {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    std::string cmd = commandLine;  // CreateProcessA may write into it
    if (!CreateProcessA(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        workingDir.empty() ? nullptr : workingDir.c_str(), &startup, &info_))
        info_ = PROCESS_INFORMATION{};
}

// Ends a process still running and closes its handles.
void Process::Release() noexcept {
    if (info_.hProcess) {
        // A wait of 0 ms only asks whether the process has ended; WAIT_TIMEOUT means it still
        // runs.
        if (WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(info_.hProcess, 1);
        CloseHandle(info_.hProcess);
    }
    if (info_.hThread) CloseHandle(info_.hThread);
    // Clearing the handles makes a second Release do nothing, so no handle is closed twice.
    info_ = PROCESS_INFORMATION{};
}

Process::~Process() { Release(); }

// The source is left with null handles; otherwise its destructor would kill the process that now
// belongs to this object.
Process::Process(Process&& other) noexcept : info_(std::exchange(other.info_, {})) {}

Process& Process::operator=(Process&& other) noexcept {
    if (this != &other) {
        Release();
        info_ = std::exchange(other.info_, {});
    }
    return *this;
}

// The wait must succeed before the exit code is read, because GetExitCodeProcess also succeeds for
// a running process and gives STILL_ACTIVE (259). On a time-out exitCode keeps the caller's value.
bool Process::Wait(DWORD timeoutMs, DWORD& exitCode) {
    if (!info_.hProcess || WaitForSingleObject(info_.hProcess, timeoutMs) != WAIT_OBJECT_0) return false;
    return GetExitCodeProcess(info_.hProcess, &exitCode) != 0;
}

// Termination is only requested here and the handles stay open, so Wait can still follow to see
// the process end, with exit code 1.
void Process::Kill() {
    if (info_.hProcess) TerminateProcess(info_.hProcess, 1);
}

std::string WindowTextUtf8(HWND window) {
    wchar_t buffer[4096];
    DWORD_PTR n = 0;
    // WM_GETTEXT takes its size in characters, not bytes, and returns the length without the
    // terminator. A failed send, or a length that would not fit the buffer, counts as empty text.
    if (!SendMessageTimeoutW(window, WM_GETTEXT, sizeof buffer / sizeof buffer[0], reinterpret_cast<LPARAM>(buffer),
                             SMTO_NORMAL | SMTO_ABORTIFHUNG, 2000, &n) ||
        n >= sizeof buffer / sizeof buffer[0])
        n = 0;
    const int size = static_cast<int>(n);
    // The first conversion only measures. The explicit length keeps the terminator out of the
    // count: one wide character U+00E9 gives 2 bytes.
    const int bytes = size == 0 ? 0 : WideCharToMultiByte(CP_UTF8, 0, buffer, size, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(bytes > 0 ? bytes : 0), '\0');
    if (bytes > 0) WideCharToMultiByte(CP_UTF8, 0, buffer, size, out.data(), bytes, nullptr, nullptr);
    return out;
}

std::string WindowText(HWND window) {
    char buffer[4096];
    // WM_GETTEXT is marshalled across processes, unlike GetWindowText on
    // some controls of another process. A thread that does not answer
    // within the time-out (busy, or between two windows) gives no text, so
    // a search that polls asks again instead of hanging.
    DWORD_PTR n = 0;
    if (!SendMessageTimeoutA(window, WM_GETTEXT, sizeof buffer, reinterpret_cast<LPARAM>(buffer),
                             SMTO_NORMAL | SMTO_ABORTIFHUNG, 2000, &n))
        n = 0;
    return std::string(buffer, n < sizeof buffer ? static_cast<size_t>(n) : 0);
}

std::string ClassName(HWND window) {
    char buffer[256];
    const int n = GetClassNameA(window, buffer, sizeof buffer);
    return std::string(buffer, n > 0 ? n : 0);
}

namespace {

struct TopLevelSearch {
    DWORD pid;
    const std::function<bool(HWND)>& matches;
    HWND found = nullptr;
};

// Returning FALSE stops the enumeration, so the first match is kept. The visibility and process
// checks come before `matches`, which may send a message and wait up to two seconds for each
// window it is asked about.
BOOL CALLBACK VisitTopLevel(HWND window, LPARAM param) {
    auto* search = reinterpret_cast<TopLevelSearch*>(param);
    if (!IsWindowVisible(window)) return TRUE;
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (search->pid && owner != search->pid) return TRUE;
    if (!search->matches(window)) return TRUE;
    search->found = window;
    return FALSE;
}

// The first visible top-level window of process `pid` (0: any) that
// `matches` accepts, waited for up to `timeoutMs`.
HWND WaitForTopLevel(DWORD pid, DWORD timeoutMs, const std::function<bool(HWND)>& matches) {
    HWND found = nullptr;
    // The assertion result is dropped; a null handle tells the caller that the time ran out.
    // EnumWindows also returns FALSE when the callback stops it, so success is read from `found`,
    // which starts as null on each poll.
    WaitFor(
        [&] {
            TopLevelSearch search{pid, matches};
            EnumWindows(VisitTopLevel, reinterpret_cast<LPARAM>(&search));
            found = search.found;
            return found != nullptr;
        },
        timeoutMs, "a window");
    return found;
}

struct CollectData {
    DWORD pid;
    std::vector<HWND> all;
};

BOOL CALLBACK CollectTopLevel(HWND window, LPARAM param) {
    auto* data = reinterpret_cast<CollectData*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (IsWindowVisible(window) && pid == data->pid) data->all.push_back(window);
    return TRUE;
}

BOOL CALLBACK CollectChild(HWND window, LPARAM param) {
    reinterpret_cast<std::vector<HWND>*>(param)->push_back(window);
    return TRUE;
}

// Every '&' goes, a doubled one too, so "&OK" equals "OK". FindChild strips both sides alike,
// which lets a caller write the text with or without the mnemonic.
std::string WithoutMnemonic(const std::string& text) {
    std::string out;
    for (char c : text)
        if (c != '&') out += c;
    return out;
}

// Sizes are compared first because std::equal reads as many characters of `b` as `a` has. The
// casts matter since std::tolower is undefined for a negative char.
bool SameNoCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

} // namespace

HWND WaitForWindow(const std::string& caption, DWORD pid, DWORD timeoutMs) {
    return WaitForTopLevel(pid, timeoutMs, [&](HWND window) {
        char buffer[1024];
        const int n = GetWindowTextA(window, buffer, sizeof buffer);
        return caption == std::string(buffer, n > 0 ? n : 0);
    });
}

// Each candidate is asked for its text by message, and a poll under way is not cut short, so
// unresponsive windows can stretch the wait beyond timeoutMs.
HWND WaitForWindowUtf8(const std::string& caption, DWORD pid, DWORD timeoutMs) {
    return WaitForTopLevel(pid, timeoutMs, [&](HWND window) { return WindowTextUtf8(window) == caption; });
}

// Takes one snapshot without waiting. Unlike in the waits, a pid of 0 does not stand for any
// process here.
std::vector<HWND> TopLevelWindows(DWORD pid) {
    CollectData data{pid, {}};
    EnumWindows(CollectTopLevel, reinterpret_cast<LPARAM>(&data));
    return data.all;
}


HWND WaitForClass(const std::string& className, DWORD pid, DWORD timeoutMs) {
    return WaitForTopLevel(pid, timeoutMs, [&](HWND window) { return SameNoCase(ClassName(window), className); });
}

::testing::AssertionResult WaitUntilHandled(HWND window, DWORD timeoutMs) {
    if (!IsWindow(window) || !IsWindowVisible(window)) return ::testing::AssertionSuccess();
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE);
    // The FALSE keeps GetUpdateRect from erasing the background; the poll only looks at the update
    // region and leaves the painting to the window's own thread.
    return WaitFor([window] { return !IsWindow(window) || !GetUpdateRect(window, nullptr, FALSE); }, timeoutMs,
                   "the window's thread to handle what it was sent");
}

// GetFocus would see only the caller's own message queue, so the window's thread is asked by id.
// If the query fails, the zeroed structure gives null, which PressEscape handles.
HWND FocusOf(HWND window) {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info);
    return info.hwndFocus;
}

RECT ChildRect(HWND child) {
    RECT r{};
    GetWindowRect(child, &r);
    // The RECT is passed as two POINTs, its top-left and bottom-right corners, and mapped from
    // screen coordinates (null) to the parent's.
    MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// For a window at screen (100, 100) whose client area starts at (104, 123) this gives (4, 23).
POINT ClientOffset(HWND window) {
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    const RECT r = WindowRect(window);
    return POINT{origin.x - r.left, origin.y - r.top};
}

// EnumChildWindows also visits children of children, so FindChild reaches controls nested in
// panels or pages.
std::vector<HWND> Children(HWND parent) {
    std::vector<HWND> children;
    EnumChildWindows(parent, CollectChild, reinterpret_cast<LPARAM>(&children));
    return children;
}

HWND FindChild(HWND parent, const std::string& className, const std::string& text) {
    for (HWND child : Children(parent)) {
        if (!className.empty() && !SameNoCase(ClassName(child), className)) continue;
        if (!text.empty() && WithoutMnemonic(WindowText(child)) != WithoutMnemonic(text)) continue;
        return child;
    }
    return nullptr;
}

std::string MessageBoxText(HWND box) {
    // The message text is the static control with the id 0xFFFF.
    HWND text = GetDlgItem(box, 0xFFFF);
    if (text) return WindowText(text);
    HWND any = FindChild(box, "Static", "");
    return any ? WindowText(any) : std::string();
}

bool PressButton(HWND parent, const std::string& text) {
    HWND button = FindChild(parent, "Button", text);
    if (!button) return false;
    const int id = GetDlgCtrlID(button);
    HWND owner = GetParent(button);
    // The command goes to the button's direct parent, which may be a window nested inside
    // `parent`. It is posted because a handler that opens a modal box would hold a sent message
    // until that box closed.
    PostMessageA(owner ? owner : parent, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                 reinterpret_cast<LPARAM>(button));
    return true;
}

// Sent, not posted: the system copies the string to the other process during the call, and the
// control has handled it on return.
void SetText(HWND control, const std::string& text) {
    SendMessageA(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

void PressKey(HWND window, WORD virtualKey) {
    PostMessageA(window, WM_KEYDOWN, virtualKey, 1);
    // The two top bits mark the key as previously down and now released. Posted keys pass through
    // the thread's message loop, where a dialog can act on Enter or Esc.
    PostMessageA(window, WM_KEYUP, virtualKey, 0xC0000001);
}

void CloseWindow(HWND window) { PostMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0); }

RECT WindowRect(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    return r;
}

COLORREF Capture::Pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return CLR_INVALID;
    // With a width of 10, pixel (2, 1) starts at (1 * 10 + 2) * 3 = 36: blue at 36, green at 37,
    // red at 38.
    const size_t i = (static_cast<size_t>(y) * width + x) * 3;
    return RGB(bgr[i + 2], bgr[i + 1], bgr[i]);
}

bool Capture::SaveBmp(const std::string& path) const {
    // BMP rows are padded to a multiple of 4 bytes: a width of 5 needs 15 bytes and gets (15 + 3)
    // & ~3 = 16.
    const int stride = (width * 3 + 3) & ~3;
    BITMAPFILEHEADER file{};
    BITMAPINFOHEADER info{};
    info.biSize = sizeof info;
    info.biWidth = width;
    info.biHeight = height;  // bottom-up
    info.biPlanes = 1;
    info.biBitCount = 24;
    info.biSizeImage = static_cast<DWORD>(stride) * height;
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof file + sizeof info;
    file.bfSize = file.bfOffBits + info.biSizeImage;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    std::fwrite(&file, sizeof file, 1, f);
    std::fwrite(&info, sizeof info, 1, f);
    std::vector<std::uint8_t> row(stride, 0);
    // A positive biHeight means the bottom row comes first in the file. The copy overwrites only
    // the pixels, so the padding at the end of `row` stays zero.
    for (int y = height - 1; y >= 0; --y) {
        std::copy_n(bgr.begin() + static_cast<size_t>(y) * width * 3, width * 3, row.begin());
        std::fwrite(row.data(), 1, row.size(), f);
    }
    return std::fclose(f) == 0;
}

// Copies from the screen, so anything that covers the rectangle is in the picture too. An empty
// rectangle, such as WindowRect gives for a window that is gone, yields an empty Capture.
Capture CaptureRect(const RECT& rect) {
    Capture c;
    c.width = rect.right - rect.left;
    c.height = rect.bottom - rect.top;
    if (c.width <= 0 || c.height <= 0) return Capture{};
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = c.width;
    info.bmiHeader.biHeight = -c.height;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, c.width, c.height, screen, rect.left, rect.top, SRCCOPY);
    // GDI may batch drawing calls; without the flush `bits` could be read before the copy has
    // reached them.
    GdiFlush();
    c.bgr.resize(static_cast<size_t>(c.width) * c.height * 3);
    const auto* src = static_cast<const std::uint8_t*>(bits);
    // At 32 bits a pixel the rows have no padding, so one index runs over the whole picture; the
    // fourth byte of each pixel is dropped.
    for (size_t i = 0, n = static_cast<size_t>(c.width) * c.height; i < n; ++i) {
        c.bgr[i * 3] = src[i * 4];
        c.bgr[i * 3 + 1] = src[i * 4 + 1];
        c.bgr[i * 3 + 2] = src[i * 4 + 2];
    }
    // The bitmap has to leave the memory DC before it can be deleted.
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return c;
}

Capture CaptureWindow(HWND window) {
    // The window paints before RedrawWindow returns (RDW_UPDATENOW sends its
    // thread WM_PAINT), and a round trip through its message queue lets
    // that thread go idle; Wine then copies what it drew to the screen. The
    // screen is read once two captures in a row agree.
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    DWORD_PTR ignored = 0;
    SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_NORMAL, 5000, &ignored);
    Capture last = CaptureRect(WindowRect(window));
    WaitFor(
        [&] {
            // The window rectangle is read again each time, so a window that is still changing
            // size counts as unsteady.
            Capture next = CaptureRect(WindowRect(window));
            const bool same = next.width == last.width && next.height == last.height && next.bgr == last.bgr;
            last = std::move(next);
            return same;
        },
        5000, "a steady picture of the window");
    // If the picture never settles, the latest capture is returned and no failure is reported.
    return last;
}

std::string ArtifactPath(const std::string& name) {
    const std::string dir = std::string(ZR_BINARY_DIR) + "/artifacts";
    // The result is ignored because the call fails when the folder exists already. Only this last
    // level is created, so the build tree must be there.
    CreateDirectoryA(WinePath(dir).c_str(), nullptr);
    return WinePath(dir + "/" + name);
}

} // namespace zr::test
