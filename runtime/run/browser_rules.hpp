// The text rules of the browser choice and launch, kept free of system
// calls so that they are tested natively: the page-path formatter, the
// kiosk lookup, the command line of both browser forms, the reading of a
// registry open command and the long-name expansion of a path.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zr {

// The text after the last "\" or ":" of a path (the whole text if none).
std::string FileNamePart(const std::string& path);

// Formats `format` with `page` as its one argument. Only "%s" (once: there
// is one argument) and "%%" are understood; any other directive raises
// zr::Error "Format '<format>' invalid or incompatible with argument".
// The text is never handed to a C formatting function.
std::string FormatPagePath(const std::string& format, const std::string& page);

// The show-window value of the browser show line: a decimal integer, 1 when the
// text is not one.
int BrowserShowValue(const std::string& showLine);

// The value of the first "name=value" line of the "KIOSK" text whose name
// equals `programName` ignoring ASCII letter case; empty when none.
std::string KioskValue(std::string_view kioskText, const std::string& programName);

// What a browser's command line is made of besides the browser value.
struct BrowserLaunchInputs {
    std::string pagePath;      // publication folder + the start page line
    std::optional<std::string> extraArgs;  // the browser arguments; none for "*"
    std::string commandArgs;   // the run's CommandArgs
    bool kiosk = false;        // the kiosk line is not "*"
    std::string kioskText;     // the "KIOSK" entry, read when kiosk is on
};

// Where in a command template the switch lies that makes the page its
// last, whole argument ("--single-argument" or "-osint", as a word of its
// own before the first "%1"); npos when there is none.
std::size_t SingleArgumentSwitch(const std::string& command);

// The whole command line that starts browser value `browser` (a program
// path, or "*" + a command template holding "%1") on the page. A template
// takes the arguments after the page, except one with a single-argument
// switch (SingleArgumentSwitch): there they go just before that switch, in
// the same order, so that the page stays the last argument and whole.
std::string BuildBrowserCommandLine(const std::string& browser, const BrowserLaunchInputs& in);

// The browser value of a registry open command (already long-name
// expanded): "*" + command for a template holding "%1", the text between
// the first two quotes of a quoted command, else the command itself.
std::string BrowserFromOpenCommand(const std::string& command);

// Looks up `path` in the file system; gives the entry's long name.
using LongNameLookup = std::function<bool(const std::string& path, std::string& longName)>;

// Replaces short (8.3) components of a path by their long forms, from the
// last component back to the drive part; a path without a drive part comes
// back unchanged.
std::string ExpandLongPath(std::string path, const LongNameLookup& lookup);

} // namespace zr
