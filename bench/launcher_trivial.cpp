// The peers of the launcher benchmark: a trivial GUI program that records
// the moment its WinMain runs (as bench_launch expects) and exits. Built
// twice: with only the kernel, and (ZR_TRIVIAL_GUI) after loading the user
// interface libraries with InitCommonControls, as the launcher does first.
#include <windows.h>
#ifdef ZR_TRIVIAL_GUI
#include <commctrl.h>
#endif

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
#ifdef ZR_TRIVIAL_GUI
    InitCommonControls();
#endif
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    char path[MAX_PATH];
    const DWORD n = GetEnvironmentVariableA("ZR_LAUNCHER_TIMES", path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return 1;
    HANDLE f = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return 1;
    DWORD written = 0;
    WriteFile(f, &now, sizeof now, &written, nullptr);
    CloseHandle(f);
    return 0;
}
