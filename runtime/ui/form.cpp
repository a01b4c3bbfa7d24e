#include "runtime/ui/form.hpp"

#include <utility>

#include "runtime/ui/system.hpp"
#include "runtime/ui/ui_layout.hpp"

namespace zr::win {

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

} // namespace zr::win
