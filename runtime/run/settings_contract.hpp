// The settings lines of a publication: the store entry "BASE", a list of
// 8-bit text lines that the builder writes and the runtime and `zrsfx info`
// read by index. What each line holds, how the text splits into lines and
// the rules both sides apply to a line live here, once, so that the writer
// and the readers cannot disagree: callers index lines by SettingsLine and
// ask these functions (AsksForPassword, IsSettingOn, ExpandLineBreaks)
// instead of comparing texts of their own. Portable.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zr {

// What each settings line holds. A switch is "1" for on and "*" for off;
// an optional text is "*" when the feature is off. Lines 24 and 25 are
// unused ("*").
enum SettingsLine : int {
    kFormatIdLine = 0,             // kPublicationFormatId
    kTitleLine = 1,                // caption of every window and message box
    kStartupQuestionLine = 2,      // Yes/No question asked first, or "*"
    kStartPageLine = 3,            // the page the browser opens, relative to the folder
    kSkipAssociationLine = 4,      // switch: skip the .html association, use the open commands
    kBrowserNotFoundLine = 5,      // OK/Cancel text when no browser was found
    kBrowserChooserTitleLine = 6,  // title of the dialog that picks a browser
    kRememberBrowserLine = 7,      // "0": do not remember the chosen browser; anything else does
    kFolderNameLine = 8,           // the publication folder's name, "\" between folders; empty: unique
    kProgressWindowLine = 9,       // switch: the progress window
    kPictureWindowTextLine = 10,   // text of the picture window, or "*" for none
    kContinueButtonLine = 11,      // the picture window's button that goes on
    kCancelButtonLine = 12,        // Cancel button of every window
    kInfoButtonLine = 13,          // the picture window's information button
    kInfoTextLine = 14,            // what that button shows
    kProgressTextLine = 15,        // label of the progress window
    kOkButtonLine = 16,            // OK of the information window and the password dialog
    kInformationDocumentLine = 17, // switch: the information window (store entry "RICH")
    kPasswordPromptLine = 18,      // prompt of the password dialog, or "*" for none
    kPasswordDigestLine = 19,      // Md5Text of the password
    kWrongPasswordLine = 20,       // shown after a wrong password
    kKeyPrefixLine = 21,           // the archive key before the password; empty: not enciphered
    kClosingMessageLine = 22,      // shown after the browser closed, or "*"
    kSplashLine = 23,              // switch: the splash picture (store entry "SPLASH")
    kArchiveLengthLine = 26,       // the archive's length in decimal, or "*" for not checked
    kDamagedMessageLine = 27,      // shown when the archive's length is wrong
    kBrowserShowLine = 28,         // the browser window's show value, decimal
    kBrowserArgumentsLine = 29,    // extra browser arguments, or "*"
    kKioskLine = 30,               // not "*": the kiosk arguments (store entry "KIOSK")
    kCancelQuestionLine = 31,      // asked when the reader cancels the unpacking
};

// How many lines the builder writes.
inline constexpr int kSettingsLineCount = 32;

// What the format id line must hold.
inline constexpr const char* kPublicationFormatId = "Zerolith SFX Publication 3.2";

// A switch that is on, and a switch or optional text that is off.
inline constexpr const char* kSettingOn = "1";
inline constexpr const char* kSettingOff = "*";

inline bool IsSettingOn(std::string_view line) { return line == kSettingOn; }
inline bool IsSettingOff(std::string_view line) { return line == kSettingOff; }

// "/" followed by byte 0xA7 (the section sign of Windows-1252): a line
// break inside a settings text, which is itself one line.
inline constexpr const char* kLineBreakMarker = "/\xA7";

// The text with CR LF in place of every line-break marker.
std::string ExpandLineBreaks(const std::string& text);

// Splits 8-bit text into lines the way the runtime reads the settings: a
// line ends at CR LF, a lone CR or a lone LF; a zero byte ends the text;
// a last line without a line break counts, an empty one after the last
// break does not.
std::vector<std::string> SplitSettingsText(std::string_view text);

// The "BASE" entry: every line ended by CR LF.
std::vector<std::uint8_t> JoinSettingsLines(const std::vector<std::string>& lines);

// Whether the run asks for a password: the password prompt line is
// anything but "*" (an empty line too: the dialog then shows no prompt).
inline bool AsksForPassword(std::string_view passwordPromptLine) { return !IsSettingOff(passwordPromptLine); }
// The same over all the lines; false when they end before the prompt line.
bool AsksForPassword(const std::vector<std::string>& lines);

// The Unicode form of a publication: store entries in UTF-8 beside the
// 8-bit ones, which stay as they are. A run that finds kUnicodeSettingsEntry
// takes its settings, its messages and its file names from these entries
// and keeps every text in UTF-8 (the wide calls get them through CP_UTF8);
// without it the run reads "BASE", "MESSAGES" and the file table in the
// system's ANSI code page, as publications built before it.
//   kUnicodeSettingsEntry: the kSettingsLineCount lines of "BASE", each in
//     UTF-8, ended by CR LF (the line-break marker stays "/" 0xA7, which no
//     UTF-8 text holds); its password digest line is that of the UTF-8
//     password, and so is "BASE"'s.
//   kUnicodeMessagesEntry: "MESSAGES" in UTF-8, name=value lines.
//   kUnicodeNamesEntry: one line per file table entry, in the table's
//     order: its name in UTF-8, "\" between folders, ended by CR LF. The
//     run refuses the publication when the count differs from the table's.
inline constexpr const char* kUnicodeSettingsEntry = "UTF8BASE";
inline constexpr const char* kUnicodeMessagesEntry = "UTF8MESSAGES";
inline constexpr const char* kUnicodeNamesEntry = "UTF8NAMES";

// What the password digest line holds for `password` (8-bit text): its
// Md5Text. The builder writes it, the run and `zrsfx info` compare with it.
std::string PasswordDigest(const std::string& password);
// Whether `password` is the one whose digest the line holds.
bool PasswordMatches(const std::string& password, std::string_view digestLine);

// The key the archive's blocks are enciphered with: the key prefix line
// followed by the password (empty when the publication asks none). An
// empty key means the blocks are not enciphered.
std::string ArchiveKey(std::string_view keyPrefixLine, std::string_view password);

} // namespace zr
