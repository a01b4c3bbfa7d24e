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
#include "common/hex_text.hpp"
#include "runtime/run/browser.hpp"
#include "runtime/run/browser_rules.hpp"
#include "runtime/run/driver.hpp"
#include "runtime/run/extraction.hpp"
#include "runtime/run/nt_files.hpp"
#include "runtime/run/publication_folder.hpp"
#include "runtime/run/run_records.hpp"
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

// The names in the temporary folder's record folder.
std::vector<std::string> RecordNames(const std::string& temp) { return Names(temp + "zerolith-runs"); }

void WriteTo(Win32FileStream& out, const std::string& text) { out.write_exact(text.data(), text.size()); }

TEST_F(RunSteps, AUniqueFolderIsNewRecordedAndRemovedWhole) {
    RunRecords records("");
    ASSERT_EQ(RecordNames(temp_).size(), 1u) << "the run's record is written first";
    std::set<std::string> seen;
    for (int i = 0; i < 3; ++i) {
        PublicationFolder folder(records, {});
        const std::string path = folder.Path();
        ASSERT_EQ(path.size(), temp_.size() + 3 + 8 + 1) << path;
        EXPECT_EQ(path.rfind(temp_ + "zrs", 0), 0u) << path;
        EXPECT_EQ(path.find_first_not_of("0123456789ABCDEF", temp_.size() + 3), path.size() - 1) << path;
        EXPECT_TRUE(seen.insert(path).second);
        folder.Prepare({"index.html", "sub\\deep\\page.html"});
        WriteTo(*folder.CreateFile("index.html"), "home");
        WriteTo(*folder.CreateFile("sub\\deep\\page.html"), "deep");
        EXPECT_EQ(Slurp(path + "sub\\deep\\page.html"), "deep");
        folder.CheckInPlace();
        EXPECT_TRUE(folder.Remove());
        EXPECT_FALSE(DirectoryExists(path));
    }
    EXPECT_EQ(Names(temp_), std::vector<std::string>{"zerolith-runs"});
    records.Own().Discard();
    EXPECT_TRUE(RecordNames(temp_).empty()) << "a clean end discards the record";
}

TEST_F(RunSteps, ANamedFolderKeepsWhatTheRunDidNotMake) {
    for (const char* bad : {"..", ".", "...", "\\", "a\\\\", "a\\\\b", "..\\up", "a\\..", "C:\\x", "C:x", "a/b", "x.",
                            "NUL", "a\\NUL"}) {
        try {
            NamedFolderParts(bad);
            ADD_FAILURE() << "accepted " << bad;
        } catch (const Error& e) {
            EXPECT_STREQ(e.what(), "Invalid HTML publication data.") << bad;
        }
    }
    // The reader's own folder and file where the publication goes.
    ASSERT_TRUE(CreateFolderTree(temp_ + "Vendor\\Guide\\notes"));
    Put(temp_ + "Vendor\\Guide\\mynotes.txt", "the reader's file");
    Put(temp_ + "Vendor\\Guide\\notes\\more.txt", "the reader's file");
    {
        RunRecords records("");
        ASSERT_EQ(records.ClaimNamedFolder({"Vendor", "Guide"}), ClaimRefusal::None);
        PublicationFolder folder(records, {"Vendor", "Guide"});
        EXPECT_EQ(folder.Path(), temp_ + "Vendor\\Guide\\");
        folder.Prepare({"index.html", "notes\\page.html", "images\\a.png"});
        WriteTo(*folder.CreateFile("index.html"), "home");
        WriteTo(*folder.CreateFile("notes\\page.html"), "page");
        WriteTo(*folder.CreateFile("images\\a.png"), "png");
        EXPECT_TRUE(folder.Remove());
        records.Own().Discard();
    }
    EXPECT_EQ(Slurp(temp_ + "Vendor\\Guide\\mynotes.txt"), "the reader's file");
    EXPECT_EQ(Names(temp_ + "Vendor\\Guide"), (std::vector<std::string>{"mynotes.txt", "notes"}));
    EXPECT_EQ(Names(temp_ + "Vendor\\Guide\\notes"), std::vector<std::string>{"more.txt"});
    // A path the run made whole goes whole, parents included.
    {
        RunRecords records("");
        ASSERT_EQ(records.ClaimNamedFolder({"Maker", "Book"}), ClaimRefusal::None);
        PublicationFolder folder(records, {"Maker", "Book"});
        WriteTo(*folder.CreateFile("index.html"), "home");
        EXPECT_TRUE(folder.Remove());
        records.Own().Discard();
    }
    EXPECT_FALSE(DirectoryExists(temp_ + "Maker"));
    EXPECT_TRUE(RecordNames(temp_).empty());
}

TEST_F(RunSteps, WhatIsInTheWayStopsTheRunBeforeItsFirstWrite) {
    const std::string outside = root_ + "\\outside";
    ASSERT_TRUE(CreateFolderTree(outside));
    Put(outside + "\\keep.html", "the reader's file");
    const std::string pub = temp_ + "redpub\\";
    ASSERT_TRUE(CreateFolderTree(pub));
    // A hard link to a file elsewhere, a file where a folder belongs.
    ASSERT_TRUE(CreateHardLinkA((pub + "index.html").c_str(), (outside + "\\keep.html").c_str(), nullptr));
    Put(pub + "sub", "a file in the way");
    RunRecords records("");
    ASSERT_EQ(records.ClaimNamedFolder({"redpub"}), ClaimRefusal::None);
    PublicationFolder folder(records, {"redpub"});
    const struct {
        std::vector<std::string> names;
        const char* named;
    } rows[] = {
        {{"fresh.html", "index.html"}, "redpub\\index.html\""},
        {{"INDEX.HTML"}, "redpub\\INDEX.HTML\""},  // as Windows opens it
        {{"sub\\page.html"}, "redpub\\sub\""},
        {{"sub"}, "redpub\\sub\""},
        // Two stored names for one file: the second finds the first in its way.
        {{"new\\a.html", "new\\b.html", "new\\a.html"}, "redpub\\new\\a.html\""},
        {{"twice.html", "TWICE.html"}, "redpub\\TWICE.html\""},
    };
    for (const auto& row : rows) {
        try {
            folder.Prepare(row.names);
            ADD_FAILURE() << row.named;
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find(row.named), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("this publication did not put it there"), std::string::npos);
        }
    }
    EXPECT_EQ(Names(pub), (std::vector<std::string>{"index.html", "sub"})) << "nothing was written";
    // Something that takes a name between the check and the write is not
    // replaced either.
    folder.Prepare({"late.html"});
    Put(pub + "late.html", "came in between");
    EXPECT_THROW(folder.CreateFile("late.html"), Error);
    EXPECT_EQ(Slurp(pub + "late.html"), "came in between");
    EXPECT_EQ(Slurp(outside + "\\keep.html"), "the reader's file");
    folder.Remove();
    EXPECT_EQ(Names(pub), (std::vector<std::string>{"index.html", "late.html", "sub"}));
}

// A folder swapped for a link to another place while the run writes into
// it (by a Unix process under Wine, which no sharing rule stops): what the
// run writes still goes into the folder it holds, never through the link,
// and the swap is reported.
TEST_F(RunSteps, AFolderSwappedForALinkIsNeverWrittenThrough) {
    const std::string outside = root_ + "\\outside";
    ASSERT_TRUE(CreateFolderTree(outside));
    Put(outside + "\\keep.html", "the reader's file");
    RunRecords records("");
    PublicationFolder folder(records, {});
    WriteTo(*folder.CreateFile("sub\\deep\\first.html"), "first");
    const std::string deep = folder.Path() + "sub\\deep";
    const std::string unixDeep = UnixPath(deep), unixOutside = UnixPath(outside);
    if (unixDeep.empty()) GTEST_SKIP() << "needs Wine's Unix side to swap a held folder";
    ASSERT_TRUE(RunUnixUntil("Z:\\bin\\sh -c \"mv '" + unixDeep + "' '" + unixDeep + ".moved' && ln -s '" +
                                 unixOutside + "' '" + unixDeep + "'\"",
                             [&] { return FileExists(deep + "\\keep.html"); }));
    WriteTo(*folder.CreateFile("sub\\deep\\second.html"), "second");
    EXPECT_EQ(Names(outside), std::vector<std::string>{"keep.html"}) << "written through the link";
    try {
        folder.CheckInPlace();
        ADD_FAILURE() << "the swap went unnoticed";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("was replaced by another program"), std::string::npos) << e.what();
    }
    // Nothing is deleted through the link either: the link is not the
    // run's, nor what it points to, and the run's files in the moved folder
    // stay (the system would delete them by their path, which now leads
    // through the link).
    EXPECT_FALSE(folder.Remove(300));
    EXPECT_EQ(Names(deep + ".moved"), (std::vector<std::string>{"first.html", "second.html"}));
    EXPECT_EQ(Slurp(outside + "\\keep.html"), "the reader's file");
    RemoveLeftLink(deep);
}

TEST_F(RunSteps, RemovalWaitsForAHolderToLetGoThenGivesUp) {
    RunRecords records("");
    {
        PublicationFolder folder(records, {});
        WriteTo(*folder.CreateFile("held.html"), "page");
        // Held without delete sharing, as a scanner or a helper process
        // holds a fresh file; let go after about a second.
        HANDLE held = CreateFileA((folder.Path() + "held.html").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        std::thread letGo([held] {
            Sleep(1000);  // the holder: a second, as a scanner takes
            CloseHandle(held);
        });
        const ULONGLONG start = GetTickCount64();
        EXPECT_TRUE(folder.Remove());
        letGo.join();
        EXPECT_GE(GetTickCount64() - start, 500u);
        EXPECT_FALSE(DirectoryExists(folder.Path()));
    }
    // Held for good: given up after the patience given.
    PublicationFolder stuck(records, {});
    WriteTo(*stuck.CreateFile("held.html"), "page");
    HANDLE held = CreateFileA((stuck.Path() + "held.html").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    const ULONGLONG start = GetTickCount64();
    EXPECT_FALSE(stuck.Remove(300));
    EXPECT_LT(GetTickCount64() - start, 3000u);
    CloseHandle(held);
    EXPECT_TRUE(stuck.Remove());
}

// A run that never reached its end (its objects dropped without a clean
// end, as when the process is killed): the next run removes what it made,
// as far as each entry is still what it made.
TEST_F(RunSteps, TheNextRunSweepsWhatADeadRunMade) {
    std::string path, other;
    {
        auto records = std::make_unique<RunRecords>("");
        auto folder = std::make_unique<PublicationFolder>(*records, std::vector<std::string>{});
        path = folder->Path();
        folder->Prepare({"index.html", "sub\\page.html", "sub\\kept.html"});
        WriteTo(*folder->CreateFile("index.html"), "home");
        WriteTo(*folder->CreateFile("sub\\page.html"), "page");
        WriteTo(*folder->CreateFile("sub\\kept.html"), "page");
        folder.reset();
        records.reset();
    }
    ASSERT_EQ(RecordNames(temp_).size(), 1u);
    // Meanwhile a file of the dead run is replaced by another program's
    // (made first, so that it cannot take the deleted file's number).
    Put(path + "sub\\other.tmp", "another program's file");
    ASSERT_TRUE(DeleteFileA((path + "sub\\kept.html").c_str()));
    ASSERT_TRUE(MoveFileA((path + "sub\\other.tmp").c_str(), (path + "sub\\kept.html").c_str()));
    {
        RunRecords next("");
        next.SweepDeadRuns();
        next.Own().Discard();
    }
    EXPECT_FALSE(FileExists(path + "index.html"));
    EXPECT_FALSE(FileExists(path + "sub\\page.html"));
    EXPECT_EQ(Slurp(path + "sub\\kept.html"), "another program's file");
    EXPECT_EQ(RecordNames(temp_).size(), 1u) << "what could not go stays recorded";
    ASSERT_TRUE(DeleteFileA((path + "sub\\kept.html").c_str()));
    {
        RunRecords next("");
        next.SweepDeadRuns();
        next.Own().Discard();
    }
    EXPECT_EQ(Names(temp_), std::vector<std::string>{"zerolith-runs"});
    EXPECT_TRUE(RecordNames(temp_).empty());
}

// Records that must never make a sweep remove anything: one naming a
// running publication's folder by another spelling (its 8.3 alias, other
// letter case), one reaching out of the temporary folder.
TEST_F(RunSteps, ARecordCannotSteerTheSweep) {
    const std::string outside = root_ + "\\outside";
    ASSERT_TRUE(CreateFolderTree(outside));
    Put(outside + "\\keep.html", "the reader's file");
    RunRecords running("");
    ASSERT_EQ(running.ClaimNamedFolder({"Running Publication Folder"}), ClaimRefusal::None);
    PublicationFolder folder(running, {"Running Publication Folder"});
    WriteTo(*folder.CreateFile("page.html"), "page");
    char shortPath[MAX_PATH] = {};
    GetShortPathNameA((temp_ + "Running Publication Folder").c_str(), shortPath, MAX_PATH);
    const std::string shortName = FileNamePart(shortPath);
    ASSERT_NE(shortName, "Running Publication Folder") << "no 8.3 alias on this system";
    const std::string alias = temp_ + shortName;
    // The identity of the running folder's page, which a planted record
    // could learn.
    HANDLE page = CreateFileA((folder.Path() + "page.html").c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
    win::EntryFacts facts;
    ASSERT_TRUE(win::FactsOf(page, facts));
    CloseHandle(page);
    const auto planted = [&](const std::string& name, const std::string& folderLine, const std::string& entry) {
        std::string text = "zrsfx-run 1\nlock Local\\ZerolithSFX.Run.DEAD" + name + "\ntemp " + temp_ + "\nfolder " +
                           folderLine + "\nmade F " + HexDigits(facts.id.volume, 8) + ":" +
                           HexDigits(facts.id.index, 16) + " " + entry + "\n";
        Put(temp_ + "zerolith-runs\\DEAD" + name + ".run", text);
    };
    planted("1", alias + "\\", shortName + "\\page.html");
    planted("2", temp_ + "RUNNING PUBLICATION FOLDER\\", "Running Publication Folder\\page.html");
    planted("3", temp_ + "..\\outside\\", "..\\outside\\keep.html");
    RunRecords next("");
    next.SweepDeadRuns();
    EXPECT_EQ(Slurp(folder.Path() + "page.html"), "page");
    EXPECT_EQ(Slurp(outside + "\\keep.html"), "the reader's file");
    EXPECT_TRUE(folder.Remove());
}

// Two runs never share a folder tree: a named folder inside or around a
// running publication's folder is refused, whatever its spelling; and a
// lock that cannot be had stops the run before it touches any folder.
TEST_F(RunSteps, RunsNeverShareAFolderTree) {
    RunRecords first("");
    ASSERT_EQ(first.ClaimNamedFolder({"Vendor", "Guide"}), ClaimRefusal::None);
    PublicationFolder folder(first, {"Vendor", "Guide"});
    RunRecords second("");
    EXPECT_EQ(second.ClaimNamedFolder({"Vendor", "Guide"}), ClaimRefusal::SameFolder);
    EXPECT_EQ(second.ClaimNamedFolder({"VENDOR", "guide"}), ClaimRefusal::SameFolder);
    EXPECT_EQ(second.ClaimNamedFolder({"Vendor"}), ClaimRefusal::Overlaps);
    EXPECT_EQ(second.ClaimNamedFolder({"Vendor", "Guide", "Inner"}), ClaimRefusal::Overlaps);
    EXPECT_EQ(second.ClaimNamedFolder({"Vendor", "Other"}), ClaimRefusal::None);
    EXPECT_TRUE(folder.Remove());
    first.Own().Discard();

    // Another kind of object under the guard's name.
    HANDLE squatter = CreateEventA(nullptr, FALSE, FALSE, "Local\\ZerolithSFX.Runs");
    ASSERT_NE(squatter, nullptr);
    try {
        second.ClaimNamedFolder({"Elsewhere"});
        ADD_FAILURE() << "claimed without the lock";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("lock"), std::string::npos) << e.what();
    }
    EXPECT_THROW(PublicationFolder(second, {}), Error);
    CloseHandle(squatter);
    EXPECT_FALSE(DirectoryExists(temp_ + "Elsewhere"));
    second.Own().Discard();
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
