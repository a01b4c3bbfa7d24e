// The progress window of the extraction: the publication's picture, a text,
// a bar that runs once over all files and a button to ask for cancelling.
// It shows what it is handed (ProgressWindowContent) and keeps the count
// the bar is drawn from. Win32 only.
//
// The extraction step drives it like this:
//   ProgressWindow* p = zr::CreateProgressWindow();  // hidden, the application's main window
//   p->Fill(archive->FileCount(), content);           // counters, bar range, icon, picture, texts
//   if (showProgress) p->Show();
//   while (the workers are not done) {                // files are written on worker threads
//       zr::win::WaitServicingWindows(done, 33);      // the window is serviced as messages come
//       if (p->cancelled) stop the workers after their current file;
//       p->current = files done; p->SetPosition(range x bytes done / bytes in all);
//   }
//   zr::DestroyProgressWindow();
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "runtime/ui/form.hpp"
#include "runtime/ui/picture24.hpp"
#include "runtime/ui/picture_box.hpp"

namespace zr {

// What the progress window shows around its bar.
struct ProgressWindowContent {
    std::string caption;
    HICON icon = nullptr;                // the window shows its own copy
    HICON largeIcon = nullptr;           // Alt+Tab's; null: icon
    std::string message;                 // the label above the bar
    std::string cancelButton;
    std::string cancelQuestion;          // asked before the extraction is cancelled
    std::vector<std::uint8_t> picture;   // a bitmap file; empty keeps the 40 x 40 placeholder
};

class ProgressWindow : public win::Form {
public:
    // Builds the window hidden at (353, 231) with a 337 x 131 client area,
    // both scaled to the display's DPI; Fill gives it its icon, picture and
    // texts.
    ProgressWindow();
    ~ProgressWindow() override;

    HWND FormHandle() const noexcept { return Handle(); }
    HWND ProgressBar() const noexcept { return bar_; }
    HWND MessageLabel() const noexcept { return label_; }
    HWND CancelButton() const noexcept { return cancel_; }

    // Files finished so far; set by the extraction step as it moves the bar.
    std::int32_t current = 0;
    // Files to extract; the bar runs from 0 to fileTotal x 100.
    std::int32_t fileTotal = 0;
    // The reader confirmed the cancel question.
    bool cancelled = false;
    // The confirmation's text.
    std::string cancelQuestion;
    // 40 x 40 when created; replaced by the content's picture when that is
    // not empty.
    Picture24 picture;

    // Starts a new extraction of `total` files: current = 0, the bar's
    // range, cancelled = false, then everything `content` holds.
    void Fill(std::int32_t total, const ProgressWindowContent& content);
    // The pieces of Fill, for callers that need them on their own.
    void SetFileTotal(std::int32_t total) noexcept;  // also sets the bar's range
    // A bitmap file that is not empty replaces picture; one that is not a
    // readable bitmap file leaves picture empty.
    void SetPictureFile(const std::vector<std::uint8_t>& bitmapFile);
    void SetMessage(const std::string& text);
    void SetCancelCaption(const std::string& text);

    // Shows the window as the foreground window.
    void Show() noexcept;
    // Back to the top of the normal windows and into the foreground (after
    // the always-on-top splash was shown).
    void BringToFront() noexcept;

    // Sets the bar's position (0 .. fileTotal x 100) directly; the
    // extraction moves it by the bytes written.
    void SetPosition(std::int32_t position) noexcept;
    // The archive's progress event: bar position = |current| x 100 + |percent|.
    // The text is ignored.
    void OnFileProgress(std::int32_t percent) noexcept;
    // The cancel button's handler (Esc presses the button too): asks cancelQuestion (OK / Cancel, Cancel
    // the default); OK sets cancelled. Pumps messages before and after.
    void ConfirmCancel();

protected:
    void OnCommand(int id) override;
    // The close box asks the same question as the cancel button; the window
    // itself stays until DestroyProgressWindow.
    void OnClose() override;

private:
    std::unique_ptr<win::PictureBox> box_;
    HWND label_ = nullptr;
    HWND bar_ = nullptr;
    HWND cancel_ = nullptr;
    bool asking_ = false;
};

// Creates the one progress window (replacing an earlier one) and returns it.
ProgressWindow* CreateProgressWindow();
// Destroys it, if there is one.
void DestroyProgressWindow() noexcept;
// The progress window while it exists, else null.
ProgressWindow* CurrentProgressWindow() noexcept;

} // namespace zr
