// Starts a program N times and reports how long each took from just before
// CreateProcess to the moment the program recorded (8 bytes of the
// performance counter appended to the file in ZR_LAUNCHER_TIMES).
//   bench_launch N TIMESFILE PROGRAM...
// Prints per program: "<program> median_ms min_ms".
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: bench_launch N TIMESFILE PROGRAM...\n");
        return 2;
    }
    const int runs = std::atoi(argv[1]);
    const char* times = argv[2];
    SetEnvironmentVariableA("ZR_LAUNCHER_TIMES", times);
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    for (int p = 3; p < argc; ++p) {
        std::vector<double> ms;
        for (int i = 0; i < runs; ++i) {
            DeleteFileA(times);
            std::string cmd = std::string("\"") + argv[p] + "\"";
            STARTUPINFOA si{};
            si.cb = sizeof si;
            PROCESS_INFORMATION pi{};
            LARGE_INTEGER start;
            QueryPerformanceCounter(&start);
            if (!CreateProcessA(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
                std::fprintf(stderr, "cannot start %s\n", argv[p]);
                return 1;
            }
            WaitForSingleObject(pi.hProcess, 60000);
            CloseHandle(pi.hThread);
            CloseHandle(pi.hProcess);
            LARGE_INTEGER at{};
            if (FILE* f = std::fopen(times, "rb")) {
                if (std::fread(&at, sizeof at, 1, f) != 1) at.QuadPart = 0;
                std::fclose(f);
            }
            if (at.QuadPart == 0) {
                std::fprintf(stderr, "%s recorded no time\n", argv[p]);
                return 1;
            }
            ms.push_back(1000.0 * double(at.QuadPart - start.QuadPart) / double(frequency.QuadPart));
        }
        std::sort(ms.begin(), ms.end());
        std::printf("%s %.2f %.2f\n", argv[p], ms[ms.size() / 2], ms.front());
    }
    return 0;
}
