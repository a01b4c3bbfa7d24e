#include "runtime/run/win32_file.hpp"

#include <algorithm>
#include <limits>
#include <optional>

#include "common/system_temp_path.hpp"
#include "common/system_text.hpp"


namespace zr {

Win32FileStream::Win32FileStream(const std::string& path, Mode mode) : path_(path) {
    const bool create = mode != Mode::Read;
    const DWORD disposition = mode == Mode::Read ? OPEN_EXISTING : mode == Mode::Create ? CREATE_ALWAYS : CREATE_NEW;
    file_.reset(CreateFileW(win::WideText(path).c_str(), create ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ,
                            create ? FILE_SHARE_READ : FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file_) {
        const DWORD code = GetLastError();
        throw Error(std::string(create ? "Cannot create file \"" : "Cannot open file \"") + path + "\". " +
                    win::SystemErrorText(code));
    }
}

std::int64_t Win32FileStream::position() const {
    LARGE_INTEGER zero{}, pos{};
    // Moving by zero from the current place reports the position without changing it.
    if (!SetFilePointerEx(file_.get(), zero, &pos, FILE_CURRENT)) return 0;
    return pos.QuadPart;
}

std::int64_t Win32FileStream::size() const {
    LARGE_INTEGER n{};
    if (!GetFileSizeEx(file_.get(), &n)) return 0;
    return n.QuadPart;
}

std::size_t Win32FileStream::read(void* buffer, std::size_t n) {
    std::size_t done = 0;
    auto* out = static_cast<char*>(buffer);
    while (done < n) {
        // ReadFile counts in 32 bits while n may be wider, so one call asks for at most 1 GiB; a 3
        // GiB read takes at least three.
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(n - done, 1u << 30));
        DWORD got = 0;
        // An error and the end of the file both end the loop, so the caller sees a short count and
        // cannot tell them apart.
        if (!ReadFile(file_.get(), out + done, want, &got, nullptr) || got == 0) break;
        done += got;
    }
    return done;
}

std::size_t Win32FileStream::write(const void* buffer, std::size_t n) {
    std::size_t done = 0;
    const auto* in = static_cast<const char*>(buffer);
    while (done < n) {
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(n - done, 1u << 30));
        DWORD put = 0;
        if (!WriteFile(file_.get(), in + done, want, &put, nullptr)) {
            const DWORD code = GetLastError();
            throw Error("Cannot write file \"" + path_ + "\". " + win::SystemErrorText(code));
        }
        if (put == 0) break;
        done += put;
    }
    return done;
}

void Win32FileStream::seek(std::int64_t pos) {
    LARGE_INTEGER to{};
    to.QuadPart = pos;
    if (!SetFilePointerEx(file_.get(), to, nullptr, FILE_BEGIN)) throw win::SystemCallErrorOf(GetLastError());
}

void Win32FileStream::set_size(std::int64_t newSize) {
    const std::int64_t keep = position();
    seek(newSize);
    if (!SetEndOfFile(file_.get())) {
        const DWORD code = GetLastError();
        seek(keep);
        throw Error("Cannot write file \"" + path_ + "\". " + win::SystemErrorText(code));
    }
    seek(keep);
}

bool FileExists(const std::string& path) {
    const DWORD a = GetFileAttributesW(win::WideText(path).c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

std::string WithTrailingBackslash(std::string path) {
    if (path.empty() || path.back() != '\\') path += '\\';
    return path;
}

namespace {

// The path in the run's text code page (system_text.hpp), or nothing when
// a character has no exact equivalent there (the system would put "?" in
// its place).
std::optional<std::string> ToAnsiExactly(const std::wstring& path) {
    if (path.empty()) return std::string();
    // A UTF-8 code page writes every character, and refuses the best-fit
    // flag and the question whether a default character was used.
    const UINT codePage = win::TextCodePage();
    const bool utf8 = codePage == CP_UTF8 || GetACP() == CP_UTF8;
    const DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
    BOOL lossy = FALSE;
    BOOL* askLossy = utf8 ? nullptr : &lossy;
    const int size = static_cast<int>(path.size());
    const int n = WideCharToMultiByte(codePage, flags, path.data(), size, nullptr, 0, nullptr, askLossy);
    if (n <= 0 || lossy) return std::nullopt;
    std::string out(static_cast<std::size_t>(n), '\0');
    if (WideCharToMultiByte(codePage, flags, path.data(), size, out.data(), n, nullptr, askLossy) != n || lossy)
        return std::nullopt;
    return out;
}

// Room that the longest name the run makes directly in the temporary
// folder needs: "zrs" + 8 hex digits + "\" + a one-character file name
// and the terminating zero.
constexpr std::size_t kPublicationFolderRoom = 3 + 8 + 1 + 1 + 1;

} // namespace

std::string AnsiPathOf(const std::wstring& path) {
    if (auto exact = ToAnsiExactly(path)) return *exact;
    const DWORD n = GetShortPathNameW(path.c_str(), nullptr, 0);
    if (n == 0) return std::string();
    std::wstring shortPath(n, L'\0');
    const DWORD got = GetShortPathNameW(path.c_str(), shortPath.data(), n);
    // The measuring call counts the terminating zero and this one does not: "C:\T" gives n = 5 and
    // got = 4. A result of n or more means the name grew between the calls.
    if (got == 0 || got >= n) return std::string();
    shortPath.resize(got);
    if (auto exact = ToAnsiExactly(shortPath)) return *exact;
    return std::string();
}

std::string TempFolder() {
    wchar_t buffer[MAX_PATH + 1] = {};
    const DWORD n = win::SystemTempPath(MAX_PATH + 1, buffer);
    if (n == 0) throw win::SystemCallErrorOf(GetLastError());
    if (n > MAX_PATH) throw Error("The temporary folder cannot be used: its path is too long.");
    const std::string path = AnsiPathOf(std::wstring(buffer, n));
    if (path.empty())
        throw Error("The temporary folder cannot be used: its name holds characters that this system's code "
                    "page cannot write.");
    const std::string folder = WithTrailingBackslash(path);
    if (win::PathLength(folder) + kPublicationFolderRoom > MAX_PATH)
        throw Error("The temporary folder \"" + folder + "\" cannot be used: its path is too long.");
    return folder;
}

} // namespace zr
