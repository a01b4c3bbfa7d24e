#include "runtime/run/ui_steps.hpp"

#include <optional>

#include "common/stream.hpp"
#include "runtime/archive/resource_store.hpp"
#include "runtime/run/run_state.hpp"
#include "runtime/run/settings_contract.hpp"

namespace zr {

namespace {

// Two tries, then the run ends as if the reader had cancelled.
constexpr int kPasswordTries = 2;

HICON RunIcon() noexcept { return static_cast<HICON>(Run().appIcon); }

} // namespace

void SetAppIcon(HICON sharedIcon) noexcept {
    ReleaseAppIcon();
    if (sharedIcon) Run().appIcon = CopyIcon(sharedIcon);
}

void ReleaseAppIcon() noexcept {
    RunState& run = Run();
    if (run.appIcon) DestroyIcon(static_cast<HICON>(run.appIcon));
    run.appIcon = nullptr;
}

std::vector<std::uint8_t> RunStoreEntry(const char* name) {
    MemoryStream entry;
    Run().store->GetResource(name, entry);
    return entry.take();
}

InformationWindowContent InformationWindowContentOfRun() {
    const RunState& run = Run();
    InformationWindowContent content;
    content.caption = run.title;
    content.icon = RunIcon();
    content.decline = run.SettingLine(kCancelButtonLine);
    content.accept = run.SettingLine(kOkButtonLine);
    content.document = RunStoreEntry("RICH");
    return content;
}

PictureWindowContent PictureWindowContentOfRun() {
    const RunState& run = Run();
    PictureWindowContent content;
    content.caption = run.title;
    content.icon = RunIcon();
    content.text = ExpandLineBreaks(run.SettingLine(kPictureWindowTextLine));
    content.goOn = run.SettingLine(kContinueButtonLine);
    content.cancel = run.SettingLine(kCancelButtonLine);
    content.info = run.SettingLine(kInfoButtonLine);
    content.infoText = ExpandLineBreaks(run.SettingLine(kInfoTextLine));
    content.picture = RunStoreEntry("MAINBMP");
    return content;
}

PasswordDialogContent PasswordDialogContentOfRun() {
    const RunState& run = Run();
    PasswordDialogContent content;
    content.caption = run.title;
    content.icon = RunIcon();
    content.prompt = ExpandLineBreaks(run.SettingLine(kPasswordPromptLine));
    content.accept = run.SettingLine(kOkButtonLine);
    content.cancel = run.SettingLine(kCancelButtonLine);
    return content;
}

ProgressWindowContent ProgressWindowContentOfRun() {
    const RunState& run = Run();
    ProgressWindowContent content;
    content.caption = run.title;
    content.icon = RunIcon();
    content.picture = RunStoreEntry("MAINBMP");
    content.cancelButton = run.SettingLine(kCancelButtonLine);
    content.message = run.SettingLine(kProgressTextLine);
    content.cancelQuestion = run.SettingLine(kCancelQuestionLine);
    return content;
}

HandOffWindowContent HandOffWindowContentOfRun(const std::string& text, const std::string& button) {
    HandOffWindowContent content;
    content.caption = Run().title;
    content.icon = RunIcon();
    content.text = ExpandLineBreaks(text);
    content.button = button;
    return content;
}

bool ShowInformationWindowStep() { return ShowInformationWindow(InformationWindowContentOfRun()); }

bool ShowPictureWindowStep() { return ShowPictureWindow(PictureWindowContentOfRun()); }

bool ShowPasswordDialogStep() {
    RunState& run = Run();
    PasswordDialog dialog(PasswordDialogContentOfRun());
    for (int tries = 0; tries < kPasswordTries; ++tries) {
        const std::optional<std::string> typed = dialog.Ask();
        if (!typed) return false;
        run.password = *typed;
        if (PasswordMatches(run.password, run.SettingLine(kPasswordDigestLine))) return true;
        MessageBoxA(dialog.Window(), run.SettingLine(kWrongPasswordLine).c_str(), run.title.c_str(),
                    MB_OK | MB_ICONERROR);
    }
    return false;
}

void ShowHandOffWindowStep(const std::string& text, const std::string& button) {
    ShowHandOffWindow(HandOffWindowContentOfRun(text, button));
}

} // namespace zr
