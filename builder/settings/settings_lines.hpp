// The 32 settings lines of the store entry "BASE", which the runtime reads
// by index, and the texts of the store entries "KIOSK" and "MESSAGES",
// made from the author's settings; and the checks of what the whole set of
// settings must hold before any line is built.
//
// Texts in the settings are UTF-8 (TOML); the lines are 8-bit text in the
// publication's code page, converted by the caller's TextEncoder. A line
// break inside a multi-line text becomes kLineBreakMarker ("/" 0xA7).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "builder/settings/publication_settings.hpp"
#include "runtime/run/run_messages.hpp"

namespace zr {

// Checks what a file cannot express alone: title and start page given, the
// folder name a path of plain names, format texts of the browser
// arguments, the texts of "MESSAGES" not empty.
void CheckPublicationSettings(const PublicationSettings& s);

// "FILE:LINE: " of the line that set `key`, or "" when no file set it: the
// start of a message about that key's value.
std::string SettingPlace(const PublicationSettings& s, const std::string& key);

// The folder name as the folder name line holds it: "/" written as "\", a
// trailing separator dropped ("Vendor/Guide/" -> "Vendor\Guide"); empty
// for no name. Raises zr::Error naming the value when it is not a path of
// plain folder names.
std::string StoredFolderName(const std::string& folderName);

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

// The kSettingsLineCount lines of "BASE", by index as the runtime reads
// them; raises zr::Error naming the key of a text that cannot be a line.
std::vector<std::string> BuildSettingsLines(const PublicationSettings& s, const SettingsLineInputs& in,
                                            const TextEncoder& encode);

// The "KIOSK" store entry's text: name=value lines.
std::string KioskEntryText(const KioskList& list);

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

// The "MESSAGES" entry: a name=value line ended by CR LF for each of
// RunMessageKeys(), the value converted like the settings lines' texts.
std::string RunMessagesEntryText(const PublicationSettings& s, const TextEncoder& encode);

// The store entry that records the publication's code page by name
// ("windows-1251"), for list, extract and info to read the names back in
// it; the runtime does not read it. Publications built before it have
// none: the tools then take windows-1252.
inline constexpr const char* kCodePageEntry = "CODEPAGE";

} // namespace zr
