// The publication executable's own start-up code: unpacks the runtime
// module from "ENG" into a temporary file, loads it, calls its export
// StartPublication and makes its result the exit code. The only thing it
// ever shows is one error box when the module cannot be unpacked or loaded:
// its own text when the temporary folder is to blame, the system's reason
// when the system refused to load the module (load_refusal.hpp), the
// general one otherwise.
//
// Built without exceptions and without the C runtime: the process entry is
// LauncherEntry, and every failure is a false result or a result code.
#include <windows.h>
#include <commctrl.h>

#include <stdint.h>

#include "launcher/ansi_path.hpp"
#include "launcher/load_refusal.hpp"
#include "launcher/runtime_package.hpp"

namespace zr::launcher {
namespace {

using StartPublicationFn = int32_t(__stdcall*)(const char* exePath, const char* commandLine, HINSTANCE instance);

HMODULE RuntimeModule = nullptr;
StartPublicationFn StartPublicationProc = nullptr;
UINT ExitCode = 0;

constexpr int kExePathBufferSize = 261;
constexpr const char* kErrorText =
    "Error loading the publication; see version information in order to contact the author.";
constexpr const char* kTempFolderErrorText =
    "Error loading the publication: the temporary folder cannot be used. Its path is too long, or it holds "
    "characters that this system's code page cannot write.";
constexpr const char* kErrorCaption = "Zerolith";
// The temporary folder's own faults: the text before and after its path.
constexpr const char* kTempFolderFaultStart = "Error loading the publication: the temporary folder \"";
constexpr const char* kTempFolderMissingText = "\" does not exist.";
constexpr const char* kTempFolderIsAFileText = "\" is a file, not a folder.";
constexpr const char* kTempFolderNotWritableText = "\" cannot be written to (it is read-only, or this user may not write there).";
constexpr int kMessageBufferSize = 1024;
char MessageText[kMessageBufferSize];

// "... the temporary folder "<path>" <end>" in MessageText.
const char* TempFolderFault(const char* end) {
    lstrcpynA(MessageText, kTempFolderFaultStart, kMessageBufferSize);
    const int used = lstrlenA(MessageText);
    lstrcpynA(MessageText + used, TempFolderAnsi, kMessageBufferSize - used);
    const int withPath = lstrlenA(MessageText);
    lstrcpynA(MessageText + withPath, end, kMessageBufferSize - withPath);
    return MessageText;
}

// The executable's path as handed to StartPublication.
char ExePath[kExePathBufferSize];
// LoadLibrary's error when the module could not be loaded; 0 otherwise.
DWORD LoadError = 0;
char RefusalBoxText[kRefusalTextSize];

// DLLs planted beside a downloaded executable must never be loaded: the
// DLL search is limited to the system folder before anything else runs.
// Resolved at run time so that the launcher still starts on systems that
// lack the function; there at least the current folder leaves the search.
void RestrictDllSearch() {
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    if (kernel == nullptr) {
        return;
    }
    using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
    auto setDefault =
        reinterpret_cast<SetDefaultDllDirectoriesFn>(reinterpret_cast<void*>(GetProcAddress(kernel, "SetDefaultDllDirectories")));
    if (setDefault != nullptr && setDefault(0x00000800 /* LOAD_LIBRARY_SEARCH_SYSTEM32 */)) {
        return;
    }
    using SetDllDirectoryFn = BOOL(WINAPI*)(LPCSTR);
    auto setDllDirectory =
        reinterpret_cast<SetDllDirectoryFn>(reinterpret_cast<void*>(GetProcAddress(kernel, "SetDllDirectoryA")));
    if (setDllDirectory != nullptr) {
        setDllDirectory("");
    }
}

#ifdef ZR_LAUNCHER_PROBE
// Benchmark build only: appends the performance counter at the moment of
// the call to the file named by ZR_LAUNCHER_TIMES and skips the call, so
// that the real runtime module can be timed without running a publication.
void RecordCallTime() {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    char path[kPathBufferSize];
    const DWORD n = GetEnvironmentVariableA("ZR_LAUNCHER_TIMES", path, kPathBufferSize);
    if (n == 0 || n >= DWORD(kPathBufferSize)) {
        return;
    }
    HANDLE f = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        WriteFile(f, &now, sizeof now, &written, nullptr);
        CloseHandle(f);
    }
}
#endif

void UnloadRuntimeModule() {
    StartPublicationProc = nullptr;
    if (RuntimeModule != nullptr) {
        FreeLibrary(RuntimeModule);
        RuntimeModule = nullptr;
    }
}

// Loads the module by its full path and resolves the export. The module
// stays loaded when the export is missing; RunLauncher unloads it.
bool LoadRuntimeModule(const char* path) {
    if (path[0] == '\0') {
        return false;
    }
    RuntimeModule = LoadLibraryA(path);
    if (RuntimeModule == nullptr) {
        LoadError = GetLastError();
        return false;
    }
    StartPublicationProc =
        reinterpret_cast<StartPublicationFn>(reinterpret_cast<void*>(GetProcAddress(RuntimeModule, "StartPublication")));
    return StartPublicationProc != nullptr;
}

void RunLauncher() {
    const char* errorText = kErrorText;
    // The executable's path first: when it has no ANSI form, nothing is
    // written at all.
    bool failed = true;
    if (AnsiExecutablePath(ExePath, kExePathBufferSize)) {
        const ExtractResult extracted = ExtractRuntimeModule();
        if (extracted == ExtractResult::kTempFolderUnusable) {
            errorText = kTempFolderErrorText;
        } else if (extracted == ExtractResult::kTempFolderMissing) {
            errorText = TempFolderFault(kTempFolderMissingText);
        } else if (extracted == ExtractResult::kTempFolderIsAFile) {
            errorText = TempFolderFault(kTempFolderIsAFileText);
        } else if (extracted == ExtractResult::kTempFolderNotWritable) {
            errorText = TempFolderFault(kTempFolderNotWritableText);
        } else if (extracted == ExtractResult::kDone && LoadRuntimeModule(TempModuleFileName)) {
            const char* commandLine = GetCommandLineA();
#ifdef ZR_LAUNCHER_PROBE
            (void)commandLine;
            RecordCallTime();
#else
            ExitCode = UINT(StartPublicationProc(ExePath, commandLine, GetModuleHandleA(nullptr)));
#endif
            UnloadRuntimeModule();
            failed = false;
        }
    }
    if (failed && IsLoadRefusal(LoadError)) {
        RefusalText(LoadError, RefusalBoxText);
        errorText = RefusalBoxText;
    }
    if (failed) {
        MessageBoxA(GetActiveWindow(), errorText, kErrorCaption, MB_ICONERROR);
    }
    // Always: the library is freed before its file is deleted; an empty
    // name simply fails.
    UnloadRuntimeModule();
    DeleteFileA(TempModuleFileName);
    TempModuleFileName[0] = '\0';
}

} // namespace
} // namespace zr::launcher

// The process entry (no C runtime start-up). The stack is realigned since
// the system enters with only 4-byte alignment.
extern "C" __attribute__((force_align_arg_pointer, noreturn)) void LauncherEntry() {
    zr::launcher::RestrictDllSearch();
    InitCommonControls();
    zr::launcher::RunLauncher();
    ExitProcess(zr::launcher::ExitCode);
}
