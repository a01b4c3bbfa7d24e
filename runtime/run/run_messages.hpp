// The texts of the run that are not settings lines: the window shown while a
// browser that handed the page to a window already open shows it, the
// notice that the publication is already open, and the tries left after a
// wrong password. They travel in the store
// entry "MESSAGES" as name=value lines (8-bit text in the publication's code
// page, "/§" for a line break); a publication without the entry, or without
// one of its names, gets the built-in English text. The builder writes the
// entry from these names and defaults.
#pragma once

#include <string>
#include <string_view>

namespace zr {

inline constexpr const char* kRunMessagesEntry = "MESSAGES";

struct RunMessages {
    // The hand-off window: its text and the caption of its one button.
    std::string handOffText;
    std::string handOffButton;
    // Shown by a second copy while the first one uses the named folder.
    std::string alreadyOpen;
    // Shown when a running publication's folder lies inside or around the
    // named folder.
    std::string nestedOpen;
    // Under the wrong-password text: one try is left, or none (the run ends).
    std::string oneTryLeft;
    std::string noTriesLeft;
};

// Names of the entry's lines, and their texts when a publication has none.
inline constexpr const char* kHandOffTextName = "handoff_text";
inline constexpr const char* kHandOffButtonName = "handoff_button";
inline constexpr const char* kAlreadyOpenName = "already_open";
inline constexpr const char* kNestedOpenName = "nested_open";
inline constexpr const char* kOneTryLeftName = "password_one_try_left";
inline constexpr const char* kNoTriesLeftName = "password_no_tries_left";
inline constexpr const char* kDefaultHandOffText =
    "This publication is open in your web browser.\n"
    "Close this window when you have finished reading: the publication's files are removed then.";
inline constexpr const char* kDefaultHandOffButton = "Close";
inline constexpr const char* kDefaultAlreadyOpen =
    "This publication is already open on this computer.\n"
    "Go on reading it there, or close it first to start it again.";
inline constexpr const char* kDefaultNestedOpen =
    "Another publication that is open on this computer keeps its pages in a folder inside or around this one's.\n"
    "Close it first to start this one.";
inline constexpr const char* kDefaultOneTryLeft = "You have one more try.";
inline constexpr const char* kDefaultNoTriesLeft = "No tries are left: the publication closes.";

// The entry's texts, the built-in text for each name it lacks (or leaves
// empty). "/§" stays as it is: the windows turn it into a line break.
RunMessages ParseRunMessages(std::string_view entryText);

} // namespace zr
