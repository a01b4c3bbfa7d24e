// Publication executables run under Wine as a person would start them: the
// stand-in runtime module's record shows what StartPublication was given,
// the exit code is read in full, and every failure shows the launcher's one
// error box, which is answered with OK.
#include <gtest/gtest.h>

#include <windows.h>

#include <imagehlp.h>

#include <cstdio>
#include <sstream>

#include "builder/package/package_writer.hpp"
#include "common/bytes.hpp"
#include "common/stream.hpp"
#include "tests/launcher/fixtures.hpp"
#include "tests/win32/support/ui_driver.hpp"

namespace zr::test {
namespace {

// Compared with the box's whole text, so a change of the launcher's wording has to be made here
// too.
constexpr const char* kErrorText =
    "Error loading the publication; see version information in order to contact the author.";
// A text of its own, so the test can tell a refused temporary folder from the failures that show
// the box above.
constexpr const char* kTempFolderErrorText =
    "Error loading the publication: the temporary folder cannot be used. Its path is too long, or it holds "
    "characters that this system's code page cannot write.";

// A last line without a line end still counts, and a final line end adds no empty line. The tests
// rely on this when they expect exactly six lines in a record.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// One case's folder with a private temporary folder that the started
// program inherits through TMP and TEMP.
struct Case {
    std::string folder, temp, record;

    // The variables are set in the test process itself and inherited by what it starts, so they
    // outlast this object until the next Case replaces them. A test that wants other values must
    // set them after building its Case.
    explicit Case(const std::string& name) {
        folder = CaseFolder(name);
        temp = folder + "\\tmp";
        CreateDirectoryA(temp.c_str(), nullptr);
        record = folder + "\\record.txt";
        SetEnvironmentVariableA("TMP", temp.c_str());
        SetEnvironmentVariableA("TEMP", temp.c_str());
        SetEnvironmentVariableA("ZR_LAUNCHER_RECORD", record.c_str());
        // Removes a result that an earlier test left behind.
        SetEnvironmentVariableA("ZR_LAUNCHER_RESULT", nullptr);
    }
};

DWORD RunToEnd(const std::string& commandLine) {
    Process p(commandLine);
    EXPECT_TRUE(p.started()) << commandLine;
    // A value that no test expects, so a code that was never read cannot pass as a result.
    DWORD code = 12345;
    EXPECT_TRUE(p.Wait(60000, code)) << "still running: " << commandLine;
    return code;
}

// Started by its wide command line, as Explorer starts a program whose path
// the ANSI code page cannot write. 12345 when it had not ended after a
// minute (it is ended then).
DWORD RunToEndWide(const std::wstring& commandLine) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    std::wstring cmd = commandLine;  // CreateProcessW may write into it
    // With no application name given, the program is taken from the start of the command line,
    // which is why callers put the path in quotes.
    if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
        ADD_FAILURE() << "not started";
        return 12345;
    }
    DWORD code = 12345;
    if (WaitForSingleObject(info.hProcess, 60000) == WAIT_OBJECT_0) {
        GetExitCodeProcess(info.hProcess, &code);
    } else {
        ADD_FAILURE() << "still running";
        // A program left running would keep its executable in use, and the next emptying of the
        // case folder could not delete it.
        TerminateProcess(info.hProcess, 1);
    }
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return code;
}

// A folder below `base` whose path with a backslash appended, as the system
// reports a temporary folder, is `length` characters long.
std::wstring FolderOfLength(const std::wstring& base, std::size_t length) {
    // With a base of 60 characters and a length of 249, `path` has 61 and `rest` is 187. That
    // gives one block and a first name of 87: 61 + 87 + 100 = 248, and the appended backslash
    // makes 249. The length must exceed the base by at least 3, or the unsigned arithmetic wraps.
    std::wstring path = base + L"\\";
    // One first name takes the odd characters, then names of 99 each.
    const std::size_t rest = length - 1 - path.size();
    // Taking 1 off keeps the first name from being empty: a rest of 200 gives one block and a name
    // of 100 characters, not two blocks and none.
    const std::size_t blocks = (rest - 1) / 100;
    path += std::wstring(rest - blocks * 100, L'f');
    for (std::size_t i = 0; i < blocks; ++i) path += L"\\" + std::wstring(99, L'n');
    return path;
}

TEST(Launcher, PassesPathCommandLineAndInstanceAndReturnsTheFullResult) {
    Case c("success");
    const std::string exe = WritePublication(c.folder, TestRuntimePackage());
    // A DLL beside the executable that a bare-name load would find there.
    CopyFileA(BinPath("no_export.dll").c_str(), (c.folder + "\\zrplanted.dll").c_str(), FALSE);

    struct Run {
        const char* result;
        DWORD exitCode;
        std::string commandLine;
    };
    // The command line has to arrive unchanged, so the rows differ in what could get lost: a
    // quoted path alone, double spaces with a quoted argument, and a path without quotes.
    // 0xFFFFFFFF shows that the exit code keeps its full 32 bits.
    const Run runs[] = {
        {nullptr, 0, "\"" + exe + "\""},
        {"0xFFFFFFFF", 0xFFFFFFFFu, "\"" + exe + "\"  /zrr  \"two words\" x"},
        {"7", 7, exe + " /zrb"},
    };
    for (const Run& run : runs) {
        SCOPED_TRACE(run.commandLine);
        // A null result removes the variable, and the first row then expects 0.
        SetEnvironmentVariableA("ZR_LAUNCHER_RESULT", run.result);
        // Otherwise a run that wrote no record would be judged by the lines of the run before.
        DeleteFileA(c.record.c_str());
        EXPECT_EQ(RunToEnd(run.commandLine), run.exitCode);

        const auto lines = Lines(ReadText(c.record));
        // Stops the test here, since the checks below index these lines.
        ASSERT_EQ(lines.size(), 6u);
        EXPECT_EQ(lines[0], exe);
        EXPECT_EQ(lines[1], run.commandLine);
        EXPECT_EQ(lines[2], lines[3]) << "the instance handle is the executable's";
        // The module ran from a "ZR*.tmp" file in the temporary folder...
        EXPECT_EQ(lines[4].rfind(c.temp + "\\ZR", 0), 0u) << lines[4];
        EXPECT_EQ(lines[4].substr(lines[4].size() - 4), ".tmp");
        // ...which is gone afterwards.
        EXPECT_TRUE(FolderEntries(c.temp).empty());
        // What the module has to record while zrplanted.dll lies beside the executable.
        EXPECT_EQ(lines[5], "planted refused");
    }
}

TEST(Launcher, PublicationResourcesAreWhatTheSystemReads) {
    Case c("resources");
    const std::string exe = WritePublication(c.folder, TestRuntimePackage());

    DWORD stored = 0, computed = 0;
    // The system computes the checksum afresh and also returns the one in the header. They agree
    // only if the header was updated after the last change to the file.
    ASSERT_EQ(MapFileAndCheckSumA(exe.c_str(), &stored, &computed), CHECKSUM_SUCCESS);
    EXPECT_EQ(stored, computed);
    // A zero in the header would mean that no checksum was set.
    EXPECT_NE(stored, 0u);

    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeA(exe.c_str(), &handle);
    ASSERT_GT(size, 0u);
    std::vector<char> info(size);
    ASSERT_TRUE(GetFileVersionInfoA(exe.c_str(), 0, size, info.data()));
    const std::pair<const char*, const char*> expected[] = {
        {"CompanyName", "Zerolith tests"}, {"FileDescription", "Launcher test publication"},
        {"Email", "tests@example.org"},    {"Web", "https://example.org/"},
        {"Comments", "Made by launcher_test"}, {"FileVersion", "1.2.3.4"},
    };
    for (const auto& [key, value] : expected) {
        // VerQueryValueA returns a pointer into `info`, so that buffer has to outlive the text.
        char* text = nullptr;
        UINT length = 0;
        // The string table's name is the language 0409 followed by the code page 04B0, both in
        // hexadecimal.
        const std::string query = std::string("\\StringFileInfo\\040904B0\\") + key;
        ASSERT_TRUE(VerQueryValueA(info.data(), query.c_str(), reinterpret_cast<void**>(&text), &length)) << key;
        EXPECT_STREQ(text, value);
    }
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00010002u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0x00030004u);

    // Loaded as data only: the resources can be looked up, but none of the executable's code runs.
    HMODULE data = LoadLibraryExA(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(data, nullptr);
    HICON icon = static_cast<HICON>(LoadImageA(data, "MAINICON", IMAGE_ICON, 16, 16, 0));
    EXPECT_NE(icon, nullptr);
    if (icon) DestroyIcon(icon);
    // Type 10 is RT_RCDATA; the 24 used for the manifest below is RT_MANIFEST.
    HRSRC eng = FindResourceA(data, "ENG", MAKEINTRESOURCEA(10));
    ASSERT_NE(eng, nullptr);
    EXPECT_EQ(SizeofResource(data, eng), TestRuntimePackage().size());
    HRSRC manifest = FindResourceA(data, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));
    ASSERT_NE(manifest, nullptr);
    const char* m = static_cast<const char*>(LockResource(LoadResource(data, manifest)));
    // A resource has no closing zero, so its size bounds the string.
    EXPECT_NE(std::string(m, SizeofResource(data, manifest)).find("Zerolith Compiled Publication"), std::string::npos);
    // Comes last because `m` points into the loaded file.
    FreeLibrary(data);
}

struct Failure {
    const char* name;
    // A function, so each package is built only when its case runs. An empty optional means a
    // publication without "ENG".
    std::optional<Bytes> (*package)();
};

TEST(Launcher, FailuresShowTheErrorBoxAndLeaveNothing) {
    const Failure failures[] = {
        {"no-eng", [] { return std::optional<Bytes>(); }},
        {"corrupt-stream",
         [] {
             Bytes p = TestRuntimePackage();
             // The flipped bytes, 40 to 139, lie behind the numbers at offsets 2 and 6 that the
             // next two cases change, so here those stay right and only the stream is wrong.
             for (std::size_t i = 40; i < 140; ++i) p[i] ^= 0xA5;
             return std::optional<Bytes>(p);
         }},
        {"short-stream",
         [] {
             Bytes p = TestRuntimePackage();
             store_le32(&p[2], load_le32(&p[2]) + 100000);  // more than the stream holds
             return std::optional<Bytes>(p);
         }},
        {"tail-too-long",
         [] {
             Bytes p = TestRuntimePackage();
             // One byte more than the whole package holds, so no tail of this length can fit.
             store_le32(&p[6], static_cast<std::uint32_t>(p.size() + 1));
             return std::optional<Bytes>(p);
         }},
        {"no-export", [] { return std::optional<Bytes>(BuildRuntimePackage(ReadBinary("no_export.dll"), {})); }},
        {"not-a-library",
         [] {
             // Packed properly, so unpacking works and the failure comes only when the result has
             // to be loaded as a library.
             const std::string text = "This is a text file, not a library.\r\n";
             return std::optional<Bytes>(BuildRuntimePackage(Bytes(text.begin(), text.end()), {}));
         }},
    };
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.name);
        Case c(std::string("failure-") + f.name);
        const std::string exe = WritePublication(c.folder, f.package());
        Process p("\"" + exe + "\"");
        ASSERT_TRUE(p.started());
        // Looked up by title and process id, so a box of another program is not taken for this
        // one.
        HWND box = WaitForWindow("Zerolith", p.id());
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(MessageBoxText(box), kErrorText);
        // The cases show the same text, so one picture is enough.
        if (std::string(f.name) == "no-export") CaptureWindow(box).SaveBmp(ArtifactPath("launcher-error-box.bmp"));
        // The program waits in its box, so the answer has to come before the wait for its end.
        ASSERT_TRUE(PressButton(box, "OK"));
        DWORD code = 12345;
        ASSERT_TRUE(p.Wait(30000, code));
        // A successful run can return 0 as well, so the box above and the missing record below are
        // what prove the failure.
        EXPECT_EQ(code, 0u);
        // The message part is evaluated only when the check fails, so front() is not called on an
        // empty list.
        EXPECT_TRUE(FolderEntries(c.temp).empty()) << FolderEntries(c.temp).front();
        EXPECT_EQ(GetFileAttributesA(c.record.c_str()), INVALID_FILE_ATTRIBUTES) << "the module must not have run";
    }
}

TEST(Launcher, TemporaryFolderIsUsedByAnAnsiNameOrRefusedWithItsOwnBox) {
    ASSERT_EQ(Ansi(kNonAnsiName), "") << "this code page writes the name: the cases below would check nothing";
    struct TempFolder {
        const char* name;
        // A function, because the path depends on the case folder, which is known only once the
        // Case is built.
        std::wstring (*path)(const std::wstring& caseFolder);
        // `exists`: the test makes the folder beforehand. `runs`: the module is expected to start;
        // otherwise the launcher's box is.
        bool exists, runs;
    };
    // For the lengths, 249 + 2 for "ZR" + 4 digits + 4 for ".tmp" + 1 for the zero = 260, which is
    // MAX_PATH; 250 would need 261.
    const TempFolder folders[] = {
        // Run through the folder's short name.
        {"non-ansi", [](const std::wstring& f) { return f + L"\\" + kNonAnsiName; }, true, true},
        // Without a folder there is no short name either.
        {"non-ansi-missing", [](const std::wstring& f) { return f + L"\\" + kNonAnsiName; }, false, false},
        // Folder, "ZR", four hex digits, ".tmp" and the zero fill MAX_PATH
        // exactly...
        {"length-249", [](const std::wstring& f) { return FolderOfLength(f, 249); }, true, true},
        // ...and one character more would not fit.
        {"length-250", [](const std::wstring& f) { return FolderOfLength(f, 250); }, true, false},
    };
    for (const TempFolder& t : folders) {
        SCOPED_TRACE(t.name);
        Case c(std::string("temp-") + t.name);
        const std::wstring temp = t.path(Wide(c.folder));
        if (t.exists) {
            ASSERT_TRUE(CreateFolders(temp));
        }
        // Replaces the folder that Case has set, so it must come after it. The wide call is needed
        // because the ANSI one could not carry these names.
        SetEnvironmentVariableW(L"TMP", temp.c_str());
        SetEnvironmentVariableW(L"TEMP", temp.c_str());
        SetEnvironmentVariableA("ZR_LAUNCHER_RESULT", "7");
        const std::string exe = WritePublication(c.folder, TestRuntimePackage());

        Process p("\"" + exe + "\"");
        ASSERT_TRUE(p.started());
        DWORD code = 12345;
        if (t.runs) {
            ASSERT_TRUE(p.Wait(60000, code));
            EXPECT_EQ(code, 7u);
            const auto lines = Lines(ReadText(c.record));
            ASSERT_EQ(lines.size(), 6u);
            EXPECT_EQ(lines[0], exe);
            // The module ran from a "ZR*.tmp" file in that folder.
            const std::size_t slash = lines[4].rfind('\\');
            ASSERT_NE(slash, std::string::npos) << lines[4];
            wchar_t longFolder[MAX_PATH];
            // The module may have recorded the folder's short name, so it is expanded before
            // comparing. A return of MAX_PATH or more means the buffer was too small; the text is
            // then taken as empty and the check fails.
            const DWORD n = GetLongPathNameW(Wide(lines[4].substr(0, slash)).c_str(), longFolder, MAX_PATH);
            EXPECT_EQ(std::wstring(longFolder, n < MAX_PATH ? n : 0), temp) << lines[4];
            EXPECT_EQ(lines[4].substr(slash + 1, 2), "ZR");
            EXPECT_EQ(lines[4].substr(lines[4].size() - 4), ".tmp");
        } else {
            HWND box = WaitForWindow("Zerolith", p.id());
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(MessageBoxText(box), kTempFolderErrorText);
            if (!t.exists) CaptureWindow(box).SaveBmp(ArtifactPath("launcher-temp-folder-box.bmp"));
            ASSERT_TRUE(PressButton(box, "OK"));
            ASSERT_TRUE(p.Wait(30000, code));
            EXPECT_EQ(code, 0u);
            EXPECT_EQ(GetFileAttributesA(c.record.c_str()), INVALID_FILE_ATTRIBUTES) << "the module must not have run";
        }
        // Checked after a refusal as well as after a run: neither may leave a file behind.
        const auto left = FolderEntries(temp);
        EXPECT_TRUE(left.empty()) << left.front();
        // The folder from Case is no longer the one in TMP, so nothing may turn up there.
        EXPECT_TRUE(FolderEntries(c.temp).empty());
    }
}

TEST(Launcher, ExecutableWhosePathTheCodePageCannotWriteGetsAUsablePath) {
    struct Place {
        const char* name;
        std::wstring folder, file;  // folder: below the case folder, or none
    };
    // One row has the unwritable characters in a folder's name, the other in the executable's own
    // name.
    const Place places[] = {
        {"in-folder", kNonAnsiName, L"publication.exe"},
        {"file-name", L"", L"Публикация-出版-출판.exe"},
    };
    for (const Place& place : places) {
        SCOPED_TRACE(place.name);
        Case c(std::string("exe-") + place.name);
        std::wstring folder = Wide(c.folder);
        if (!place.folder.empty()) {
            folder += L"\\" + place.folder;
            ASSERT_TRUE(CreateFolders(folder));
        }
        const std::wstring exe = folder + L"\\" + place.file;
        // WritePublication takes ANSI names only, so the file is written under its usual name and
        // then moved by its wide one.
        ASSERT_TRUE(MoveFileW(Wide(WritePublication(c.folder, TestRuntimePackage())).c_str(), exe.c_str()));
        // Makes sure that the code page really cannot write this path; otherwise the case would
        // prove nothing.
        ASSERT_EQ(Ansi(exe), "");
        SetEnvironmentVariableA("ZR_LAUNCHER_RESULT", "7");

        EXPECT_EQ(RunToEndWide(L"\"" + exe + L"\" /zrb"), 7u);
        const auto lines = Lines(ReadText(c.record));
        ASSERT_EQ(lines.size(), 6u);
        // The path given names this executable, in characters the ANSI
        // functions can use.
        EXPECT_EQ(lines[0].find('?'), std::string::npos) << lines[0];
        const DWORD attributes = GetFileAttributesA(lines[0].c_str());
        ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES) << lines[0];
        // The path has to lead to the file itself, not to a folder above it.
        EXPECT_EQ(attributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
        wchar_t longPath[MAX_PATH];
        // Expanding the recorded path must give back the original name, which shows that it is
        // this executable and not merely one that exists.
        const DWORD n = GetLongPathNameW(Wide(lines[0]).c_str(), longPath, MAX_PATH);
        EXPECT_EQ(std::wstring(longPath, n < MAX_PATH ? n : 0), exe);
        // Only the end is compared, because the path in front cannot appear in its original
        // characters in an ANSI command line.
        EXPECT_EQ(lines[1].substr(lines[1].size() - 5), " /zrb");
        // rfind with position 0 looks only at the start, so 0 means that the line begins with this
        // text.
        EXPECT_EQ(lines[4].rfind(c.temp + "\\ZR", 0), 0u) << lines[4];
        EXPECT_TRUE(FolderEntries(c.temp).empty());
    }
}

} // namespace
} // namespace zr::test
