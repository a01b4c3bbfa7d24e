#include "runtime/ui/form.hpp"

#include <utility>

#include "common/system_text.hpp"
#include "runtime/ui/system.hpp"
#include "runtime/ui/ui_layout.hpp"

namespace zr::win {

Form::~Form() {
    // The window goes before the font and icon it uses.
    Destroy();
}

void Form::CreateForm(const char* className, FormKind kind, const std::string& caption, int x, int y,
                      int clientWidth, int clientHeight, HWND owner) {
    clientWidth_ = clientWidth;
    clientHeight_ = clientHeight;
    // Placed at the system's DPI first; once the window is on its display,
    // laid out for that display's DPI.
    dpi_ = SystemDpi();
    font_ = CreateDialogFont(dpi_);
    DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
    if (kind == FormKind::Sizeable) style |= WS_THICKFRAME;
    Create(className, WS_EX_CONTROLPARENT, style, caption, ScaleToDpi(x, dpi_), ScaleToDpi(y, dpi_), 0, 0, owner);
    ApplyDpi(WindowDpi(Handle()), nullptr);
}

HWND Form::AddControl(const char* className, const std::string& text, DWORD style, int x, int y, int width,
                      int height, int id, DWORD exStyle) {
    HWND control = CreateWindowExW(exStyle, WideText(className).c_str(), WideText(text).c_str(), WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0,
                                   Handle(), reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), CodeInstance(),
                                   nullptr);
    if (!control) RaiseLastSystemError();
    SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_.get()), FALSE);
    Place(control, x, y, width, height);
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

void Form::Place(HWND child, int x, int y, int width, int height) {
    layout_.push_back({child, x, y, width, height});
    PlaceAtDpi(layout_.back());
}

void Form::PlaceAtDpi(const Placed& p) const noexcept {
    const UiRect r = ScaleToDpi(UiRect{p.x, p.y, p.x + p.width, p.y + p.height}, dpi_);
    SetWindowPos(p.child, nullptr, r.left, r.top, r.Width(), r.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
}

void Form::ApplyDpi(int dpi, const POINT* corner) noexcept {
    dpi_ = dpi;
    UniqueFont font;
    try {
        font = CreateDialogFont(dpi);
    } catch (...) {
        // Without a font for the new DPI the children keep the old one.
    }
    RECT r{0, 0, ScaleToDpi(clientWidth_, dpi), ScaleToDpi(clientHeight_, dpi)};
    const DWORD style = static_cast<DWORD>(GetWindowLongA(Handle(), GWL_STYLE));
    WindowRectForClient(r, style & ~WS_VISIBLE, static_cast<DWORD>(GetWindowLongA(Handle(), GWL_EXSTYLE)), dpi);
    SetWindowPos(Handle(), nullptr, corner ? corner->x : 0, corner ? corner->y : 0, r.right - r.left,
                 r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE | (corner ? 0 : SWP_NOMOVE));
    // Where the frame drawn differs from the one computed (a system that
    // draws the caption for its own DPI only), the client area decides.
    RECT client{};
    GetClientRect(Handle(), &client);
    const int dx = ScaleToDpi(clientWidth_, dpi) - client.right, dy = ScaleToDpi(clientHeight_, dpi) - client.bottom;
    if (dx || dy)
        SetWindowPos(Handle(), nullptr, 0, 0, r.right - r.left + dx, r.bottom - r.top + dy,
                     SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
    for (const Placed& p : layout_) {
        PlaceAtDpi(p);
        // The old font stays alive until every child has the new one.
        if (font) SendMessageA(p.child, WM_SETFONT, reinterpret_cast<WPARAM>(font.get()), TRUE);
    }
    if (font) font_ = std::move(font);
    OnDpiApplied(dpi);
}

void Form::OnDpiApplied(int) {}

void Form::CentreOnScreen() noexcept {
    RECT r{};
    GetWindowRect(Handle(), &r);
    const int left = CentredOffset(GetSystemMetrics(SM_CXSCREEN), r.right - r.left);
    const int top = CentredOffset(GetSystemMetrics(SM_CYSCREEN), r.bottom - r.top);
    SetWindowPos(Handle(), nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Form::SetIcons(UniqueIcon icon, UniqueIcon largeIcon) noexcept {
    SendMessageA(Handle(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon.get()));
    SendMessageA(Handle(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(largeIcon ? largeIcon.get() : icon.get()));
    icon_ = std::move(icon);
    largeIcon_ = std::move(largeIcon);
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
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got == -1) {
            modalResult_ = -1;
            break;
        }
        if (got == 0) continue;  // a quit message is dropped, as everywhere in the run
        if (OnKey(message)) continue;
        if (!IsDialogMessageW(Handle(), &message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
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

bool Form::OnKey(const MSG& message) noexcept {
    return MoveFocusByArrow(message) || PressFocusedButton(message) || PressCancelButton(message);
}

bool Form::PressFocusedButton(const MSG& message) noexcept {
    if (message.message != WM_KEYDOWN || message.wParam != VK_RETURN) return false;
    HWND focus = GetFocus();
    if (!focus || GetParent(focus) != Handle()) return false;
    char className[16] = {};
    GetClassNameA(focus, className, sizeof className);
    if (lstrcmpiA(className, "Button") != 0) return false;
    // Enter on a focused push button presses it, as Space does.
    Press(GetDlgCtrlID(focus));
    return true;
}

bool Form::PressCancelButton(const MSG& message) noexcept {
    if (message.message != WM_KEYDOWN || message.wParam != VK_ESCAPE || !cancelId_) return false;
    if (message.hwnd != Handle() && !IsChild(Handle(), message.hwnd)) return false;
    Press(cancelId_);
    return true;
}

void Form::Press(int id) noexcept {
    HWND button = GetDlgItem(Handle(), id);
    if (button) SendMessageA(Handle(), WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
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
    case WM_DPICHANGED: {
        // The window moved to a display of another DPI: the system's
        // rectangle gives the new corner, the layout gives the size.
        const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
        const POINT corner{suggested ? suggested->left : 0, suggested ? suggested->top : 0};
        ApplyDpi(HIWORD(wParam), suggested ? &corner : nullptr);
        return 0;
    }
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

} // namespace zr::win
