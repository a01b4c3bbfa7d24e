// exitcode PROGRAM [ARGS...]: runs a program, waits for it and prints its
// full 32-bit exit code (a shell sees only the low byte: 0xFFFFFFFF shows
// as 255). Its own exit code is 0 when the program ran, 2 when it did not.
#include <windows.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: exitcode PROGRAM [ARGS...]\n");
        return 2;
    }
    std::string cmd;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) cmd += ' ';
        const std::string arg = argv[i];
        cmd += arg.find(' ') != std::string::npos ? "\"" + arg + "\"" : arg;
    }
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessA(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
        std::fprintf(stderr, "exitcode: cannot start %s (error %lu)\n", argv[1], GetLastError());
        return 2;
    }
    WaitForSingleObject(info.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(info.hProcess, &code);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    std::printf("exit code: 0x%08lX (%lu)\n", code, code);
    return 0;
}
