// UTF-8 arguments and console output for zrsfx.exe.
#include "builder/cli/args_win32.hpp"

#include <windows.h>
#include <shellapi.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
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

// Runs before the C library's own flush at exit: what is still buffered is
// shown in UTF-8 first.
void RestoreConsole() {
    std::fflush(stdout);
    std::fflush(stderr);
    SetConsoleOutputCP(previousOutputCp);
}

// In text mode the C library hands a console its output a character at a
// time through its own 8-bit locale, which breaks every multi-byte sequence.
// In binary mode with a buffer whole sequences reach the console as they
// are (a console starts a new line at a bare line feed by itself).
void PassUtf8Through(std::FILE* stream) {
    _setmode(_fileno(stream), _O_BINARY);
    std::setvbuf(stream, nullptr, _IOFBF, 1 << 16);
}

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
    const bool out = IsConsole(STD_OUTPUT_HANDLE), err = IsConsole(STD_ERROR_HANDLE);
    if (!out && !err) return;
    previousOutputCp = GetConsoleOutputCP();
    if (previousOutputCp != CP_UTF8) {
        if (!SetConsoleOutputCP(CP_UTF8)) return;
        std::atexit(RestoreConsole);
    }
    if (out) PassUtf8Through(stdout);
    if (err) PassUtf8Through(stderr);
}

} // namespace zr::cli
