#include "runtime/ui/window_base.hpp"

#include <string>
#include <vector>

#include "common/errors.hpp"
#include "common/system_text.hpp"

namespace zr::win {

UniqueIcon CopyIconForWindow(HICON icon) noexcept { return UniqueIcon(icon ? CopyIcon(icon) : nullptr); }

void SetText(HWND window, const std::string& text) { SetWindowTextW(window, WideText(text).c_str()); }

std::string GetText(HWND window) {
    const int length = GetWindowTextLengthW(window);
    if (length <= 0) return std::string();
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const int n = GetWindowTextW(window, text.data(), length + 1);
    text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return TextFromWide(text);
}

void PumpMessages() noexcept {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) continue;
        if (message.message == WM_KEYDOWN) {
            Window* root = Window::FromHandle(GetAncestor(message.hwnd, GA_ROOT));
            if (root && root->OnKey(message)) continue;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

namespace {

// The classes this module registered, so they can go when it is unloaded
// (the system keeps a library's classes registered after it is freed).
std::vector<std::string>& RegisteredClasses() {
    static std::vector<std::string> names;
    return names;
}

} // namespace

void UnregisterWindowClasses() noexcept {
    for (const std::string& name : RegisteredClasses()) UnregisterClassW(WideText(name).c_str(), CodeInstance());
    RegisteredClasses().clear();
}

// The derived overrides are gone by now, so a class whose handlers should still see the closing
// messages calls Destroy in its own destructor; this call then finds no handle and does nothing.
Window::~Window() { Destroy(); }

void Window::Destroy() noexcept {
    if (hwnd_) DestroyWindow(hwnd_);  // WM_NCDESTROY clears hwnd_
    hwnd_ = nullptr;
}

void Window::Create(const char* className, DWORD exStyle, DWORD style, const std::string& text, int x, int y,
                    int width, int height, HWND parent, int id) {
    // Every window of the run is a Unicode window: its texts reach it
    // through the wide calls in the run's text code page (system_text.hpp).
    const std::wstring wideClass = WideText(className);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    if (!GetClassInfoExW(CodeInstance(), wideClass.c_str(), &wc)) {
        wc = WNDCLASSEXW{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = &Window::Procedure;
        wc.hInstance = CodeInstance();
        wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        wc.lpszClassName = wideClass.c_str();
        if (!RegisterClassExW(&wc)) RaiseLastSystemError();
        RegisteredClasses().emplace_back(className);
    }
    HMENU menu = (style & WS_CHILD) ? reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)) : nullptr;
    if (!CreateWindowExW(exStyle, wideClass.c_str(), WideText(text).c_str(), style, x, y, width, height, parent, menu,
                         CodeInstance(), this))
        RaiseLastSystemError();
}

Window* Window::FromHandle(HWND window) noexcept {
    if (!window || GetWindowLongPtrW(window, GWLP_WNDPROC) != reinterpret_cast<LONG_PTR>(&Window::Procedure))
        return nullptr;
    return reinterpret_cast<Window*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

bool Window::OnKey(const MSG&) noexcept { return false; }

LRESULT Window::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) { return Default(message, wParam, lParam); }

LRESULT Window::Default(UINT message, WPARAM wParam, LPARAM lParam) noexcept {
    return DefWindowProcW(hwnd_, message, wParam, lParam);
}

WaitResult WaitServicingWindows(HANDLE object, DWORD ms) noexcept {
    const ULONGLONG end = ms == INFINITE ? 0 : GetTickCount64() + ms;
    const DWORD count = object ? 1 : 0;
    for (;;) {
        DWORD left = INFINITE;
        if (ms != INFINITE) {
            const ULONGLONG now = GetTickCount64();
            if (now >= end) return WaitResult::TimedOut;
            left = static_cast<DWORD>(end - now);
        }
        const DWORD wait = MsgWaitForMultipleObjects(count, object ? &object : nullptr, FALSE, left, QS_ALLINPUT);
        if (wait == WAIT_OBJECT_0 + count) {
            PumpMessages();
            continue;
        }
        if (count && wait == WAIT_OBJECT_0) return WaitResult::Signalled;
        if (count && wait == WAIT_ABANDONED_0) return WaitResult::Abandoned;
        if (wait == WAIT_TIMEOUT) return WaitResult::TimedOut;
        return WaitResult::Failed;
    }
}

namespace {

SessionEndHandler g_sessionEndHandler = nullptr;

} // namespace

void SetSessionEndHandler(SessionEndHandler handler) noexcept { g_sessionEndHandler = handler; }

LRESULT CALLBACK Window::Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) noexcept {
    // The session is ending, whichever of the run's windows hears it first.
    if (message == WM_ENDSESSION && wParam && g_sessionEndHandler) {
        const SessionEndHandler handler = g_sessionEndHandler;
        g_sessionEndHandler = nullptr;
        handler();
    }
    Window* self = nullptr;
    if (message == WM_NCCREATE) {
        self = static_cast<Window*>(reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams);
        self->hwnd_ = hwnd;
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    } else {
        self = reinterpret_cast<Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    }
    if (!self) return DefWindowProcW(hwnd, message, wParam, lParam);
    LRESULT result = 0;
    try {
        result = self->OnMessage(message, wParam, lParam);
    } catch (...) {
        // A fault in a handler must not unwind through the system's code;
        // the message gets the system's default treatment instead.
        result = DefWindowProcW(hwnd, message, wParam, lParam);
    }
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        self->hwnd_ = nullptr;
    }
    return result;
}

LRESULT PaintedWindow::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    // Claims the background is erased, which avoids flicker, but Paint then has to cover the whole
    // client area itself.
    case WM_ERASEBKGND:
        return 1;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        // BeginPaint also marks the area as painted; without it the system would keep sending
        // WM_PAINT.
        HDC dc = BeginPaint(Handle(), &ps);
        Paint(dc);
        EndPaint(Handle(), &ps);
        return 0;
    }
    default:
        return Default(message, wParam, lParam);
    }
}

} // namespace zr::win
