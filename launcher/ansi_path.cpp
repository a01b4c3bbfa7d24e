#include "launcher/ansi_path.hpp"

namespace zr::launcher {
namespace {

// Static, not on the stack: the launcher runs without stack probes.
wchar_t ModulePath[kWidePathBufferSize];
wchar_t ShortPath[kWidePathBufferSize];

} // namespace

bool ToAnsi(const wchar_t* text, char* out, int outSize) {
    if (outSize <= 0) {
        return false;
    }
    out[0] = '\0';
    // A UTF-8 code page writes every character; it takes neither the
    // best-fit flag nor the question whether a default character was used,
    // and refuses the call when given them. Only a lone surrogate fails.
    const bool utf8 = GetACP() == CP_UTF8;
    BOOL usedDefault = FALSE;
    const int n = WideCharToMultiByte(CP_ACP, utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS, text, -1, out,
                                      outSize, nullptr, utf8 ? nullptr : &usedDefault);
    // With the length given as -1 the zero is converted too, so a count
    // above 0 means that `out` is terminated.
    if (n <= 0 || usedDefault) {
        out[0] = '\0';
        return false;
    }
    return true;
}

bool AnsiPathOf(const wchar_t* path, char* out, int outSize) {
    if (ToAnsi(path, out, outSize)) {
        return true;
    }
    // Success is a length below the buffer's size; a larger count is the
    // size that would have been needed.
    const DWORD n = GetShortPathNameW(path, ShortPath, kWidePathBufferSize);
    if (n == 0 || n >= DWORD(kWidePathBufferSize)) {
        return false;
    }
    return ToAnsi(ShortPath, out, outSize);
}

bool AnsiExecutablePath(char* out, int outSize) {
    if (outSize > 0) {
        out[0] = '\0';
    }
    // A name that fills the whole buffer was cut off (and older systems
    // leave it without its zero then).
    const DWORD n = GetModuleFileNameW(nullptr, ModulePath, kWidePathBufferSize);
    if (n == 0 || n >= DWORD(kWidePathBufferSize)) {
        return false;
    }
    return AnsiPathOf(ModulePath, out, outSize);
}

} // namespace zr::launcher
