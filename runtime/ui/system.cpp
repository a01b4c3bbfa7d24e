#include "runtime/ui/system.hpp"

#include "common/errors.hpp"

extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace zr::win {

HINSTANCE CodeInstance() noexcept { return reinterpret_cast<HINSTANCE>(&__ImageBase); }

std::string SystemErrorText(DWORD code) {
    char* text = nullptr;
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string out = (n && text) ? std::string(text, n) : std::string();
    if (text) LocalFree(text);
    // The system's texts end with a line break (some with a blank before
    // it); the messages they go into supply their own.
    while (!out.empty() && (out.back() == '\r' || out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

void RaiseLastOSError() {
    const DWORD code = GetLastError();
    throw EOSError(code, SystemErrorText(code));
}

HMODULE LoadSystemLibrary(const char* fileName) noexcept {
#ifndef LOAD_LIBRARY_SEARCH_SYSTEM32
#define LOAD_LIBRARY_SEARCH_SYSTEM32 0x00000800
#endif
    // The search flag exists where the loader knows AddDllDirectory;
    // elsewhere the full path of the system folder keeps the search out.
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    if (kernel && GetProcAddress(kernel, "AddDllDirectory"))
        return LoadLibraryExA(fileName, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    char folder[MAX_PATH];
    const UINT n = GetSystemDirectoryA(folder, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return nullptr;
    std::string path(folder, n);
    if (path.back() != '\\') path += '\\';
    path += fileName;
    return LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

UniqueFont CreateDialogFont() {
    HFONT font = CreateFontA(-11, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                             CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, "Tahoma");
    if (!font) RaiseLastOSError();
    return UniqueFont(font);
}

} // namespace zr::win
