// The settings keys, their defaults, the 32 settings lines and the
// commented template. (The TOML reading itself is in
// publication_settings.cpp, the only file that includes toml++.)
#include "builder/publication_settings.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/errors.hpp"
#include "runtime/run/folder_name.hpp"

namespace zr {
namespace {

using S = PublicationSettings;

// A text as a TOML basic string, for the template's shown default.
std::string TomlString(const char* text) {
    std::string out = "\"";
    for (const char* c = text; *c; ++c) {
        // Newline, quote and backslash are escaped; other characters pass unchanged. A line break
        // in the text comes out as a backslash and an "n", so the value stays on one line of the
        // template. The backslash is wrapped in std::string because adding a char to a bare
        // literal would only move the pointer.
        if (*c == '\n')
            out += "\\n";
        else if (*c == '"' || *c == '\\')
            out += std::string("\\") + *c;
        else
            out += *c;
    }
    return out + "\"";
}

std::vector<SettingKey> MakeKeys() {
    using K = SettingKind;
    // The texts of "MESSAGES" have their defaults where the runtime has them.
    static const std::string handOffText = TomlString(kDefaultHandOffText);
    static const std::string handOffButton = TomlString(kDefaultHandOffButton);
    static const std::string alreadyOpen = TomlString(kDefaultAlreadyOpen);
    static const std::string oneTryLeft = TomlString(kDefaultOneTryLeft);
    static const std::string noTriesLeft = TomlString(kDefaultNoTriesLeft);
    return {
        {"title", K::String, kTitleLine, &S::title, "\"My Publication\"",
         "The publication's title: caption of its windows and message boxes. Required."},
        {"start_page", K::String, kStartPageLine, &S::startPage, "\"index.html\"",
         "The page the browser opens, relative to the source folder. Required."},
        {"startup_question", K::OptText, kStartupQuestionLine, &S::startupQuestion, nullptr,
         "A Yes/No question asked first; No ends the run.\n"
         "Example: \"Do you want to open this publication now?\""},
        {"information_document", K::Path, kInformationDocumentLine, &S::informationDocument, nullptr,
         "A Rich Text document (.rtf) the reader must accept before going on."},
        {"picture", K::Path, -1, &S::picture, nullptr,
         "A Windows bitmap (.bmp, up to 65 x 65 pixels) shown in the picture window and\n"
         "the progress window; its bottom-left pixel's colour is drawn transparent."},
        {"splash", K::Path, kSplashLine, &S::splash, nullptr,
         "A JPEG picture (.jpg) shown above the progress window while the files are unpacked."},
        {"icon", K::Path, -1, &S::icon, nullptr,
         "The executable's icon (.ico); a default icon when none is given."},
        {"progress_window", K::Bool, kProgressWindowLine, &S::progressWindow, "true",
         "Show the progress window (with its Cancel button) while the files are unpacked."},
        {"folder_name", K::String, kFolderNameLine, &S::folderName, "\"\"",
         "Name of the folder in the reader's temporary folder that receives the files;\n"
         "empty: a new unique name for every run. One plain name, or a path of plain\n"
         "names such as \"Vendor/Guide\"; the folder (and its parents, once empty) is\n"
         "removed at the end."},
        {"closing_message", K::OptText, kClosingMessageLine, &S::closingMessage, nullptr,
         "A message shown after the browser was closed."},
        {"password", K::OptString, kPasswordDigestLine, &S::password, nullptr,
         "Protects the publication: the reader must type it, and the files are\n"
         "enciphered with it. Better given with --password-file than stored here."},
        {"encipher", K::Bool, kKeyPrefixLine, &S::encipher, "true",
         "Encipher the files with a random key even without a password (keeps casual\n"
         "tools from unpacking them; it is no protection, see the guide)."},
        {"check_length", K::Bool, kArchiveLengthLine, &S::checkLength, "true",
         "Refuse to run when the executable's length changed (cut short or altered).\n"
         "Set to false before signing the executable: a signature lengthens it."},
        {"codepage", K::Codepage, -1, &S::codepage, "1252",
         "The 8-bit Windows code page of file names and texts."},
        {"method", K::Method, -1, &S::method, "\"auto\"",
         "Compression: \"auto\" (per file the smallest, but PPMd only where it is at\n"
         "least 12.5 % smaller than LZMA: it unpacks slower), \"smallest\" (the smallest\n"
         "per file), \"lzma\", \"ppmd\" or \"store\"."},
        {"exclude", K::Patterns, -1, &S::exclude, "[]",
         "Files of the source folder that are not packed, as patterns: \"*.psd\",\n"
         "\"drafts/**\". (The settings file itself and names starting with \".\" never are.)"},

        {"picture_window.text", K::OptText, kPictureWindowTextLine, &S::pictureWindowText, nullptr,
         "When set, a window with the picture, this text and three buttons comes first."},
        {"picture_window.continue_button", K::String, kContinueButtonLine, &S::continueButton, "\"Continue\"",
         "Caption of its button that goes on."},
        {"picture_window.info_button", K::String, kInfoButtonLine, &S::infoButton, "\"About\"",
         "Caption of its third button."},
        {"picture_window.info_text", K::Text, kInfoTextLine, &S::infoText,
         "\"This publication was made with Zerolith SFX.\"",
         "What the third button shows in a message box."},

        {"browser.skip_association", K::Bool, kSkipAssociationLine, &S::skipAssociation, "false",
         "Skip the program the system opens .html files with; use the registry's\n"
         "open commands instead."},
        {"browser.remember_choice", K::Bool, kRememberBrowserLine, &S::rememberChoice, "true",
         "Remember a browser the reader chose for the next publications."},
        {"browser.show", K::Show, kBrowserShowLine, &S::show, "\"normal\"",
         "How the browser's window opens: \"normal\", \"maximized\", \"minimized\",\n"
         "\"hidden\" or a system show-window number."},
        {"browser.arguments", K::OptString, kBrowserArgumentsLine, &S::browserArguments, nullptr,
         "Extra arguments for the browser, after the page (\"%%\" for a percent sign)."},
        {"browser.kiosk", K::Bool, kKioskLine, &S::kiosk, "false",
         "Open the browser in its kiosk (full-screen) mode, where it has one."},
        {"browser.kiosk_arguments", K::Kiosk, -1, &S::kioskArguments, nullptr,
         "Replaces the built-in list of kiosk arguments: each line gives a browser's\n"
         "program file name and its arguments; a leading \"*\" puts them before the page."},

        {"messages.ok_button", K::String, kOkButtonLine, &S::okButton, "\"OK\"",
         "Accept button of the information window and OK button of the password dialog."},
        {"messages.cancel_button", K::String, kCancelButtonLine, &S::cancelButton, "\"Cancel\"",
         "Cancel button of every window."},
        // The progress label, the cancel question and the wrong-password box
        // show their line as it is, without turning the line-break
        // marker into a break: these texts are one line.
        {"messages.progress_text", K::String, kProgressTextLine, &S::progressText,
         "\"Preparing the publication, please wait...\"", "Text of the progress window."},
        {"messages.cancel_question", K::String, kCancelQuestionLine, &S::cancelQuestion,
         "\"Do you really want to stop?\"", "Asked when the reader presses Cancel while unpacking."},
        {"messages.password_prompt", K::Text, kPasswordPromptLine, &S::passwordPrompt,
         "\"This publication is protected.\\nPlease type its password:\"",
         "Prompt of the password dialog (shown when a password is set)."},
        {"messages.wrong_password", K::String, kWrongPasswordLine, &S::wrongPassword,
         "\"The password is not correct.\"", "Shown after a wrong password."},
        {"messages.browser_not_found", K::Text, kBrowserNotFoundLine, &S::browser_not_found,
         "\"No web browser was found to show this publication.\\nPress OK to choose one, or "
         "Cancel to stop.\"",
         "Shown when no browser was found (OK lets the reader choose one)."},
        {"messages.browser_chooser_title", K::String, kBrowserChooserTitleLine, &S::browserChooserTitle,
         "\"Choose your web browser\"", "Title of the dialog in which the reader picks a browser."},
        {"messages.damaged_archive", K::Text, kDamagedMessageLine, &S::damaged_archive,
         "\"This publication is damaged or incomplete. Please get a new copy of it.\"",
         "Shown when the executable was cut short or altered."},
        // Not settings lines: the store entry "MESSAGES" holds these.
        {"messages.handoff_text", K::Text, -1, &S::handoffText, handOffText.c_str(),
         "A small window shown when the reader's browser handed the page to a browser\n"
         "window that was already open; the files are kept until the reader closes it."},
        {"messages.handoff_button", K::String, -1, &S::handoffButton, handOffButton.c_str(),
         "Caption of that window's button."},
        {"messages.already_open", K::Text, -1, &S::alreadyOpen, alreadyOpen.c_str(),
         "Shown when a second copy of a publication with a folder_name is started while\n"
         "the first one is still open."},
        {"messages.password_one_try_left", K::Text, -1, &S::oneTryLeft, oneTryLeft.c_str(),
         "Under the wrong-password text after the first wrong password."},
        {"messages.password_no_tries_left", K::Text, -1, &S::noTriesLeft, noTriesLeft.c_str(),
         "Under the wrong-password text after the last wrong password (the run ends)."},

        {"version.file_version", K::String, -1, &S::fileVersion, "\"1.0.0.0\"",
         "Version information of the executable (Properties > Details in Windows):\n"
         "up to four numbers from 0 to 65535 (\"1.2\" is 1.2.0.0)."},
        {"version.product_version", K::String, -1, &S::productVersion, nullptr,
         "Product version; default: file_version."},
        {"version.product_name", K::String, -1, &S::productName, nullptr,
         "Product name; default: the title."},
        {"version.description", K::String, -1, &S::description, nullptr,
         "File description; default: the title."},
        {"version.company", K::String, -1, &S::company, nullptr, "Author or company."},
        {"version.copyright", K::String, -1, &S::copyright, nullptr, "Copyright notice."},
        {"version.email", K::String, -1, &S::email, nullptr, "Contact e-mail address."},
        {"version.web", K::String, -1, &S::web, nullptr, "Web site."},
        {"version.comments", K::String, -1, &S::comments, nullptr, "Comments."},
    };
}

// The kind in a key's row decides whether its text may hold line breaks: EncodeText turns them
// into markers for these two kinds and refuses them for the others.
bool IsMultiLine(SettingKind kind) { return kind == SettingKind::Text || kind == SettingKind::OptText; }

// Reads the member that a table row points to. std::get throws std::bad_variant_access when that
// member is not a plain std::string, so this does not fit rows such as OptText or Bool. A key
// added to RunMessageKeys must therefore be a plain string setting.
const std::string& StringSetting(const PublicationSettings& s, const SettingKey& k) {
    return s.*std::get<std::string PublicationSettings::*>(k.member);
}

// A text as settings lines hold it: every line break as "/§", each piece
// converted to the code page.
std::string EncodeText(const std::string& utf8, bool multiLine, const std::string& key,
                       const TextEncoder& encode) {
    std::string out;
    std::string piece;
    // Converts the piece collected so far and starts a new one. Converting piece by piece keeps
    // the marker away from the encoder, which sees only the author's text; the marker is appended
    // in the form it is stored in.
    auto flush = [&] {
        out += encode(piece, "setting '" + key + "'");
        piece.clear();
    };
    // Going byte by byte cannot cut a character in two: in UTF-8 the bytes of a multi-byte
    // character are all 0x80 or higher, so a byte that equals CR, LF or zero really is that
    // character.
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const char c = utf8[i];
        if (c == '\r' || c == '\n') {
            if (!multiLine) throw Error("setting '" + key + "' must be one line");
            // CR LF counts as one break, a lone CR or LF as one each. For "a", CR, LF, "b", i
            // moves on to the LF, "a" is flushed, the marker follows and "b" is left for the last
            // flush. Without this step the text would get two markers.
            if (c == '\r' && i + 1 < utf8.size() && utf8[i + 1] == '\n') ++i;
            flush();
            out += kLineBreakMarker;
        } else if (c == '\0') {
            throw Error("setting '" + key + "' holds a zero character");
        } else {
            piece += c;
        }
    }
    // The last piece has no break after it, so the loop has not written it. After a final break,
    // or for an empty text, the piece is empty and adds only what the encoder returns for it.
    flush();
    return out;
}

// The runtime formats a program's arguments with the page path as the only
// argument, and its own quoted "%s" for the page already takes it: a "%s"
// here would be a second one and stop the run. Only "%%" may appear.
void CheckFormatText(const std::string& text, const std::string& what) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') continue;
        if (i + 1 < text.size() && text[i + 1] == '%') {
            // Steps over the second sign of the pair, so that it is not taken for the start of
            // another. "100%%" passes; "%%%" gets past its first two signs and is refused at the
            // third.
            ++i;
            continue;
        }
        throw Error(what + ": a percent sign must be written %% (the page is placed by the runtime) in \"" +
                    text + "\"");
    }
}

} // namespace

// The table is built at the first call and never changed afterwards, so the row addresses that
// FindSettingKey hands out stay valid.
const std::vector<SettingKey>& SettingKeys() {
    static const std::vector<SettingKey> keys = MakeKeys();
    return keys;
}

// Compares the full dotted name, with case: "browser.kiosk" finds its row, "kiosk" alone does not.
// The result is null for an unknown key. CheckPublicationSettings and RunMessagesEntryText
// dereference it directly, which relies on every key in RunMessageKeys having a row in MakeKeys.
const SettingKey* FindSettingKey(std::string_view dotted) {
    for (const SettingKey& k : SettingKeys())
        if (dotted == k.key) return &k;
    return nullptr;
}

namespace {

// Matches the whole of s against the pattern p, recursing for what follows a star at each place
// where the star could end. A "?" takes one character, "*" a run within one path part and "**" a
// run that may cross slashes. Letters must agree in case.
bool GlobMatch(const char* p, const char* s) {
    for (; *p; ++p) {
        if (p[0] == '*' && p[1] == '*') {
            p += 2;
            if (*p == '/') ++p;
            for (const char* t = s;; ++t) {
                if (GlobMatch(p, t)) return true;
                if (!*t) return false;
            }
        }
        if (*p == '*') {
            for (const char* t = s;; ++t) {
                // The rest of the pattern is tried before the test for a slash or the end, so the
                // star may take nothing, and what follows it may itself match the slash. For
                // "*.psd" and "logo.psd" the tries at "l", "o", "g" and "o" fail and the one at
                // the dot succeeds.
                if (GlobMatch(p + 1, t)) return true;
                if (!*t || *t == '/') return false;
            }
        }
        // At a slash or at the end of s only the same character in the pattern will do. So "?"
        // does not stand for a slash, and a pattern that is longer than s fails here before s is
        // stepped past its end.
        if (!*s || *s == '/' ? *p != *s : (*p != '?' && *p != *s)) return false;
        ++s;
    }
    // The pattern is used up, which is a match only when s is used up too: "a" does not match
    // "ab".
    return !*s;
}

} // namespace

bool MatchesExcludePattern(const std::string& pattern, const std::string& relative) {
    if (pattern.find('/') == std::string::npos) {
        const std::size_t slash = relative.rfind('/');
        return GlobMatch(pattern.c_str(), relative.c_str() + (slash == std::string::npos ? 0 : slash + 1));
    }
    return GlobMatch(pattern.c_str(), relative.c_str());
}

// The numbers are the Windows values SW_HIDE, SW_SHOWNORMAL, SW_SHOWMINIMIZED and
// SW_SHOWMAXIMIZED. Names are compared exactly, in lower case; nullopt tells the caller that the
// text is none of them.
std::optional<int> ShowValueFromName(std::string_view name) {
    if (name == "hidden") return 0;
    if (name == "normal") return 1;
    if (name == "minimized") return 2;
    if (name == "maximized") return 3;
    return std::nullopt;
}

namespace {

// "1", "1.2", "1.2.3" or "1.2.3.4", each number 0 to 65535: what the
// version block's numeric form holds (missing numbers are 0).
bool IsVersionNumber(const std::string& text) {
    int parts = 0;
    std::size_t i = 0;
    for (;;) {
        std::size_t digits = 0;
        unsigned long value = 0;
        // Reading stops after six digits, which is enough to see that a number is too large and
        // keeps value from overflowing. Of "1234567" the digits 123456 are read, and that already
        // fails the range test.
        while (i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 6) {
            value = value * 10 + static_cast<unsigned long>(text[i] - '0');
            ++i;
            ++digits;
        }
        // The test for no digits refuses an empty text, a leading dot, two dots in a row and a
        // final dot: for "1." the loop comes round with i at the end and reads nothing. parts goes
        // up only after the first two tests have passed, and a fifth number is refused.
        if (digits == 0 || value > 65535 || ++parts > 4) return false;
        if (i == text.size()) return true;
        if (text[i] != '.') return false;
        ++i;
    }
}

} // namespace

// Throws an Error at the first setting that cannot be used, so an author sees one problem at a
// time; returning normally means that all the tests passed. The settings file is named in a
// message only when there is one.
void CheckPublicationSettings(const PublicationSettings& s) {
    const std::string where = s.sourceFile.empty() ? "" : " in " + s.sourceFile;
    if (s.title.empty())
        throw Error("no title: set 'title'" + where + " or give --title");
    if (s.startPage.empty())
        throw Error("no start page: set 'start_page'" + where + " or give --start-page");
    // Called only for its check, since it throws for a name that is not plain. BuildSettingsLines
    // calls it again to get the stored form.
    StoredFolderName(s.folderName);
    // The runtime takes an empty text for a missing one and shows its
    // built-in text instead of the author's.
    for (const RunMessageKey& m : RunMessageKeys())
        if (StringSetting(s, *FindSettingKey(m.key)).empty())
            throw Error("setting '" + std::string(m.key) + "' is empty; leave it out to keep the built-in text");
    if (s.password && s.password->empty())
        throw Error("the password is empty; leave it out for a publication without one");
    // A prompt of "*" means "no password dialog": the reader would never be
    // asked, and the archive, enciphered with the password, could not be read.
    if (s.password && (s.passwordPrompt.empty() || !AsksForPassword(s.passwordPrompt)))
        throw Error("setting 'messages.password_prompt' must be a text the password dialog shows, not \"" +
                    s.passwordPrompt + "\"");
    if (s.browserArguments) CheckFormatText(*s.browserArguments, "setting 'browser.arguments'");
    for (const auto& [name, value] : s.kioskArguments ? *s.kioskArguments : DefaultKioskList()) {
        // KioskEntryText writes each pair as a "name=value" line without escaping. A "=" in the
        // name would blur where the name ends, and a line break in either part would start a new
        // line. The value may hold "=", as the built-in "--edge-kiosk-type=fullscreen" does.
        if (name.empty() || name.find_first_of("=\r\n") != std::string::npos || name.find('\0') != std::string::npos)
            throw Error("setting 'browser.kiosk_arguments': \"" + name +
                        "\" is not a program file name");
        if (value.find_first_of("\r\n") != std::string::npos || value.find('\0') != std::string::npos)
            throw Error("setting 'browser.kiosk_arguments." + name + "' must be one line");
        CheckFormatText(value, "setting 'browser.kiosk_arguments." + name + "'");
    }
    if (!s.fileVersion.empty() && !IsVersionNumber(s.fileVersion))
        throw Error("setting 'version.file_version' must be up to four numbers from 0 to 65535 with dots between "
                    "(\"1.2.0.0\"), not \"" + s.fileVersion + "\"");
    // These are the numbers of the Windows show-window commands, from SW_HIDE (0) to
    // SW_FORCEMINIMIZE (11).
    if (s.show < 0 || s.show > 11)
        throw Error("setting 'browser.show' must be 0 to 11, not " + std::to_string(s.show));
}

std::string StoredFolderName(const std::string& folderName) {
    // Empty is a valid setting that asks for a new folder in each run. It has to return here,
    // because further down an empty list of parts means a refused name.
    if (folderName.empty()) return folderName;
    std::string path = folderName;
    // Slashes are turned into backslashes first, so both ways of writing a path give the same
    // result: "Vendor/Guide" and "Vendor\Guide" are both stored with a backslash.
    std::replace(path.begin(), path.end(), '/', '\\');
    const std::vector<std::string> parts = PlainFolderPath(path);
    if (parts.empty())
        throw Error("setting 'folder_name' must be a plain folder name or a path of plain folder names "
                    "such as Vendor\\Guide, not \"" +
                    folderName + "\"");
    std::string stored;
    // The separator goes before each part except the first, so the stored path neither starts nor
    // ends with one.
    for (const std::string& part : parts) stored += (stored.empty() ? "" : "\\") + part;
    return stored;
}

// CheckPublicationSettings falls back to this list when the settings give none, and
// SettingsTemplate prints it. A new entry must therefore pass the same checks as an author's: no
// "=" in the name, one line, percent signs doubled.
const KioskList& DefaultKioskList() {
    static const KioskList list = {
        {"iexplore.exe", "*-k"},       {"msedge.exe", "*--kiosk --edge-kiosk-type=fullscreen"},
        {"chrome.exe", "*--kiosk"},    {"firefox.exe", "*-kiosk"},
        {"opera.exe", "*--kiosk"},     {"brave.exe", "*--kiosk"},
        {"vivaldi.exe", "*--kiosk"},   {"chromium.exe", "*--kiosk"},
    };
    return list;
}

std::string KioskEntryText(const KioskList& list) {
    std::string text;
    // One line per program in the list's order, for example "chrome.exe=*--kiosk" followed by CR
    // LF. An empty list gives an empty text.
    for (const auto& [name, value] : list) text += name + "=" + value + "\r\n";
    return text;
}

const std::vector<RunMessageKey>& RunMessageKeys() {
    static const std::vector<RunMessageKey> keys = {
        {"messages.handoff_text", kHandOffTextName, &RunMessages::handOffText},
        {"messages.handoff_button", kHandOffButtonName, &RunMessages::handOffButton},
        {"messages.already_open", kAlreadyOpenName, &RunMessages::alreadyOpen},
        {"messages.password_one_try_left", kOneTryLeftName, &RunMessages::oneTryLeft},
        {"messages.password_no_tries_left", kNoTriesLeftName, &RunMessages::noTriesLeft},
    };
    return keys;
}

std::string RunMessagesEntryText(const PublicationSettings& s, const TextEncoder& encode) {
    std::string text;
    for (const RunMessageKey& m : RunMessageKeys()) {
        const SettingKey& k = *FindSettingKey(m.key);
        // EncodeText replaces the breaks inside a text with markers, so each message takes exactly
        // one "name=text" line however many lines its author wrote. The button caption is of a
        // one-line kind, and a break in it throws.
        text += std::string(m.entryName) + "=" + EncodeText(StringSetting(s, k), IsMultiLine(k.kind), m.key, encode) +
                "\r\n";
    }
    return text;
}

std::vector<std::string> BuildSettingsLines(const PublicationSettings& s, const SettingsLineInputs& in,
                                            const TextEncoder& encode) {
    // All lines start switched off, so an index that is not assigned below reads as off and not as
    // an empty text. The lines are found by their position, so their number must stay fixed.
    std::vector<std::string> lines(kSettingsLineCount, kSettingOff);
    // The key is used to look up whether line breaks are allowed and to name the setting in an
    // error. A key without a row in the table is treated as one line.
    auto text = [&](const std::string& v, const char* key) {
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
    // Taken from the caller's inputs and not from s.startPage, and stored without going through
    // the encoder. The password digest and the key prefix are stored unencoded in the same way.
    lines[kStartPageLine] = in.startPage;
    lines[kSkipAssociationLine] = flag(s.skipAssociation);
    lines[kBrowserNotFoundLine] = text(s.browser_not_found, "messages.browser_not_found");
    lines[kBrowserChooserTitleLine] = text(s.browserChooserTitle, "messages.browser_chooser_title");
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
    lines[kInformationDocumentLine] = flag(in.hasInformation);
    // The digest decides whether the publication counts as protected, not s.password. Without a
    // digest the prompt line and the digest line are both off, so the two always agree.
    const bool protectedPub = !in.passwordDigest.empty();
    lines[kPasswordPromptLine] = protectedPub ? text(s.passwordPrompt, "messages.password_prompt") : kSettingOff;
    lines[kPasswordDigestLine] = protectedPub ? in.passwordDigest : kSettingOff;
    lines[kWrongPasswordLine] = text(s.wrongPassword, "messages.wrong_password");
    lines[kKeyPrefixLine] = in.keyPrefix;
    lines[kClosingMessageLine] = opt(s.closingMessage, "closing_message");
    lines[kSplashLine] = flag(in.hasSplash);
    // A negative length or check_length = false switches this line off; otherwise it holds the
    // length in decimal.
    lines[kArchiveLengthLine] =
        in.archiveLength < 0 || !s.checkLength ? kSettingOff : std::to_string(in.archiveLength);
    lines[kDamagedMessageLine] = text(s.damaged_archive, "messages.damaged_archive");
    lines[kBrowserShowLine] = std::to_string(s.show);
    lines[kBrowserArgumentsLine] = opt(s.browserArguments, "browser.arguments");
    lines[kKioskLine] = flag(s.kiosk);
    lines[kCancelQuestionLine] = text(s.cancelQuestion, "messages.cancel_question");
    return lines;
}

// Goes through the key table once and writes each key below its help text. A key with a template
// value becomes a live line, one without becomes a commented line with an example, so the result
// is itself a settings file to start from.
std::string SettingsTemplate(const std::string& title, const std::string& start_page) {
    std::string out =
        "# Settings of a Zerolith SFX publication, read by `zrsfx build`.\n"
        "# Paths are relative to this file's folder. Keys that are commented out keep\n"
        "# their default; remove the \"#\" to set them. Multi-line texts (\"\"\"...\"\"\")\n"
        "# show their line breaks. See docs/authors-guide.md for every key.\n";
    std::string section;
    auto comment = [&](const char* help) {
        std::string h = help;
        std::size_t p = 0;
        // The test is "<=" because p ends one past the size after the last piece: for a help text
        // of "a", a line break and "b", p runs 0, 2, 4 while the size is 3. The last line is thus
        // written although no break follows it.
        while (p <= h.size()) {
            std::size_t q = h.find('\n', p);
            if (q == std::string::npos) q = h.size();
            out += "# " + h.substr(p, q - p) + "\n";
            p = q + 1;
        }
    };
    for (const SettingKey& k : SettingKeys()) {
        std::string key = k.key;
        const std::size_t dot = key.find('.');
        const std::string sec = dot == std::string::npos ? "" : key.substr(0, dot);
        const std::string name = dot == std::string::npos ? key : key.substr(dot + 1);
        // The kiosk list is a TOML table of its own and not a single value, so it gets a commented
        // header and one commented line for each built-in program.
        if (k.kind == SettingKind::Kiosk) {
            out += "\n";
            comment(k.help);
            out += "# [" + key + "]\n";
            for (const auto& [prog, args] : DefaultKioskList())
                out += "# \"" + prog + "\" = \"" + args + "\"\n";
            section = key;
            continue;
        }
        // The header is written only when the section changes, so "[picture_window]" appears once
        // above its four keys. The top-level keys have an empty section, equal to the starting
        // value, and get no header.
        if (sec != section) {
            out += "\n[" + sec + "]\n";
            section = sec;
        }
        out += "\n";
        comment(k.help);
        std::string value = k.templateValue ? k.templateValue : "";
        if (key == "title") value = "\"" + title + "\"";
        if (key == "start_page") value = "\"" + start_page + "\"";
        if (k.templateValue || key == "title" || key == "start_page") {
            out += name + " = " + value + "\n";
        } else {
            std::string example;
            switch (k.kind) {
            case SettingKind::Path:
                example = key == "information_document" ? "\"licence.rtf\""
                          : key == "picture"            ? "\"logo.bmp\""
                          : key == "splash"             ? "\"splash.jpg\""
                                                        : "\"publication.ico\"";
                break;
            case SettingKind::OptText:
                example = key == "startup_question" ? "\"Do you want to open this publication now?\""
                          : key == "closing_message" ? "\"Thank you for reading.\""
                                                     : "\"Welcome.\"";
                break;
            case SettingKind::OptString:
                example = key == "password" ? "\"...\"" : "\"--new-window\"";
                break;
            // The version texts without a template value end up here and are shown as an empty
            // string.
            default:
                example = "\"\"";
                break;
            }
            out += "# " + name + " = " + example + "\n";
        }
    }
    return out;
}

std::string NewKeyPrefix() {
    static const char alphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    if (const char* injected = std::getenv("ZRSFX_TEST_KEY_PREFIX")) {
        // Tests pin the prefix to compare builds byte for byte. It must
        // look like a real one: an empty value would leave an unprotected
        // publication unenciphered, and a line break would shift every
        // settings line after it.
        const std::string prefix = injected;
        if (prefix.empty() || prefix.size() > 64 || prefix.find_first_not_of(alphabet) != std::string::npos)
            throw Error("ZRSFX_TEST_KEY_PREFIX must be 1 to 64 letters and digits");
        std::fprintf(stderr,
                     "zrsfx: warning: key prefix taken from ZRSFX_TEST_KEY_PREFIX (for tests only)\n");
        return prefix;
    }
    std::string prefix;
    // Each round draws 32 bytes for the 24 characters. About one byte in 32 is dropped, so a
    // single round nearly always suffices; when too many are dropped, another follows. The highest
    // byte kept, 247, gives 247 % 62 = 61, the index of "z".
    while (prefix.size() < 24) {
        unsigned char bytes[32];
        SecureRandomBytes(bytes, sizeof bytes);
        for (unsigned char b : bytes)
            if (b < 248 && prefix.size() < 24) prefix += alphabet[b % 62];  // 248 = 4 * 62: no bias
    }
    return prefix;
}

} // namespace zr
