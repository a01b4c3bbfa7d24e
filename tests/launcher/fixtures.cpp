#include "tests/launcher/fixtures.hpp"

#include "builder/default_icon.hpp"
#include "builder/package_writer.hpp"
#include "builder/pe_resources.hpp"
#include "common/stream.hpp"
#include "tests/win32/support/ui_driver.hpp"

namespace zr::test {

Bytes ReadBinary(const std::string& name) { return ReadWholeFile(BinPath(name)); }

std::vector<std::string> FolderEntries(const std::string& folder) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA((folder + "\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
        const std::string n = data.cFileName;
        if (n != "." && n != "..") names.push_back(n);
    } while (FindNextFileA(find, &data));
    FindClose(find);
    return names;
}

std::string CaseFolder(const std::string& name) {
    const std::string root = WinePath(std::string(ZR_BINARY_DIR) + "/launcher-test");
    CreateDirectoryA(root.c_str(), nullptr);
    const std::string folder = root + "\\" + name;
    CreateDirectoryA(folder.c_str(), nullptr);
    for (const std::string& n : FolderEntries(folder)) {
        const std::string path = folder + "\\" + n;
        SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        if (!DeleteFileA(path.c_str())) {
            // A sub-folder (the private temporary folder): empty it too.
            for (const std::string& inner : FolderEntries(path)) DeleteFileA((path + "\\" + inner).c_str());
            RemoveDirectoryA(path.c_str());
        }
    }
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
        f.description = "Launcher test publication";
        f.company = "Zerolith tests";
        f.email = "tests@example.org";
        f.web = "https://example.org/";
        f.comments = "Made by launcher_test";
        f.file_version = "1.2.3.4";
        f.original_filename = name;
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

Bytes TestRuntimePackage() {
    const Bytes tail = {'Q', 'Z', 'R', 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    return BuildRuntimePackage(ReadBinary("test_runtime.dll"), tail);
}

} // namespace zr::test
