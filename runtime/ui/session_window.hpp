// A hidden top-level window that the run keeps for its whole length, so
// that the end of the reader's session (log-off, shutdown) reaches the run
// even while no other window of it is up, as when the browser is open:
// the system asks every top-level window before it ends a session.
// Win32 only.
#pragma once

#include "runtime/ui/window_base.hpp"

namespace zr::win {

class SessionWindow : public Window {
public:
    SessionWindow();
    ~SessionWindow() override { Destroy(); }

protected:
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
};

} // namespace zr::win
