#include "runtime/run/run_settings.hpp"

#include "common/errors.hpp"
#include "runtime/run/browser_rules.hpp"
#include "runtime/run/settings_contract.hpp"

namespace zr {

namespace {

// The lines by index; a missing one raises ListIndexError with its index.
class SettingsLines {
public:
    explicit SettingsLines(const std::vector<std::string>& lines) : lines_(lines) {}

    const std::string& Text(SettingsLine index) const {
        if (static_cast<std::size_t>(index) >= lines_.size()) throw ListIndexError(index);
        return lines_[static_cast<std::size_t>(index)];
    }
    std::string Shown(SettingsLine index) const { return ExpandLineBreaks(Text(index)); }
    bool On(SettingsLine index) const { return IsSettingOn(Text(index)); }
    std::optional<std::string> Optional(SettingsLine index) const {
        const std::string& text = Text(index);
        if (IsSettingOff(text)) return std::nullopt;
        return text;
    }
    std::optional<std::string> OptionalShown(SettingsLine index) const {
        const std::string& text = Text(index);
        if (IsSettingOff(text)) return std::nullopt;
        return ExpandLineBreaks(text);
    }

private:
    const std::vector<std::string>& lines_;
};

} // namespace

RunSettings DecodeRunSettings(const std::vector<std::string>& lines) {
    const SettingsLines line(lines);
    if (line.Text(kFormatIdLine) != kPublicationFormatId) throw Error("Invalid HTML publication data.");
    RunSettings s;
    s.title = line.Text(kTitleLine);
    s.folderName = line.Text(kFolderNameLine);
    s.startupQuestion = line.OptionalShown(kStartupQuestionLine);
    s.informationDocument = line.On(kInformationDocumentLine);
    s.windows.cancelButton = line.Text(kCancelButtonLine);
    s.windows.okButton = line.Text(kOkButtonLine);
    s.pictureText = line.OptionalShown(kPictureWindowTextLine);
    s.windows.continueButton = line.Text(kContinueButtonLine);
    s.windows.infoButton = line.Text(kInfoButtonLine);
    s.windows.infoText = line.Shown(kInfoTextLine);
    if (AsksForPassword(line.Text(kPasswordPromptLine))) s.passwordPrompt = line.Shown(kPasswordPromptLine);
    s.passwordDigest = line.Text(kPasswordDigestLine);
    s.windows.wrongPassword = line.Text(kWrongPasswordLine);

    s.startPage = line.Text(kStartPageLine);
    BrowserSettings& browser = s.browser;
    browser.skipAssociation = line.On(kSkipAssociationLine);
    browser.notFoundText = line.Shown(kBrowserNotFoundLine);
    browser.chooserTitle = line.Text(kBrowserChooserTitleLine);
    browser.rememberChoice = line.Text(kRememberBrowserLine) != "0";

    ExtractionSettings& extraction = s.extraction;
    extraction.showProgress = line.On(kProgressWindowLine);
    if (const auto length = line.Optional(kArchiveLengthLine)) extraction.archiveLength = ParseInt32(*length);
    extraction.damagedText = line.Shown(kDamagedMessageLine);
    extraction.keyPrefix = line.Text(kKeyPrefixLine);
    s.windows.progressText = line.Text(kProgressTextLine);
    s.windows.cancelQuestion = line.Text(kCancelQuestionLine);
    extraction.splash = line.On(kSplashLine);

    browser.showValue = BrowserShowValue(line.Text(kBrowserShowLine));
    browser.extraArguments = line.Optional(kBrowserArgumentsLine);
    browser.kiosk = !IsSettingOff(line.Text(kKioskLine));
    s.closingMessage = line.OptionalShown(kClosingMessageLine);
    return s;
}

} // namespace zr
