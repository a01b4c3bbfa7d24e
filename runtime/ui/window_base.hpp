// The small window layer under the run's windows: a window object whose
// static window procedure stores `this` and forwards to a member handler
// (no exception ever crosses the procedure), a window that paints all of
// itself, the windows' own copies of the icon they are handed, window
// texts, the message pump, and the removal of the window classes this
// module registered. The kinds of window built on it are in form.hpp,
// picture_box.hpp and application_window.hpp. Win32 only.
#pragma once

#include <windows.h>

#include <string>

#include "runtime/ui/system.hpp"
#include "common/win32_handle.hpp"

namespace zr::win {

// A copy of `icon` for a window to own and destroy, so the caller's icon
// outlives every window; none for a null icon.
UniqueIcon CopyIconForWindow(HICON icon) noexcept;

// Sets a window's text, and reads it back.
void SetText(HWND window, const std::string& text);
std::string GetText(HWND window);

// Dispatches every waiting message of the thread (translate, then
// dispatch); quit messages are removed and dropped; a key meant for one of
// this module's windows or its children is first offered to that window's
// OnKey. Never waits.
void PumpMessages() noexcept;

// How a WaitServicingWindows ended.
enum class WaitResult { Signalled, Abandoned, TimedOut, Failed };

// Waits up to `ms` (INFINITE: without a limit) for `object` (null: for
// nothing but the time), dispatching the thread's window messages
// meanwhile, so that the system's questions to the run's windows (the end
// of the session, a broadcast) are answered while the run waits. Every
// wait of the run goes through here.
WaitResult WaitServicingWindows(HANDLE object, DWORD ms) noexcept;

// Unregisters the window classes that this module registered; call when
// none of their windows is left.
void UnregisterWindowClasses() noexcept;

// Called once when the reader's session ends (WM_ENDSESSION reaching any
// window of this layer); null for none. The handler may end the process.
using SessionEndHandler = void (*)() noexcept;
void SetSessionEndHandler(SessionEndHandler handler) noexcept;

class Window {
public:
    Window() = default;
    virtual ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    HWND Handle() const noexcept { return hwnd_; }
    // The object behind a window of this module, else null.
    static Window* FromHandle(HWND window) noexcept;
    // A key message for this window or one of its children, before it is
    // dispatched: true when the window acted on it (it is not dispatched).
    virtual bool OnKey(const MSG& message) noexcept;
    // Destroys the window now (children with it); safe to repeat.
    void Destroy() noexcept;

protected:
    // Registers `className` once for this module and creates the window
    // with this object behind it. Raises SystemCallError on failure.
    void Create(const char* className, DWORD exStyle, DWORD style, const std::string& text, int x, int y,
                int width, int height, HWND parent, int id = 0);
    // Messages of this window; the default passes them to the system.
    virtual LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT Default(UINT message, WPARAM wParam, LPARAM lParam) noexcept;

private:
    static LRESULT CALLBACK Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) noexcept;
    HWND hwnd_ = nullptr;
};

// A window that paints all of itself: the background is never erased
// first (no flicker) and WM_PAINT is drawn by Paint.
class PaintedWindow : public Window {
protected:
    virtual void Paint(HDC dc) const noexcept = 0;
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
};

} // namespace zr::win
