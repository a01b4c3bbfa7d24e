#include "runtime/ui/application_window.hpp"

namespace zr::win {

ApplicationWindow::ApplicationWindow(const std::string& title, HICON icon, HICON largeIcon)
    : icon_(CopyIconForWindow(icon)), largeIcon_(CopyIconForWindow(largeIcon ? largeIcon : icon)) {
    Create("ZrApplication", 0, WS_POPUP | WS_SYSMENU | WS_MINIMIZEBOX, title, GetSystemMetrics(SM_CXSCREEN) / 2,
           GetSystemMetrics(SM_CYSCREEN) / 2, 0, 0, nullptr);
    SendMessageA(Handle(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon_.get()));
    SendMessageA(Handle(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(largeIcon_.get()));
}

void ApplicationWindow::Show() noexcept { ShowWindow(Handle(), SW_SHOWNA); }

void ApplicationWindow::Hide() noexcept { ShowWindow(Handle(), SW_HIDE); }

} // namespace zr::win
