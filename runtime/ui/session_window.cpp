#include "runtime/ui/session_window.hpp"

namespace zr::win {

SessionWindow::SessionWindow() {
    // A popup that is never shown: no taskbar button, nothing on screen.
    Create("ZrSessionWindow", WS_EX_TOOLWINDOW, WS_POPUP, std::string(), 0, 0, 0, 0, nullptr);
}

LRESULT SessionWindow::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    // The session may end: the run will clean up when it does (the window
    // layer hands WM_ENDSESSION to the run's handler).
    if (message == WM_QUERYENDSESSION) return TRUE;
    return Default(message, wParam, lParam);
}

} // namespace zr::win
