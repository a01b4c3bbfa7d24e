#include "common/system_error.hpp"

namespace zr::win {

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

SystemCallError SystemCallErrorOf(DWORD code) { return SystemCallError(code, SystemErrorText(code)); }

void RaiseLastSystemError() { throw SystemCallErrorOf(GetLastError()); }

} // namespace zr::win
