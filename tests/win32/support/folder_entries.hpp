// Listing a folder's entries for the Win32 test programs, in ANSI and wide
// names, and making folder trees for their fixtures. Header-only: the
// stand-in browser uses it without the UI driver.
#pragma once

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

namespace zr::test {

// A find handle that is closed on every way out of a listing.
class FindHandle {
public:
    explicit FindHandle(HANDLE handle) noexcept : handle_(handle) {}
    ~FindHandle() {
        if (valid()) FindClose(handle_);
    }
    FindHandle(FindHandle&& other) noexcept : handle_(std::exchange(other.handle_, INVALID_HANDLE_VALUE)) {}
    FindHandle& operator=(FindHandle&&) = delete;
    FindHandle(const FindHandle&) = delete;
    FindHandle& operator=(const FindHandle&) = delete;

    bool valid() const noexcept { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
    HANDLE get() const noexcept { return handle_; }

private:
    HANDLE handle_;
};

namespace detail {

inline HANDLE FindFirst(const std::string& pattern, WIN32_FIND_DATAA& entry) {
    return FindFirstFileA(pattern.c_str(), &entry);
}
inline HANDLE FindFirst(const std::wstring& pattern, WIN32_FIND_DATAW& entry) {
    return FindFirstFileW(pattern.c_str(), &entry);
}
inline BOOL FindNext(HANDLE find, WIN32_FIND_DATAA& entry) { return FindNextFileA(find, &entry); }
inline BOOL FindNext(HANDLE find, WIN32_FIND_DATAW& entry) { return FindNextFileW(find, &entry); }

template <class Char>
bool IsDotEntry(const Char* name) {
    return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

// "folder\*", whether or not the folder ends with a separator.
template <class String>
String AllIn(const String& folder) {
    String pattern = folder;
    if (pattern.empty() || (pattern.back() != '\\' && pattern.back() != '/')) pattern += '\\';
    pattern += '*';
    return pattern;
}

template <class String, class Entry, class Visit>
void ForEachEntryImpl(const String& folder, Visit&& visit) {
    Entry entry{};
    const FindHandle find(FindFirst(AllIn(folder), entry));
    if (!find.valid()) return;
    do {
        if (!IsDotEntry(entry.cFileName)) visit(static_cast<const Entry&>(entry));
    } while (FindNext(find.get(), entry));
}

} // namespace detail

// Calls visit(const WIN32_FIND_DATA&) for each entry of the folder other
// than "." and ".."; a folder that cannot be listed has no entries.
template <class Visit>
void ForEachEntry(const std::string& folder, Visit&& visit) {
    detail::ForEachEntryImpl<std::string, WIN32_FIND_DATAA>(folder, std::forward<Visit>(visit));
}
template <class Visit>
void ForEachEntry(const std::wstring& folder, Visit&& visit) {
    detail::ForEachEntryImpl<std::wstring, WIN32_FIND_DATAW>(folder, std::forward<Visit>(visit));
}

// The names of a folder's entries, in the order the system lists them.
inline std::vector<std::string> EntryNames(const std::string& folder) {
    std::vector<std::string> names;
    ForEachEntry(folder, [&names](const WIN32_FIND_DATAA& e) { names.emplace_back(e.cFileName); });
    return names;
}
inline std::vector<std::wstring> EntryNames(const std::wstring& folder) {
    std::vector<std::wstring> names;
    ForEachEntry(folder, [&names](const WIN32_FIND_DATAW& e) { names.emplace_back(e.cFileName); });
    return names;
}

// A folder (not a file) exists at `path`.
inline bool DirectoryExists(const std::string& path) {
    const DWORD a = GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// Creates the folder and every missing parent; false if it does not exist
// afterwards.
inline bool CreateFolderTree(std::string path) {
    while (!path.empty() && (path.back() == '\\' || path.back() == '/')) path.pop_back();
    if (path.empty()) return false;
    if (DirectoryExists(path)) return true;
    const std::size_t at = path.find_last_of("\\/");
    // A drive ("C:") or the root of a share ends the climb.
    if (at != std::string::npos && at > 0 && path[at - 1] != ':' && !(at == 1 && path[0] == '\\'))
        CreateFolderTree(path.substr(0, at));
    if (CreateDirectoryA(path.c_str(), nullptr)) return true;
    return DirectoryExists(path);
}

} // namespace zr::test
