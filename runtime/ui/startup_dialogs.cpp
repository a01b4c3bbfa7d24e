#include "runtime/ui/startup_dialogs.hpp"

#include <windows.h>
#include <ole2.h>
#include <richedit.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/stream.hpp"
#include "runtime/codecs/md5.hpp"
#include "runtime/run/run_state.hpp"
#include "runtime/archive/resource_store.hpp"
#include "runtime/ui/window_base.hpp"

namespace zr {

namespace {

constexpr int kGoOnId = 101;
constexpr int kCancelId = 102;
constexpr int kInfoId = 103;
constexpr int kResultGoOn = 1;
constexpr int kResultCancel = 2;

std::vector<std::uint8_t> StoreEntry(const char* name) {
    MemoryStream entry;
    Run().Store->GetResource(name, entry);
    return entry.take();
}

// ---- picture window ----

class PictureDialog : public win::Form {
public:
    explicit PictureDialog(HWND owner) : picture_(Picture24::Filled(40, 40, 0)) {
        CreateForm("ZrPictureWindow", win::FormKind::FixedSize, "*", 0, 0, 413, 112, owner);
        box_ = std::make_unique<win::PictureBox>(Handle(), 8, 8, 65, 65, &picture_);
        text_ = AddLabel("*", 80, 8, 225, 97);
        goOn_ = AddButton("*", 312, 8, 89, 25, kGoOnId, true);
        cancel_ = AddButton("*", 312, 40, 89, 25, kCancelId, false);
        info_ = AddButton("*", 312, 72, 89, 25, kInfoId, false);
    }
    ~PictureDialog() override {
        box_.reset();
        Destroy();
    }

    void Fill() {
        const RunState& run = Run();
        SetCaption(run.Title);
        SetIcon(win::CopyAppIcon());
        win::SetText(text_, ExpandLineBreaks(run.SettingLine(kPictureWindowTextLine)));
        win::SetText(goOn_, run.SettingLine(kContinueButtonLine));
        win::SetText(cancel_, run.SettingLine(kCancelButtonLine));
        win::SetText(info_, run.SettingLine(kInfoButtonLine));
        infoText_ = ExpandLineBreaks(run.SettingLine(kInfoTextLine));
        const std::vector<std::uint8_t> bitmap = StoreEntry("MAINBMP");
        win::LoadBitmapFile(bitmap.data(), bitmap.size(), picture_);
        box_->SetPicture(&picture_);
    }

protected:
    void OnCommand(int id) override {
        if (id == kGoOnId) SetModalResult(kResultGoOn);
        if (id == kCancelId) SetModalResult(kResultCancel);
        if (id == kInfoId)
            MessageBoxA(Handle(), infoText_.c_str(), win::GetText(Handle()).c_str(), MB_OK | MB_ICONINFORMATION);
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
class OleSession {
public:
    OleSession() noexcept : ok_(SUCCEEDED(OleInitialize(nullptr))) {}
    ~OleSession() {
        if (ok_) OleUninitialize();
    }
    OleSession(const OleSession&) = delete;
    OleSession& operator=(const OleSession&) = delete;
    bool ok() const noexcept { return ok_; }

private:
    bool ok_;
};

struct RtfSource {
    const std::vector<std::uint8_t>* bytes;
    std::size_t position;
};

DWORD CALLBACK ReadRtf(DWORD_PTR cookie, LPBYTE buffer, LONG wanted, LONG* got) noexcept {
    auto* source = reinterpret_cast<RtfSource*>(cookie);
    const std::size_t left = source->bytes->size() - source->position;
    const std::size_t n = left < static_cast<std::size_t>(wanted) ? left : static_cast<std::size_t>(wanted);
    std::memcpy(buffer, source->bytes->data() + source->position, n);
    source->position += n;
    *got = static_cast<LONG>(n);
    return 0;
}

class InformationDialog : public win::Form {
public:
    explicit InformationDialog(HWND owner) {
        CreateForm("ZrInformationWindow", win::FormKind::FixedSize, "*", 0, 0, 539, 380, owner);
        // Rich Edit 2.0 when OLE is there, else the older control.
        const char* className = nullptr;
        if (ole_.ok()) {
            library_.reset(win::LoadSystemLibrary("RICHED20.DLL"));
            if (library_) className = "RichEdit20A";
        }
        if (!className) {
            library_.reset(win::LoadSystemLibrary("RICHED32.DLL"));
            if (!library_) win::RaiseLastOSError();
            className = "RICHEDIT";
        }
        document_ = AddControl(className, "",
                               WS_TABSTOP | WS_VSCROLL | ES_MULTILINE | ES_READONLY | ES_WANTRETURN |
                                   ES_AUTOVSCROLL,
                               8, 8, 521, 329, 0, WS_EX_CLIENTEDGE);
        goOn_ = AddButton("*", 360, 344, 81, 25, kGoOnId, false);
        cancel_ = AddButton("*", 448, 344, 81, 25, kCancelId, false);
        SendMessageA(document_, EM_SETBKGNDCOLOR, 1, 0);  // the system window colour
        SendMessageA(document_, EM_AUTOURLDETECT, TRUE, 0);
        SetDefaultTextFormat();
    }
    ~InformationDialog() override {
        Destroy();  // the control goes before its library and OLE
    }

    void Fill() {
        const RunState& run = Run();
        SetCaption(run.Title);
        SetIcon(win::CopyAppIcon());
        win::SetText(cancel_, run.SettingLine(kCancelButtonLine));
        win::SetText(goOn_, run.SettingLine(kOkButtonLine));
        const std::vector<std::uint8_t> rtf = StoreEntry("RICH");
        RtfSource source{&rtf, 0};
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

private:
    void SetDefaultTextFormat() noexcept {
        // Black "Tahoma", 11 pixels high, for text the document does not format.
        CHARFORMATA format{};
        format.cbSize = sizeof format;
        format.dwMask = CFM_COLOR | CFM_FACE | CFM_SIZE | CFM_BOLD | CFM_ITALIC;
        format.crTextColor = RGB(0, 0, 0);
        HDC screen = GetDC(nullptr);
        const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
        ReleaseDC(nullptr, screen);
        format.yHeight = MulDiv(11, 1440, dpi > 0 ? dpi : 96);
        lstrcpynA(format.szFaceName, "Tahoma", LF_FACESIZE);
        SendMessageA(document_, EM_SETCHARFORMAT, SCF_DEFAULT, reinterpret_cast<LPARAM>(&format));
    }

    OleSession ole_;
    win::UniqueModule library_;
    HWND document_ = nullptr;
    HWND goOn_ = nullptr;
    HWND cancel_ = nullptr;
};

// ---- password dialog ----

class PasswordDialog : public win::Form {
public:
    explicit PasswordDialog(HWND owner) {
        CreateForm("ZrPasswordDialog", win::FormKind::Sizeable, "*", 0, 0, 319, 123, owner);
        prompt_ = AddLabel("*", 8, 8, 201, 57);
        edit_ = AddControl("EDIT", "", WS_TABSTOP | ES_PASSWORD | ES_AUTOHSCROLL, 8, 72, 209, 22, 0,
                           WS_EX_CLIENTEDGE);
        goOn_ = AddButton("*", 222, 8, 89, 25, kGoOnId, true);
        cancel_ = AddButton("*", 222, 40, 89, 25, kCancelId, false);
    }
    ~PasswordDialog() override { Destroy(); }

    void Fill() {
        const RunState& run = Run();
        SetCaption(run.Title);
        SetIcon(win::CopyAppIcon());
        win::SetText(prompt_, ExpandLineBreaks(run.SettingLine(kPasswordPromptLine)));
        win::SetText(goOn_, run.SettingLine(kOkButtonLine));
        win::SetText(cancel_, run.SettingLine(kCancelButtonLine));
    }

    std::string Typed() const { return win::GetText(edit_); }

protected:
    void OnCommand(int id) override {
        if (id == kGoOnId) SetModalResult(kResultGoOn);
        if (id == kCancelId) SetModalResult(kResultCancel);
    }
    void OnShown() override { SetFocus(edit_); }

private:
    HWND prompt_ = nullptr;
    HWND edit_ = nullptr;
    HWND goOn_ = nullptr;
    HWND cancel_ = nullptr;
};

// ---- the window kept while a handed-off browser shows the publication ----

class HandOffDialog : public win::Form {
public:
    explicit HandOffDialog(HWND owner) {
        CreateForm("ZrHandOffWindow", win::FormKind::FixedSize, "*", 0, 0, 377, 105, owner);
        text_ = AddLabel("*", 8, 8, 361, 57);
        close_ = AddButton("*", 280, 72, 89, 25, kGoOnId, true);
    }
    ~HandOffDialog() override { Destroy(); }

    void Fill(const std::string& text, const std::string& button) {
        SetCaption(Run().Title);
        SetIcon(win::CopyAppIcon());
        win::SetText(text_, ExpandLineBreaks(text));
        win::SetText(close_, button);
    }

protected:
    void OnCommand(int id) override {
        if (id == kGoOnId) SetModalResult(kResultGoOn);
    }

private:
    HWND text_ = nullptr;
    HWND close_ = nullptr;
};

// Steps 1-3 and 6 of every dialog: the application object before, the
// dialog destroyed before it after (also when a step raises).
template <typename Dialog, typename Body, typename... FillArgs>
bool WithApplication(Body body, const FillArgs&... fillArgs) {
    win::ApplicationWindow application(Run().Title);
    Dialog dialog(application.Handle());
    application.Show();
    struct HideOnExit {
        win::ApplicationWindow& application;
        ~HideOnExit() { application.Hide(); }
    } hide{application};
    dialog.Fill(fillArgs...);
    return body(dialog, application.Handle());
}

} // namespace

bool ShowInformationWindow() {
    return WithApplication<InformationDialog>([](InformationDialog& dialog, HWND owner) {
        return dialog.ShowModal(owner) != kResultCancel;
    });
}

bool ShowPictureWindow() {
    return WithApplication<PictureDialog>([](PictureDialog& dialog, HWND owner) {
        return dialog.ShowModal(owner) != kResultCancel;
    });
}

void ShowHandOffWindow(const std::string& text, const std::string& button) {
    WithApplication<HandOffDialog>(
        [](HandOffDialog& dialog, HWND owner) {
            dialog.ShowModal(owner);  // its button and its close box both end it
            return true;
        },
        text, button);
}

bool ShowPasswordDialog() {
    return WithApplication<PasswordDialog>([](PasswordDialog& dialog, HWND owner) {
        RunState& run = Run();
        for (int tries = 0; tries < 2; ++tries) {
            if (dialog.ShowModal(owner) == kResultCancel) return false;
            run.Password = dialog.Typed();
            if (Md5Text(run.Password) == run.SettingLine(kPasswordDigestLine)) return true;
            MessageBoxA(dialog.Handle(), run.SettingLine(kWrongPasswordLine).c_str(), run.Title.c_str(),
                        MB_OK | MB_ICONERROR);
        }
        return false;
    });
}

} // namespace zr
