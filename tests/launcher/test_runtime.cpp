// A stand-in runtime module for the launcher's tests. StartPublication
// writes what it was given to the file named by ZR_LAUNCHER_RECORD, one
// value a line:
//   1  argument 1 (the executable's path)
//   2  argument 2 (the command line)
//   3  argument 3 (instance handle, hex)
//   4  the process's own module handle, hex
//   5  this module's file name
//   6  "planted loaded" or "planted refused": whether a DLL that lies only
//      beside the executable can be loaded by a bare name
// and returns the number in ZR_LAUNCHER_RESULT (0 when unset). With
// ZR_LAUNCHER_TIMES set, it appends its entry time (the 8 bytes of the
// performance counter) to that file instead, for the benchmark.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

extern "C" int __stdcall StartPublication(const char* exePath, const char* commandLine,
                                                                 HINSTANCE instance) {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    char value[MAX_PATH] = {};
    if (GetEnvironmentVariableA("ZR_LAUNCHER_TIMES", value, sizeof value) > 0) {
        if (FILE* f = std::fopen(value, "ab")) {
            std::fwrite(&now, sizeof now, 1, f);
            std::fclose(f);
        }
        return 0;
    }
    if (GetEnvironmentVariableA("ZR_LAUNCHER_RECORD", value, sizeof value) > 0) {
        char self[MAX_PATH] = {};
        HMODULE me = nullptr;
        GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           reinterpret_cast<LPCSTR>(&StartPublication), &me);
        GetModuleFileNameA(me, self, sizeof self);
        HMODULE planted = LoadLibraryA("zrplanted.dll");
        if (FILE* f = std::fopen(value, "wb")) {
            std::fprintf(f, "%s\n%s\n%p\n%p\n%s\n%s\n", exePath, commandLine, static_cast<void*>(instance),
                         static_cast<void*>(GetModuleHandleA(nullptr)), self,
                         planted ? "planted loaded" : "planted refused");
            std::fclose(f);
        }
        if (planted) FreeLibrary(planted);
    }
    char result[32] = {};
    if (GetEnvironmentVariableA("ZR_LAUNCHER_RESULT", result, sizeof result) > 0)
        return static_cast<int>(std::strtoul(result, nullptr, 0));
    return 0;
}
