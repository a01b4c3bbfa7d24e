/*
 * Checks whether texts fit their controls at a window's DPI, and posts the keys that close a
 * dialog. ClippedTexts walks the child windows, measures each text with TextExtent, adds a
 * button's margins scaled through DpiOfWindow and collects what does not fit; Describe turns that
 * list into lines for a failure message. The DPI functions are looked up at run time, and each use
 * has a fallback for a system that lacks them.
 */
#include "tests/win32/support/window_checks.hpp"

#include "tests/win32/support/ui_driver.hpp"

namespace zr::test {

namespace {

// Gives null when user32.dll does not export the name, so callers test the pointer before using
// it.
template <typename Function>
Function* User32Function(const char* name) {
    return reinterpret_cast<Function*>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("user32.dll"), name)));
}

// The extent of `text` in the control's font: wrapped to `width` when
// `width` is positive, else on one line.
SIZE TextExtent(HWND control, const std::string& text, int width) {
    HDC dc = GetDC(control);
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageA(control, WM_GETFONT, 0, 0)));
    // DT_CALCRECT draws nothing and only resizes this rectangle. When wrapping, its width is the
    // limit for a line; the height grows with the lines, and the width grows if a single word is
    // wider.
    RECT r{0, 0, width > 0 ? width : 0, 0};
    const UINT flags = DT_CALCRECT | DT_NOPREFIX | DT_EXPANDTABS | (width > 0 ? DT_WORDBREAK : DT_SINGLELINE);
    DrawTextA(dc, text.c_str(), -1, &r, flags);
    SelectObject(dc, old);
    ReleaseDC(control, dc);
    return SIZE{r.right - r.left, r.bottom - r.top};
}

} // namespace

bool BecomePerMonitorDpiAware() {
    // Per monitor, version 2 (-4), where the system knows it, else version 1 (-3).
    auto* set = User32Function<BOOL WINAPI(HANDLE)>("SetProcessDpiAwarenessContext");
    // The call also fails once the awareness has been set, so the final query decides the result
    // in that case.
    for (INT_PTR context : {-4, -3})
        if (set && set(reinterpret_cast<HANDLE>(context))) return true;
    // Already aware: Wine makes every process aware of the system's DPI.
    return IsProcessDPIAware() != FALSE;
}

// A null window gets 0 from GetDpiForWindow and so falls through to the screen's DPI; ClippedTexts
// uses this to get the system's value.
int DpiOfWindow(HWND window) {
    if (auto* dpiForWindow = User32Function<UINT WINAPI(HWND)>("GetDpiForWindow"))
        if (const UINT dpi = dpiForWindow(window)) return static_cast<int>(dpi);
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return dpi;
}

SIZE WindowSizeAtDpi(HWND window, int clientWidth, int clientHeight, int dpi) {
    RECT r{0, 0, clientWidth, clientHeight};
    const DWORD style = static_cast<DWORD>(GetWindowLongA(window, GWL_STYLE)) & ~WS_VISIBLE;
    const DWORD exStyle = static_cast<DWORD>(GetWindowLongA(window, GWL_EXSTYLE));
    auto* adjust = User32Function<BOOL WINAPI(RECT*, DWORD, BOOL, DWORD, UINT)>("AdjustWindowRectExForDpi");
    if (!adjust || !adjust(&r, style, FALSE, exStyle, static_cast<UINT>(dpi))) AdjustWindowRectEx(&r, style, FALSE, exStyle);
    // The adjustment moves left and top below zero, so the size is a difference: a 400 x 300
    // client area adjusted to (-8, -31, 408, 308) gives 416 x 339.
    return SIZE{r.right - r.left, r.bottom - r.top};
}

std::vector<ClippedText> ClippedTexts(HWND window) {
    std::vector<ClippedText> clipped;
    for (HWND child : Children(window)) {
        const std::string kind = ClassName(child);
        const bool isStatic = lstrcmpiA(kind.c_str(), "Static") == 0;
        const bool isButton = lstrcmpiA(kind.c_str(), "Button") == 0;
        const std::string text = WindowText(child);
        if ((!isStatic && !isButton) || text.empty()) continue;
        RECT client{};
        GetClientRect(child, &client);
        SIZE needed{};
        if (isStatic) {
            needed = TextExtent(child, text, client.right);
        } else {
            // The text between the button's 3-D frame and its focus
            // rectangle, each an edge wide on either side.
            needed = TextExtent(child, text, 0);
            const int dpi = DpiOfWindow(child);
            // GetSystemMetrics answers for the system's DPI, so the edge is scaled to the
            // control's. With an edge of 2 at 96 and a control at 144, MulDiv gives 3, which adds
            // 4 * 3 + 2 = 14 to the width and 2 * 3 = 6 to the height.
            needed.cx += 4 * MulDiv(GetSystemMetrics(SM_CXEDGE), dpi, DpiOfWindow(nullptr)) + 2;
            needed.cy += 2 * MulDiv(GetSystemMetrics(SM_CYEDGE), dpi, DpiOfWindow(nullptr));
        }
        // A client rectangle starts at (0, 0), so right and bottom are its size. An exact fit
        // passes.
        if (needed.cx > client.right || needed.cy > client.bottom)
            clipped.push_back({kind, text, needed, SIZE{client.right, client.bottom}});
    }
    return clipped;
}

std::string Describe(const std::vector<ClippedText>& clipped) {
    std::string out;
    for (const ClippedText& c : clipped)
        out += c.className + " \"" + c.text + "\" needs " + std::to_string(c.needed.cx) + " x " +
               std::to_string(c.needed.cy) + ", has " + std::to_string(c.available.cx) + " x " +
               std::to_string(c.available.cy) + "\n";
    return out;
}

void PressAltF4(HWND window) {
    // Alt held (the context bit, 29): the system's default is to close.
    PostMessageA(window, WM_SYSKEYDOWN, VK_F4, 0x20000001);
    // The same Alt bit, plus the two top bits that mark a release.
    PostMessageA(window, WM_SYSKEYUP, VK_F4, 0xE0000001);
}

// The key goes to the focused control, as real typing would, and to the window itself when its
// thread has no focus.
void PressEscape(HWND window) {
    HWND focus = FocusOf(window);
    PressKey(focus ? focus : window, VK_ESCAPE);
}

} // namespace zr::test
