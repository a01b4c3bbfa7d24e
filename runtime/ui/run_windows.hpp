// Clean-up of the run's windows for the runtime module's finalisation:
// after an error the extraction step leaves the splash and the progress
// window on screen; they must be gone, with their window classes, before
// the module's code is unloaded. Win32 only.
#pragma once

namespace zr {

// Destroys the splash and the progress window if they exist (without
// pumping messages) and unregisters the module's window classes.
void ReleaseRunWindows() noexcept;

} // namespace zr
