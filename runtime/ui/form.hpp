// The top-level windows of the run (the progress window and the start-up
// dialogs): a fixed client size, the dialog font, button-face background
// and black label text, child controls with the form's font, and a modal
// loop that runs until a button sets the modal result. A form is laid out
// in pixels at 96 DPI and shown at its display's DPI: the client size, the
// children's places and the font scaled (ui_layout.hpp), again when the
// window moves to a display of another DPI (WM_DPICHANGED). Win32 only.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "common/win32_handle.hpp"
#include "runtime/ui/window_base.hpp"

namespace zr::win {

enum class FormKind { FixedSize, Sizeable };

// A top-level window of the run with a fixed client size, the dialog
// font, button-face background and black label text. As a modal dialog it
// runs its own loop until a button sets the modal result; the close box
// gives -1. Esc presses the cancel button, Enter the default button.
class Form : public Window {
public:
    ~Form() override;

    // Centres the form on the screen (full screen, not the work area).
    void CentreOnScreen() noexcept;
    // The title bar's icon and the large one (Alt+Tab); a null large icon
    // takes the small one.
    void SetIcons(UniqueIcon icon, UniqueIcon largeIcon) noexcept;
    void SetCaption(const std::string& caption) { SetText(Handle(), caption); }

    // Shows the form modally above `owner`, which stays disabled meanwhile,
    // and returns the modal result (1, 2, -1, ...). The form is hidden,
    // not destroyed, when the loop ends, so it can be shown again.
    int ShowModal(HWND owner);
    void SetModalResult(int result) noexcept { modalResult_ = result; }
    bool InModalLoop() const noexcept { return modal_; }

protected:
    // Builds the form hidden with the client area `clientWidth` x
    // `clientHeight` at (x, y); no minimise or maximise box. Every position
    // and size given to the form and its children is of the 96-DPI layout.
    void CreateForm(const char* className, FormKind kind, const std::string& caption, int x, int y,
                    int clientWidth, int clientHeight, HWND owner);
    // A child control with the form's font; raises SystemCallError on failure.
    HWND AddControl(const char* className, const std::string& text, DWORD style, int x, int y, int width,
                    int height, int id, DWORD exStyle = 0);
    HWND AddLabel(const std::string& text, int x, int y, int width, int height);
    HWND AddButton(const std::string& text, int x, int y, int width, int height, int id, bool isDefault);
    // Puts a child made elsewhere (a picture box) into the layout.
    void Place(HWND child, int x, int y, int width, int height);
    // The button that Esc presses (0: none).
    void SetCancelButton(int id) noexcept { cancelId_ = id; }
    HFONT Font() const noexcept { return font_.get(); }
    int Dpi() const noexcept { return dpi_; }

    // The form has been laid out for `dpi` (its font, size and children).
    virtual void OnDpiApplied(int dpi);

    // A button was clicked.
    virtual void OnCommand(int id);
    // The close box or Alt+F4: modal result -1 in the modal loop.
    virtual void OnClose();
    // The form has just been shown by ShowModal: put the focus somewhere.
    virtual void OnShown();

    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    bool OnKey(const MSG& message) noexcept override;

private:
    struct Placed {
        HWND child;
        int x, y, width, height;
    };
    // Lays the form out for `dpi`: a new font for every child, the client
    // size and the children's places scaled; the window's top-left corner
    // stays, or moves to `corner` (the system's suggestion).
    void ApplyDpi(int dpi, const POINT* corner) noexcept;
    void PlaceAtDpi(const Placed& p) const noexcept;
    // Arrow keys move the focus like Tab, unless the control uses them.
    bool MoveFocusByArrow(const MSG& message) noexcept;
    // Enter on a focused button presses that button (elsewhere: the default).
    bool PressFocusedButton(const MSG& message) noexcept;
    // Esc presses the cancel button, wherever the focus is.
    bool PressCancelButton(const MSG& message) noexcept;
    void Press(int id) noexcept;

    UniqueFont font_;
    UniqueIcon icon_;
    UniqueIcon largeIcon_;
    std::vector<Placed> layout_;
    int clientWidth_ = 0;
    int clientHeight_ = 0;
    int dpi_ = 96;
    int modalResult_ = 0;
    int defaultId_ = 0;
    int cancelId_ = 0;
    bool modal_ = false;
};

} // namespace zr::win
