// The top-level windows of the run (the progress window and the start-up
// dialogs): a fixed client size, the dialog font, button-face background
// and black label text, child controls with the form's font, and a modal
// loop that runs until a button sets the modal result. Win32 only.
#pragma once

#include <windows.h>

#include <string>

#include "common/win32_handle.hpp"
#include "runtime/ui/window_base.hpp"

namespace zr::win {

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

} // namespace zr::win
