#include "runtime/run/browser.hpp"

#include <windows.h>

#include <commdlg.h>
#include <shellapi.h>

#include <string_view>
#include <vector>

#include "common/errors.hpp"
#include "common/system_library.hpp"
#include "common/system_text.hpp"
#include "runtime/run/browser_rules.hpp"
#include "runtime/run/publication_folder.hpp"
#include "runtime/run/ui_steps.hpp"
#include "runtime/run/win32_file.hpp"
#include "runtime/ui/window_base.hpp"

namespace zr {

namespace {

// A REG_SZ value as a run text (system_text.hpp); empty when the key or
// value is missing or of another type.
std::string ReadRegString(HKEY root, const std::string& subkey, const char* value) {
    HKEY raw = nullptr;
    if (RegOpenKeyExW(root, win::WideText(subkey).c_str(), 0, KEY_READ, &raw) != ERROR_SUCCESS) return std::string();
    win::UniqueRegKey key(raw);
    const std::wstring name = value ? win::WideText(value) : std::wstring();
    const wchar_t* valueName = value ? name.c_str() : nullptr;
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExW(key.get(), valueName, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_SZ)
        return std::string();
    std::vector<wchar_t> data(size / sizeof(wchar_t) + 1, L'\0');
    if (RegQueryValueExW(key.get(), valueName, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) !=
            ERROR_SUCCESS ||
        type != REG_SZ)
        return std::string();
    return win::TextFromWide(data.data());  // up to the first zero
}

} // namespace

// The probe file under the start page's name in the temporary folder.
class SystemBrowserLookup::ProbeFile {
public:
    explicit ProbeFile(const std::string& name) {
        const std::string temp = TempFolder();
        if (!name.empty() && Create(temp + name)) return;
        try {
            folder_ = MakeUniqueFolder(temp, "zrp");
        } catch (const Error&) {
            return;  // no probe: the registry's open commands still answer
        }
        if (!Create(WithTrailingBackslash(folder_) + name)) path_ = WithTrailingBackslash(folder_) + name;
    }
    ~ProbeFile() {
        if (created_) DeleteFileW(win::WideText(path_).c_str());
        if (!folder_.empty()) RemoveFolderPatiently(folder_, 2000);
    }
    ProbeFile(const ProbeFile&) = delete;
    ProbeFile& operator=(const ProbeFile&) = delete;

    const std::string& path() const { return path_; }

private:
    bool Create(const std::string& path) {
        win::UniqueFile file(
            CreateFileW(win::WideText(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) return false;
        path_ = path;
        created_ = true;
        DWORD written = 0;
        WriteFile(file.get(), "html", 4, &written, nullptr);
        return true;
    }

    std::string path_;
    std::string folder_;
    bool created_ = false;
};

namespace {

std::string FolderPart(const std::string& path) {
    const std::size_t at = path.find_last_of("\\:");
    return at == std::string::npos ? std::string() : path.substr(0, at + 1);
}

// A job for the browser and everything it starts. It limits nothing: a
// process that asks to leave it may (breakaway allowed), and closing it
// ends nobody.
win::UniqueKernelHandle MakeBrowserJob() {
    win::UniqueKernelHandle job(CreateJobObjectA(nullptr, nullptr));
    if (!job) return job;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_BREAKAWAY_OK;
    SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits);
    return job;
}

// The browser's group: its job, and the completion port through which the
// system reports the group's processes (the job's end among them).
struct BrowserGroup {
    win::UniqueKernelHandle job;
    win::UniqueKernelHandle port;
};

BrowserGroup MakeBrowserGroup() {
    BrowserGroup group;
    group.job = MakeBrowserJob();
    if (!group.job) return group;
    group.port.reset(CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1));
    if (!group.port) return group;
    JOBOBJECT_ASSOCIATE_COMPLETION_PORT association{};
    association.CompletionKey = group.job.get();
    association.CompletionPort = group.port.get();
    if (!SetInformationJobObject(group.job.get(), JobObjectAssociateCompletionPortInformation, &association,
                                 sizeof association))
        group.port.reset();
    return group;
}

// The ids of the job's processes; false when the system will not say.
bool JobProcessIds(HANDLE job, std::vector<DWORD>& ids) {
    constexpr DWORD kMaxIds = 256;
    std::vector<ULONG_PTR> buffer(2 + kMaxIds);  // the two counts, then the ids
    auto* list = reinterpret_cast<JOBOBJECT_BASIC_PROCESS_ID_LIST*>(buffer.data());
    const DWORD size = static_cast<DWORD>(buffer.size() * sizeof(ULONG_PTR));
    // A group larger than the buffer still gives the ids that fit.
    if (!QueryInformationJobObject(job, JobObjectBasicProcessIdList, list, size, nullptr) &&
        GetLastError() != ERROR_MORE_DATA)
        return false;
    ids.clear();
    for (DWORD i = 0; i < list->NumberOfProcessIdsInList && i < kMaxIds; ++i)
        ids.push_back(static_cast<DWORD>(list->ProcessIdList[i]));
    return true;
}

// A console window: the console host of a console program, itself in the
// group, shows it; it is no reading window.
bool IsConsoleWindow(HWND window) {
    char name[32] = {};
    GetClassNameA(window, name, sizeof name);
    const std::string_view cls(name);
    return cls == "ConsoleWindowClass" || cls == "WineConsoleClass";  // the system's, Wine's
}

// Whether any of these processes has a visible top-level window other
// than a console.
bool AnyVisibleWindow(const std::vector<DWORD>& ids) {
    struct Search {
        const std::vector<DWORD>* ids;
        bool found;
    } search{&ids, false};
    EnumWindows(
        [](HWND window, LPARAM param) WINAPI -> BOOL {
            auto* s = reinterpret_cast<Search*>(param);
            if (!IsWindowVisible(window) || IsConsoleWindow(window)) return TRUE;
            DWORD id = 0;
            GetWindowThreadProcessId(window, &id);
            for (DWORD member : *s->ids)
                if (member == id) {
                    s->found = true;
                    return FALSE;
                }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Whether the completion port has said that no process of the job is
// left; every message waiting on the port is taken.
bool PortSaysGroupEnded(HANDLE port) {
    bool ended = false;
    DWORD code = 0;
    ULONG_PTR key = 0;
    LPOVERLAPPED overlapped = nullptr;
    while (GetQueuedCompletionStatus(port, &code, &key, &overlapped, 0))
        if (code == JOB_OBJECT_MSG_ACTIVE_PROCESS_ZERO) ended = true;
    return ended;
}

// Waits, answering window messages, until the reading in the group is over
// (see LaunchBrowser). The first process's end and the thread's messages
// wake the wait at once; the group's windows and its later processes are
// looked at every kWindowWatchTickMs. The group has ended when the port
// says so, or when the job lists no process (where the port says nothing).
// `watchWindows` false: the group's end alone counts. True when some
// process of the group showed a visible top-level window.
bool WaitForTheReading(HANDLE firstProcess, const BrowserGroup& group, bool watchWindows) {
    bool seen = false;
    ULONGLONG lastVisible = 0;
    HANDLE first = firstProcess;
    std::vector<DWORD> ids;
    for (;;) {
        const DWORD count = first ? 1 : 0;
        const DWORD wait = MsgWaitForMultipleObjects(count, first ? &first : nullptr, FALSE, kWindowWatchTickMs,
                                                     QS_ALLINPUT);
        if (wait == WAIT_OBJECT_0 + count) win::PumpMessages();
        if (wait == WAIT_FAILED) Sleep(kWindowWatchTickMs);  // the job still says when the group ends
        if (count == 1 && wait == WAIT_OBJECT_0) first = nullptr;  // ended: no longer a wake-up
        if (group.port && PortSaysGroupEnded(group.port.get())) return seen;
        if (!JobProcessIds(group.job.get(), ids) || ids.empty()) return seen;
        if (!watchWindows) continue;
        const ULONGLONG now = GetTickCount64();
        if (AnyVisibleWindow(ids)) {
            seen = true;
            lastVisible = now;
        } else if (seen && now - lastVisible >= kResidentAfterLastWindowMs) {
            return true;  // resident without windows: the reader is done
        }
    }
}

// Whether this process runs inside a job (a start program, a scheduled
// task, Run As).
bool InAJob() {
    BOOL inJob = FALSE;
    return IsProcessInJob(GetCurrentProcess(), nullptr, &inJob) && inJob;
}

} // namespace

int SystemFindExecutable(const std::string& file, const std::string& folder, std::string& program) {
    // shell32 is loaded here, on first use (common/system_library.hpp says
    // why): a run with "/zrr" and a remembered browser never asks.
    static auto* const findExecutable =
        win::SystemFunction<decltype(FindExecutableW)>("shell32.dll", "FindExecutableW");
    program.clear();
    if (!findExecutable) return 0;  // no answer, as for a file type without a program
    wchar_t result[MAX_PATH + 1] = {};
    const auto code = reinterpret_cast<INT_PTR>(
        findExecutable(win::WideText(file).c_str(), win::WideText(folder).c_str(), result));
    program = win::TextFromWide(result);
    return static_cast<int>(code);
}

std::string ExpandLongPath(const std::string& path) {
    return ExpandLongPath(path, [](const std::string& p, std::string& longName) {
        WIN32_FIND_DATAW found{};
        win::UniqueFind find(FindFirstFileW(win::WideText(p).c_str(), &found));
        if (!find) return false;
        longName = win::TextFromWide(found.cFileName);
        return true;
    });
}

std::string ShellOpenCommand(const std::string& key) {
    const std::string className = key == "HTTP" ? key : ReadRegString(HKEY_CLASSES_ROOT, key, nullptr);
    std::string command = ReadRegString(HKEY_CLASSES_ROOT, className + "\\shell\\open\\command", nullptr);
    return BrowserFromOpenCommand(ExpandLongPath(command));
}

SystemBrowserLookup::SystemBrowserLookup(std::string startPage, ExecutableFinder finder)
    : startPage_(std::move(startPage)), finder_(std::move(finder)) {}

SystemBrowserLookup::~SystemBrowserLookup() = default;

std::string SystemBrowserLookup::RememberedBrowser() { return ReadRememberedBrowser(); }

int SystemBrowserLookup::FindAssociatedProgram(std::string& program) {
    if (!probe_) probe_ = std::make_unique<ProbeFile>(FileNamePart(startPage_));
    return finder_(probe_->path(), FolderPart(probe_->path()), program);
}

std::string SystemBrowserLookup::OpenCommandBrowser(const std::string& key) { return ShellOpenCommand(key); }

bool SystemBrowserLookup::FileExists(const std::string& path) { return zr::FileExists(path); }

std::string ReadRememberedBrowser() { return ReadRegString(HKEY_CURRENT_USER, kViewerKey, kBrowserPathValue); }

void WriteRememberedBrowser(const std::string& program) {
    HKEY raw = nullptr;
    const std::wstring viewerKey = win::WideText(kViewerKey);
    if (RegOpenKeyExW(HKEY_CURRENT_USER, viewerKey.c_str(), 0, 0x2001F, &raw) != ERROR_SUCCESS &&
        RegCreateKeyExW(HKEY_CURRENT_USER, viewerKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                        &raw, nullptr) != ERROR_SUCCESS)
        return;  // remembering is a convenience; a failure is not reported
    win::UniqueRegKey key(raw);
    const std::wstring value = win::WideText(program);
    RegSetValueExW(key.get(), win::WideText(kBrowserPathValue).c_str(), 0, REG_SZ,
                   reinterpret_cast<const BYTE*>(value.c_str()), static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

std::string AskForBrowser(const std::string& title) {
    wchar_t file[262] = L"*.exe";
    const std::wstring caption = win::WideText(title);
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = GetActiveWindow();
    dialog.lpstrFilter = L"*.exe\0*.exe\0";
    dialog.lpstrFile = file;
    dialog.nMaxFile = sizeof file / sizeof file[0];
    dialog.lpstrTitle = caption.c_str();
    // The dialog appends the default extension after a dot of its own and
    // takes its first three characters, so it is given without "*.".
    dialog.lpstrDefExt = L"exe";
    dialog.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_EXPLORER | OFN_LONGNAMES | OFN_ENABLESIZING;
    // comdlg32 is loaded here, on first use (common/system_library.hpp says why).
    static auto* const openFileName =
        win::SystemFunction<decltype(GetOpenFileNameW)>("comdlg32.dll", "GetOpenFileNameW");
    if (!openFileName || !openFileName(&dialog)) return std::string();
    return win::TextFromWide(file);
}

std::optional<std::string> ChooseBrowser(const BrowserSettings& settings, const std::string& startPage,
                                         const std::string& commandArgs, const std::string& title,
                                         const ExecutableFinder& finder) {
    {
        BrowserChoiceInputs in;
        in.startPage = startPage;
        in.skipAssociation = settings.skipAssociation;
        in.commandArgs = commandArgs;
        // The lookup's probe file is gone before the reader is asked.
        SystemBrowserLookup system(startPage, finder);
        if (std::optional<std::string> browser = DecideBrowser(in, system)) return browser;
    }
    if (ShowRunMessage(settings.notFoundText, title, MB_OKCANCEL | MB_ICONEXCLAMATION) == IDCANCEL)
        return std::nullopt;
    const std::string chosen = AskForBrowser(settings.chooserTitle);
    if (!FileExists(chosen)) return std::nullopt;
    if (settings.rememberChoice) WriteRememberedBrowser(chosen);
    return chosen;
}

BrowserRun LaunchBrowser(const std::string& browser, const std::string& folder, const BrowserLaunch& launch) {
    const int show = launch.settings.showValue;
    BrowserLaunchInputs in;
    in.extraArgs = launch.settings.extraArguments;
    in.commandArgs = launch.commandArgs;
    in.kiosk = launch.settings.kiosk;
    in.kioskText = launch.kioskText;
    const std::string workingFolder = WithTrailingBackslash(folder);
    in.pagePath = workingFolder + launch.startPage;
    const std::string commandLine = BuildBrowserCommandLine(browser, in);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = static_cast<WORD>(show);
    // Show value 0: a console program gets no console at all (a new one,
    // even hidden, shows in a terminal window); a windowed program ignores
    // the flag and starts hidden through the show value.
    const DWORD console = show == 0 ? CREATE_NO_WINDOW : CREATE_NEW_CONSOLE;
    BrowserGroup group = MakeBrowserGroup();
    // The browser starts suspended, so that it is in the job before it can
    // start anything of its own. Where the run's own job refuses a job
    // inside it, the browser is started again out of the run's job, where
    // that job allows; failing that, it runs ungrouped.
    std::vector<DWORD> attempts;
    if (group.job) {
        attempts.push_back(console | CREATE_SUSPENDED);
        if (InAJob()) attempts.push_back(console | CREATE_SUSPENDED | CREATE_BREAKAWAY_FROM_JOB);
    }
    attempts.push_back(console);
    bool grouped = false;
    win::UniqueKernelHandle processHandle;
    ULONGLONG started = 0;
    for (DWORD flags : attempts) {
        std::wstring line = win::WideText(commandLine);
        PROCESS_INFORMATION process{};
        if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, flags, nullptr,
                            win::WideText(workingFolder).c_str(), &startup, &process))
            continue;
        started = GetTickCount64();
        win::UniqueKernelHandle thread(process.hThread);
        processHandle.reset(process.hProcess);
        if (!(flags & CREATE_SUSPENDED)) break;
        if (AssignProcessToJobObject(group.job.get(), process.hProcess)) {
            grouped = ResumeThread(process.hThread) != static_cast<DWORD>(-1);
            if (!grouped) {
                TerminateProcess(process.hProcess, 1);
                processHandle.reset();
            }
            break;
        }
        // Not started yet: ended unseen, and tried the next way.
        TerminateProcess(process.hProcess, 1);
        WaitForSingleObject(process.hProcess, 5000);
        processHandle.reset();
    }
    if (!processHandle) throw Error("Cannot execute Web browser");
    BrowserRun result;
    if (grouped) {
        // A hidden browser's windows say nothing of its reading.
        const bool watchWindows = show != 0;
        const bool seen = WaitForTheReading(processHandle.get(), group, watchWindows);
        result.lifetimeMs = static_cast<unsigned>(GetTickCount64() - started);
        result.handedOff = watchWindows ? !seen : result.lifetimeMs < kHandOffThresholdMs;
    } else {
        if (win::WaitServicingWindows(processHandle.get(), INFINITE) == win::WaitResult::Failed)
            throw Error("Cannot execute Web browser");
        result.lifetimeMs = static_cast<unsigned>(GetTickCount64() - started);
        result.handedOff = result.lifetimeMs < kHandOffThresholdMs;
    }
    return result;
}

} // namespace zr
