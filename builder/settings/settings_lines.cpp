// The settings lines, the texts of "KIOSK" and "MESSAGES", and the checks
// of the whole set of settings.
#include "builder/settings/settings_lines.hpp"

#include <algorithm>
#include <string>

#include "builder/settings/settings_keys.hpp"
#include "common/errors.hpp"
#include "runtime/run/folder_name.hpp"
#include "runtime/run/settings_contract.hpp"

namespace zr {
namespace {

// A text as settings lines hold it: every line break as "/§", each piece
// converted to the code page.
std::string EncodeText(const std::string& utf8, bool multiLine, const std::string& key,
                       const TextEncoder& encode) {
    std::string out;
    std::string piece;
    // The encoder is given the name of the setting along with the text, so that its messages can
    // tell the author which key is meant. The piece is cleared so that the next one starts empty.
    auto flush = [&] {
        out += encode(piece, "setting '" + key + "'");
        piece.clear();
    };
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const char c = utf8[i];
        if (c == '\r' || c == '\n') {
            if (!multiLine) throw Error("setting '" + key + "' must be one line");
            // A carriage return with a line feed counts as one break, so "a\r\nb" and "a\nb" give
            // the same line. A carriage return alone is a break too.
            if (c == '\r' && i + 1 < utf8.size() && utf8[i + 1] == '\n') ++i;
            flush();
            // The marker is added after the conversion and does not pass through the encoder. Two
            // breaks in a row give two markers with an empty piece between them.
            out += kLineBreakMarker;
        } else if (c == '\0') {
            throw Error("setting '" + key + "' holds a zero character");
        } else {
            // Going byte by byte cannot split a character: in UTF-8 the bytes of a multi-byte
            // character are all 0x80 or above, so none of them equals a break or a zero.
            piece += c;
        }
    }
    // Converts what follows the last break, or the whole text when there is none. For an empty
    // text the encoder is called once with an empty piece.
    flush();
    return out;
}

// The runtime formats a program's arguments with the page path as the only
// argument, and its own quoted "%s" for the page already takes it: a "%s"
// here would be a second one and stop the run. Only "%%" may appear.
void CheckFormatText(const std::string& text, const std::string& what) {
    // Percent signs are taken in pairs from the left: "100%%" passes, while "50%" and "%%%" are
    // refused because their last sign has no partner.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') continue;
        if (i + 1 < text.size() && text[i + 1] == '%') {
            ++i;
            continue;
        }
        throw Error(what + ": a percent sign must be written %% (the page is placed by the runtime) in \"" +
                    text + "\"");
    }
}

// "1", "1.2", "1.2.3" or "1.2.3.4", each number 0 to 65535: what the
// version block's numeric form holds (missing numbers are 0).
bool IsVersionNumber(const std::string& text) {
    // Each turn of the loop reads one number and then needs either the end of the text or a dot.
    // "1." is refused because no digit follows the dot, and "1.2.3.4.5" because the fifth number
    // takes parts above 4.
    int parts = 0;
    std::size_t i = 0;
    for (;;) {
        std::size_t digits = 0;
        unsigned long value = 0;
        // Reading stops after six digits, so the value stays at 999999 or less and cannot overflow
        // however long the text is. A seventh digit then fails the test for a dot.
        while (i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 6) {
            value = value * 10 + static_cast<unsigned long>(text[i] - '0');
            ++i;
            ++digits;
        }
        if (digits == 0 || value > 65535 || ++parts > 4) return false;
        if (i == text.size()) return true;
        if (text[i] != '.') return false;
        ++i;
    }
}

} // namespace

// Gives a prefix such as "publication.toml:7: " for a message, or an empty text when no file was
// read or no line is recorded for the key. Callers can therefore put it before a message without a
// test.
std::string SettingPlace(const PublicationSettings& s, const std::string& key) {
    const auto line = s.keyLines.find(key);
    if (s.sourceFile.empty() || line == s.keyLines.end()) return std::string();
    return s.sourceFile + ":" + std::to_string(line->second) + ": ";
}

// Stops at the first setting that fails, so an author sees one message at a time.
// BuildSettingsLines and KioskEntryText do not repeat most of these tests and rely on them having
// passed.
void CheckPublicationSettings(const PublicationSettings& s) {
    const std::string where = s.sourceFile.empty() ? "" : " in " + s.sourceFile;
    if (s.title.empty())
        throw Error("no title: set 'title'" + where + " or give --title");
    if (s.startPage.empty())
        throw Error("no start page: set 'start_page'" + where + " or give --start-page");
    // Only the error matters here and the converted name is dropped. It is raised again with the
    // place in the file, which StoredFolderName does not know.
    try {
        StoredFolderName(s.folderName);
    } catch (const Error& e) {
        throw Error(SettingPlace(s, "folder_name") + e.what());
    }
    // The runtime takes an empty text for a missing one and shows its
    // built-in text instead of the author's.
    for (const RunMessageKey& m : RunMessageKeys())
        if (StringSetting(s, *FindSettingKey(m.key)).empty())
            throw Error(SettingPlace(s, m.key) + "setting '" + std::string(m.key) +
                        "' is empty; leave it out to keep the built-in text");
    // An absent password and an empty one are different: the first means a publication without a
    // password, the second is refused as a likely slip.
    if (s.password && s.password->empty())
        throw Error(SettingPlace(s, "password") + "the password is empty; leave it out for a publication without one");
    // A prompt of "*" means "no password dialog": the reader would never be
    // asked, and the archive, enciphered with the password, could not be read.
    if (s.password && (s.passwordPrompt.empty() || !AsksForPassword(s.passwordPrompt)))
        throw Error(SettingPlace(s, "messages.password_prompt") +
                    "setting 'messages.password_prompt' must be a text the password dialog shows, not \"" +
                    s.passwordPrompt + "\"");
    if (s.browserArguments)
        CheckFormatText(*s.browserArguments, SettingPlace(s, "browser.arguments") + "setting 'browser.arguments'");
    // The built-in list is checked as well when the author gives none, so that both obey the same
    // rules.
    for (const auto& [name, value] : s.kioskArguments ? *s.kioskArguments : DefaultKioskList()) {
        // KioskEntryText writes name=value lines without escapes, so a "=" or a break in a name
        // would change where the name or the entry ends. The zero character needs a search of its
        // own, because find_first_of takes a C string, which ends at the first zero.
        if (name.empty() || name.find_first_of("=\r\n") != std::string::npos || name.find('\0') != std::string::npos)
            throw Error(SettingPlace(s, "browser.kiosk_arguments") + "setting 'browser.kiosk_arguments': \"" + name +
                        "\" is not a program file name");
        if (value.find_first_of("\r\n") != std::string::npos || value.find('\0') != std::string::npos)
            throw Error(SettingPlace(s, "browser.kiosk_arguments") + "setting 'browser.kiosk_arguments." + name +
                        "' must be one line");
        CheckFormatText(value, SettingPlace(s, "browser.kiosk_arguments") + "setting 'browser.kiosk_arguments." + name + "'");
    }
    // An empty version is let through. IsVersionNumber itself would refuse it, as it finds no
    // digit.
    if (!s.fileVersion.empty() && !IsVersionNumber(s.fileVersion))
        throw Error(SettingPlace(s, "version.file_version") +
                    "setting 'version.file_version' must be up to four numbers from 0 to 65535 with dots between "
                    "(\"1.2.0.0\"), not \"" + s.fileVersion + "\"");
    // 0 to 11 is the range of the Windows show-window commands, from SW_HIDE to SW_FORCEMINIMIZE.
    if (s.show < 0 || s.show > 11)
        throw Error(SettingPlace(s, "browser.show") + "setting 'browser.show' must be 0 to 11, not " +
                    std::to_string(s.show));
}

// Brings both ways of writing a path to one form: "Vendor/Guide" and "Vendor\Guide" are both
// stored with a backslash. An empty name stays empty, which asks for a new unique folder at every
// run.
std::string StoredFolderName(const std::string& folderName) {
    if (folderName.empty()) return folderName;
    std::string path = folderName;
    std::replace(path.begin(), path.end(), '/', '\\');
    const std::vector<std::string> parts = PlainFolderPath(path);
    // The name is not empty at this point, so a result without parts means that PlainFolderPath
    // refused it.
    if (parts.empty())
        throw Error("setting 'folder_name' must be a plain folder name or a path of plain folder names "
                    "such as Vendor\\Guide, not \"" +
                    folderName + "\"");
    std::string stored;
    for (const std::string& part : parts) stored += (stored.empty() ? "" : "\\") + part;
    return stored;
}

// The entries keep the order of the list, each in the form chrome.exe=*--kiosk with a line end
// after it. An empty list gives an empty text.
std::string KioskEntryText(const KioskList& list) {
    std::string text;
    for (const auto& [name, value] : list) text += name + "=" + value + "\r\n";
    return text;
}

// Ties each message's dotted key to its name in the "MESSAGES" entry and to the RunMessages member
// for it. Each key here must also be in the key table with a std::string member, because the users
// of this list follow the result of FindSettingKey without testing it for nullptr.
const std::vector<RunMessageKey>& RunMessageKeys() {
    static const std::vector<RunMessageKey> keys = {
        {"messages.handoff_text", kHandOffTextName, &RunMessages::handOffText},
        {"messages.handoff_button", kHandOffButtonName, &RunMessages::handOffButton},
        {"messages.already_open", kAlreadyOpenName, &RunMessages::alreadyOpen},
        {"messages.nested_open", kNestedOpenName, &RunMessages::nestedOpen},
        {"messages.password_one_try_left", kOneTryLeftName, &RunMessages::oneTryLeft},
        {"messages.password_no_tries_left", kNoTriesLeftName, &RunMessages::noTriesLeft},
    };
    return keys;
}

std::string RunMessagesEntryText(const PublicationSettings& s, const TextEncoder& encode) {
    std::string text;
    for (const RunMessageKey& m : RunMessageKeys()) {
        const SettingKey& k = *FindSettingKey(m.key);
        // A break inside a text has become a marker by now, so a real line end in the result only
        // closes an entry.
        text += std::string(m.entryName) + "=" + EncodeText(StringSetting(s, k), IsMultiLine(k.kind), m.key, encode) +
                "\r\n";
    }
    return text;
}

std::vector<std::string> BuildSettingsLines(const PublicationSettings& s, const SettingsLineInputs& in,
                                            const TextEncoder& encode) {
    // Every line starts as off, so a line that is not assigned below reads as a feature that is
    // not used.
    std::vector<std::string> lines(kSettingsLineCount, kSettingOff);
    auto text = [&](const std::string& v, const char* key) {
        // The key decides here whether breaks are allowed. A name that is not in the table counts
        // as one line, so a misspelt key would make a text with breaks fail.
        const SettingKey* k = FindSettingKey(key);
        return EncodeText(v, k && IsMultiLine(k->kind), key, encode);
    };
    auto opt = [&](const std::optional<std::string>& v, const char* key) {
        return v && !v->empty() ? text(*v, key) : std::string(kSettingOff);  // empty: off, as absent
    };
    auto flag = [](bool on) { return std::string(on ? kSettingOn : kSettingOff); };

    lines[kFormatIdLine] = kPublicationFormatId;
    lines[kTitleLine] = text(s.title, "title");
    lines[kStartupQuestionLine] = opt(s.startupQuestion, "startup_question");
    // The page comes from the inputs and is stored as given, without a pass through the encoder,
    // so the caller must hand it over in its final form.
    lines[kStartPageLine] = in.startPage;
    lines[kSkipAssociationLine] = flag(s.skipAssociation);
    lines[kBrowserNotFoundLine] = text(s.browserNotFound, "messages.browser_not_found");
    lines[kBrowserChooserTitleLine] = text(s.browserChooserTitle, "messages.browser_chooser_title");
    // This line holds the digit 1 or 0 and not the on and off values that flag gives.
    lines[kRememberBrowserLine].assign(1, s.rememberChoice ? '1' : '0');
    lines[kFolderNameLine] = text(StoredFolderName(s.folderName), "folder_name");
    lines[kProgressWindowLine] = flag(s.progressWindow);
    lines[kPictureWindowTextLine] = opt(s.pictureWindowText, "picture_window.text");
    lines[kContinueButtonLine] = text(s.continueButton, "picture_window.continue_button");
    lines[kCancelButtonLine] = text(s.cancelButton, "messages.cancel_button");
    lines[kInfoButtonLine] = text(s.infoButton, "picture_window.info_button");
    lines[kInfoTextLine] = text(s.infoText, "picture_window.info_text");
    lines[kProgressTextLine] = text(s.progressText, "messages.progress_text");
    lines[kOkButtonLine] = text(s.okButton, "messages.ok_button");
    // Like the splash line below, this tells whether the caller has the document, and not whether
    // the setting names a path.
    lines[kInformationDocumentLine] = flag(in.hasInformation);
    // The digest decides whether the publication counts as protected, not s.password. Prompt and
    // digest are switched together, so that one is never stored without the other.
    const bool protectedPub = !in.passwordDigest.empty();
    lines[kPasswordPromptLine] = protectedPub ? text(s.passwordPrompt, "messages.password_prompt") : kSettingOff;
    lines[kPasswordDigestLine] = protectedPub ? in.passwordDigest : kSettingOff;
    lines[kWrongPasswordLine] = text(s.wrongPassword, "messages.wrong_password");
    lines[kKeyPrefixLine] = in.keyPrefix;
    lines[kClosingMessageLine] = opt(s.closingMessage, "closing_message");
    lines[kSplashLine] = flag(in.hasSplash);
    // A negative length means that the caller has none to store, and the line is then off, just as
    // when the author turned the check off. A length of 0 is written as "0".
    lines[kArchiveLengthLine] =
        in.archiveLength < 0 || !s.checkLength ? kSettingOff : std::to_string(in.archiveLength);
    lines[kDamagedMessageLine] = text(s.damagedArchive, "messages.damaged_archive");
    lines[kBrowserShowLine] = std::to_string(s.show);
    lines[kBrowserArgumentsLine] = opt(s.browserArguments, "browser.arguments");
    lines[kKioskLine] = flag(s.kiosk);
    lines[kCancelQuestionLine] = text(s.cancelQuestion, "messages.cancel_question");
    return lines;
}

} // namespace zr
