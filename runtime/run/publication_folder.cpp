#include "runtime/run/publication_folder.hpp"

#include <windows.h>
#include <ntsecapi.h>

#include <algorithm>
#include <vector>

#include "common/errors.hpp"
#include "common/hex_text.hpp"
#include "runtime/run/browser.hpp"
#include "runtime/run/folder_name.hpp"
#include "runtime/ui/window_base.hpp"

namespace zr {

namespace {

// The recorded folders kept at most; the oldest go first.
constexpr std::size_t kMaxLeftovers = 32;

bool Exists(DWORD attributes) { return attributes != INVALID_FILE_ATTRIBUTES; }
bool IsLink(DWORD attributes) { return Exists(attributes) && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }
bool IsRealFolder(DWORD attributes) {
    return Exists(attributes) && (attributes & FILE_ATTRIBUTE_DIRECTORY) && !IsLink(attributes);
}

std::string WithoutTrailingBackslash(std::string path) {
    while (!path.empty() && path.back() == '\\') path.pop_back();
    return path;
}

// The system's cryptographic random generator, through advapi32, which the
// process has loaded already (bcrypt's BCryptGenRandom would load bcrypt
// and what it imports at every start, some 5 ms under Wine, for 4 bytes).
std::uint32_t SecureRandom32() {
    std::uint32_t value = 0;
    if (!RtlGenRandom(&value, sizeof value)) throw win::SystemCallErrorOf(ERROR_GEN_FAILURE);
    return value;
}

std::string CannotCreateFolder(const std::string& folder, DWORD code) {
    return "Cannot create folder \"" + folder + "\". " + win::SystemErrorText(code);
}

Error LinkThatStays(const std::string& path) {
    return Error("\"" + path + "\" is a link to another place and cannot be removed; nothing was written through it.");
}

// Removes the entry itself: a folder link with RemoveDirectory (which never
// enters it), anything else with DeleteFile (a hard link loses this one
// name; a symbolic link goes, not its target).
bool RemoveEntryItself(const std::string& path, DWORD attributes) {
    if (attributes & FILE_ATTRIBUTE_READONLY)
        SetFileAttributesA(path.c_str(), (attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY)) | FILE_ATTRIBUTE_NORMAL);
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return RemoveDirectoryA(path.c_str()) != 0;
    return DeleteFileA(path.c_str()) != 0;
}

bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
    if (text.size() < prefix.size()) return false;
    return CompareStringA(LOCALE_SYSTEM_DEFAULT, NORM_IGNORECASE, text.data(), static_cast<int>(prefix.size()),
                          prefix.data(), static_cast<int>(prefix.size())) == CSTR_EQUAL;
}

// Waits `ms` milliseconds while dispatching the thread's window messages.
void WaitServicingWindows(DWORD ms) {
    const ULONGLONG end = GetTickCount64() + ms;
    for (;;) {
        const ULONGLONG now = GetTickCount64();
        if (now >= end) return;
        if (MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(end - now), QS_ALLINPUT) ==
            WAIT_OBJECT_0)
            win::PumpMessages();
    }
}

bool IsHeld(DWORD code) {
    return code == ERROR_SHARING_VIOLATION || code == ERROR_ACCESS_DENIED || code == ERROR_DIR_NOT_EMPTY;
}

// ---- the record of folders left behind ----

std::vector<std::string> ReadLeftovers() {
    std::vector<std::string> list;
    HKEY raw = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kViewerKey, 0, KEY_READ, &raw) != ERROR_SUCCESS) return list;
    win::UniqueRegKey key(raw);
    DWORD type = 0, size = 0;
    if (RegQueryValueExA(key.get(), kLeftoversValue, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        type != REG_MULTI_SZ || size > 65536)
        return list;
    std::vector<char> data(size + 2, '\0');
    if (RegQueryValueExA(key.get(), kLeftoversValue, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) !=
        ERROR_SUCCESS)
        return list;
    for (std::size_t at = 0; at < size && data[at] != '\0';) {
        const std::string item(data.data() + at);
        list.push_back(item);
        at += item.size() + 1;
    }
    return list;
}

void WriteLeftovers(std::vector<std::string> list) {
    if (list.size() > kMaxLeftovers) list.erase(list.begin(), list.end() - kMaxLeftovers);
    HKEY raw = nullptr;
    if (list.empty()) {
        if (RegOpenKeyExA(HKEY_CURRENT_USER, kViewerKey, 0, KEY_SET_VALUE, &raw) != ERROR_SUCCESS) return;
        win::UniqueRegKey key(raw);
        RegDeleteValueA(key.get(), kLeftoversValue);
        return;
    }
    if (RegCreateKeyExA(HKEY_CURRENT_USER, kViewerKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr,
                        &raw, nullptr) != ERROR_SUCCESS)
        return;
    win::UniqueRegKey key(raw);
    std::string data;
    for (const std::string& item : list) data += item + '\0';
    data += '\0';
    RegSetValueExA(key.get(), kLeftoversValue, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(data.data()),
                   static_cast<DWORD>(data.size()));
}

void RecordLeftover(const std::string& folder) {
    std::vector<std::string> list = ReadLeftovers();
    const std::string path = WithoutTrailingBackslash(folder);
    list.erase(std::remove(list.begin(), list.end(), path), list.end());
    list.push_back(path);
    WriteLeftovers(std::move(list));
}

// What to do with one recorded folder.
enum class Leftover { Removed, Keep, Forget };

Leftover TryRemoveLeftover(const std::string& entry, const std::string& temp) {
    // Another temporary folder's (TEMP set otherwise for that run): left
    // for a run that has it again.
    if (!StartsWithNoCase(entry, temp)) return Leftover::Keep;
    const std::vector<std::string> parts = PlainFolderPath(entry.substr(temp.size()));
    if (parts.empty()) return Leftover::Forget;  // not a folder a run makes
    std::string at = temp;
    for (const std::string& part : parts) {
        at += part;
        const DWORD attributes = GetFileAttributesA(at.c_str());
        if (!Exists(attributes)) return Leftover::Removed;  // gone already
        if (!IsRealFolder(attributes)) return Leftover::Forget;  // never through a link
        at += '\\';
    }
    const std::optional<FolderLock> lock = FolderLock::Take(at);
    if (!lock) return Leftover::Keep;  // a running publication uses it
    return RemoveFolder(at) ? Leftover::Removed : Leftover::Keep;
}

} // namespace

std::string FolderLockName(const std::string& folder) {
    std::string upper = WithTrailingBackslash(folder);
    if (!upper.empty()) CharUpperBuffA(upper.data(), static_cast<DWORD>(upper.size()));
    // 64-bit FNV-1a over the path's bytes.
    std::uint64_t hash = 0xCBF29CE484222325ull;
    for (char c : upper) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001B3ull;
    }
    return "Local\\ZerolithSFX.Folder." + HexDigits(hash, 16);
}

std::optional<FolderLock> FolderLock::Take(const std::string& folder) {
    win::UniqueKernelHandle mutex(CreateMutexA(nullptr, FALSE, FolderLockName(folder).c_str()));
    const DWORD code = GetLastError();
    if (mutex && code == ERROR_ALREADY_EXISTS) return std::nullopt;
    // Without a mutex at all (the system refused the name) the run goes on
    // unannounced rather than refusing to start.
    return FolderLock(std::move(mutex));
}

std::string NamedFolderPath(const std::string& name) {
    const std::vector<std::string> parts = PlainFolderPath(name);
    if (parts.empty()) throw Error("Invalid HTML publication data.");
    std::string folder = TempFolder();
    for (const std::string& part : parts) folder += part + "\\";
    return folder;
}

std::string MakeUniqueFolder(const std::string& parent, const char* prefix) {
    const std::string base = WithTrailingBackslash(parent);
    // A name that exists already is never used; with 32 random bits a
    // hundred taken names in a row mean something is wrong.
    DWORD code = ERROR_ALREADY_EXISTS;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string folder = base + prefix + HexDigits(SecureRandom32(), 8);
        if (CreateDirectoryA(folder.c_str(), nullptr)) return folder + "\\";
        code = GetLastError();
        if (code != ERROR_ALREADY_EXISTS && code != ERROR_FILE_EXISTS) throw Error(CannotCreateFolder(folder, code));
    }
    throw Error(CannotCreateFolder(base + prefix, code));
}

void MakeRealFolders(const std::string& base, const std::string& relative) {
    std::string at = WithTrailingBackslash(base);
    std::size_t from = 0;
    while (from < relative.size()) {
        std::size_t end = relative.find_first_of("\\/", from);
        if (end == std::string::npos) end = relative.size();
        const std::string part = relative.substr(from, end - from);
        from = end + 1;
        if (part.empty()) continue;
        const std::string folder = at + part;
        DWORD attributes = GetFileAttributesA(folder.c_str());
        if (Exists(attributes) && !IsRealFolder(attributes)) {
            // A link is never entered; a file in the way goes too (the
            // publication's own entry takes its place).
            if (!RemoveEntryItself(folder, attributes)) {
                if (IsLink(attributes)) throw LinkThatStays(folder);
                throw Error(CannotCreateFolder(folder, GetLastError()));
            }
            attributes = INVALID_FILE_ATTRIBUTES;
        }
        if (!Exists(attributes) && !CreateDirectoryA(folder.c_str(), nullptr)) {
            const DWORD code = GetLastError();
            if (!IsRealFolder(GetFileAttributesA(folder.c_str()))) throw Error(CannotCreateFolder(folder, code));
        }
        at = folder + "\\";
    }
}

std::string MakePublicationFolder(const std::string& name) {
    if (name.empty()) return MakeUniqueFolder(TempFolder(), "zrs");
    const std::string folder = NamedFolderPath(name);
    const std::string temp = TempFolder();
    MakeRealFolders(temp, folder.substr(temp.size()));
    return folder;
}

std::unique_ptr<Win32FileStream> CreateFreshFile(const std::string& path) {
    for (int attempt = 0;; ++attempt) {
        const DWORD attributes = GetFileAttributesA(path.c_str());
        if (IsRealFolder(attributes)) {
            RemoveFolder(path);
        } else if (Exists(attributes) && !RemoveEntryItself(path, attributes) && IsLink(attributes)) {
            throw LinkThatStays(path);
        }
        try {
            return std::make_unique<Win32FileStream>(path, Win32FileStream::Mode::CreateNew);
        } catch (const Error&) {
            // Something took the name again in between: two more tries, then
            // the system's word stands.
            if (attempt >= 2 || !Exists(GetFileAttributesA(path.c_str()))) throw;
        }
    }
}

bool RemoveFolder(const std::string& path, DWORD* lastError) {
    bool result = true;
    DWORD code = ERROR_SUCCESS;
    const std::string dir = WithTrailingBackslash(path);
    const std::string self = WithoutTrailingBackslash(dir);
    const DWORD selfAttributes = GetFileAttributesA(self.c_str());
    // A link given as the folder is removed itself, never entered.
    if (!IsLink(selfAttributes)) {
        WIN32_FIND_DATAA entry{};
        win::UniqueFind find(FindFirstFileA((dir + "*").c_str(), &entry));
        if (find) {
            do {
                const std::string name = entry.cFileName;
                if (name == "." || name == "..") continue;
                const std::string full = dir + name;
                DWORD attributes = entry.dwFileAttributes;
                if (attributes & FILE_ATTRIBUTE_READONLY) {
                    attributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
                    SetFileAttributesA(full.c_str(), attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes);
                }
                if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
                    // A failure shows when the folder itself will not go.
                    if (!DeleteFileA(full.c_str())) code = GetLastError();
                } else if (IsLink(attributes)) {
                    if (!RemoveDirectoryA(full.c_str())) {
                        code = GetLastError();
                        result = false;
                    }
                } else if (!RemoveFolder(full, &code)) {
                    result = false;
                }
            } while (FindNextFileA(find.get(), &entry));
        }
    } else if (selfAttributes & FILE_ATTRIBUTE_READONLY) {
        SetFileAttributesA(self.c_str(), selfAttributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    }
    if (!RemoveDirectoryA(self.c_str())) {
        const DWORD own = GetLastError();
        // "Not empty" says less than the failure inside that caused it.
        if (own != ERROR_DIR_NOT_EMPTY || code == ERROR_SUCCESS) code = own;
        result = false;
    }
    if (lastError) *lastError = code;
    return result;
}

RemovalOutcome RemoveFolderPatiently(const std::string& path, DWORD patienceMs) {
    const std::string self = WithoutTrailingBackslash(path);
    const ULONGLONG start = GetTickCount64();
    DWORD pause = 50;
    for (;;) {
        DWORD code = ERROR_SUCCESS;
        const bool removed = RemoveFolder(path, &code);
        const auto waited = static_cast<DWORD>(GetTickCount64() - start);
        if (removed || !Exists(GetFileAttributesA(self.c_str()))) return {true, waited};
        if (!IsHeld(code) || waited >= patienceMs) return {false, waited};
        WaitServicingWindows(std::min(pause, patienceMs - waited));
        pause = std::min<DWORD>(pause * 2, 1000);
    }
}

RemovalOutcome RemovePublicationFolder(const std::string& path) {
    const RemovalOutcome outcome = RemoveFolderPatiently(path);
    if (!outcome.removed) {
        RecordLeftover(path);
        return outcome;
    }
    // The empty parents of a named folder path, up to the temporary folder.
    try {
        const std::string temp = TempFolder();
        std::string folder = WithoutTrailingBackslash(path);
        if (!StartsWithNoCase(folder, temp)) return outcome;
        for (;;) {
            const std::size_t cut = folder.rfind('\\');
            if (cut == std::string::npos || cut < temp.size()) break;
            folder.resize(cut);
            if (!RemoveDirectoryA(folder.c_str())) break;
        }
    } catch (const Error&) {
    }
    return outcome;
}

void RemoveRecordedLeftovers() noexcept {
    try {
        const std::vector<std::string> list = ReadLeftovers();
        if (list.empty()) return;
        const std::string temp = TempFolder();
        std::vector<std::string> keep;
        for (const std::string& entry : list)
            if (TryRemoveLeftover(entry, temp) == Leftover::Keep) keep.push_back(entry);
        if (keep.size() != list.size()) WriteLeftovers(std::move(keep));
    } catch (...) {
        // A convenience for the reader's disk: never a reason to stop.
    }
}

} // namespace zr
