/*
 * Destroys the windows before unregistering classes, since Windows cannot unregister a class still
 * in use.
 */
#include "runtime/ui/run_windows.hpp"

#include "runtime/ui/progress_window.hpp"
#include "runtime/ui/splash.hpp"
#include "runtime/ui/window_base.hpp"

namespace zr {

void ReleaseRunWindows() noexcept {
    DestroySplashWindow();
    DestroyProgressWindow();
    win::UnregisterWindowClasses();
}

} // namespace zr
