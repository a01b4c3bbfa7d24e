// The small window layer under the run's windows: a window object whose
// static window procedure stores `this` and forwards to a member handler
// (no exception ever crosses the procedure), forms with a fixed client
// size, the dialog font, the windows' own copies of the icon they are
// handed, a modal loop with a modal result, and the run's application
// object. Win32 only.
#pragma once

#include <windows.h>

#include <string>

#include "runtime/ui/picture24.hpp"
#include "runtime/ui/system.hpp"
#include "common/win32_handle.hpp"

namespace zr::win {

// A copy of `icon` for a window to own and destroy, so the caller's icon
// outlives every window; none for a null icon.
UniqueIcon CopyIconForWindow(HICON icon) noexcept;

// Sets a window's text, and reads it back.
void SetText(HWND window, const std::string& text);
std::string GetText(HWND window);

// Draws a picture 1:1 with its top-left corner at (x, y).
void DrawPicture(HDC dc, const Picture24& picture, int x, int y) noexcept;

// Loads a Windows bitmap file (checked by ParseBitmapFile, the builder's
// check too; decoded by the system) into a 24-bit picture. False, with
// `out` left empty, when the bytes are not a bitmap file the windows show.
bool LoadBitmapFile(const std::uint8_t* data, std::size_t size, Picture24& out);

// Dispatches every waiting message of the thread (translate, then
// dispatch); quit messages are removed and dropped. Never waits.
void PumpMessages() noexcept;

// Unregisters the window classes that this module registered; call when
// none of their windows is left.
void UnregisterWindowClasses() noexcept;

class Window {
public:
    Window() = default;
    virtual ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    HWND Handle() const noexcept { return hwnd_; }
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

// A child that paints a picture the way the run's picture boxes do: the
// button-face colour, then the picture at x = |box width - picture width| / 2,
// y = 0, its bottom-left pixel's colour transparent.
class PictureBox : public PaintedWindow {
public:
    PictureBox(HWND parent, int x, int y, int width, int height, const Picture24* picture);
    ~PictureBox() override { Destroy(); }
    void SetPicture(const Picture24* picture) noexcept;

protected:
    void Paint(HDC dc) const noexcept override { PaintPicture(dc); }

private:
    void PaintPicture(HDC dc) const noexcept;
    const Picture24* picture_;
};

// Paints `picture` into a box of this size as PictureBox does, returning
// the box's pixels (for checks and captures of what the box shows).
Picture24 RenderPictureBox(int width, int height, const Picture24& picture, std::uint32_t background);

enum class FormKind { FixedSize, Sizeable };

// A top-level window of the run with a fixed client size, the dialog
// font, button-face background and black label text. As a modal dialog it
// runs its own loop until a button sets the modal result; the close box
// gives -1.
class Form : public Window {
public:
    ~Form() override;

    // Centres the form on the screen (full screen, not the work area).
    void CentreOnScreen() noexcept;
    void SetIcon(UniqueIcon icon) noexcept;
    void SetCaption(const std::string& caption) { SetText(Handle(), caption); }

    // Shows the form modally above `owner`, which stays disabled meanwhile,
    // and returns the modal result (1, 2, -1, ...). The form is hidden,
    // not destroyed, when the loop ends, so it can be shown again.
    int ShowModal(HWND owner);
    void SetModalResult(int result) noexcept { modalResult_ = result; }
    bool InModalLoop() const noexcept { return modal_; }

protected:
    // Builds the form hidden with the client area `clientWidth` x
    // `clientHeight` at (x, y); no minimise or maximise box.
    void CreateForm(const char* className, FormKind kind, const std::string& caption, int x, int y,
                    int clientWidth, int clientHeight, HWND owner);
    // A child control with the form's font; raises SystemCallError on failure.
    HWND AddControl(const char* className, const std::string& text, DWORD style, int x, int y, int width,
                    int height, int id, DWORD exStyle = 0);
    HWND AddLabel(const std::string& text, int x, int y, int width, int height);
    HWND AddButton(const std::string& text, int x, int y, int width, int height, int id, bool isDefault);
    // The button that Enter presses (0: none).
    void SetDefaultButton(int id) noexcept { defaultId_ = id; }
    HFONT Font() const noexcept { return font_.get(); }

    // A button was clicked.
    virtual void OnCommand(int id);
    // The close box or Alt+F4: modal result -1 in the modal loop.
    virtual void OnClose();
    // The form has just been shown by ShowModal: put the focus somewhere.
    virtual void OnShown();

    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    // Arrow keys move the focus like Tab, unless the control uses them.
    bool MoveFocusByArrow(const MSG& message) noexcept;
    // Enter on a focused button presses that button (elsewhere: the default).
    bool PressFocusedButton(const MSG& message) noexcept;

    UniqueFont font_;
    UniqueIcon icon_;
    int modalResult_ = 0;
    int defaultId_ = 0;
    bool modal_ = false;
};

// The run's application object while a start-up dialog is up: an empty,
// zero-sized window with the title and a copy of `icon` that owns the
// dialog and gives the run its taskbar button.
class ApplicationWindow : public Window {
public:
    ApplicationWindow(const std::string& title, HICON icon);
    ~ApplicationWindow() override { Destroy(); }
    void Show() noexcept;
    void Hide() noexcept;

private:
    UniqueIcon icon_;
};

} // namespace zr::win
