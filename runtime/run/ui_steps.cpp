#include "runtime/run/ui_steps.hpp"

#include "runtime/run/run_state.hpp"
#include "runtime/ui/startup_dialogs.hpp"

namespace zr {

void SetAppIcon(HICON sharedIcon) noexcept {
    ReleaseAppIcon();
    if (sharedIcon) Run().AppIcon = CopyIcon(sharedIcon);
}

void ReleaseAppIcon() noexcept {
    RunState& run = Run();
    if (run.AppIcon) DestroyIcon(static_cast<HICON>(run.AppIcon));
    run.AppIcon = nullptr;
}

bool ShowInformationWindowStep() { return ShowInformationWindow(); }
bool ShowPictureWindowStep() { return ShowPictureWindow(); }
bool ShowPasswordDialogStep() { return ShowPasswordDialog(); }

} // namespace zr
