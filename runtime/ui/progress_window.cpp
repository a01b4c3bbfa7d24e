/*
 * Keeps one progress window in a static slot and turns the extraction's counts into bar positions.
 * Fill resets the counters and the bar's range before it hands on the icons, picture and texts, so
 * it comes before the first progress call. The cancel button and the close box both end in
 * ConfirmCancel, which stops nothing itself: it sets a flag that the extraction loop has to read.
 */
#include "runtime/ui/progress_window.hpp"

#include <commctrl.h>

#include "common/system_text.hpp"
#include "runtime/ui/system_picture.hpp"
#include "runtime/ui/ui_layout.hpp"

namespace zr {

namespace {

constexpr int kCancelId = 201;

std::unique_ptr<ProgressWindow>& ProgressWindowSlot() {
    static std::unique_ptr<ProgressWindow> window;
    return window;
}

} // namespace

ProgressWindow::ProgressWindow() : picture(Picture24::Filled(40, 40, 0)) {
    InitCommonControls();
    CreateForm("ZrProgress", win::FormKind::FixedSize, "fwait", 353, 231, 337, 131, nullptr);
    box_ = std::make_unique<win::PictureBox>(Handle(), &picture);
    Place(box_->Handle(), 8, 8, 65, 65);
    label_ = AddLabel("", 80, 8, 249, 41);
    bar_ = AddControl(PROGRESS_CLASSA, "", 0, 80, 62, 249, 19, 0);
    cancel_ = AddButton("", 256, 88, 73, 25, kCancelId, false);
    SetCancelButton(kCancelId);
}

ProgressWindow::~ProgressWindow() {
    // The box holds a pointer to picture and is a child of this window, so it goes first, while
    // both still exist.
    box_.reset();
    Destroy();
}

void ProgressWindow::Fill(std::int32_t total, const ProgressWindowContent& content) {
    current = 0;
    SetFileTotal(total);
    cancelled = false;
    SetIcons(win::CopyIconForWindow(content.icon), win::CopyIconForWindow(content.largeIcon));
    SetPictureFile(content.picture);
    SetCaption(content.caption);
    SetCancelCaption(content.cancelButton);
    SetMessage(content.message);
    cancelQuestion = content.cancelQuestion;
}

void ProgressWindow::SetFileTotal(std::int32_t total) noexcept {
    fileTotal = total;
    SendMessageA(bar_, PBM_SETRANGE32, 0, ProgressMaximum(total));
}

void ProgressWindow::SetPictureFile(const std::vector<std::uint8_t>& bitmapFile) {
    if (bitmapFile.empty()) return;
    // The file is decoded into the same object the box already points to; SetPicture is called for
    // the repaint.
    win::LoadBitmapFile(bitmapFile.data(), bitmapFile.size(), picture);
    box_->SetPicture(&picture);
}

void ProgressWindow::SetMessage(const std::string& text) { win::SetText(label_, text); }

void ProgressWindow::SetCancelCaption(const std::string& text) { win::SetText(cancel_, text); }

void ProgressWindow::Show() noexcept {
    ShowWindow(Handle(), SW_SHOW);
    SetForegroundWindow(Handle());
}

void ProgressWindow::BringToFront() noexcept {
    SetWindowPos(Handle(), HWND_TOP, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW | SWP_NOOWNERZORDER);
    SetForegroundWindow(Handle());
}

void ProgressWindow::OnFileProgress(std::int32_t percent) noexcept {
    // With 3 files done and the fourth at 40 percent, the bar stands at 3 x 100 + 40 = 340.
    SendMessageA(bar_, PBM_SETPOS, static_cast<WPARAM>(ProgressPosition(current, percent)), 0);
}

void ProgressWindow::SetPosition(std::int32_t position) noexcept {
    SendMessageA(bar_, PBM_SETPOS, static_cast<WPARAM>(position), 0);
}

void ProgressWindow::ConfirmCancel() {
    if (asking_) return;  // one question at a time
    // Set before the first pump: a waiting click or close message dispatched there would otherwise
    // open a second question.
    asking_ = true;
    win::PumpMessages();
    const int answer = MessageBoxW(Handle(), win::WideText(cancelQuestion).c_str(), win::WideText(win::GetText(Handle())).c_str(),
                                   MB_OKCANCEL | MB_ICONWARNING | MB_DEFBUTTON2);
    if (answer == IDOK) cancelled = true;
    win::PumpMessages();
    asking_ = false;
}

void ProgressWindow::OnCommand(int id) {
    if (id == kCancelId) ConfirmCancel();
}

void ProgressWindow::OnClose() { ConfirmCancel(); }

ProgressWindow* CreateProgressWindow() {
    auto& window = ProgressWindowSlot();
    // Emptied first, so the old window is gone before the new one is built; if building raises,
    // the slot stays null.
    window.reset();
    window = std::make_unique<ProgressWindow>();
    return window.get();
}

void DestroyProgressWindow() noexcept { ProgressWindowSlot().reset(); }

ProgressWindow* CurrentProgressWindow() noexcept { return ProgressWindowSlot().get(); }

} // namespace zr
