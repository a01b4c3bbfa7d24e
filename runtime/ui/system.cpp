/*
 * Small Win32 helpers shared by the window code; a failed system call becomes an EOSError through
 * RaiseLastOSError, which must run before another call replaces the last error.
 */
#include "runtime/ui/system.hpp"

#include "common/errors.hpp"

// The linker places this symbol at the module's load address, and that address is the module's
// instance handle, also inside a DLL.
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
    // Read first, because the calls made by SystemErrorText can change the last error.
    const DWORD code = GetLastError();
    throw EOSError(code, SystemErrorText(code));
}

UniqueFont CreateDialogFont() {
    HFONT font = CreateFontA(-11, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                             CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, "Tahoma");
    if (!font) RaiseLastOSError();
    return UniqueFont(font);
}

} // namespace zr::win
