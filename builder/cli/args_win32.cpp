// UTF-8 arguments and console output for zrsfx.exe.
#include "builder/cli/args_win32.hpp"

#include <windows.h>
#include <shellapi.h>

#include <cstdlib>

namespace zr::cli {
namespace {

std::string Utf8FromWide(const wchar_t* text) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return {};
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    out.resize(static_cast<std::size_t>(n - 1));  // without the terminating zero
    return out;
}

bool IsConsole(DWORD which) {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(which), &mode) != 0;
}

UINT previousOutputCp = 0;

void RestoreConsole() { SetConsoleOutputCP(previousOutputCp); }

} // namespace

std::vector<std::string> Utf8Arguments() {
    std::vector<std::string> args;
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide) return args;
    for (int i = 0; i < count; ++i) args.push_back(Utf8FromWide(wide[i]));
    LocalFree(wide);
    return args;
}

void Utf8Console() {
    if (!IsConsole(STD_OUTPUT_HANDLE) && !IsConsole(STD_ERROR_HANDLE)) return;
    previousOutputCp = GetConsoleOutputCP();
    if (previousOutputCp == CP_UTF8 || !SetConsoleOutputCP(CP_UTF8)) return;
    std::atexit(RestoreConsole);
}

} // namespace zr::cli
