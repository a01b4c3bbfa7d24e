// Which web browser shows the publication (the system's side of the
// decision in browser_choice.hpp, and the reader's choice), and starting it
// on the start page. Windows only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "runtime/run/browser_choice.hpp"
#include "runtime/run/run_settings.hpp"

namespace zr {

inline constexpr const char* kViewerKey = "SOFTWARE\\ZRSFXViewer";
inline constexpr const char* kBrowserPathValue = "BrowserPath";

// The system's "which program opens this file" question: the result code
// and the program found. FindExecutableA by default; tests give their own.
using ExecutableFinder = std::function<int(const std::string& file, const std::string& folder, std::string& program)>;
int SystemFindExecutable(const std::string& file, const std::string& folder, std::string& program);

// The browser choice's questions, answered by the system: the registry,
// the file system, and the file type's program, asked of a probe file
// under the start page's name in the temporary folder. The probe is made
// on the first question that needs it and removed with this object; a file
// of that name that was there before is never touched (the probe then goes
// into a private folder of its own).
class SystemBrowserLookup final : public BrowserLookup {
public:
    explicit SystemBrowserLookup(std::string startPage, ExecutableFinder finder = SystemFindExecutable);
    ~SystemBrowserLookup() override;
    SystemBrowserLookup(const SystemBrowserLookup&) = delete;
    SystemBrowserLookup& operator=(const SystemBrowserLookup&) = delete;

    std::string RememberedBrowser() override;
    int FindAssociatedProgram(std::string& program) override;
    std::string OpenCommandBrowser(const std::string& key) override;
    bool FileExists(const std::string& path) override;

private:
    class ProbeFile;
    std::string startPage_;
    ExecutableFinder finder_;
    std::unique_ptr<ProbeFile> probe_;
};

// The browser for the run, or nothing when the reader declined (cancelled
// the missing-browser message or the chooser, or chose no existing file):
// DecideBrowser over the system's answers, else the reader's choice, which
// is remembered unless the settings say not to. `title` is the caption of
// the missing-browser message.
std::optional<std::string> ChooseBrowser(const BrowserSettings& settings, const std::string& startPage,
                                         const std::string& commandArgs, const std::string& title,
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

// How long the run watches for a window of the browser's group after the
// last one went, while the group still runs: a browser that stays resident
// without windows after the reader closed the last one has ended the
// reading.
inline constexpr unsigned kResidentAfterLastWindowMs = 3000;
// How often the group's windows are looked at while it runs.
inline constexpr unsigned kWindowWatchTickMs = 200;
// Where the group cannot be watched (no job for it, or a browser started
// hidden, whose windows say nothing), a browser that ended sooner than
// this after its start handed the page to a browser window that was
// already open.
inline constexpr unsigned kHandOffThresholdMs = 5000;

// How a browser run went.
struct BrowserRun {
    // From the start to the end of the reading (the group's end, or the
    // resident browser's last window).
    unsigned lifetimeMs = 0;
    // The reading happened elsewhere: the group ended without any of its
    // processes having shown a visible top-level window (or, unwatched,
    // ended within kHandOffThresholdMs). The pages must stay until the
    // reader says they are done.
    bool handedOff = false;
};

// What a browser is started with besides its value and the folder.
struct BrowserLaunch {
    std::string startPage;     // relative to the folder
    BrowserSettings settings;  // show value, arguments, kiosk switch
    std::string commandArgs;   // the run's arguments
    std::string kioskText;     // the "KIOSK" entry, read when settings.kiosk is on
};

// Starts the browser on the folder's start page with `folder` as its
// working folder and waits, without a time limit and answering the
// thread's window messages, until the reading is over: every process of
// the browser's group (a job object holds them) has ended, or the group
// still runs but none of its processes has had a visible top-level window
// for kResidentAfterLastWindowMs after one had. Where the run's own job
// forbids a job of the browser's, the browser is started out of it when
// that job allows; where no job can be had, the first process alone is
// waited for. Show value 0 starts a console program without any console
// and a windowed one hidden. Raises "Cannot
// execute Web browser" when it cannot be started, and the format error for
// arguments with a directive other than "%s" / "%%".
BrowserRun LaunchBrowser(const std::string& browser, const std::string& folder, const BrowserLaunch& launch);

} // namespace zr
