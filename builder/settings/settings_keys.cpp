// The key table, and the commented template that `zrsfx init` writes
// from it. (The TOML reading itself is in publication_settings.cpp, the
// only file that includes toml++.)
#include "builder/settings/settings_keys.hpp"

#include <string>

#include "builder/archive/codepage.hpp"
#include "runtime/run/run_messages.hpp"
#include "runtime/run/settings_contract.hpp"

namespace zr {
namespace {

using S = PublicationSettings;

// A text as a TOML basic string, for the template's shown default.
std::string TomlString(const char* text) {
    // Quotes, backslashes and line breaks get a backslash and every other byte is copied as it is.
    // A text of Say "hi" followed by a line break comes out as "Say \"hi\"\n", with the
    // surrounding quotes included.
    std::string out = "\"";
    for (const char* c = text; *c; ++c) {
        // A raw line break is not allowed inside a TOML basic string, so it is written as the two
        // characters \n, which TOML reads back as a break. An unescaped quote would close the
        // string early.
        if (*c == '\n')
            out += "\\n";
        else if (*c == '"' || *c == '\\')
            out += std::string("\\") + *c;
        else
            out += *c;
    }
    return out + "\"";
}

// Builds the rows that SettingKeys keeps. The kind of a row and the type of its member must fit
// together, because StringSetting asks the variant for a plain std::string and raises an exception
// for any other type. The texts of defaults repeat the initial values in PublicationSettings, such
// as "8M" for 8 << 20 bytes, so a changed default has to be changed in both places.
std::vector<SettingKey> MakeKeys() {
    using K = SettingKind;
    // The texts of "MESSAGES" have their defaults where the runtime has them.
    static const std::string handOffText = TomlString(kDefaultHandOffText);
    // These strings are static because the rows below keep only the pointers from c_str(). With
    // ordinary locals, templateValue would point to freed memory as soon as this function returns.
    static const std::string handOffButton = TomlString(kDefaultHandOffButton);
    static const std::string alreadyOpen = TomlString(kDefaultAlreadyOpen);
    static const std::string nestedOpen = TomlString(kDefaultNestedOpen);
    static const std::string oneTryLeft = TomlString(kDefaultOneTryLeft);
    static const std::string noTriesLeft = TomlString(kDefaultNoTriesLeft);
    // The order of the rows matters to SettingsTemplate. Keys without a dot come first, because in
    // TOML a bare key after a table header belongs to that table. Keys with the same prefix stay
    // together, because each change of prefix writes a header and TOML refuses a table defined
    // twice. For the same reason browser.kiosk_arguments is the last of the browser rows. The line
    // numbers here do not steer BuildSettingsLines, which names its lines itself, so the two must
    // agree.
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
         "Leave it on when signing: the check accepts the signature after the archive."},
        {"sign_command", K::OptString, -1, &S::signCommand, nullptr,
         "A command that signs an executable, run on the runtime module before it is\n"
         "packed and on the finished publication: {in} is the file to sign, {out} the\n"
         "signed copy to write; without {out} the command signs {in} in place.\n"
         "Example: \"osslsigncode sign -pkcs12 me.pfx -pass secret -in {in} -out {out}\"\n"
         "or, on Windows: \"signtool sign /fd SHA256 /f me.pfx {in}\""},
        {"codepage", K::Codepage, -1, &S::codepage, kDefaultCodePage,
         "The 8-bit Windows code page of file names and texts."},
        {"method", K::Method, -1, &S::method, "\"auto\"",
         "Compression: \"auto\" (per file the smallest, but PPMd only where it is at\n"
         "least 12.5 % smaller than LZMA: it unpacks slower), \"smallest\" (the smallest\n"
         "per file), \"lzma\", \"ppmd\" or \"store\"."},
        {"group_size", K::GroupSize, -1, &S::groupSize, "\"8M\"",
         "Files are packed together in groups of up to this much input, similar files\n"
         "side by side (by extension, then folder), each group one stream that unpacks\n"
         "on its own: a much smaller publication. A number of bytes or \"512K\", \"4M\"\n"
         "(at most \"32M\"); 0 gives every file a block of its own."},
        {"exclude", K::Patterns, -1, &S::exclude, "[\"Thumbs.db\", \"desktop.ini\", \"*~\", \"*.bak\"]",
         "Files of the source folder that are not packed, as patterns: \"*.psd\",\n"
         "\"drafts/**\". (The settings file itself and names starting with \".\" never are.)"},
        // The site as it ships: what is packed besides the pages.
        {"include", K::Patterns, -1, &S::include, "[]",
         "Files packed even though exclude leaves them out, or though they are files\n"
         "that these settings name (picture, splash, icon, information_document) or\n"
         "other *.toml files beside the pages, which are packed only when a page links\n"
         "to them: \"img/logo.bmp\"."},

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
        {"messages.browser_not_found", K::Text, kBrowserNotFoundLine, &S::browserNotFound,
         "\"No web browser was found to show this publication.\\nPress OK to choose one, or "
         "Cancel to stop.\"",
         "Shown when no browser was found (OK lets the reader choose one)."},
        {"messages.browser_chooser_title", K::String, kBrowserChooserTitleLine, &S::browserChooserTitle,
         "\"Choose your web browser\"", "Title of the dialog in which the reader picks a browser."},
        {"messages.damaged_archive", K::Text, kDamagedMessageLine, &S::damagedArchive,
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
        {"messages.nested_open", K::Text, -1, &S::nestedOpen, nestedOpen.c_str(),
         "Shown when a publication with a folder_name is started while another open\n"
         "publication keeps its pages in a folder inside or around that folder."},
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

} // namespace

// The table is built at the first call and is not changed afterwards, so references to it, and the
// pointers FindSettingKey returns, stay valid while the program runs.
const std::vector<SettingKey>& SettingKeys() {
    // C++ initialises a local static once even when several threads arrive together, and the table
    // is ready whenever other start-up code asks for it, whatever the order of initialisation.
    static const std::vector<SettingKey> keys = MakeKeys();
    return keys;
}

// Searches the table from the front for the whole dotted name, with case respected:
// "browser.kiosk" is found, while "kiosk" and "Browser.Kiosk" are not. Callers that pass a name
// from outside must test the result for nullptr.
const SettingKey* FindSettingKey(std::string_view dotted) {
    for (const SettingKey& k : SettingKeys())
        if (dotted == k.key) return &k;
    return nullptr;
}

// EncodeText gets this answer as its multiLine argument. A break in messages.password_prompt
// (Text) therefore becomes a marker, while a break in messages.ok_button (String) raises an error.
// A new kind that takes line breaks has to be added here.
bool IsMultiLine(SettingKind kind) { return kind == SettingKind::Text || kind == SettingKind::OptText; }

// The result refers to the text inside s, so s must outlive it. The key must be one whose member
// is a plain std::string: closing_message, an optional, would raise std::bad_variant_access here,
// even when it holds a text.
const std::string& StringSetting(const PublicationSettings& s, const SettingKey& k) {
    return s.*std::get<std::string PublicationSettings::*>(k.member);
}

// The numbers are those of the Windows show-window commands, SW_HIDE to SW_SHOWMAXIMIZED, since
// the value is stored as a number in its settings line. Only the exact lower-case names match. A
// number written as text, such as "5", gives no value here, and the range of numbers is checked in
// CheckPublicationSettings.
std::optional<int> ShowValueFromName(std::string_view name) {
    if (name == "hidden") return 0;
    if (name == "normal") return 1;
    if (name == "minimized") return 2;
    if (name == "maximized") return 3;
    return std::nullopt;
}

// An author's own list takes the place of this one as a whole and is not merged with it, so an
// author who lists one browser gives up the other entries. SettingsTemplate shows these rows, and
// CheckPublicationSettings puts them through the same tests as an author's list.
const KioskList& DefaultKioskList() {
    // Each value begins with "*", so these arguments go before the page. The "*" is a sign for the
    // placement and is kept in the stored text.
    static const KioskList list = {
        {"iexplore.exe", "*-k"},       {"msedge.exe", "*--kiosk --edge-kiosk-type=fullscreen"},
        {"chrome.exe", "*--kiosk"},    {"firefox.exe", "*-kiosk"},
        {"opera.exe", "*--kiosk"},     {"brave.exe", "*--kiosk"},
        {"vivaldi.exe", "*--kiosk"},   {"chromium.exe", "*--kiosk"},
    };
    return list;
}

// Walks the key table once and writes a blank line, the help text and one assignment for each key.
// Keys with a default become active lines and the others commented examples. A new row in MakeKeys
// thus appears in the template without a change here, unless it needs an example of its own.
std::string SettingsTemplate(const std::string& title, const std::string& startPage) {
    std::string out =
        "# Settings of a Zerolith SFX publication, read by `zrsfx build`.\n"
        "# Paths are relative to this file's folder. Keys that are commented out keep\n"
        "# their default; remove the \"#\" to set them. Multi-line texts (\"\"\"...\"\"\")\n"
        "# show their line breaks. See docs/authors-guide.md for every key.\n";
    // The table that the lines being written belong to. It starts empty, which equals the prefix
    // of keys without a dot, so these get no header.
    std::string section;
    // Writes a help text with "# " before each of its lines. Without this, the second line of a
    // help text would stand in the file as TOML and could not be read.
    auto comment = [&](const char* help) {
        std::string h = help;
        std::size_t p = 0;
        // The test is <= so that the last piece is also written when no break follows it. For
        // "ab\ncd", of size 5, p is 0, then 3, and then 6, which ends the loop after "# ab" and "#
        // cd". An empty help text still gives one "# " line.
        while (p <= h.size()) {
            std::size_t q = h.find('\n', p);
            if (q == std::string::npos) q = h.size();
            out += "# " + h.substr(p, q - p) + "\n";
            p = q + 1;
        }
    };
    for (const SettingKey& k : SettingKeys()) {
        std::string key = k.key;
        // Splits at the first dot: "picture_window.text" gives the table "picture_window" and the
        // name "text", and "title" gives an empty table and the name "title".
        const std::size_t dot = key.find('.');
        const std::string sec = dot == std::string::npos ? "" : key.substr(0, dot);
        const std::string name = dot == std::string::npos ? key : key.substr(dot + 1);
        // This key is a table of its own and not a value, so it cannot be written as name = value.
        // Its header and rows are all commented out, since an active header would replace the
        // built-in list, even with no rows under it.
        if (k.kind == SettingKind::Kiosk) {
            out += "\n";
            comment(k.help);
            out += "# [" + key + "]\n";
            // The program names are quoted because TOML would read the dot in a bare chrome.exe as
            // a table chrome with a key exe. A row looks like # "chrome.exe" = "*--kiosk".
            for (const auto& [prog, args] : DefaultKioskList())
                out += "# \"" + prog + "\" = \"" + args + "\"\n";
            // Once an author removes the "#", the lines that follow belong to this sub-table.
            // Recording it makes the next key open a table again, which in the present order is
            // [messages].
            section = key;
            continue;
        }
        // A header is written once, before the first key of its table, and it is active even where
        // the keys under it are commented out, as with [version] keys such as company. An author
        // can then remove the "#" from one key and have it land in the right table.
        if (sec != section) {
            out += "\n[" + sec + "]\n";
            section = sec;
        }
        out += "\n";
        comment(k.help);
        // A null templateValue becomes an empty text here, because a std::string cannot be made
        // from a null pointer. The test further down looks at the pointer itself to tell the two
        // cases apart.
        std::string value = k.templateValue ? k.templateValue : "";
        // The caller's title and start page take the place of the sample values in the table,
        // since no default could suit these two required keys.
        if (key == "title") value = "\"" + title + "\"";
        if (key == "start_page") value = "\"" + startPage + "\"";
        // Active lines fix the present defaults in the author's file: a file with progress_window
        // = true keeps that value even if the built-in default changes later. Commented keys go on
        // following the built-in default.
        if (k.templateValue || key == "title" || key == "start_page") {
            out += name + " = " + value + "\n";
        } else {
            std::string example;
            // These keys have no default to show, so an example of the right form is chosen by
            // kind and then by key. It stays behind a "#" and has no effect until the author
            // removes that.
            switch (k.kind) {
            case SettingKind::Path:
                // A new key of kind Path gets the icon's example, the last branch, unless a test
                // for it is added here. The two kinds below work in the same way.
                example = key == "information_document" ? "\"licence.rtf\""
                          : key == "picture"            ? "\"logo.bmp\""
                          : key == "splash"             ? "\"splash.jpg\""
                                                        : "\"publication.ico\"";
                break;
            // The last branch serves picture_window.text, whose presence alone brings up the
            // picture window.
            case SettingKind::OptText:
                example = key == "startup_question" ? "\"Do you want to open this publication now?\""
                          : key == "closing_message" ? "\"Thank you for reading.\""
                                                     : "\"Welcome.\"";
                break;
            // The last branch serves browser.arguments. Its example holds no percent sign, which
            // CheckFormatText would want doubled.
            case SettingKind::OptString:
                example = key == "password"       ? "\"...\""
                          : key == "sign_command" ? "\"osslsigncode sign -pkcs12 me.pfx -in {in} -out {out}\""
                                                  : "\"--new-window\"";
                break;
            default:
                // Reached by the String keys of the version table that have no default, such as
                // version.company. An empty text is also their initial value in
                // PublicationSettings, so removing the "#" alone changes nothing.
                example = "\"\"";
                break;
            }
            // The short name is used because the header above already supplies the prefix. Written
            // as browser.arguments under [browser], the key would mean browser.browser.arguments.
            out += "# " + name + " = " + example + "\n";
        }
    }
    return out;
}

} // namespace zr
