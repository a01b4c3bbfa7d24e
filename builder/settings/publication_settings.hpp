// The author's publication settings: named keys read from a TOML file
// into one PublicationSettings. A file that loads may still lack what only
// the whole set can tell (a title, a start page): CheckPublicationSettings
// (settings_lines.hpp) runs after the command line's overrides and before
// any line is built. The keys themselves, their kinds and defaults are in
// settings_keys.hpp.
//
// Texts in the settings are UTF-8 (TOML), as the author wrote them; the
// conversion to the publication's code page is the settings lines' job.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "builder/archive/codepage.hpp"
#include "runtime/run/run_messages.hpp"

namespace zr {

// The group size of a build that names none (bench/groups.sh measured it).
inline constexpr int kDefaultGroupSize = 8 << 20;

// Browser program file name -> the arguments that put it into kiosk mode;
// a value that begins with "*" goes before the page, any other after it.
using KioskList = std::vector<std::pair<std::string, std::string>>;

struct PublicationSettings {
    // Where relative paths in the settings start (the settings file's folder).
    std::string baseDir;
    // The settings file the values came from; empty when none was read.
    std::string sourceFile;
    // The line of that file that set each key, for the messages about
    // values that are checked after reading ("publication.toml:7: ...").
    std::map<std::string, int> keyLines;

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
    bool checkLength = true;  // false: the archive length line "*" (a signature does not need it off)
    std::optional<std::string> signCommand;  // run on the module and the publication (sign_command.hpp)
    std::string codepage = kDefaultCodePage;  // a name CodePage::Named knows
    std::string method = "auto";
    // Bytes of input per group of files packed as one stream; 0: a block
    // per file (builder/publication/encode_schedule.hpp).
    int groupSize = kDefaultGroupSize;
    // Patterns of files not packed (by default the files the systems and
    // editors leave beside an author's own), and of files packed even though
    // `exclude` or the rule for the files the settings name (pictures, the
    // document, the icon, settings files) would leave them out.
    std::vector<std::string> exclude = {"Thumbs.db", "desktop.ini", "*~", "*.bak"};
    std::vector<std::string> include;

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
    std::string browserNotFound =
        "No web browser was found to show this publication.\nPress OK to choose one, or Cancel to stop.";
    std::string browserChooserTitle = "Choose your web browser";
    std::string damagedArchive =
        "This publication is damaged or incomplete. Please get a new copy of it.";
    // The "MESSAGES" entry's texts (not settings lines).
    std::string handoffText = kDefaultHandOffText;
    std::string handoffButton = kDefaultHandOffButton;
    std::string alreadyOpen = kDefaultAlreadyOpen;
    std::string nestedOpen = kDefaultNestedOpen;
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

// The largest group size: a group's LZMA dictionary covers the group, and
// the reader accepts dictionaries of up to 32 MiB.
inline constexpr std::uint32_t kMaxGroupSize = 32u << 20;

// A group size as authors write it: a number of bytes, or a number with
// "K", "KiB", "M" or "MiB" after it ("4M", "512 KiB"); at most
// kMaxGroupSize. None for any other text.
std::optional<std::uint32_t> ParseGroupSize(std::string_view text);

// Reads a settings file; unknown keys, wrong types and bad values raise
// zr::Error "<file>:<line>: ..." naming the key.
PublicationSettings LoadPublicationSettings(const std::string& path);
// The same over TOML text (`name` is used in messages).
PublicationSettings ParsePublicationSettings(std::string_view toml, const std::string& name,
                                             const std::string& baseDir);

} // namespace zr
