// The splash window: a bare, always-on-top picture without frame or input
// that stands on screen while the publication is extracted. Win32 only.
//
// The extraction step uses it like this:
//   zr::LoadSplashPicture(jpegFile);          // raises the decoder's error
//   zr::SetSplashAnchor(progressShown ? progress->FormHandle() : nullptr);
//   zr::ShowSplash(true, caption);            // built, placed, shown, messages pumped
//   if (progressShown) progress->BringToFront();
//   ... extract, calling zr::PumpMessages() between files ...
//   zr::ShowSplash(false, "");                // destroyed (only pumps when there is none)
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/ui/picture24.hpp"
#include "runtime/ui/window_base.hpp"

namespace zr {

// The picture the splash shows; 10 x 10 pixels until it is replaced.
Picture24& SplashPicture();

// Replaces SplashPicture with `jpegFile` decoded. Bytes that are not a JPEG
// file (none at all included) raise the decoder's error and leave the old
// picture.
void LoadSplashPicture(const std::vector<std::uint8_t>& jpegFile);

// The window to place the splash above (the progress window when it will
// be shown), or null for none.
void SetSplashAnchor(HWND anchor) noexcept;
HWND SplashAnchor() noexcept;

// true: builds the splash if needed (resized to the current picture when it
// already exists), centres it on the screen, moves the anchor to 50 pixels
// above the work area's bottom and puts the splash 18 pixels above it, then
// shows it as the foreground window. false: destroys it. Messages are
// pumped on the way. Raises SystemCallError if the window cannot be made.
void ShowSplash(bool show, const std::string& caption);

// The splash window while it exists, else null.
HWND SplashWindow() noexcept;

// Destroys the splash without pumping (an error left it on screen and the
// module is being unloaded).
void DestroySplashWindow() noexcept;

// Dispatches every waiting window message of the thread, dropping quit
// messages; returns as soon as the queue is empty.
using win::PumpMessages;

} // namespace zr
