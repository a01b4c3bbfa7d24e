// The publication's settings as the run uses them: decoded once from the
// settings lines (settings_contract.hpp) right after they are read, into
// named and typed values that each step is handed. Texts that the run shows
// in a message box or a window text come with their line breaks in place;
// switches are bools, numbers are numbers, an optional text that is off
// ("*") is an empty optional. Portable.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zr {

// What the browser choice and the browser's start need.
struct BrowserSettings {
    bool skipAssociation = false;                // skip the start page type's program, use the open commands
    std::string notFoundText;                    // OK/Cancel text when no browser was found, line breaks in place
    std::string chooserTitle;                    // title of the dialog that picks a browser
    bool rememberChoice = true;                  // the browser the reader picks is remembered
    int showValue = 1;                           // the browser window's show value (1 when the line is no number)
    std::optional<std::string> extraArguments;   // given after the page
    bool kiosk = false;                          // the "KIOSK" entry's arguments for the browser are added
};

// What the extraction step needs besides the archive itself.
struct ExtractionSettings {
    bool showProgress = false;                   // the progress window is visible
    bool splash = false;                         // the splash picture "SPLASH" is shown
    std::string keyPrefix;                       // the archive key before the password
    std::optional<std::int32_t> archiveLength;   // the archive's expected length; none: not checked
    std::string damagedText;                     // shown when the length is wrong, line breaks in place
};

// The texts of the run's windows that are not shown elsewhere. Button
// captions and the progress window's texts are shown as they stand.
struct WindowTexts {
    std::string okButton;        // information window's accept, password dialog's OK
    std::string cancelButton;    // every window's Cancel
    std::string continueButton;  // the picture window's button that goes on
    std::string infoButton;      // the picture window's information button
    std::string infoText;        // what that button shows, line breaks in place
    std::string progressText;    // label of the progress window
    std::string cancelQuestion;  // asked when the reader cancels the unpacking
    std::string wrongPassword;   // shown after a wrong password
};

struct RunSettings {
    std::string title;                            // caption of every window and message box
    std::optional<std::string> startupQuestion;   // Yes/No question asked first, line breaks in place
    std::string startPage;                        // the page the browser opens, relative to the folder
    std::string folderName;                       // the publication folder's name; empty: a unique one
    bool informationDocument = false;             // the information window (store entry "RICH")
    std::optional<std::string> pictureText;       // the picture window's text, line breaks in place
    std::optional<std::string> passwordPrompt;    // the password dialog's prompt, line breaks in place
    std::string passwordDigest;                   // compared with the typed password (PasswordMatches)
    std::optional<std::string> closingMessage;    // shown after the browser closed, line breaks in place
    BrowserSettings browser;
    ExtractionSettings extraction;
    WindowTexts windows;
};

// Decodes the lines of the store entry "BASE". Raises Error "Invalid HTML
// publication data." when the format id line is not the format's,
// ListIndexError "List index out of bounds (%d)" for a missing line, and
// InvalidIntegerError for an archive length line that is neither "*" nor a
// decimal integer. The lines are taken in the order a run that asks every
// question uses them (the id and title first, the folder name, the
// question, the windows' lines, the browser's, the extraction's, the
// closing message last), so that a short list names the line at which such
// a run, reading them one by one, would have stopped.
RunSettings DecodeRunSettings(const std::vector<std::string>& lines);

} // namespace zr
