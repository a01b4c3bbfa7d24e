#include "tests/launcher/fixtures.hpp"

#include "builder/package/default_icon.hpp"
#include "builder/package/package_writer.hpp"
#include "builder/package/pe_resources.hpp"
#include "builder/package/version_info.hpp"
#include "common/stream.hpp"
#include "tests/win32/support/folder_entries.hpp"
#include "tests/win32/support/ui_driver.hpp"

namespace zr::test {

Bytes ReadBinary(const std::string& name) { return ReadWholeFile(BinPath(name)); }

std::vector<std::string> FolderEntries(const std::string& folder) { return EntryNames(folder); }

std::vector<std::wstring> FolderEntries(const std::wstring& folder) { return EntryNames(folder); }

std::wstring Wide(const std::string& text) {
    // A length of -1 makes the count include the closing zero: "abc" gives 4, and the resize below
    // takes it back to 3.
    const int n = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
    if (n <= 0) return L"";
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, out.data(), n);
    out.resize(static_cast<std::size_t>(n - 1));
    return out;
}

std::string Ansi(const std::wstring& text) {
    BOOL usedDefault = FALSE;
    // Without best-fit characters a mere look-alike counts as unwritable and sets usedDefault. An
    // empty text gives "" too, so the result alone does not tell it from a failure.
    const int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.c_str(), -1, nullptr, 0, nullptr, &usedDefault);
    if (n <= 0 || usedDefault) return "";
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.c_str(), -1, out.data(), n, nullptr, nullptr);
    out.resize(static_cast<std::size_t>(n - 1));
    return out;
}

bool CreateFolders(const std::wstring& path) {
    // Past the drive ("X:\"), every backslash ends a folder to make, and
    // so does the end.
    for (std::size_t from = 3;;) {
        // After the last backslash `end` is npos and substr returns the whole path. "C:\a\b" makes
        // "C:\a", then "C:\a\b".
        const std::size_t end = path.find(L'\\', from);
        if (!CreateDirectoryW(path.substr(0, end).c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
            return false;
        if (end == std::wstring::npos) return true;
        from = end + 1;
    }
}

namespace {

// Removes everything inside a folder, sub-folders at any depth included,
// by their wide names: some cases make names the ANSI functions cannot
// reach.
void EmptyFolder(const std::wstring& folder) {
    for (const std::wstring& n : FolderEntries(folder)) {
        const std::wstring path = folder + L"\\" + n;
        const DWORD attributes = GetFileAttributesW(path.c_str());
        // DeleteFileW refuses a read-only file, so the attributes are reset first.
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            // RemoveDirectoryW takes only an empty folder, so the contents go first.
            EmptyFolder(path);
            RemoveDirectoryW(path.c_str());
        } else {
            DeleteFileW(path.c_str());
        }
    }
}

} // namespace

std::string CaseFolder(const std::string& name) {
    const std::string root = WinePath(std::string(ZR_BINARY_DIR) + "/launcher-test");
    // CreateDirectoryA makes one level at a time, so the root comes before the case's folder. Both
    // may be there from an earlier run, so the results are not looked at.
    CreateDirectoryA(root.c_str(), nullptr);
    const std::string folder = root + "\\" + name;
    CreateDirectoryA(folder.c_str(), nullptr);
    EmptyFolder(Wide(folder));
    return folder;
}

std::string ReadText(const std::string& path) {
    const Bytes b = ReadWholeFile(path);
    return std::string(b.begin(), b.end());
}

std::string WritePublication(const std::string& folder, const std::optional<Bytes>& package, const std::string& name) {
    const Bytes launcher = ReadBinary("launcher.exe");
    Bytes exe;
    if (package) {
        PublicationResources r;
        r.package = *package;
        VersionFields f;
        // PublicationResourcesAreWhatTheSystemReads expects these same values; change them in both
        // places.
        f.description = "Launcher test publication";
        f.company = "Zerolith tests";
        f.email = "tests@example.org";
        f.web = "https://example.org/";
        f.comments = "Made by launcher_test";
        f.fileVersion = "1.2.3.4";
        f.originalFilename = name;
        r.version = MakeVersionStrings(f);
        exe = WritePublicationResources(launcher, r);
    } else {
        // Only the icon: no runtime package.
        std::vector<PeResource> list = IconResources(DefaultIconFile(), "MAINICON");
        exe = ReplaceResourceSection(launcher, list);
    }
    const std::string path = folder + "\\" + name;
    WriteWholeFile(path, exe);
    return path;
}

// Built anew on each call, so a test may damage its copy without touching another's.
Bytes TestRuntimePackage() {
    const Bytes tail = {'Q', 'Z', 'R', 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    return BuildRuntimePackage(ReadBinary("test_runtime.dll"), tail);
}

} // namespace zr::test
