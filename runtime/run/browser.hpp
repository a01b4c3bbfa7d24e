// Which web browser shows the publication, and starting it on the start
// page. A browser value is a program path (usable when that file exists) or
// "*" + a command template holding "%1" (always usable). Windows only.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace zr {

inline constexpr const char* kViewerKey = "SOFTWARE\\ZRSFXViewer";
inline constexpr const char* kBrowserPathValue = "BrowserPath";

// The system's "which program opens this file" question: the result code
// and the program found. FindExecutableA by default; tests give their own.
using ExecutableFinder = std::function<int(const std::string& file, const std::string& folder, std::string& program)>;
int SystemFindExecutable(const std::string& file, const std::string& folder, std::string& program);

bool IsUsableBrowser(const std::string& browser);

// The browser for the run, or nothing when the reader declined (cancelled
// the missing-browser message or the chooser, or chose no existing file).
// Uses the run state (Settings lines 3 to 7, CommandArgs, Title).
std::optional<std::string> ChooseBrowser(const ExecutableFinder& finder = SystemFindExecutable);

// The association of the probe file's type, then the registry's open
// commands for its extension and for "HTTP"; empty when none is usable.
std::string FindDefaultBrowser(const std::string& probe, bool skipAssociation,
                               const ExecutableFinder& finder = SystemFindExecutable);
// The browser value of HKEY_CLASSES_ROOT's open command for an extension
// (".html") or for exactly "HTTP".
std::string ShellOpenCommand(const std::string& key);
// ExpandLongPath over the file system.
std::string ExpandLongPath(const std::string& path);
// The system's open-file dialog for a program; empty when cancelled.
std::string AskForBrowser(const std::string& title);

// "BrowserPath" under HKEY_CURRENT_USER\SOFTWARE\ZRSFXViewer.
std::string ReadRememberedBrowser();
void WriteRememberedBrowser(const std::string& program);

// How a browser run went: how long the browser and every process it
// started lived, from its start to the end of the last of them.
struct BrowserRun {
    unsigned lifetimeMs = 0;
};

// Starts the browser on the publication's start page with `folder` as its
// working folder and waits, without a time limit, until it and every
// process it started have ended (a job object holds them; where the system
// gives none, the first process alone is waited for). Raises "Cannot
// execute Web browser" when it cannot be started, and the format error for
// arguments with a directive other than "%s" / "%%".
BrowserRun LaunchBrowser(const std::string& browser, const std::string& folder);

} // namespace zr
