/*
 * Runs the modal windows of the start. Each form builds its controls with placeholder texts, takes
 * the real ones in Fill and ends its modal loop by setting a result when a button is pressed.
 * WithApplication builds an application window as owner, then the dialog, fills it and passes both
 * to a body that runs ShowModal. PasswordDialog keeps the same pair alive between calls of Ask, so
 * a second try reuses the window. The yes-or-no questions come back as a bool, the password as an
 * optional string.
 */
#include "runtime/ui/startup_dialogs.hpp"

#include <windows.h>
#include <ole2.h>
#include <richedit.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/system_text.hpp"
#include "runtime/ui/application_window.hpp"
#include "runtime/ui/form.hpp"
#include "runtime/ui/picture_box.hpp"
#include "runtime/ui/system_picture.hpp"

namespace zr {

namespace {

constexpr int kGoOnId = 101;
constexpr int kCancelId = 102;
constexpr int kInfoId = 103;
// The callers that look at the result test for kResultCancel alone, so another value counts as
// going on.
constexpr int kResultGoOn = 1;
constexpr int kResultCancel = 2;

// ---- picture window ----

class PictureForm : public win::Form {
public:
    explicit PictureForm(HWND owner) : picture_(Picture24::Filled(40, 40, 0)) {
        CreateForm("ZrPictureWindow", win::FormKind::FixedSize, "*", 0, 0, 413, 112, owner);
        box_ = std::make_unique<win::PictureBox>(Handle(), &picture_);
        Place(box_->Handle(), 8, 8, 65, 65);
        text_ = AddLabel("*", 80, 8, 225, 97);
        goOn_ = AddButton("*", 312, 8, 89, 25, kGoOnId, true);
        cancel_ = AddButton("*", 312, 40, 89, 25, kCancelId, false);
        info_ = AddButton("*", 312, 72, 89, 25, kInfoId, false);
        SetCancelButton(kCancelId);
    }
    ~PictureForm() override {
        // The box points to picture_ and is a child of this window, so it is destroyed before
        // both.
        box_.reset();
        Destroy();
    }

    void Fill(const PictureWindowContent& content) {
        SetCaption(content.caption);
        SetIcons(win::CopyIconForWindow(content.icon), win::CopyIconForWindow(content.largeIcon));
        win::SetText(text_, content.text);
        win::SetText(goOn_, content.goOn);
        win::SetText(cancel_, content.cancel);
        win::SetText(info_, content.info);
        infoText_ = content.infoText;
        // Decoded into the member the box already points to, so the content's bytes are not needed
        // for later paints; SetPicture then asks for the repaint.
        win::LoadBitmapFile(content.picture.data(), content.picture.size(), picture_);
        box_->SetPicture(&picture_);
    }

protected:
    void OnCommand(int id) override {
        if (id == kGoOnId) SetModalResult(kResultGoOn);
        if (id == kCancelId) SetModalResult(kResultCancel);
        // Sets no result: once the message box is closed, the question is still open and the
        // reader can choose again.
        if (id == kInfoId)
            MessageBoxW(Handle(), win::WideText(infoText_).c_str(), win::WideText(win::GetText(Handle())).c_str(),
                        MB_OK | MB_ICONINFORMATION);
    }

private:
    Picture24 picture_;
    std::string infoText_;
    std::unique_ptr<win::PictureBox> box_;
    HWND text_ = nullptr;
    HWND goOn_ = nullptr;
    HWND cancel_ = nullptr;
    HWND info_ = nullptr;
};

// ---- information window ----

// OLE for the rich edit control, undone when the window is gone.
// ole32 is loaded here, on first use (common/system_library.hpp says why).
class OleSession {
public:
    OleSession() noexcept {
        // Looked up once and kept for later sessions. With a null pointer ok_ stays false and
        // neither OLE function is called.
        static auto* const initialize = win::SystemFunction<decltype(OleInitialize)>("ole32.dll", "OleInitialize");
        // SUCCEEDED also accepts S_FALSE, the answer when the thread had OLE already; that call
        // needs its own OleUninitialize as well.
        ok_ = initialize && SUCCEEDED(initialize(nullptr));
    }
    ~OleSession() {
        static auto* const uninitialize =
            win::SystemFunction<decltype(OleUninitialize)>("ole32.dll", "OleUninitialize");
        if (ok_ && uninitialize) uninitialize();
    }
    // A copy would call OleUninitialize a second time for a single OleInitialize.
    OleSession(const OleSession&) = delete;
    OleSession& operator=(const OleSession&) = delete;
    bool ok() const noexcept { return ok_; }

private:
    bool ok_ = false;
};

// The reading state of one EM_STREAMIN: the borrowed document and how many of its bytes were
// handed out. position never passes the document's size, which keeps the subtraction in ReadRtf
// from wrapping around.
struct RtfSource {
    const std::vector<std::uint8_t>* bytes;
    std::size_t position;
};

// The control calls this again and again until it gets no more bytes. If it wants 4096 at a time,
// a document of 10000 bytes goes out as 4096, 4096 and 1808, and the next call reports 0, which
// ends the stream. An empty document reports 0 at once.
DWORD CALLBACK ReadRtf(DWORD_PTR cookie, LPBYTE buffer, LONG wanted, LONG* got) noexcept {
    auto* source = reinterpret_cast<RtfSource*>(cookie);
    const std::size_t left = source->bytes->size() - source->position;
    const std::size_t n = left < static_cast<std::size_t>(wanted) ? left : static_cast<std::size_t>(wanted);
    std::memcpy(buffer, source->bytes->data() + source->position, n);
    source->position += n;
    *got = static_cast<LONG>(n);
    // Zero means no error; the end of the document is told through *got alone.
    return 0;
}

class InformationForm : public win::Form {
public:
    explicit InformationForm(HWND owner) {
        CreateForm("ZrInformationWindow", win::FormKind::FixedSize, "*", 0, 0, 539, 380, owner);
        // Rich Edit 2.0 when OLE is there, else the older control.
        const char* className = nullptr;
        // Loading the library registers the control's window class, so it has to happen before
        // AddControl names that class. No OLE and a failed load both leave className null and lead
        // to the older control.
        if (ole_.ok()) {
            library_.reset(win::LoadSystemLibrary("RICHED20.DLL"));
            if (library_) className = "RichEdit20A";
        }
        if (!className) {
            library_.reset(win::LoadSystemLibrary("RICHED32.DLL"));
            // With neither library there is no class to build the control from, so the constructor
            // gives up here.
            if (!library_) win::RaiseLastSystemError();
            className = "RICHEDIT";
        }
        document_ = AddControl(className, "",
                               WS_TABSTOP | WS_VSCROLL | ES_MULTILINE | ES_READONLY | ES_WANTRETURN |
                                   ES_AUTOVSCROLL,
                               8, 8, 521, 329, 0, WS_EX_CLIENTEDGE);
        goOn_ = AddButton("*", 360, 344, 81, 25, kGoOnId, false);
        cancel_ = AddButton("*", 448, 344, 81, 25, kCancelId, false);
        SetCancelButton(kCancelId);
        SendMessageA(document_, EM_SETBKGNDCOLOR, 1, 0);  // the system window colour
        SendMessageA(document_, EM_AUTOURLDETECT, TRUE, 0);
        // Set before Fill streams the document in, so that unformatted text in it finds these
        // defaults.
        SetDefaultTextFormat();
        // The zoom needs the control, so it is applied once the control exists; the null test in
        // OnDpiApplied covers a call made before that.
        OnDpiApplied(Dpi());
    }
    ~InformationForm() override {
        Destroy();  // the control goes before its library and OLE
    }

    void Fill(const InformationWindowContent& content) {
        SetCaption(content.caption);
        SetIcons(win::CopyIconForWindow(content.icon), win::CopyIconForWindow(content.largeIcon));
        win::SetText(cancel_, content.decline);
        win::SetText(goOn_, content.accept);
        // Locals are enough here: SendMessageA returns only after the control has read the whole
        // stream, so neither pointer is used after Fill ends.
        RtfSource source{&content.document, 0};
        EDITSTREAM stream{};
        stream.dwCookie = reinterpret_cast<DWORD_PTR>(&source);
        stream.pfnCallback = ReadRtf;
        SendMessageA(document_, EM_STREAMIN, SF_RTF, reinterpret_cast<LPARAM>(&stream));
    }

protected:
    void OnCommand(int id) override {
        if (id == kGoOnId) SetModalResult(kResultGoOn);
        if (id == kCancelId) SetModalResult(kResultCancel);
    }
    // The close box and Alt+F4 decline, as the decline button does.
    void OnClose() override {
        // Outside the modal loop there is no question to answer, and the close request is dropped.
        if (InModalLoop()) SetModalResult(kResultCancel);
    }
    // The control draws its text at the system's DPI; on a display of
    // another DPI it is zoomed by the ratio (1:1 resets the zoom).
    void OnDpiApplied(int dpi) override {
        // The message takes a numerator and a denominator: 144 on a display at 150 percent over a
        // system DPI of 96 zooms the text to 1.5.
        if (document_) SendMessageA(document_, EM_SETZOOM, static_cast<WPARAM>(dpi), win::SystemDpi());
    }

private:
    void SetDefaultTextFormat() noexcept {
        // Black "Tahoma", 11 pixels high at 96 DPI (8.25 points), for text
        // the document does not format; points scale with the DPI.
        CHARFORMATA format{};
        format.cbSize = sizeof format;
        // Bold and italic are in the mask while the zeroed format has neither effect set, which
        // turns both off instead of leaving them as they were.
        format.dwMask = CFM_COLOR | CFM_FACE | CFM_SIZE | CFM_BOLD | CFM_ITALIC;
        format.crTextColor = RGB(0, 0, 0);
        // The height is in twips, 1440 to the inch and 20 to the point: 11 * 1440 / 96 = 165
        // twips.
        format.yHeight = 11 * 1440 / 96;
        lstrcpynA(format.szFaceName, "Tahoma", LF_FACESIZE);
        SendMessageA(document_, EM_SETCHARFORMAT, SCF_DEFAULT, reinterpret_cast<LPARAM>(&format));
    }

    // Members are destroyed in reverse order, so library_ is freed before ole_ ends OLE. Keep ole_
    // first; the constructor also asks it which library to load.
    OleSession ole_;
    win::UniqueModule library_;
    HWND document_ = nullptr;
    HWND goOn_ = nullptr;
    HWND cancel_ = nullptr;
};

// ---- password dialog ----

class PasswordForm : public win::Form {
public:
    explicit PasswordForm(HWND owner) {
        CreateForm("ZrPasswordDialog", win::FormKind::Sizeable, "*", 0, 0, 319, 123, owner);
        prompt_ = AddLabel("*", 8, 8, 201, 57);
        edit_ = AddControl("EDIT", "", WS_TABSTOP | ES_PASSWORD | ES_AUTOHSCROLL, 8, 72, 209, 22, 0,
                           WS_EX_CLIENTEDGE);
        goOn_ = AddButton("*", 222, 8, 89, 25, kGoOnId, true);
        cancel_ = AddButton("*", 222, 40, 89, 25, kCancelId, false);
        SetCancelButton(kCancelId);
    }
    ~PasswordForm() override { Destroy(); }

    void Fill(const PasswordDialogContent& content) {
        SetCaption(content.caption);
        SetIcons(win::CopyIconForWindow(content.icon), win::CopyIconForWindow(content.largeIcon));
        win::SetText(prompt_, content.prompt);
        win::SetText(goOn_, content.accept);
        win::SetText(cancel_, content.cancel);
    }

    // Reads the edit control itself, so it must be called while the window exists and before the
    // next showing empties the field.
    std::string Typed() const { return win::GetText(edit_); }

protected:
    void OnCommand(int id) override {
        if (id == kGoOnId) SetModalResult(kResultGoOn);
        if (id == kCancelId) SetModalResult(kResultCancel);
    }
    // Every question starts with an empty field: a second try is typed
    // anew, not appended to the wrong one.
    void OnShown() override {
        SetWindowTextW(edit_, L"");
        SetFocus(edit_);
    }

private:
    HWND prompt_ = nullptr;
    HWND edit_ = nullptr;
    HWND goOn_ = nullptr;
    HWND cancel_ = nullptr;
};

// ---- the window kept while a handed-off browser shows the publication ----

class HandOffForm : public win::Form {
public:
    explicit HandOffForm(HWND owner) {
        CreateForm("ZrHandOffWindow", win::FormKind::FixedSize, "*", 0, 0, 377, 105, owner);
        text_ = AddLabel("*", 8, 8, 361, 57);
        // The only button, and no cancel button is set: there is nothing to decline here.
        close_ = AddButton("*", 280, 72, 89, 25, kGoOnId, true);
    }
    ~HandOffForm() override { Destroy(); }

    void Fill(const HandOffWindowContent& content) {
        SetCaption(content.caption);
        SetIcons(win::CopyIconForWindow(content.icon), win::CopyIconForWindow(content.largeIcon));
        win::SetText(text_, content.text);
        win::SetText(close_, content.button);
    }

protected:
    void OnCommand(int id) override {
        if (id == kGoOnId) SetModalResult(kResultGoOn);
    }

private:
    HWND text_ = nullptr;
    HWND close_ = nullptr;
};

// The application object before the dialog and the dialog destroyed
// before it after, also when a step raises.
template <typename Dialog, typename Content, typename Body>
bool WithApplication(const Content& content, Body body) {
    // Built first because the dialog needs its handle as owner.
    win::ApplicationWindow application(content.caption, content.icon, content.largeIcon);
    Dialog dialog(application.Handle());
    application.Show();
    // Declared after the dialog, so its destructor runs first: the application window is hidden,
    // then the dialog is destroyed, then the application window. An exception from Fill or the
    // body takes the same path.
    struct HideOnExit {
        win::ApplicationWindow& application;
        ~HideOnExit() { application.Hide(); }
    } hide{application};
    dialog.Fill(content);
    return body(dialog, application.Handle());
}

} // namespace

bool ShowInformationWindow(const InformationWindowContent& content) {
    return WithApplication<InformationForm>(content, [](InformationForm& dialog, HWND owner) {
        return dialog.ShowModal(owner) != kResultCancel;
    });
}

bool ShowPictureWindow(const PictureWindowContent& content) {
    return WithApplication<PictureForm>(content, [](PictureForm& dialog, HWND owner) {
        return dialog.ShowModal(owner) != kResultCancel;
    });
}

void ShowHandOffWindow(const HandOffWindowContent& content) {
    // The lambda returns true only because WithApplication returns a bool; the value is dropped.
    WithApplication<HandOffForm>(content, [](HandOffForm& dialog, HWND owner) {
        dialog.ShowModal(owner);  // its button and its close box both end it
        return true;
    });
}

// The same order as WithApplication, kept from one question to the next.
struct PasswordDialog::Windows {
    explicit Windows(const PasswordDialogContent& content)
        : application(content.caption, content.icon, content.largeIcon), form(application.Handle()) {
        application.Show();
        form.Fill(content);
    }
    // The body runs before the members are destroyed, so the application window is hidden while
    // the form still exists.
    ~Windows() { application.Hide(); }
    Windows(const Windows&) = delete;
    Windows& operator=(const Windows&) = delete;

    // The order of these two matters: form is built from application's handle and, being declared
    // second, is destroyed first.
    win::ApplicationWindow application;
    PasswordForm form;
};

PasswordDialog::PasswordDialog(const PasswordDialogContent& content)
    : windows_(std::make_unique<Windows>(content)) {}

// Defaulted here, where Windows is a complete type, because the unique_ptr has to be able to
// delete it.
PasswordDialog::~PasswordDialog() = default;

std::optional<std::string> PasswordDialog::Ask() {
    // Cancelling gives nullopt, while accepting an empty field gives an empty string, so the
    // caller can tell the two apart. The windows stay in existence either way, ready for another
    // Ask.
    if (windows_->form.ShowModal(windows_->application.Handle()) == kResultCancel) return std::nullopt;
    return windows_->form.Typed();
}

HWND PasswordDialog::Window() const noexcept { return windows_->form.Handle(); }

} // namespace zr
