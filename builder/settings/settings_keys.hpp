// The keys of the settings file: each key's dotted name, kind, the
// settings line it fills, its default and its help text, in one table that
// the TOML reader, the settings lines, the `init` template and the tests
// of the lines' contract all read, so that a key is declared once.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "builder/settings/publication_settings.hpp"

namespace zr {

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
    GroupSize,  // bytes (a number, or a text such as "4M"); 0: a block per file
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
// The key of a dotted name; nullptr for a name that is no key.
const SettingKey* FindSettingKey(std::string_view dotted);

// Whether a key of this kind takes line breaks.
bool IsMultiLine(SettingKind kind);
// The value of a key whose member is a std::string.
const std::string& StringSetting(const PublicationSettings& s, const SettingKey& k);

// The show-window names accepted for `browser.show`.
std::optional<int> ShowValueFromName(std::string_view name);

// The kiosk arguments of the common browsers, used when the author gives
// none.
const KioskList& DefaultKioskList();

// A commented settings file with every key and its default.
std::string SettingsTemplate(const std::string& title, const std::string& startPage);

} // namespace zr
