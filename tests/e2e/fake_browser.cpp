// A stand-in web browser for end-to-end runs. It records what a browser
// would get: its command line, its working folder, how it was asked to show
// itself, whether it has a console, and every file below its working
// folder; then it optionally waits and exits with 0.
//   ZR_FAKE_BROWSER_LOG      file to write the record to (default:
//                            fake_browser.log beside the program)
//   ZR_FAKE_BROWSER_WAIT_MS  milliseconds to wait before exiting
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void ListFiles(const std::string& dir, const std::string& prefix, std::vector<std::string>& out) {
    WIN32_FIND_DATAA entry{};
    HANDLE find = FindFirstFileA((dir + "\\*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        const std::string name = entry.cFileName;
        if (name == "." || name == "..") continue;
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            ListFiles(dir + "\\" + name, prefix + name + "\\", out);
        else
            out.push_back(prefix + name + " " + std::to_string(entry.nFileSizeLow));
    } while (FindNextFileA(find, &entry));
    FindClose(find);
}

std::string Env(const char* name) {
    char buffer[1024] = {};
    const DWORD n = GetEnvironmentVariableA(name, buffer, sizeof buffer);
    return (n > 0 && n < sizeof buffer) ? std::string(buffer, n) : std::string();
}

} // namespace

int main() {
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
    ListFiles(dir, "", files);
    std::sort(files.begin(), files.end());

    std::string text;
    text += "cmdline=" + std::string(GetCommandLineA()) + "\n";
    text += "started=" + std::to_string(started) + "\n";
    text += "cwd=" + std::string(cwd) + "\n";
    text += "show=" + std::to_string((startup.dwFlags & STARTF_USESHOWWINDOW) ? startup.wShowWindow : -1) + "\n";
    HWND console = GetConsoleWindow();
    text += "console=" + std::string(!console ? "none" : IsWindowVisible(console) ? "visible" : "hidden") + "\n";
    for (const std::string& f : files) text += "file=" + f + "\n";

    // Written whole under a temporary name, then moved into place, so a
    // reader never sees half a record.
    const std::string partial = log + ".part";
    if (FILE* f = std::fopen(partial.c_str(), "wb")) {
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
        MoveFileExA(partial.c_str(), log.c_str(), MOVEFILE_REPLACE_EXISTING);
    }
    const std::string wait = Env("ZR_FAKE_BROWSER_WAIT_MS");
    if (!wait.empty()) Sleep(static_cast<DWORD>(std::strtoul(wait.c_str(), nullptr, 10)));
    return 0;
}
