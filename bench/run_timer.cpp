// bench_run_timer PUBLICATION.exe LOG [ARGS]: starts a publication whose
// browser is the stand-in browser (writing LOG), waits for the run to end
// and prints the time from the start to the browser's start, in ms, and
// the run's full exit code. The stand-in browser ends at once, as one that
// hands the page to a window already open: the window that then keeps the
// pages is closed as soon as it shows, as a reader done at once would.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

// Closes the run's hand-off window when process `pid` (lParam) shows it.
static BOOL CALLBACK CloseHandOffWindowOf(HWND w, LPARAM pid) {
    DWORD owner = 0;
    GetWindowThreadProcessId(w, &owner);
    char cls[64] = {};
    GetClassNameA(w, cls, sizeof cls);
    if (owner == static_cast<DWORD>(pid) && std::string(cls) == "ZrHandOffWindow" && IsWindowVisible(w))
        PostMessageA(w, WM_CLOSE, 0, 0);
    return TRUE;
}

static unsigned long long Now() {
    FILETIME t{};
    GetSystemTimePreciseAsFileTime(&t);
    return (static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_run_timer PUBLICATION.exe LOG [ARGS]\n");
        return 2;
    }
    const std::string log = argv[2];
    DeleteFileA(log.c_str());
    SetEnvironmentVariableA("ZR_FAKE_BROWSER_LOG", log.c_str());
    std::string cmd = "\"";
    cmd += argv[1];
    cmd += '"';
    for (int i = 3; i < argc; ++i) {
        cmd += ' ';
        cmd += argv[i];
    }
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    const unsigned long long start = Now();
    if (!CreateProcessA(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        std::fprintf(stderr, "bench_run_timer: cannot start %s\n", argv[1]);
        return 2;
    }
    while (WaitForSingleObject(pi.hProcess, 50) == WAIT_TIMEOUT) EnumWindows(CloseHandOffWindowOf, static_cast<LPARAM>(pi.dwProcessId));
    const unsigned long long end = Now();
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    unsigned long long started = 0;
    std::ifstream in(log);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("started=", 0) == 0) started = std::strtoull(line.c_str() + 8, nullptr, 10);
    if (!started) {
        std::fprintf(stderr, "bench_run_timer: the browser did not start (exit code 0x%08lX)\n", code);
        return 1;
    }
    std::printf("%.1f %.1f 0x%08lX\n", (started - start) / 10000.0, (end - start) / 10000.0, code);
    return 0;
}
