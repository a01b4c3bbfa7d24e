// The Win32 steps of a run, one by one: removing the publication folder
// (read-only entries, links never followed), making it, the probe file, the
// system's answers to the browser choice (the association and the
// registry), the launch failure, the module's resource store and the
// archive length check.
#include <gtest/gtest.h>

#include <windows.h>

#include <winioctl.h>

#include <cstring>
#include <functional>
#include <optional>
#include <set>
#include <thread>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "builder/store/module_tail.hpp"
#include "common/errors.hpp"
#include "runtime/run/browser.hpp"
#include "runtime/run/browser_rules.hpp"
#include "runtime/run/driver.hpp"
#include "runtime/run/extraction.hpp"
#include "runtime/run/publication_folder.hpp"
#include "runtime/run/run_state.hpp"
#include "runtime/run/ui_steps.hpp"
#include "runtime/run/win32_file.hpp"
#include "runtime/archive/resource_store.hpp"
#include "tests/win32/support/folder_entries.hpp"
#include "tests/win32/support/registry_guard.hpp"
#include "tests/win32/support/wait_for.hpp"

namespace zr {
namespace {

using test::CreateFolderTree;
using test::DirectoryExists;

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void Put(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::vector<std::string> Names(const std::string& dir) { return test::EntryNames(dir); }

// Each test gets a fresh folder under the real temporary folder, and TMP
// pointing into it so that the run's temporary files land there.
class RunSteps : public ::testing::Test {
protected:
    void SetUp() override {
        // The temporary folder as the process found it (tests change TMP).
        static const std::string base = [] {
            char buffer[MAX_PATH + 1] = {};
            GetTempPathA(sizeof buffer, buffer);
            return std::string(buffer);
        }();
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        root_ = WithTrailingBackslash(base) + "zr_run_test_" + info->name();
        RemoveFolder(root_);
        ASSERT_TRUE(CreateFolderTree(root_ + "\\temp"));
        temp_ = root_ + "\\temp\\";
        SetEnvironmentVariableA("TMP", temp_.c_str());
        SetEnvironmentVariableA("TEMP", temp_.c_str());
        zr::Run().Reset();
    }
    void TearDown() override {
        RemoveFolder(root_);
        zr::Run().Reset();
    }
    std::string root_, temp_;
};

TEST_F(RunSteps, RemoveFolderTakesReadOnlyEntriesAndNestedFolders) {
    const std::string f = root_ + "\\pub";
    ASSERT_TRUE(CreateFolderTree(f + "\\a\\b"));
    Put(f + "\\top.txt", "x");
    Put(f + "\\a\\b\\ro.txt", "x");
    SetFileAttributesA((f + "\\a\\b\\ro.txt").c_str(), FILE_ATTRIBUTE_READONLY);
    SetFileAttributesA((f + "\\a").c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_TRUE(RemoveFolder(f));
    EXPECT_FALSE(DirectoryExists(f));
    EXPECT_FALSE(RemoveFolder(root_ + "\\never-made"));
}

bool IsLinkPath(const std::string& path) {
    const DWORD a = GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT);
}

// Under Wine: the Unix path of a Windows one, or "" elsewhere.
std::string UnixPath(const std::string& path) {
    using Convert = char*(__cdecl*)(const WCHAR*);
    const auto convert = reinterpret_cast<Convert>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
    if (!convert) return std::string();
    std::wstring wide;
    for (char c : path) wide += static_cast<wchar_t>(static_cast<unsigned char>(c));
    char* unix = convert(wide.c_str());
    if (!unix) return std::string();
    std::string result = unix;
    HeapFree(GetProcessHeap(), 0, unix);
    return result;
}

// Under Wine: runs a Unix command line and waits until `done` holds (Wine
// does not wait on Unix processes), at most 10 s.
template <class Done>
::testing::AssertionResult RunUnixUntil(std::string command, Done done) {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return ::testing::AssertionFailure() << "cannot start " << command;
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    return test::WaitFor(done, 10000, "the result of " + command);
}

// A directory link from `link` to `target`: the system's own symbolic
// link, or under Wine (whose CreateSymbolicLink reports success and makes
// nothing) a Unix one made by ln, which Wine shows as a reparse point.
bool MakeDirectoryLink(const std::string& link, const std::string& target) {
    if (CreateSymbolicLinkA(link.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY) && IsLinkPath(link))
        return true;
    const std::string from = UnixPath(link), to = UnixPath(target);
    if (from.empty() || to.empty()) return false;
    return static_cast<bool>(
        RunUnixUntil("Z:\\bin\\ln -s \"" + to + "\" \"" + from + "\"", [&] { return IsLinkPath(link); }));
}

// Removes a link that the system itself could not (Wine cannot remove a
// Unix link to a folder through the Windows calls).
void RemoveLeftLink(const std::string& link) {
    if (!IsLinkPath(link)) return;
    const std::string unix = UnixPath(link);
    if (!unix.empty()) {
        EXPECT_TRUE(RunUnixUntil("Z:\\bin\\rm \"" + unix + "\"", [&] { return !IsLinkPath(link); }));
    }
}

// After RemoveFolder(folder) with a link at `link`: either everything is
// gone (the system removes links), or the removal failed and the link is
// still a link (Wine); never is the link followed.
void ExpectLinkRemovedOrLeft(bool removed, const std::string& folder, const std::string& link) {
    if (removed) {
        EXPECT_FALSE(DirectoryExists(folder));
    } else {
        EXPECT_TRUE(IsLinkPath(link)) << "the removal failed, but not at the link";
        RemoveLeftLink(link);
    }
}

TEST_F(RunSteps, RemoveFolderRemovesALinkNotWhatItPointsTo) {
    const std::string target = root_ + "\\outside";
    ASSERT_TRUE(CreateFolderTree(target));
    Put(target + "\\keep.txt", "the reader's file");
    const std::string f = root_ + "\\pub";
    ASSERT_TRUE(CreateFolderTree(f));
    Put(f + "\\page.html", "page");
    const std::string link = f + "\\link";
    if (!MakeDirectoryLink(link, target)) GTEST_SKIP() << "this system makes no directory links";
    ASSERT_TRUE(FileExists(link + "\\keep.txt"));
    ExpectLinkRemovedOrLeft(RemoveFolder(f), f, link);
    EXPECT_FALSE(FileExists(f + "\\page.html"));
    EXPECT_EQ(Slurp(target + "\\keep.txt"), "the reader's file");
    // A link given as the folder itself is removed, never entered.
    const std::string self = root_ + "\\pub-link";
    ASSERT_TRUE(MakeDirectoryLink(self, target));
    ExpectLinkRemovedOrLeft(RemoveFolder(self), self, self);
    EXPECT_EQ(Slurp(target + "\\keep.txt"), "the reader's file");
}

// A junction (mount point) from `link` to the folder `target`.
bool MakeJunction(const std::string& link, const std::string& target) {
    if (!CreateDirectoryA(link.c_str(), nullptr)) return false;
    HANDLE h = CreateFileA(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    std::wstring substitute = L"\\??\\";
    for (char c : target) substitute += static_cast<wchar_t>(static_cast<unsigned char>(c));
    const std::wstring print;
    // REPARSE_DATA_BUFFER, mount point form: tag, lengths, then both names.
    std::vector<std::uint8_t> buffer(8 + 8 + (substitute.size() + 1 + print.size() + 1) * 2, 0);
    auto put16 = [&](std::size_t at, std::size_t v) {
        buffer[at] = static_cast<std::uint8_t>(v);
        buffer[at + 1] = static_cast<std::uint8_t>(v >> 8);
    };
    const std::uint32_t tag = IO_REPARSE_TAG_MOUNT_POINT;
    std::memcpy(buffer.data(), &tag, 4);
    put16(4, buffer.size() - 8);
    put16(8, 0);
    put16(10, substitute.size() * 2);
    put16(12, (substitute.size() + 1) * 2);
    put16(14, print.size() * 2);
    std::memcpy(buffer.data() + 16, substitute.c_str(), (substitute.size() + 1) * 2);
    DWORD returned = 0;
    const BOOL ok = DeviceIoControl(h, FSCTL_SET_REPARSE_POINT, buffer.data(), static_cast<DWORD>(buffer.size()),
                                    nullptr, 0, &returned, nullptr);
    CloseHandle(h);
    return ok && (GetFileAttributesA(link.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT);
}

TEST_F(RunSteps, RemoveFolderRemovesAJunctionNotWhatItPointsTo) {
    const std::string target = root_ + "\\outside";
    ASSERT_TRUE(CreateFolderTree(target));
    Put(target + "\\keep.txt", "the reader's file");
    const std::string f = root_ + "\\pub";
    ASSERT_TRUE(CreateFolderTree(f));
    if (!MakeJunction(f + "\\junction", target)) {
        RemoveDirectoryA((f + "\\junction").c_str());
        GTEST_SKIP() << "this system makes no junctions (Wine 8 refuses mount points)";
    }
    ASSERT_TRUE(FileExists(f + "\\junction\\keep.txt"));
    EXPECT_TRUE(RemoveFolder(f));
    EXPECT_FALSE(DirectoryExists(f));
    EXPECT_EQ(Slurp(target + "\\keep.txt"), "the reader's file");
}

TEST_F(RunSteps, UniqueFolderDropsOnlyTheFileExtension) {
    // A temporary folder whose own name holds the extension keeps it.
    const std::string odd = root_ + "\\x.tmp\\";
    ASSERT_TRUE(CreateFolderTree(odd));
    SetEnvironmentVariableA("TMP", odd.c_str());
    const std::string folder = MakePublicationFolder("");
    EXPECT_EQ(folder.rfind(odd + "zrs", 0), 0u) << folder;
    EXPECT_EQ(folder.back(), '\\');
    EXPECT_EQ(folder.find('.', odd.size()), std::string::npos) << folder;
    EXPECT_TRUE(DirectoryExists(folder));
    // The temporary file that reserved the name is gone.
    EXPECT_EQ(Names(odd).size(), 1u);
    EXPECT_TRUE(RemoveFolder(folder));
}

TEST_F(RunSteps, NamedFolderIsAPathOfPlainNames) {
    EXPECT_EQ(MakePublicationFolder("My Book"), temp_ + "My Book\\");
    EXPECT_EQ(MakePublicationFolder("My Book\\"), temp_ + "My Book\\");
    EXPECT_TRUE(DirectoryExists(temp_ + "My Book"));
    EXPECT_EQ(MakePublicationFolder("Vendor\\Guide"), temp_ + "Vendor\\Guide\\");
    EXPECT_TRUE(DirectoryExists(temp_ + "Vendor\\Guide"));
    for (const char* bad : {"..", ".", "...", "\\", "a\\\\", "a\\\\b", "..\\up", "a\\..", "C:\\x", "C:x", "a/b", "x.",
                            "NUL", "a\\NUL"}) {
        try {
            MakePublicationFolder(bad);
            ADD_FAILURE() << "accepted " << bad;
        } catch (const Error& e) {
            EXPECT_STREQ(e.what(), "Invalid HTML publication data.") << bad;
        }
    }
    EXPECT_EQ(Names(temp_), (std::vector<std::string>{"My Book", "Vendor"}));
    // The end of a named path takes its parents along when they are empty.
    EXPECT_TRUE(RemovePublicationFolder(temp_ + "Vendor\\Guide\\").removed);
    EXPECT_EQ(Names(temp_), std::vector<std::string>{"My Book"});
}

TEST_F(RunSteps, UniqueFoldersAreNewEveryTime) {
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        const std::string folder = MakeUniqueFolder(temp_, "zrs");
        ASSERT_EQ(folder.size(), temp_.size() + 3 + 8 + 1) << folder;
        EXPECT_EQ(folder.find_first_not_of("0123456789ABCDEF", temp_.size() + 3), folder.size() - 1) << folder;
        EXPECT_TRUE(Names(folder).empty());
        EXPECT_TRUE(seen.insert(folder).second) << folder;
    }
    EXPECT_EQ(Names(temp_).size(), 50u);
}

TEST_F(RunSteps, FilesAndFoldersAreNeverWrittenThroughWhatWasThere) {
    const std::string outside = root_ + "\\outside";
    ASSERT_TRUE(CreateFolderTree(outside));
    Put(outside + "\\keep.html", "the reader's file");
    const std::string pub = MakePublicationFolder("redpub");
    // A hard link to a file elsewhere: the name is replaced, the file kept.
    ASSERT_TRUE(CreateHardLinkA((pub + "index.html").c_str(), (outside + "\\keep.html").c_str(), nullptr));
    // A file where a folder belongs, a read-only file: replaced.
    Put(pub + "sub", "a file in the way");
    Put(pub + "old.html", "from before");
    SetFileAttributesA((pub + "old.html").c_str(), FILE_ATTRIBUTE_READONLY);
    for (const char* name : {"index.html", "old.html"}) {
        auto out = CreateFreshFile(pub + name);
        out->write_exact("new page", 8);
    }
    MakeRealFolders(pub, "sub\\deep");
    EXPECT_TRUE(DirectoryExists(pub + "sub\\deep"));
    EXPECT_EQ(Slurp(pub + "index.html"), "new page");
    EXPECT_EQ(Slurp(pub + "old.html"), "new page");
    EXPECT_EQ(Slurp(outside + "\\keep.html"), "the reader's file");

    // A folder link on the way, and the named folder itself as a link: the
    // link goes (or the run refuses, naming it), never is it written through.
    const std::string link = pub + "linked";
    if (!MakeDirectoryLink(link, outside)) GTEST_SKIP() << "this system makes no directory links";
    for (const std::string& at : {std::string("linked"), std::string("linked\\deeper")}) {
        try {
            MakeRealFolders(pub, at);
            EXPECT_FALSE(IsLinkPath(link));
            EXPECT_TRUE(DirectoryExists(pub + at));
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find("is a link to another place and cannot be removed"), std::string::npos)
                << e.what();
            EXPECT_TRUE(IsLinkPath(link));
        }
    }
    EXPECT_EQ(Names(outside), std::vector<std::string>{"keep.html"});
    RemoveLeftLink(link);
    const std::string self = temp_ + "selflink";
    ASSERT_TRUE(MakeDirectoryLink(self, outside));
    try {
        EXPECT_EQ(MakePublicationFolder("selflink"), self + "\\");
        EXPECT_FALSE(IsLinkPath(self));
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("selflink\" is a link"), std::string::npos) << e.what();
    }
    EXPECT_EQ(Names(outside), std::vector<std::string>{"keep.html"});
    RemoveLeftLink(self);
}

TEST_F(RunSteps, RemovalWaitsForAHolderToLetGoThenGivesUp) {
    const std::string pub = MakeUniqueFolder(temp_, "zrs");
    Put(pub + "held.html", "page");
    // Held without delete sharing, as a scanner or a helper process holds
    // a fresh file; let go after about a second.
    HANDLE held = CreateFileA((pub + "held.html").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                              nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    DWORD code = 0;
    ASSERT_FALSE(RemoveFolder(pub, &code)) << "the system lets a held file go";
    EXPECT_TRUE(code == ERROR_SHARING_VIOLATION || code == ERROR_ACCESS_DENIED || code == ERROR_DIR_NOT_EMPTY) << code;
    // The holder lets go while the removal waits: a deliberate second,
    // the scenario itself.
    std::thread letGo([held] {
        Sleep(1000);
        CloseHandle(held);
    });
    const RemovalOutcome outcome = RemoveFolderPatiently(pub);
    letGo.join();
    EXPECT_TRUE(outcome.removed);
    EXPECT_GE(outcome.waitedMs, 500u);
    EXPECT_FALSE(DirectoryExists(pub));

    // Held for good: given up after the patience given, and recorded.
    const std::string stuck = MakeUniqueFolder(temp_, "zrs");
    Put(stuck + "held.html", "page");
    held = CreateFileA((stuck + "held.html").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                       nullptr);
    const RemovalOutcome short_ = RemoveFolderPatiently(stuck, 300);
    EXPECT_FALSE(short_.removed);
    EXPECT_GE(short_.waitedMs, 300u);
    EXPECT_LT(short_.waitedMs, 3000u);
    CloseHandle(held);
    EXPECT_TRUE(RemoveFolder(stuck));
}

// The recorded folders of earlier runs, put back after each test.
class Leftovers : public RunSteps {
protected:
    void SetUp() override {
        RunSteps::SetUp();
        recorded_.Delete();
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kViewerKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        key_ = key;
    }
    void TearDown() override {
        if (key_) RegCloseKey(key_);
        RunSteps::TearDown();
    }
    // What was recorded before the test comes back after it.
    test::RegistryGuard recorded_{HKEY_CURRENT_USER, kViewerKey, kLeftoversValue};
    void Record(const std::vector<std::string>& folders) {
        std::string data;
        for (const std::string& f : folders) data += f + '\0';
        data += '\0';
        RegSetValueExA(key_, kLeftoversValue, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(data.data()),
                       static_cast<DWORD>(data.size()));
    }
    std::vector<std::string> Recorded() {
        char data[4096] = {};
        DWORD size = sizeof data - 2;
        if (RegQueryValueExA(key_, kLeftoversValue, nullptr, nullptr, reinterpret_cast<BYTE*>(data), &size) !=
            ERROR_SUCCESS)
            return {};
        std::vector<std::string> out;
        for (const char* p = data; *p; p += std::strlen(p) + 1) out.push_back(p);
        return out;
    }
    HKEY key_ = nullptr;
};

TEST_F(Leftovers, WhatCouldNotGoIsRemovedByTheNextRunIfItIsSafe) {
    const std::string outside = root_ + "\\outside";
    ASSERT_TRUE(CreateFolderTree(outside + "\\data"));
    Put(outside + "\\data\\keep.txt", "the reader's file");
    // A folder a run could not remove: recorded.
    const std::string left = MakeUniqueFolder(temp_, "zrs");
    Put(left + "page.html", "page");
    HANDLE held = CreateFileA((left + "page.html").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                              nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(RemovePublicationFolder(left).removed);
    CloseHandle(held);
    const std::string leftName = left.substr(0, left.size() - 1);
    ASSERT_EQ(Recorded(), std::vector<std::string>{leftName});

    // Beside it, entries that must never be removed: outside the temporary
    // folder, reaching out of it, one in use by a running publication.
    const std::string inUse = MakeUniqueFolder(temp_, "zrs");
    std::optional<FolderLock> lock = FolderLock::Take(inUse);
    ASSERT_TRUE(lock.has_value());
    EXPECT_FALSE(FolderLock::Take(inUse).has_value()) << "a second run got the same folder";
    const std::string inUseName = inUse.substr(0, inUse.size() - 1);
    Record({leftName, outside + "\\data", temp_ + "..\\outside", temp_ + "gone", inUseName});
    RemoveRecordedLeftovers();
    EXPECT_FALSE(DirectoryExists(left));
    EXPECT_EQ(Slurp(outside + "\\data\\keep.txt"), "the reader's file");
    EXPECT_TRUE(DirectoryExists(inUse));
    // The other temporary folder's entry and the one in use stay recorded.
    EXPECT_EQ(Recorded(), (std::vector<std::string>{outside + "\\data", inUseName}));
    lock.reset();
    RemoveRecordedLeftovers();
    EXPECT_FALSE(DirectoryExists(inUse));
    EXPECT_EQ(Recorded(), std::vector<std::string>{outside + "\\data"});
}

TEST_F(RunSteps, FolderLockNamesIgnoreLetterCaseAndTheTrailingBackslash) {
    EXPECT_EQ(FolderLockName("C:\\Users\\x\\Temp\\MyBook"), FolderLockName("c:\\users\\X\\TEMP\\mybook\\"));
    EXPECT_NE(FolderLockName("C:\\T\\a"), FolderLockName("C:\\T\\b"));
    EXPECT_EQ(FolderLockName("C:\\T\\a").rfind("Local\\ZerolithSFX.Folder.", 0), 0u);
}

TEST_F(RunSteps, TemporaryFolderInAFormTheAnsiCallsCanUse) {
    // Cyrillic letters: outside the Western code page.
    const std::wstring wideRoot(root_.begin(), root_.end());
    const std::wstring cyrillic = wideRoot + L"\\\x0412\x0440\x0435\x043C\x044F";
    ASSERT_TRUE(CreateDirectoryW(cyrillic.c_str(), nullptr));
    SetEnvironmentVariableW(L"TMP", (cyrillic + L"\\").c_str());
    SetEnvironmentVariableW(L"TEMP", (cyrillic + L"\\").c_str());
    try {
        const std::string temp = TempFolder();
        // The short form: it names the same folder, and a folder made in it
        // shows up there.
        EXPECT_EQ(temp.find('?'), std::string::npos) << temp;
        const std::string made = MakeUniqueFolder(temp, "zrs");
        WIN32_FIND_DATAW found{};
        HANDLE find = FindFirstFileW((cyrillic + L"\\zrs*").c_str(), &found);
        EXPECT_NE(find, INVALID_HANDLE_VALUE);
        if (find != INVALID_HANDLE_VALUE) FindClose(find);
        RemoveDirectoryA(made.c_str());
    } catch (const Error& e) {
        // A system that gives the folder no short name.
        EXPECT_STREQ(e.what(), "The temporary folder cannot be used: its name holds characters that this system's "
                               "code page cannot write.");
    }
    RemoveDirectoryW(cyrillic.c_str());

    // Too long to hold a publication folder: refused before anything is made.
    // 247 characters with its backslash: the system still makes it, but a
    // "zrs" folder and a file name no longer fit in 259.
    std::string deep = root_ + "\\";
    while (deep.size() < 230) deep += "long-folder\\";
    deep += std::string(246 - deep.size(), 'x') + "\\";
    ASSERT_TRUE(CreateFolderTree(deep));
    SetEnvironmentVariableA("TMP", deep.c_str());
    SetEnvironmentVariableA("TEMP", deep.c_str());
    try {
        TempFolder();
        ADD_FAILURE() << "a temporary folder of " << deep.size() << " characters was taken";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("cannot be used: its path is too long."), std::string::npos) << e.what();
    }
}

// The browser settings of a publication that does not remember the
// reader's choice.
BrowserSettings ChoiceSettings() {
    BrowserSettings settings;
    settings.rememberChoice = false;
    return settings;
}

std::string SelfPath() {
    char self[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    return self;
}

TEST_F(RunSteps, ProbeFileNeverTouchesAnEarlierFile) {
    for (bool earlier : {false, true}) {
        if (earlier) Put(temp_ + "start.zrprobe", "the reader's own file");
        std::string seen, seenText;
        ExecutableFinder finder = [&](const std::string& file, const std::string&, std::string& program) {
            seen = file;
            seenText = Slurp(file);
            program = SelfPath();
            return 42;
        };
        const auto browser = ChooseBrowser(ChoiceSettings(), "sub\\start.zrprobe", "", "Run test", finder);
        ASSERT_TRUE(browser.has_value());
        EXPECT_EQ(*browser, SelfPath());
        EXPECT_EQ(seenText, "html");
        EXPECT_EQ(FileNamePart(seen), "start.zrprobe");
        if (earlier) {
            EXPECT_NE(seen, temp_ + "start.zrprobe");
            EXPECT_EQ(Slurp(temp_ + "start.zrprobe"), "the reader's own file");
            EXPECT_EQ(Names(temp_), std::vector<std::string>{"start.zrprobe"});
        } else {
            EXPECT_EQ(seen, temp_ + "start.zrprobe");
            EXPECT_TRUE(Names(temp_).empty());
        }
    }
}

// "/zrr" with a remembered program that exists: that program, without the
// association being looked up (no probe file, no question to the system).
// In every other case the association is asked as before.
TEST_F(RunSteps, RememberedBrowserWithZrrSkipsTheAssociation) {
    const test::RegistryGuard rememberedBefore(HKEY_CURRENT_USER, kViewerKey, kBrowserPathValue);
    const std::string remembered = root_ + "\\remembered.exe";
    Put(remembered, "x");
    const std::string found = SelfPath();
    int calls = 0;
    ExecutableFinder finder = [&](const std::string&, const std::string&, std::string& program) {
        ++calls;
        program = found;
        return 42;
    };
    struct Case {
        std::string value, args, expected;
        int calls;
    };
    const Case cases[] = {
        {remembered, "/zrr", remembered, 0},
        {remembered, " /zrr --kiosk", remembered, 0},
        {remembered, "", found, 1},                          // no "/zrr": the association, as always
        {root_ + "\\gone.exe", "/zrr", found, 1},            // remembered but gone
        {"*\"" + remembered + "\" \"%1\"", "/zrr", found, 1},  // a template is no program path
    };
    for (const Case& c : cases) {
        WriteRememberedBrowser(c.value);
        calls = 0;
        const auto browser = ChooseBrowser(ChoiceSettings(), "start.html", c.args, "Run test", finder);
        ASSERT_TRUE(browser.has_value()) << c.value << " " << c.args;
        EXPECT_EQ(*browser, c.expected) << c.value << " " << c.args;
        EXPECT_EQ(calls, c.calls) << c.value << " " << c.args;
        EXPECT_TRUE(Names(temp_).empty());
    }
}

// HKCR\.NAME -> NAMEfile -> open command, for one test; the guards put
// back what was there.
struct Association {
    Association(const std::string& name, const std::string& command, DWORD type = REG_SZ)
        : ext(HKEY_CLASSES_ROOT, "." + name), open(HKEY_CLASSES_ROOT, name + "file\\shell\\open\\command") {
        EXPECT_TRUE(ext.Set(name + "file")) << name;
        EXPECT_TRUE(open.Set(command, type)) << name;
    }
    test::RegistryGuard ext, open;
};

// The system's side of the browser choice: the probe handed to the finder
// and its answer passed on, the registry's open commands read as browser
// values (REG_SZ only), and the decision over them (browser_choice.hpp).
TEST_F(RunSteps, TheSystemAnswersTheBrowserChoice) {
    const std::string self = SelfPath();
    Association assoc("zrunit1", "\"" + self + "\" -option");
    Association tmpl("zrunit2", "\"" + self + "\" \"%1\"");
    Association expand("zrunit3", "\"" + self + "\" \"%1\"", REG_EXPAND_SZ);
    const std::string other = temp_ + "other.exe";
    Put(other, "x");
    std::string asked;
    auto answering = [&](int code, std::string program) {
        return ExecutableFinder([&asked, code, program](const std::string& file, const std::string&, std::string& out) {
            asked = file;
            out = program;
            return code;
        });
    };
    {
        SystemBrowserLookup system("sub\\a.zrunit1", answering(42, other));
        std::string program;
        EXPECT_EQ(system.FindAssociatedProgram(program), 42);
        EXPECT_EQ(program, other);
        EXPECT_EQ(asked, temp_ + "a.zrunit1");  // the probe, under the start page's name
        EXPECT_EQ(Slurp(asked), "html");
        EXPECT_EQ(system.OpenCommandBrowser(".zrunit1"), self);
        EXPECT_EQ(system.OpenCommandBrowser(".zrunit2"), "*\"" + self + "\" \"%1\"");
        EXPECT_EQ(system.OpenCommandBrowser(".zrunit3"), "");  // only REG_SZ values count
        EXPECT_EQ(system.OpenCommandBrowser(".zrunit-none"), "");
        EXPECT_TRUE(system.FileExists(other));
        EXPECT_FALSE(system.FileExists(temp_));  // a folder is no program
    }
    EXPECT_EQ(Names(temp_), std::vector<std::string>{"other.exe"});  // the probe went with the lookup

    // The decision over the system's answers: 33 (Wine's success) is not
    // taken, so the extension's open command is.
    BrowserChoiceInputs in;
    in.startPage = "a.zrunit1";
    SystemBrowserLookup system(in.startPage, answering(33, other));
    EXPECT_EQ(DecideBrowser(in, system), self);
}

TEST_F(RunSteps, HttpOpenCommandIsTheLastResort) {
    // The HTTP command is shared by the prefix: put back afterwards (ctest
    // runs this test under the browser-registry lock).
    test::RegistryGuard http(HKEY_CLASSES_ROOT, "http\\shell\\open\\command");
    const std::string self = SelfPath();
    BrowserChoiceInputs in;
    in.startPage = "a.zrunit-none";
    in.skipAssociation = true;
    ASSERT_TRUE(http.Set("\"" + self + "\" -http"));
    {
        SystemBrowserLookup system(in.startPage);
        EXPECT_EQ(DecideBrowser(in, system), self);
    }
    ASSERT_TRUE(http.Set("\"C:\\nonexistent\\browser.exe\""));
    {
        SystemBrowserLookup system(in.startPage);
        EXPECT_EQ(system.OpenCommandBrowser("HTTP"), "C:\\nonexistent\\browser.exe");
    }
}

TEST_F(RunSteps, ABrowserThatCannotStartIsAnError) {
    BrowserLaunch launch;
    launch.startPage = "start.html";
    const std::string notProgram = temp_ + "text.exe";
    Put(notProgram, "not a program");
    for (const std::string& browser : {notProgram, temp_ + "missing.exe"}) {
        try {
            LaunchBrowser(browser, temp_, launch);
            ADD_FAILURE() << browser;
        } catch (const Error& e) {
            EXPECT_STREQ(e.what(), "Cannot execute Web browser");
        }
    }
    // Arguments with a directive other than "%s" / "%%" fail the launch.
    launch.settings.extraArguments = "--size=%d";
    EXPECT_THROW(LaunchBrowser(SelfPath(), temp_, launch), Error);
}

TEST_F(RunSteps, ResourceStoreIsCutFromTheEndOfTheModuleFile) {
    const std::vector<std::uint8_t> tail = BuildModuleTail({{"BASE", {'a', '\r', '\n'}}, {"KIOSK", {}}});
    std::vector<std::uint8_t> file;
    file.reserve(1000 + tail.size());
    file.assign(1000, 0xCC);  // stands for the module's image
    for (std::uint8_t b : tail) file.push_back(b);
    const std::string path = root_ + "\\module.dll";
    WriteWholeFile(path, file);
    LoadResourceStore(path);
    EXPECT_EQ(zr::Run().store->Count(), 2u);
    MemoryStream base;
    zr::Run().store->GetResource("base", base);
    EXPECT_EQ(base.data(), (std::vector<std::uint8_t>{'a', '\r', '\n'}));

    // A length larger than the file: a read error, nothing reserved for it.
    std::vector<std::uint8_t> bad = file;
    bad[bad.size() - 1] = 0x7F;
    WriteWholeFile(path, bad);
    try {
        LoadResourceStore(path);
        ADD_FAILURE();
    } catch (const StreamReadError&) {
    }
    EXPECT_THROW(LoadResourceStore(root_ + "\\missing.dll"), Error);
}

TEST_F(RunSteps, ArchiveLengthCheck) {
    MemoryStream exe(std::vector<std::uint8_t>(5000));
    ExtractionSettings settings;
    EXPECT_TRUE(CheckArchiveLength(exe, 4000, settings, "Run test"));  // no length: not checked
    settings.archiveLength = 1000;
    EXPECT_TRUE(CheckArchiveLength(exe, 4000, settings, "Run test"));
    settings.archiveLength = -1000;  // compared as absolute values
    EXPECT_TRUE(CheckArchiveLength(exe, 4000, settings, "Run test"));
}


} // namespace
} // namespace zr
