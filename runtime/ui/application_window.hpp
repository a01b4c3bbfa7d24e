// The run's application object while a start-up dialog is up: the window
// that owns the dialog and gives the run its taskbar button. Win32 only.
#pragma once

#include <windows.h>

#include <string>

#include "common/win32_handle.hpp"
#include "runtime/ui/window_base.hpp"

namespace zr::win {

// An empty, zero-sized window with the title and copies of the icons (the
// large one for the taskbar and Alt+Tab; null takes the small one).
class ApplicationWindow : public Window {
public:
    ApplicationWindow(const std::string& title, HICON icon, HICON largeIcon);
    ~ApplicationWindow() override { Destroy(); }
    void Show() noexcept;
    void Hide() noexcept;

private:
    UniqueIcon icon_;
    UniqueIcon largeIcon_;
};

} // namespace zr::win
