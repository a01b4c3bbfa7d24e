#include "runtime/ui/window_base.hpp"

#include <cstring>
#include <utility>
#include <vector>

#include "common/errors.hpp"
#include "runtime/ui/bitmap_file.hpp"
#include "runtime/ui/ui_layout.hpp"

namespace zr::win {

UniqueIcon CopyIconForWindow(HICON icon) noexcept { return UniqueIcon(icon ? CopyIcon(icon) : nullptr); }

void SetText(HWND window, const std::string& text) { SetWindowTextA(window, text.c_str()); }

std::string GetText(HWND window) {
    const int length = GetWindowTextLengthA(window);
    if (length <= 0) return std::string();
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    const int n = GetWindowTextA(window, text.data(), length + 1);
    text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return text;
}

namespace {

BITMAPINFO TopDownInfo(const Picture24& picture) noexcept {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = picture.width;
    info.bmiHeader.biHeight = -picture.height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    return info;
}

} // namespace

void DrawPicture(HDC dc, const Picture24& picture, int x, int y) noexcept {
    if (picture.Empty()) return;
    BITMAPINFO info = TopDownInfo(picture);
    SetDIBitsToDevice(dc, x, y, static_cast<DWORD>(picture.width), static_cast<DWORD>(picture.height), 0, 0, 0,
                      static_cast<UINT>(picture.height), picture.pixels.data(), &info, DIB_RGB_COLORS);
}

// ---- bitmap files ----

bool LoadBitmapFile(const std::uint8_t* data, std::size_t size, Picture24& out) {
    out = Picture24{};
    BitmapFile file;
    if (ParseBitmapFile(data, size, file) != BitmapFault::None) return false;
    Picture24 picture;
    try {
        picture = Picture24::Filled(file.width, file.height, 0);
    } catch (const Error&) {
        return false;
    }
    HDC screen = GetDC(nullptr);
    UniqueDc memory(CreateCompatibleDC(screen));
    ReleaseDC(nullptr, screen);
    if (!memory) return false;
    BITMAPINFO target = TopDownInfo(picture);
    void* bits = nullptr;
    UniqueBitmap section(CreateDIBSection(memory.get(), &target, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!section || !bits) return false;
    int lines = 0;
    {
        // The system decodes the rows (and runs) into the 24-bit section,
        // reading only the checked information the parser rebuilt.
        SelectGuard select(memory.get(), section.get());
        lines = StretchDIBits(memory.get(), 0, 0, file.width, file.height, 0, 0, file.width, file.height,
                              data + file.pixelsOffset, reinterpret_cast<const BITMAPINFO*>(file.info.data()),
                              DIB_RGB_COLORS, SRCCOPY);
        GdiFlush();
    }
    if (lines == 0 || lines == static_cast<int>(GDI_ERROR)) return false;
    std::memcpy(picture.pixels.data(), bits, picture.pixels.size());
    out = std::move(picture);
    return true;
}

void PumpMessages() noexcept {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) continue;
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

// ---- Window ----

namespace {

// The classes this module registered, so they can go when it is unloaded
// (the system keeps a library's classes registered after it is freed).
std::vector<std::string>& RegisteredClasses() {
    static std::vector<std::string> names;
    return names;
}

} // namespace

void UnregisterWindowClasses() noexcept {
    for (const std::string& name : RegisteredClasses()) UnregisterClassA(name.c_str(), CodeInstance());
    RegisteredClasses().clear();
}

Window::~Window() { Destroy(); }

void Window::Destroy() noexcept {
    if (hwnd_) DestroyWindow(hwnd_);  // WM_NCDESTROY clears hwnd_
    hwnd_ = nullptr;
}

void Window::Create(const char* className, DWORD exStyle, DWORD style, const std::string& text, int x, int y,
                    int width, int height, HWND parent, int id) {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    if (!GetClassInfoExA(CodeInstance(), className, &wc)) {
        wc = WNDCLASSEXA{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = &Window::Procedure;
        wc.hInstance = CodeInstance();
        wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        wc.lpszClassName = className;
        if (!RegisterClassExA(&wc)) RaiseLastSystemError();
        RegisteredClasses().emplace_back(className);
    }
    HMENU menu = (style & WS_CHILD) ? reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)) : nullptr;
    if (!CreateWindowExA(exStyle, className, text.c_str(), style, x, y, width, height, parent, menu,
                         CodeInstance(), this))
        RaiseLastSystemError();
}

LRESULT Window::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) { return Default(message, wParam, lParam); }

LRESULT Window::Default(UINT message, WPARAM wParam, LPARAM lParam) noexcept {
    return DefWindowProcA(hwnd_, message, wParam, lParam);
}

LRESULT CALLBACK Window::Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) noexcept {
    Window* self = nullptr;
    if (message == WM_NCCREATE) {
        self = static_cast<Window*>(reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams);
        self->hwnd_ = hwnd;
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    } else {
        self = reinterpret_cast<Window*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    }
    if (!self) return DefWindowProcA(hwnd, message, wParam, lParam);
    LRESULT result = 0;
    try {
        result = self->OnMessage(message, wParam, lParam);
    } catch (...) {
        // A fault in a handler must not unwind through the system's code;
        // the message gets the system's default treatment instead.
        result = DefWindowProcA(hwnd, message, wParam, lParam);
    }
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
        self->hwnd_ = nullptr;
    }
    return result;
}

// ---- PictureBox ----

Picture24 RenderPictureBox(int width, int height, const Picture24& picture, std::uint32_t background) {
    Picture24 box = Picture24::Filled(width, height, background);
    DrawTransparent(box, picture, PictureLeft(width, picture.width), 0);
    return box;
}

PictureBox::PictureBox(HWND parent, int x, int y, int width, int height, const Picture24* picture)
    : picture_(picture) {
    Create("ZrPictureBox", 0, WS_CHILD | WS_VISIBLE, "", x, y, width, height, parent);
}

void PictureBox::SetPicture(const Picture24* picture) noexcept {
    picture_ = picture;
    if (Handle()) InvalidateRect(Handle(), nullptr, TRUE);
}

void PictureBox::PaintPicture(HDC dc) const noexcept {
    RECT client{};
    GetClientRect(Handle(), &client);
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    const std::uint32_t background =
        static_cast<std::uint32_t>(GetRValue(face)) << 16 | static_cast<std::uint32_t>(GetGValue(face)) << 8 | GetBValue(face);
    try {
        // Composed off screen, then copied in one piece, so the
        // transparent pixels show the button face without flicker.
        const Picture24 box = RenderPictureBox(client.right, client.bottom,
                                               picture_ ? *picture_ : Picture24{}, background);
        DrawPicture(dc, box, 0, 0);
    } catch (...) {
        FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
    }
}

LRESULT PaintedWindow::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_ERASEBKGND:
        return 1;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(Handle(), &ps);
        Paint(dc);
        EndPaint(Handle(), &ps);
        return 0;
    }
    default:
        return Default(message, wParam, lParam);
    }
}

// ---- Form ----

Form::~Form() {
    // The window goes before the font and icon it uses.
    Destroy();
}

void Form::CreateForm(const char* className, FormKind kind, const std::string& caption, int x, int y,
                      int clientWidth, int clientHeight, HWND owner) {
    font_ = CreateDialogFont();
    DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
    if (kind == FormKind::Sizeable) style |= WS_THICKFRAME;
    const DWORD exStyle = WS_EX_CONTROLPARENT;
    RECT r{0, 0, clientWidth, clientHeight};
    AdjustWindowRectEx(&r, style, FALSE, exStyle);
    Create(className, exStyle, style, caption, x, y, r.right - r.left, r.bottom - r.top, owner);
}

HWND Form::AddControl(const char* className, const std::string& text, DWORD style, int x, int y, int width,
                      int height, int id, DWORD exStyle) {
    HWND control = CreateWindowExA(exStyle, className, text.c_str(), WS_CHILD | WS_VISIBLE | style, x, y, width,
                                   height, Handle(), reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                   CodeInstance(), nullptr);
    if (!control) RaiseLastSystemError();
    SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_.get()), FALSE);
    return control;
}

HWND Form::AddLabel(const std::string& text, int x, int y, int width, int height) {
    // Word-wrapping static text, shown as written ('&' is not a mnemonic).
    return AddControl("STATIC", text, SS_LEFT | SS_NOPREFIX, x, y, width, height, 0);
}

HWND Form::AddButton(const std::string& text, int x, int y, int width, int height, int id, bool isDefault) {
    if (isDefault) defaultId_ = id;
    return AddControl("BUTTON", text, WS_TABSTOP | (isDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON), x, y, width,
                      height, id);
}

void Form::CentreOnScreen() noexcept {
    RECT r{};
    GetWindowRect(Handle(), &r);
    const int left = CentredOffset(GetSystemMetrics(SM_CXSCREEN), r.right - r.left);
    const int top = CentredOffset(GetSystemMetrics(SM_CYSCREEN), r.bottom - r.top);
    SetWindowPos(Handle(), nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Form::SetIcon(UniqueIcon icon) noexcept {
    SendMessageA(Handle(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon.get()));
    SendMessageA(Handle(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon.get()));
    icon_ = std::move(icon);
}

int Form::ShowModal(HWND owner) {
    modalResult_ = 0;
    modal_ = true;
    CentreOnScreen();
    if (owner) EnableWindow(owner, FALSE);
    ShowWindow(Handle(), SW_SHOW);
    SetForegroundWindow(Handle());
    OnShown();
    MSG message;
    while (modalResult_ == 0 && Handle()) {
        const BOOL got = GetMessageA(&message, nullptr, 0, 0);
        if (got == -1) {
            modalResult_ = -1;
            break;
        }
        if (got == 0) continue;  // a quit message is dropped, as everywhere in the run
        if (MoveFocusByArrow(message) || PressFocusedButton(message)) continue;
        if (!IsDialogMessageA(Handle(), &message)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
    }
    // The owner is enabled again before the form hides, so the system
    // hands the activation back to it and not to another program.
    if (owner) EnableWindow(owner, TRUE);
    if (Handle()) ShowWindow(Handle(), SW_HIDE);
    modal_ = false;
    return modalResult_;
}

bool Form::MoveFocusByArrow(const MSG& message) noexcept {
    if (message.message != WM_KEYDOWN) return false;
    const WPARAM key = message.wParam;
    if (key != VK_LEFT && key != VK_RIGHT && key != VK_UP && key != VK_DOWN) return false;
    HWND focus = GetFocus();
    if (!focus || !IsChild(Handle(), focus)) return false;
    const LRESULT code = SendMessageA(focus, WM_GETDLGCODE, key, reinterpret_cast<LPARAM>(&message));
    if (code & DLGC_WANTARROWS) return false;  // an edit or the document moves its own caret
    // Between the controls that Tab reaches, as the arrow points.
    HWND next = GetNextDlgTabItem(Handle(), focus, key == VK_LEFT || key == VK_UP);
    if (next) SetFocus(next);
    return true;
}

bool Form::PressFocusedButton(const MSG& message) noexcept {
    if (message.message != WM_KEYDOWN || message.wParam != VK_RETURN) return false;
    HWND focus = GetFocus();
    if (!focus || GetParent(focus) != Handle()) return false;
    char className[16] = {};
    GetClassNameA(focus, className, sizeof className);
    if (lstrcmpiA(className, "Button") != 0) return false;
    // Enter on a focused push button presses it, as Space does.
    SendMessageA(Handle(), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(focus), BN_CLICKED), reinterpret_cast<LPARAM>(focus));
    return true;
}

void Form::OnCommand(int) {}

void Form::OnClose() {
    if (modal_) modalResult_ = -1;
}

void Form::OnShown() {
    HWND first = GetNextDlgTabItem(Handle(), nullptr, FALSE);
    if (first) SetFocus(first);
}

LRESULT Form::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_COMMAND:
        if (HIWORD(wParam) == BN_CLICKED && lParam != 0) OnCommand(LOWORD(wParam));
        return 0;
    case WM_NEXTDLGCTL: {
        // Tab and Shift+Tab (IsDialogMessage asks the form for the next control).
        HWND next = lParam ? reinterpret_cast<HWND>(wParam)
                           : GetNextDlgTabItem(Handle(), GetFocus(), wParam != 0);
        if (next) SetFocus(next);
        return 0;
    }
    case DM_GETDEFID:
        return defaultId_ ? MAKELRESULT(defaultId_, DC_HASDEFID) : 0;
    case WM_CLOSE:
        OnClose();
        return 0;
    case WM_CTLCOLORSTATIC: {
        HDC dc = reinterpret_cast<HDC>(wParam);
        SetTextColor(dc, RGB(0, 0, 0));
        SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    }
    default:
        return Default(message, wParam, lParam);
    }
}

// ---- ApplicationWindow ----

ApplicationWindow::ApplicationWindow(const std::string& title, HICON icon) : icon_(CopyIconForWindow(icon)) {
    Create("ZrApplication", 0, WS_POPUP | WS_SYSMENU | WS_MINIMIZEBOX, title, GetSystemMetrics(SM_CXSCREEN) / 2,
           GetSystemMetrics(SM_CYSCREEN) / 2, 0, 0, nullptr);
    SendMessageA(Handle(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon_.get()));
    SendMessageA(Handle(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_.get()));
}

void ApplicationWindow::Show() noexcept { ShowWindow(Handle(), SW_SHOWNA); }

void ApplicationWindow::Hide() noexcept { ShowWindow(Handle(), SW_HIDE); }

} // namespace zr::win
