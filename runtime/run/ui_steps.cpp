#include "runtime/run/ui_steps.hpp"

#include "common/stream.hpp"
#include "common/system_text.hpp"
#include "runtime/archive/resource_store.hpp"
#include "runtime/run/run_state.hpp"
#include "runtime/run/settings_contract.hpp"

namespace zr {

namespace {

// Two tries, then the run ends as if the reader had cancelled.
constexpr int kPasswordTries = 2;

HICON RunIcon() noexcept { return static_cast<HICON>(Run().appIcon); }
HICON RunLargeIcon() noexcept { return static_cast<HICON>(Run().appIconLarge); }

} // namespace

void SetAppIcon(HICON icon, HICON largeIcon) noexcept {
    ReleaseAppIcon();
    RunState& run = Run();
    if (icon) run.appIcon = CopyIcon(icon);
    if (largeIcon) run.appIconLarge = CopyIcon(largeIcon);
}

void ReleaseAppIcon() noexcept {
    RunState& run = Run();
    for (void** icon : {&run.appIcon, &run.appIconLarge}) {
        if (*icon) DestroyIcon(static_cast<HICON>(*icon));
        *icon = nullptr;
    }
}

std::vector<std::uint8_t> RunStoreEntry(const char* name) {
    MemoryStream entry;
    Run().store->GetResource(name, entry);
    return entry.take();
}

int ShowRunMessage(const std::string& text, const std::string& caption, UINT style, HWND owner) {
    return MessageBoxW(owner, win::WideText(text).c_str(), win::WideText(caption).c_str(), style);
}

InformationWindowContent InformationWindowContentOf(const RunSettings& settings) {
    InformationWindowContent content;
    content.caption = settings.title;
    content.icon = RunIcon();
    content.largeIcon = RunLargeIcon();
    content.decline = settings.windows.cancelButton;
    content.accept = settings.windows.okButton;
    content.document = RunStoreEntry("RICH");
    return content;
}

PictureWindowContent PictureWindowContentOf(const RunSettings& settings) {
    PictureWindowContent content;
    content.caption = settings.title;
    content.icon = RunIcon();
    content.largeIcon = RunLargeIcon();
    content.text = settings.pictureText.value_or(std::string());
    content.goOn = settings.windows.continueButton;
    content.cancel = settings.windows.cancelButton;
    content.info = settings.windows.infoButton;
    content.infoText = settings.windows.infoText;
    content.picture = RunStoreEntry("MAINBMP");
    return content;
}

PasswordDialogContent PasswordDialogContentOf(const RunSettings& settings) {
    PasswordDialogContent content;
    content.caption = settings.title;
    content.icon = RunIcon();
    content.largeIcon = RunLargeIcon();
    content.prompt = settings.passwordPrompt.value_or(std::string());
    content.accept = settings.windows.okButton;
    content.cancel = settings.windows.cancelButton;
    return content;
}

ProgressWindowContent ProgressWindowContentOf(const RunSettings& settings) {
    ProgressWindowContent content;
    content.caption = settings.title;
    content.icon = RunIcon();
    content.largeIcon = RunLargeIcon();
    content.picture = RunStoreEntry("MAINBMP");
    content.cancelButton = settings.windows.cancelButton;
    content.message = settings.windows.progressText;
    content.cancelQuestion = settings.windows.cancelQuestion;
    return content;
}

HandOffWindowContent HandOffWindowContentOf(const std::string& title, const std::string& text,
                                            const std::string& button) {
    HandOffWindowContent content;
    content.caption = title;
    content.icon = RunIcon();
    content.largeIcon = RunLargeIcon();
    content.text = ExpandLineBreaks(text);
    content.button = button;
    return content;
}

bool ShowInformationWindowStep(const RunSettings& settings) {
    return ShowInformationWindow(InformationWindowContentOf(settings));
}

bool ShowPictureWindowStep(const RunSettings& settings) { return ShowPictureWindow(PictureWindowContentOf(settings)); }

std::optional<std::string> AskPasswordStep(const RunSettings& settings, const RunMessages& messages) {
    PasswordDialog dialog(PasswordDialogContentOf(settings));
    for (int tries = 0; tries < kPasswordTries; ++tries) {
        std::optional<std::string> typed = dialog.Ask();
        if (!typed) return std::nullopt;
        if (PasswordMatches(*typed, settings.passwordDigest)) return typed;
        const bool lastTry = tries + 1 == kPasswordTries;
        ShowRunMessage(settings.windows.wrongPassword + "\r\n\r\n" +
                           ExpandLineBreaks(lastTry ? messages.noTriesLeft : messages.oneTryLeft),
                       settings.title, MB_OK | MB_ICONERROR, dialog.Window());
    }
    return std::nullopt;
}

void ShowHandOffWindowStep(const std::string& title, const std::string& text, const std::string& button) {
    ShowHandOffWindow(HandOffWindowContentOf(title, text, button));
}

} // namespace zr
