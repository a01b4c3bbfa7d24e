// A stand-in web browser for end-to-end runs. It records what a browser
// would get: its command line, its working folder, how it was asked to show
// itself, whether it has a console, and every file below its working
// folder (the command line, the folder and the names in UTF-8, from the
// wide calls, so that every name reads right whatever the system's code
// page); then it optionally waits, records its folder again in LOG.end
// (what it still saw when it had finished reading) and exits with 0.
//   ZR_FAKE_BROWSER_LOG      file to write the record to (default:
//                            fake_browser.log beside the program)
//   ZR_FAKE_BROWSER_WAIT_MS  milliseconds to wait before exiting (a reader
//                            reading: the run must tell it from a browser
//                            that hands the page on and ends at once)
//   ZR_FAKE_BROWSER_UNTIL    then also wait until this file exists (the
//                            test says when it has seen what it needs),
//                            at most a minute
//   ZR_FAKE_BROWSER_CHILD_MS leave a helper process behind that holds the
//                            working folder (its current folder and an open
//                            file in it) for this many milliseconds after
//                            the browser ended, outside the browser's job
//                            where the system lets it leave, as browser
//                            helpers and crash reporters do
//   ZR_FAKE_BROWSER_CHILD_SHARE  "delete": the helper lets its file be
//                            deleted while it holds it, as scanners and
//                            the indexer do (the deleted file's name
//                            stays until the helper lets go)
//   ZR_FAKE_BROWSER_KIND     how it behaves as a browser:
//     (unset)    it reads: shows a window (with the show value it was
//                given) while it waits, and answers its messages
//     launcher   its first process starts a second one of itself (same
//                command line and environment) and exits at once; the
//                second reads, as a browser's launcher hands on
//     windowless it waits without any window, as a browser that hands
//                the page on slowly
//     resident   it reads; then closes its window and stays, without a
//                window and outside the folder, until the file
//                ZR_FAKE_BROWSER_RELEASE exists (at most a minute)
// `fake_browser.exe --hold MS FILE` is that helper.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>


namespace {

std::string Utf8(const std::wstring& text) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                      nullptr);
    std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

// "relative\path size" of every file below `dir`, in UTF-8.
void ListFiles(const std::wstring& dir, const std::string& prefix, std::vector<std::string>& out) {
    WIN32_FIND_DATAW entry{};
    HANDLE find = FindFirstFileW((dir + L"\\*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        const std::wstring name = entry.cFileName;
        if (name == L"." || name == L"..") continue;
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            ListFiles(dir + L"\\" + name, prefix + Utf8(name) + "\\", out);
        else
            out.push_back(prefix + Utf8(name) + " " + std::to_string(entry.nFileSizeLow));
    } while (FindNextFileW(find, &entry));
    FindClose(find);
}

// Polls until `done` holds or `timeoutMs` has passed.
template <class Done>
bool WaitUntil(Done done, DWORD timeoutMs) {
    const DWORD start = GetTickCount();
    while (!done()) {
        if (GetTickCount() - start > timeoutMs) return false;
        Sleep(20);
    }
    return true;
}

// Waits up to `ms` for `done`, answering the thread's window messages.
template <class Done>
void WaitAnswering(Done done, DWORD ms) {
    const DWORD start = GetTickCount();
    while (!done() && GetTickCount() - start < ms) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
}

// The reading window: an ordinary top-level window, shown as the start-up
// information says (the first ShowWindow of a process follows it).
HWND ShowReadingWindow() {
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "ZrFakeBrowserWindow";
    RegisterClassA(&windowClass);
    HWND window = CreateWindowExA(0, windowClass.lpszClassName, "Stand-in browser", WS_OVERLAPPEDWINDOW, 0, 0, 320,
                                  200, nullptr, nullptr, windowClass.hInstance, nullptr);
    ShowWindow(window, SW_SHOWDEFAULT);
    return window;
}

// Writes the record whole under a temporary name, then moves it into place,
// so a reader never sees half a record.
void WriteRecord(const std::string& path, const std::string& text) {
    const std::string partial = path + ".part";
    if (FILE* f = std::fopen(partial.c_str(), "wb")) {
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
        MoveFileExA(partial.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
    }
}

std::string FilesRecord(const std::vector<std::string>& files) {
    std::string text;
    for (const std::string& f : files) text += "file=" + f + "\n";
    return text;
}

std::string Env(const char* name) {
    char buffer[1024] = {};
    const DWORD n = GetEnvironmentVariableA(name, buffer, sizeof buffer);
    return (n > 0 && n < sizeof buffer) ? std::string(buffer, n) : std::string();
}

} // namespace

// The helper: holds FILE open without delete sharing, and its current
// folder, for MS milliseconds.
int Hold(const char* ms, const char* file) {
    const DWORD share = FILE_SHARE_READ | (Env("ZR_FAKE_BROWSER_CHILD_SHARE") == "delete" ? FILE_SHARE_DELETE : 0);
    HANDLE held = CreateFileA(file, GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr);
    Sleep(static_cast<DWORD>(std::strtoul(ms, nullptr, 10)));
    if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
    return 0;
}

// Starts the helper in `folder` and waits until it holds its file.
void LeaveHelper(const std::string& folder, const std::string& ms, const std::vector<std::string>& files) {
    char self[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    // The first file of the folder ("name size" in the listing).
    std::string file = folder;
    file += '\\';
    if (!files.empty()) file.append(files.front(), 0, files.front().rfind(' '));
    std::string command;
    command.append(1, '"').append(self).append("\" --hold ").append(ms).append(" \"").append(file).append(1, '"');
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    for (DWORD flags : {DWORD{CREATE_BREAKAWAY_FROM_JOB | CREATE_NO_WINDOW}, DWORD{CREATE_NO_WINDOW}}) {
        if (CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, flags, nullptr, folder.c_str(), &startup,
                           &process)) {
            // Held: an open for writing is refused for sharing (or the
            // helper ended early, or there was no file to hold).
            WaitUntil(
                [&] {
                    if (files.empty() || WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0) return true;
                    HANDLE probe = CreateFileA(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                               nullptr, OPEN_EXISTING, 0, nullptr);
                    if (probe == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_SHARING_VIOLATION;
                    CloseHandle(probe);
                    return false;
                },
                10000);
            CloseHandle(process.hProcess);
            CloseHandle(process.hThread);
            return;
        }
    }
}

// Starts this program again with the same command line, environment and
// folder, as a launcher starts the browser proper.
void StartSecondProcess() {
    char self[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::string command = GetCommandLineA();
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    GetStartupInfoA(&startup);
    startup.lpReserved = nullptr;
    startup.lpDesktop = nullptr;
    startup.lpTitle = nullptr;
    startup.cbReserved2 = 0;
    startup.lpReserved2 = nullptr;
    PROCESS_INFORMATION process{};
    SetEnvironmentVariableA("ZR_FAKE_BROWSER_KIND", nullptr);
    if (CreateProcessA(self, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);
    }
}

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--hold") return Hold(argv[2], argv[3]);
    const std::string kind = Env("ZR_FAKE_BROWSER_KIND");
    if (kind == "launcher") {
        StartSecondProcess();
        return 0;
    }
    // When it started, in 100 ns units of the system clock (benchmarks).
    FILETIME now{};
    GetSystemTimePreciseAsFileTime(&now);
    const unsigned long long started = (static_cast<unsigned long long>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    std::string log = Env("ZR_FAKE_BROWSER_LOG");
    if (log.empty()) {
        char self[MAX_PATH] = {};
        GetModuleFileNameA(nullptr, self, MAX_PATH);
        log = self;
        log = log.substr(0, log.find_last_of('\\') + 1) + "fake_browser.log";
    }
    char cwd[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, cwd);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    GetStartupInfoA(&startup);

    std::vector<std::string> files;
    std::string dir = cwd;
    if (!dir.empty() && dir.back() == '\\') dir.pop_back();
    wchar_t wideCwd[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, wideCwd);
    std::wstring wideDir = wideCwd;
    if (!wideDir.empty() && wideDir.back() == L'\\') wideDir.pop_back();
    ListFiles(wideDir, "", files);
    std::sort(files.begin(), files.end());

    std::string text;
    text += "cmdline=" + Utf8(GetCommandLineW()) + "\n";
    text += "started=" + std::to_string(started) + "\n";
    text += "pid=" + std::to_string(GetCurrentProcessId()) + "\n";
    text += "cwd=" + Utf8(wideCwd) + "\n";
    text += "show=" + std::to_string((startup.dwFlags & STARTF_USESHOWWINDOW) ? startup.wShowWindow : -1) + "\n";
    HWND console = GetConsoleWindow();
    text += "console=" + std::string(!console ? "none" : IsWindowVisible(console) ? "visible" : "hidden") + "\n";
    text += FilesRecord(files);

    // The reader reads: a deliberate time, standing for a person, in a
    // window of its own (a browser that reads shows one).
    const std::string wait = Env("ZR_FAKE_BROWSER_WAIT_MS");
    const std::string until = Env("ZR_FAKE_BROWSER_UNTIL");
    const bool reads = !wait.empty() || !until.empty();
    HWND window = reads && kind != "windowless" ? ShowReadingWindow() : nullptr;
    text += "window=" + std::string(!window ? "none" : IsWindowVisible(window) ? "visible" : "hidden") + "\n";
    WriteRecord(log, text);
    const auto exists = [](const std::string& file) {
        return [file] { return GetFileAttributesA(file.c_str()) != INVALID_FILE_ATTRIBUTES; };
    };
    if (!wait.empty()) WaitAnswering([] { return false; }, static_cast<DWORD>(std::strtoul(wait.c_str(), nullptr, 10)));
    if (!until.empty()) WaitAnswering(exists(until), 60000);
    std::vector<std::string> filesAtEnd;
    ListFiles(wideDir, "", filesAtEnd);
    std::sort(filesAtEnd.begin(), filesAtEnd.end());
    WriteRecord(log + ".end", FilesRecord(filesAtEnd));
    if (window) DestroyWindow(window);
    if (kind == "resident") {
        // Out of the folder, as the run would otherwise find it in use, and
        // without its console, whose host would hold the folder too (a
        // resident browser is a windowed program without one).
        FreeConsole();
        char self[MAX_PATH] = {};
        GetModuleFileNameA(nullptr, self, MAX_PATH);
        std::string own = self;
        SetCurrentDirectoryA(own.substr(0, own.find_last_of('\\') + 1).c_str());
        WaitAnswering(exists(Env("ZR_FAKE_BROWSER_RELEASE")), 60000);
    }
    const std::string child = Env("ZR_FAKE_BROWSER_CHILD_MS");
    if (!child.empty()) LeaveHelper(dir, child, files);
    return 0;
}
