// The author's publication settings: named keys read from a TOML file,
// turned into the 32 settings lines of the store entry "BASE" that the
// runtime reads by index, and the texts of the store entry "MESSAGES"
// that it reads by name. A file that loads may still lack what only the
// whole set can tell (a title, a start page): CheckPublicationSettings runs
// after the command line's overrides and before any line is built.
//
// Texts in the settings are UTF-8 (TOML); the lines are 8-bit text in the
// publication's code page, converted by the caller's TextEncoder. A line
// break inside a multi-line text becomes kLineBreakMarker ("/" 0xA7).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "runtime/run/run_messages.hpp"
#include "runtime/run/settings_contract.hpp"

namespace zr {

// Browser program file name -> the arguments that put it into kiosk mode;
// a value that begins with "*" goes before the page, any other after it.
using KioskList = std::vector<std::pair<std::string, std::string>>;

struct PublicationSettings {
    // Where relative paths in the settings start (the settings file's folder).
    std::string baseDir;
    // The settings file the values came from; empty when none was read.
    std::string sourceFile;

    std::string title;
    std::string startPage;
    std::optional<std::string> startupQuestion;
    std::optional<std::string> closingMessage;
    std::string folderName;
    bool progressWindow = true;
    std::optional<std::string> informationDocument;  // .rtf path
    std::optional<std::string> picture;               // .bmp path
    std::optional<std::string> splash;                // .jpg path
    std::optional<std::string> icon;                  // .ico path
    std::optional<std::string> password;
    bool encipher = true;
    bool checkLength = true;  // false: the archive length line "*", e.g. for signing
    std::string codepage = "1252";  // a name CodePage::Named knows
    std::string method = "auto";
    std::vector<std::string> exclude;  // patterns of files not packed

    std::optional<std::string> pictureWindowText;
    std::string continueButton = "Continue";
    std::string infoButton = "About";
    std::string infoText = "This publication was made with Zerolith SFX.";

    bool skipAssociation = false;
    bool rememberChoice = true;
    int show = 1;
    std::optional<std::string> browserArguments;
    bool kiosk = false;
    std::optional<KioskList> kioskArguments;  // replaces the default list

    std::string okButton = "OK";
    std::string cancelButton = "Cancel";
    std::string progressText = "Preparing the publication, please wait...";
    std::string cancelQuestion = "Do you really want to stop?";
    std::string passwordPrompt = "This publication is protected.\nPlease type its password:";
    std::string wrongPassword = "The password is not correct.";
    std::string browser_not_found =
        "No web browser was found to show this publication.\nPress OK to choose one, or Cancel to stop.";
    std::string browserChooserTitle = "Choose your web browser";
    std::string damaged_archive =
        "This publication is damaged or incomplete. Please get a new copy of it.";
    // The "MESSAGES" entry's texts (not settings lines).
    std::string handoffText = kDefaultHandOffText;
    std::string handoffButton = kDefaultHandOffButton;
    std::string alreadyOpen = kDefaultAlreadyOpen;
    std::string oneTryLeft = kDefaultOneTryLeft;
    std::string noTriesLeft = kDefaultNoTriesLeft;

    std::string fileVersion = "1.0.0.0";
    std::string productVersion;  // empty: file_version
    std::string productName;     // empty: title
    std::string description;      // empty: title
    std::string company;
    std::string copyright;
    std::string email;
    std::string web;
    std::string comments;
};

// What the kind of a key allows in the TOML file.
enum class SettingKind {
    String,     // one line of text
    Text,       // text; line breaks allowed
    OptText,    // text or absent (absent: the feature is off)
    OptString,  // one line or absent
    Path,       // a file path relative to the settings file, or absent
    Bool,
    Codepage,   // a code page number (1252) or name ("windows-1252")
    Show,       // a show-window number or one of its names
    Method,     // "auto", "smallest", "store", "lzma" or "ppmd"
    Kiosk,      // a table of program name = arguments
    Patterns,   // a list of file name patterns
};

using SettingMember =
    std::variant<std::string PublicationSettings::*, std::optional<std::string> PublicationSettings::*,
                 bool PublicationSettings::*, int PublicationSettings::*,
                 std::optional<KioskList> PublicationSettings::*,
                 std::vector<std::string> PublicationSettings::*>;

// One key of the settings file: its dotted name, kind, the settings line it
// fills (a SettingsLine; -1: none), its default as the template writes it and what the
// reader sees.
struct SettingKey {
    const char* key;
    SettingKind kind;
    int line;
    SettingMember member;
    const char* templateValue;  // TOML text of the default; nullptr: written commented out
    const char* help;
};

// Every key the settings file knows, in the template's order.
const std::vector<SettingKey>& SettingKeys();
const SettingKey* FindSettingKey(std::string_view dotted);

// Reads a settings file; unknown keys, wrong types and bad values raise
// zr::Error "<file>:<line>: ..." naming the key.
PublicationSettings LoadPublicationSettings(const std::string& path);
// The same over TOML text (`name` is used in messages).
PublicationSettings ParsePublicationSettings(std::string_view toml, const std::string& name,
                                             const std::string& base_dir);

// Checks what a file cannot express alone: title and start page given, the
// folder name a path of plain names, format texts of the browser
// arguments, the texts of "MESSAGES" not empty.
void CheckPublicationSettings(const PublicationSettings& s);

// The folder name as the folder name line holds it: "/" written as "\", a
// trailing separator dropped ("Vendor/Guide/" -> "Vendor\Guide"); empty
// for no name. Raises zr::Error naming the value when it is not a path of
// plain folder names.
std::string StoredFolderName(const std::string& folderName);

// The kiosk arguments of the common browsers, used when the author gives
// none.
const KioskList& DefaultKioskList();
// The "KIOSK" store entry's text: name=value lines.
std::string KioskEntryText(const KioskList& list);

// The store entry that records the publication's code page by name
// ("windows-1251"), for list, extract and info to read the names back in
// it; the runtime does not read it. Publications built before it have
// none: the tools then take windows-1252.
inline constexpr const char* kCodePageEntry = "CODEPAGE";

// A text of the store entry "MESSAGES" (kRunMessagesEntry): its settings
// key, the name of its line in the entry, and where ParseRunMessages puts
// it.
struct RunMessageKey {
    const char* key;
    const char* entryName;
    std::string RunMessages::*text;
};
// The entry's texts, in the order of the settings keys.
const std::vector<RunMessageKey>& RunMessageKeys();

// Converts UTF-8 to the publication's 8-bit code page; raises zr::Error
// naming `what` for a character the code page cannot hold.
using TextEncoder = std::function<std::string(const std::string& utf8, const std::string& what)>;

// What the lines need besides the author's settings.
struct SettingsLineInputs {
    std::string startPage;        // the stored name, 8-bit, "\" between folders
    std::string passwordDigest;   // Md5Text of the 8-bit password; empty: no password
    std::string keyPrefix;        // empty: the archive is not enciphered
    std::int64_t archiveLength = -1;  // -1 or check_length off: "*" (not checked)
    bool hasInformation = false;  // a "RICH" entry is packed
    bool hasSplash = false;       // a "SPLASH" entry is packed
};

std::vector<std::string> BuildSettingsLines(const PublicationSettings& s, const SettingsLineInputs& in,
                                            const TextEncoder& encode);
// The "MESSAGES" entry: a name=value line ended by CR LF for each of
// RunMessageKeys(), the value converted like the settings lines' texts.
std::string RunMessagesEntryText(const PublicationSettings& s, const TextEncoder& encode);
// A commented settings file with every key and its default.
std::string SettingsTemplate(const std::string& title, const std::string& start_page);

// A fresh key prefix: 24 characters of [0-9A-Za-z] from the system's secure
// random source. For tests only, the environment variable
// ZRSFX_TEST_KEY_PREFIX replaces it (a warning goes to stderr).
std::string NewKeyPrefix();
// The system's secure random bytes; raises zr::Error when none are available.
void SecureRandomBytes(void* buffer, std::size_t n);

// Whether a source file (its path relative to the source folder, "/"
// between folders) matches an `exclude` pattern: "*" and "?" match within
// one name, "**" across folders; a pattern without "/" is matched against
// the file's own name in every folder.
bool MatchesExcludePattern(const std::string& pattern, const std::string& relative);

// The show-window names accepted for `browser.show`.
std::optional<int> ShowValueFromName(std::string_view name);

} // namespace zr
