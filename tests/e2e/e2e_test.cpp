// Publications built by zrsfx, run from start to end under Wine as a reader
// would run them: the UI driver answers every box and dialog, a stand-in
// browser records what it was given, and after every run the private
// temporary folder of the run must be empty (no "ZR*.tmp", no publication
// folder, no probe file).
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/win32/support/folder_entries.hpp"
#include "tests/win32/support/registry_guard.hpp"
#include "tests/win32/support/ui_driver.hpp"
#include "tests/win32/support/window_checks.hpp"

namespace zr::test {
namespace {

constexpr DWORD kFailed = 0xFFFFFFFFu;
constexpr const char* kReadsMs = "5500";

// The temporary folder of the Wine user, as the test found it (tests set
// TMP and TEMP for the runs they start).
const std::string& WineUserTemp() {
    static const std::string temp = [] {
        char buffer[MAX_PATH + 1] = {};
        const DWORD n = GetTempPathA(sizeof buffer, buffer);
        std::string t(buffer, n);
        while (!t.empty() && t.back() == '\\') t.pop_back();
        return t;
    }();
    return temp;
}

std::string E2eDir() { return WinePath(std::string(ZR_BINARY_DIR) + "/e2e"); }
std::string Publication(const std::string& name) { return E2eDir() + "\\" + name + ".exe"; }
std::string FakeBrowser() { return BinPath("fake_browser.exe"); }

std::vector<std::string> ListFolder(const std::string& dir) { return EntryNames(dir); }

bool FileExists(const std::string& path) {
    const DWORD a = GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

// Files below a folder, its sub-folders included.
std::size_t CountFiles(const std::string& dir) {
    std::size_t n = 0;
    for (const std::string& name : ListFolder(dir)) {
        const std::string full = dir + "\\" + name;
        n += (GetFileAttributesA(full.c_str()) & FILE_ATTRIBUTE_DIRECTORY) ? CountFiles(full) : 1;
    }
    return n;
}

void RemoveTree(const std::string& dir) {
    for (const std::string& n : ListFolder(dir)) {
        const std::string full = dir + "\\" + n;
        const DWORD a = GetFileAttributesA(full.c_str());
        SetFileAttributesA(full.c_str(), FILE_ATTRIBUTE_NORMAL);
        if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) && !(a & FILE_ATTRIBUTE_REPARSE_POINT))
            RemoveTree(full);
        if (a & FILE_ATTRIBUTE_DIRECTORY)
            RemoveDirectoryA(full.c_str());
        else
            DeleteFileA(full.c_str());
    }
    RemoveDirectoryA(dir.c_str());
}

void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

bool GetRegString(HKEY root, const std::string& key, const char* value, std::string& data) {
    char buffer[1024] = {};
    DWORD size = sizeof buffer - 1;
    DWORD type = 0;
    HKEY k = nullptr;
    if (RegOpenKeyExA(root, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
    const bool ok = RegQueryValueExA(k, value, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) == ERROR_SUCCESS;
    RegCloseKey(k);
    if (ok) data = buffer;
    return ok;
}

// HKCR\.zNAME -> zNAMEfile -> shell\open\command, for one test; the keys
// go again afterwards (the guards put back what was there).
class ScopedAssociation {
public:
    ScopedAssociation(const std::string& name, const std::string& command)
        : ext_(HKEY_CLASSES_ROOT, ".z" + name), command_(HKEY_CLASSES_ROOT, "z" + name + "file\\shell\\open\\command") {
        EXPECT_TRUE(ext_.Set("z" + name + "file")) << name;
        EXPECT_TRUE(command_.Set(command)) << name;
    }

private:
    RegistryGuard ext_, command_;
};

const char* kViewerKey = "SOFTWARE\\ZRSFXViewer";

std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

// What the stand-in browser recorded.
struct BrowserLog {
    bool ran = false;
    std::map<std::string, std::string> values;
    std::vector<std::string> files;  // "relative\path size"
    bool HasFile(const std::string& relative) const {
        for (const auto& f : files)
            if (f.compare(0, relative.size() + 1, relative + " ") == 0) return true;
        return false;
    }
};

BrowserLog ReadLog(const std::string& path) {
    BrowserLog log;
    std::ifstream in(path, std::ios::binary);
    if (!in) return log;
    log.ran = true;
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "file") {
            log.files.push_back(value);
        } else {
            log.values[key] = value;
        }
    }
    return log;
}

// One run of a publication in a private temporary folder.
class E2e : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string id = std::string(info->test_suite_name()) + "." + info->name();
        for (char& c : id)
            if (c == '/') c = '_';
        work_ = E2eDir() + "\\runs\\" + id;
        RemoveTree(work_);
        CreateDirectoryA((E2eDir() + "\\runs").c_str(), nullptr);
        CreateDirectoryA(work_.c_str(), nullptr);
        temp_ = work_ + "\\temp";
        CreateDirectoryA(temp_.c_str(), nullptr);
        log_ = work_ + "\\browser.log";
        SetEnvironmentVariableA("TMP", temp_.c_str());
        SetEnvironmentVariableA("TEMP", temp_.c_str());
        SetEnvironmentVariableA("ZR_FAKE_BROWSER_LOG", log_.c_str());
        // A browser reads for a while: longer than the run takes for a
        // hand-off to a window already open (5 s).
        SetEnvironmentVariableA("ZR_FAKE_BROWSER_WAIT_MS", kReadsMs);
        SetEnvironmentVariableA("ZR_FAKE_BROWSER_CHILD_MS", nullptr);
        SetEnvironmentVariableA("ZR_FAKE_BROWSER_UNTIL", nullptr);
        SetEnvironmentVariableA("ZR_FAKE_BROWSER_KIND", nullptr);
        SetEnvironmentVariableA("ZR_FAKE_BROWSER_RELEASE", nullptr);
        SetEnvironmentVariableA("ZR_FAKE_BROWSER_CHILD_SHARE", nullptr);
    }

    void Start(const std::string& name, const std::string& args = "") {
        title_ = "E2E " + name;
        process_ = Process(Quoted(Publication(name)) + (args.empty() ? "" : " " + args));
        ASSERT_TRUE(process_.started()) << name;
    }

    // A message box (dialog class) of the run with this caption.
    HWND Box(const std::string& caption, DWORD timeoutMs = 30000) { return BoxOf(process_, caption, timeoutMs); }
    static HWND BoxOf(const Process& process, const std::string& caption, DWORD timeoutMs = 30000) {
        HWND box = nullptr;
        WaitFor(
            [&] {
                for (HWND w : TopLevelWindows(process.id()))
                    if (ClassName(w) == "#32770" && WindowText(w) == caption && IsWindowVisible(w)) box = w;
                return box != nullptr;
            },
            timeoutMs, "a box");
        return box;
    }

    // A top-level window of the run with this caption and a child control
    // of this class and text (the run's application object shares the
    // caption of its dialog).
    HWND WindowWith(const std::string& caption, const std::string& cls, const std::string& text,
                    DWORD timeoutMs = 30000) {
        HWND window = nullptr;
        WaitFor(
            [&] {
                for (HWND w : TopLevelWindows(process_.id()))
                    if (WindowText(w) == caption && IsWindowVisible(w) && FindChild(w, cls, text)) window = w;
                return window != nullptr;
            },
            timeoutMs, "a window");
        return window;
    }

    // Types into the password dialog and confirms.
    void TypePassword(const std::string& password) {
        HWND dialog = WindowWith(title_, "Edit", "");
        ASSERT_NE(dialog, nullptr) << "no password dialog";
        SetText(FindChild(dialog, "Edit", ""), password);
        ASSERT_TRUE(PressButton(dialog, "OK"));
    }

    // Finds the box, checks its text when given, presses the button.
    void Answer(const std::string& caption, const std::string& button, const std::string& text = "") {
        HWND box = Box(caption);
        if (!box) process_.Kill();  // nothing more will come
        ASSERT_NE(box, nullptr) << "no box \"" << caption << "\"";
        if (!text.empty()) {
            EXPECT_EQ(MessageBoxText(box), text);
        }
        ASSERT_TRUE(PressButton(box, button)) << button;
        // Gone before the next window is looked for (it shares the caption).
        ASSERT_TRUE(WaitFor([box] { return !IsWindow(box) || !IsWindowVisible(box); }, 10000,
                            "the box \"" + caption + "\" to close"));
    }

    DWORD Finish() {
        DWORD code = 0x12345678;
        EXPECT_TRUE(process_.Wait(60000, code)) << "the run did not end";
        return code;
    }

    virtual void ExpectNothingLeft() {
        std::string left;
        for (const std::string& n : ListFolder(temp_)) left += n + " ";
        EXPECT_EQ(left, "") << "left in the temporary folder";
    }

    BrowserLog Browser() const { return ReadLog(log_); }
    // What the stand-in browser saw of its folder when it had finished
    // reading (written just before it exits).
    BrowserLog BrowserAtItsEnd() const { return ReadLog(log_ + ".end"); }
    ::testing::AssertionResult WaitForBrowser(DWORD timeoutMs = 30000) const {
        return WaitFor([this] { return Browser().ran; }, timeoutMs, "the stand-in browser's record");
    }
    // The browser's working folder, with a trailing backslash.
    std::string FolderOf(const BrowserLog& log) const {
        std::string cwd = log.values.count("cwd") ? log.values.at("cwd") : "";
        if (!cwd.empty() && cwd.back() != '\\') cwd += '\\';
        return cwd;
    }

    std::string work_, temp_, log_, title_;
    Process process_;
};

std::string Template(const std::string& extra = "") { return Quoted(FakeBrowser()) + extra + " \"%1\""; }

// An error box's text without the line breaks that the runtime puts into
// words too long for one line (its error texts hold none of their own).
std::string Unbroken(std::string text) {
    for (std::size_t i = 0; (i = text.find("\r\n", i)) != std::string::npos;) text.erase(i, 2);
    return text;
}

// ---- the normal run --------------------------------------------------

TEST_F(E2e, TemplateAssociationShowsTheStartPage) {
    ScopedAssociation assoc("basic", Template(" --from-template"));
    Start("basic");
    EXPECT_EQ(Finish(), 0u);
    const BrowserLog log = Browser();
    ASSERT_TRUE(log.ran);
    const std::string folder = FolderOf(log);
    // The folder: temp + "zrs" + a hexadecimal number, no extension.
    EXPECT_EQ(folder.rfind(temp_ + "\\zrs", 0), 0u) << folder;
    EXPECT_EQ(folder.find(".tmp"), std::string::npos) << folder;
    EXPECT_EQ(log.values.at("cmdline"), Quoted(FakeBrowser()) + " --from-template " + Quoted(folder + "start.zbasic"));
    EXPECT_TRUE(log.HasFile("start.zbasic"));
    EXPECT_TRUE(log.HasFile("style.css"));
    EXPECT_TRUE(log.HasFile("sub\\deep\\page.html"));
    EXPECT_EQ(log.values.at("show"), "1");
    ExpectNothingLeft();
}

TEST_F(E2e, SignedPublicationRunsWithTheLengthCheckOn) {
    ScopedAssociation assoc("signed", Template());
    Start("signed");
    EXPECT_EQ(Finish(), 0u);
    const BrowserLog log = Browser();
    ASSERT_TRUE(log.ran);
    EXPECT_TRUE(log.HasFile("start.zsigned"));
    EXPECT_TRUE(log.HasFile("sub\\deep\\page.html"));
    ExpectNothingLeft();
}

TEST_F(E2e, TheRunWaitsForTheBrowserBeforeRemovingTheFolder) {
    ScopedAssociation assoc("basic", Template());
    Start("basic");
    ASSERT_TRUE(WaitForBrowser());
    EXPECT_EQ(Finish(), 0u);
    // The browser wrote its last record before it ended: a run that had
    // not waited for it would have ended first. The pages were all still
    // there when it had finished reading.
    const BrowserLog atEnd = BrowserAtItsEnd();
    ASSERT_TRUE(atEnd.ran) << "the run ended before its browser";
    EXPECT_TRUE(atEnd.HasFile("start.zbasic"));
    EXPECT_EQ(atEnd.files, Browser().files);
    ExpectNothingLeft();
}

// Entries that share one block (identical files stored once) each get
// their own file with the source's bytes, through the progress window.
TEST_F(E2e, IdenticalFilesSharingABlockAllReachTheBrowser) {
    ScopedAssociation assoc("shared", Template());
    Start("shared");
    EXPECT_NE(WindowWith(title_, "Button", "Cancel"), nullptr) << "no progress window";
    ASSERT_TRUE(WaitForBrowser());
    const BrowserLog log = Browser();
    ASSERT_TRUE(log.ran);
    std::vector<std::string> names = {"empty1.txt", "empty2.txt", "style.css", "sub\\style.css",
                                      "sub\\deep\\page.html"};
    char name[32];
    for (int i = 1; i <= 40; ++i) {
        std::snprintf(name, sizeof name, "copies\\%02d\\page.html", i);
        names.push_back(name);
    }
    for (int i = 1; i <= 200; ++i) {
        std::snprintf(name, sizeof name, "data\\f%03d.bin", i);
        names.push_back(name);
    }
    // Read while the browser still reads (the run removes the folder after).
    const auto bytes = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    const std::string source = E2eDir() + "\\src\\shared\\";
    for (const std::string& n : names) {
        EXPECT_TRUE(log.HasFile(n)) << n;
        const std::string want = bytes(source + n);
        EXPECT_EQ(bytes(FolderOf(log) + n), want) << n;
        if (n.rfind("data", 0) == 0) {
            EXPECT_EQ(want.size(), 70001u) << "the source " << n;  // so empty reads cannot pass
        }
    }
    EXPECT_EQ(Finish(), 0u);
    ExpectNothingLeft();
}

// Files packed together in groups, each group decoded once: every file
// reaches the browser with the source's bytes, the one of a block of its
// own and the empty one too.
TEST_F(E2e, GroupedFilesAllReachTheBrowser) {
    ScopedAssociation assoc("grouped", Template());
    Start("grouped");
    ASSERT_TRUE(WaitForBrowser());
    const BrowserLog log = Browser();
    ASSERT_TRUE(log.ran);
    std::vector<std::string> names = {"big.txt", "empty.txt", "style.css", "sub\\deep\\page.html"};
    char name[32];
    for (const char* folder : {"alpha", "beta", "gamma"}) {
        for (int i = 1; i <= 20; ++i) {
            std::snprintf(name, sizeof name, "%s\\page%02d.html", folder, i);
            names.push_back(name);
        }
    }
    const auto bytes = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    const std::string source = E2eDir() + "\\src\\grouped\\";
    for (const std::string& n : names) {
        EXPECT_TRUE(log.HasFile(n)) << n;
        const std::string want = bytes(source + n);
        EXPECT_EQ(bytes(FolderOf(log) + n), want) << n;
        if (n.find("page") != std::string::npos && n.rfind("sub", 0) != 0) {
            EXPECT_GT(want.size(), 4000u) << "the source " << n;  // so empty reads cannot pass
        }
    }
    EXPECT_EQ(Finish(), 0u);
    ExpectNothingLeft();
}

// ---- what the browser is given: one row per publication -------------
// In the association, "$B" is the stand-in browser, quoted; in the
// expected command line, "$P" is its path unquoted and "$S" the start page
// in the publication folder, quoted.

struct Reply {
    const char* button;
    const char* text;  // the box's text, or "" when not checked
};

struct CommandLineCase {
    const char* name;
    const char* publication;
    const char* association;
    const char* args;  // the publication's own command line
    std::vector<Reply> replies;  // boxes answered in order, all captioned with the title
    bool browserRuns;
    const char* cmdline;  // expected, or null when not checked
    const char* show;     // the browser's show value, or null when not checked
    bool noConsoleSeen;   // the browser has no visible console
};

// gtest shows a row by its name.
void PrintTo(const CommandLineCase& c, std::ostream* out) { *out << c.name; }

std::string Substituted(const std::string& pattern, const std::map<std::string, std::string>& values) {
    std::string out;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const auto v = pattern[i] == '$' && i + 1 < pattern.size() ? values.find(pattern.substr(i, 2)) : values.end();
        if (v != values.end()) {
            out += v->second;
            ++i;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

class CommandLine : public E2e, public ::testing::WithParamInterface<CommandLineCase> {};

TEST_P(CommandLine, TheBrowserGetsWhatTheSettingsAndTheReaderGive) {
    const CommandLineCase& c = GetParam();
    ScopedAssociation assoc(c.publication, Substituted(c.association, {{"$B", Quoted(FakeBrowser())}}));
    Start(c.publication, c.args);
    for (const Reply& r : c.replies) Answer(title_, r.button, r.text);
    EXPECT_EQ(Finish(), 0u);
    const BrowserLog log = Browser();
    EXPECT_EQ(log.ran, c.browserRuns);
    if (log.ran && c.cmdline) {
        std::string page = FolderOf(log);
        page += "start.z";
        page += c.publication;
        EXPECT_EQ(log.values.at("cmdline"), Substituted(c.cmdline, {{"$P", FakeBrowser()}, {"$S", Quoted(page)}}));
    }
    if (log.ran && c.show) {
        EXPECT_EQ(log.values.at("show"), c.show);
    }
    if (log.ran && c.noConsoleSeen) {
        // None, or a hidden one.
        EXPECT_NE(log.values.at("console"), "visible");
    }
    ExpectNothingLeft();
}

INSTANTIATE_TEST_SUITE_P(
    Rows, CommandLine,
    ::testing::Values(
        // A quoted program without "%1": its own arguments are dropped, the
        // publication's are passed on after the page.
        CommandLineCase{"QuotedProgramCommandAndExtraArgumentsPassedOn", "args", "$B -option-dropped",
                        "--extra one /zrb", {}, true, "$P $S --extra one /zrb", nullptr, false},
        CommandLineCase{"StartupQuestionAnsweredNoEndsTheRunWithSuccess", "question", "$B \"%1\"", "",
                        {{"&No", "First line of the question.\r\nSecond line."}}, false, nullptr, nullptr, false},
        CommandLineCase{"StartupQuestionYesThenTheClosingMessage", "question", "$B \"%1\"", "",
                        {{"&Yes", ""}, {"OK", "Goodbye from the test."}}, true, nullptr, nullptr, false},
        // The kiosk value with a star goes before the page; without one it
        // goes after every other argument.
        CommandLineCase{"KioskValueWithStarGoesBeforeThePage", "kioskfirst", "$B", "", {}, true,
                        "$P --kiosk-first $S -arg", nullptr, false},
        CommandLineCase{"KioskValueWithoutStarGoesLast", "kiosklast", "$B", "--user-arg", {}, true,
                        "$P $S -arg --user-arg --kiosk-last", nullptr, false},
        CommandLineCase{"ShowValueZeroStartsTheBrowserHiddenWithoutConsole", "hiddenzero", "$B \"%1\"", "", {},
                        true, nullptr, "0", true}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(E2e, ProtectedPublicationOpensWithItsPassword) {
    ScopedAssociation assoc("password", Template());
    Start("password");
    TypePassword("s3cret word");
    EXPECT_EQ(Finish(), 0u);
    const BrowserLog log = Browser();
    ASSERT_TRUE(log.ran);
    EXPECT_TRUE(log.HasFile("sub\\deep\\page.html"));
    ExpectNothingLeft();
}

TEST_F(E2e, WrongPasswordTwiceEndsTheRun) {
    ScopedAssociation assoc("password", Template());
    Start("password");
    for (const char* triesLeft : {"You have one more try.", "No tries are left: the publication closes."}) {
        TypePassword("wrong");
        Answer(title_, "OK", std::string("The password is not correct.\r\n\r\n") + triesLeft);
    }
    EXPECT_EQ(Finish(), 0u);
    EXPECT_FALSE(Browser().ran);
    ExpectNothingLeft();
}

TEST_F(E2e, InformationAndPictureWindowsThenSplash) {
    ScopedAssociation assoc("dialogs", Template());
    Start("dialogs");
    HWND info = WindowWith(title_, "Button", "Accept");
    ASSERT_NE(info, nullptr);
    ASSERT_TRUE(PressButton(info, "Accept"));
    HWND picture = WindowWith(title_, "Button", "Go on");
    ASSERT_NE(picture, nullptr);
    ASSERT_TRUE(PressButton(picture, "Go on"));
    EXPECT_EQ(Finish(), 0u);
    EXPECT_TRUE(Browser().ran);
    ExpectNothingLeft();
}

// The ways of leaving the start-up dialogs that end the run: nothing is
// extracted (the browser never runs), nothing is left, exit code 0.
TEST_F(E2e, InformationAndPictureWindowsLeftWithoutGoingOnExtractNothing) {
    enum class Way { CloseBox, AltF4, Escape, AcceptThenEscape };
    for (Way way : {Way::CloseBox, Way::AltF4, Way::Escape, Way::AcceptThenEscape}) {
        SCOPED_TRACE(static_cast<int>(way));
        ScopedAssociation assoc("dialogs", Template());
        Start("dialogs");
        HWND window = WindowWith(title_, "Button", "Accept");
        ASSERT_NE(window, nullptr);
        if (way == Way::AcceptThenEscape) {
            ASSERT_TRUE(PressButton(window, "Accept"));
            window = WindowWith(title_, "Button", "Go on");  // the picture window
            ASSERT_NE(window, nullptr);
        }
        if (way == Way::CloseBox) zr::test::CloseWindow(window);
        if (way == Way::AltF4) PressAltF4(window);
        if (way == Way::Escape || way == Way::AcceptThenEscape) PressEscape(window);
        EXPECT_EQ(Finish(), 0u);
        EXPECT_FALSE(Browser().ran);
        ExpectNothingLeft();
    }
}

TEST_F(E2e, CancelDuringExtractionRemovesTheFolder) {
    ScopedAssociation assoc("cancel", Template());
    Start("cancel");
    HWND progress = WindowWith(title_, "Button", "Cancel");
    ASSERT_NE(progress, nullptr);
    ASSERT_TRUE(PressButton(progress, "Cancel"));
    Answer(title_, "OK", "Stop the test extraction?");
    EXPECT_EQ(Finish(), 0u);
    EXPECT_FALSE(Browser().ran);
    ExpectNothingLeft();
}

// A named folder that holds the reader's own files: they are shown beside
// the pages and kept; only what the run made goes.
TEST_F(E2e, ANamedFolderKeepsTheReadersFiles) {
    ScopedAssociation assoc("named", Template());
    const std::string folder = temp_ + "\\zre2e_named";
    CreateDirectoryA(folder.c_str(), nullptr);
    CreateDirectoryA((folder + "\\sub").c_str(), nullptr);
    WriteFile(folder + "\\mynotes.txt", "the reader's notes");
    WriteFile(folder + "\\sub\\readonly.txt", "read only");
    SetFileAttributesA((folder + "\\sub\\readonly.txt").c_str(), FILE_ATTRIBUTE_READONLY);
    Start("named");
    EXPECT_EQ(Finish(), 0u);
    const BrowserLog log = Browser();
    ASSERT_TRUE(log.ran);
    EXPECT_EQ(FolderOf(log), folder + "\\");
    EXPECT_TRUE(log.HasFile("start.znamed"));
    EXPECT_TRUE(log.HasFile("sub\\deep\\page.html"));
    EXPECT_EQ(ListFolder(folder), (std::vector<std::string>{"mynotes.txt", "sub"}));
    EXPECT_EQ(ListFolder(folder + "\\sub"), std::vector<std::string>{"readonly.txt"});
    SetFileAttributesA((folder + "\\sub\\readonly.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA((folder + "\\sub\\readonly.txt").c_str());
    RemoveDirectoryA((folder + "\\sub").c_str());
    DeleteFileA((folder + "\\mynotes.txt").c_str());
    RemoveDirectoryA(folder.c_str());
    ExpectNothingLeft();
}

// Something at a name the publication writes, which no run made (here a
// hard link to a file elsewhere under the start page's name): the run
// stops before its first write and says what is in the way; nothing is
// written through it or deleted.
TEST_F(E2e, WhatIsInTheWayOfANamedFolderStopsTheRun) {
    ScopedAssociation assoc("named", Template());
    const std::string folder = temp_ + "\\zre2e_named";
    CreateDirectoryA(folder.c_str(), nullptr);
    const std::string elsewhere = work_ + "\\elsewhere.html";
    WriteFile(elsewhere, "the reader's own page");
    ASSERT_TRUE(CreateHardLinkA((folder + "\\start.znamed").c_str(), elsewhere.c_str(), nullptr));
    Start("named");
    HWND box = Box("Zerolith SFX");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(Unbroken(MessageBoxText(box)),
              "The publication cannot be unpacked: \"" + folder + "\\start.znamed\" is already there, and this "
              "publication did not put it there. It is left as it is, and nothing was written.");
    ASSERT_TRUE(PressButton(box, "OK"));
    EXPECT_EQ(Finish(), kFailed);
    EXPECT_FALSE(Browser().ran);
    EXPECT_EQ(ListFolder(folder), std::vector<std::string>{"start.znamed"});
    {
        std::ifstream in(elsewhere, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the reader's own page");
    }
    DeleteFileA((folder + "\\start.znamed").c_str());
    RemoveDirectoryA(folder.c_str());
    ExpectNothingLeft();
}

// ---- browsers that hand the page on, two copies, the Wine user's folder --

// The run's own windows of a process, as the reader sees them: the window
// that keeps the pages while a handed-off browser shows them.
TEST_F(E2e, HandedOffPageStaysUntilTheReaderClosesTheWindow) {
    ScopedAssociation assoc("basic", Template());
    // Ends at once, as a browser does that passes the page to its window
    // already open; pressing the button and the close box end it alike.
    SetEnvironmentVariableA("ZR_FAKE_BROWSER_WAIT_MS", nullptr);
    for (const bool closeBox : {false, true}) {
        DeleteFileA(log_.c_str());
        Start("basic");
        HWND window = WindowWith(title_, "Button", "Close");
        ASSERT_NE(window, nullptr) << "no window kept the pages";
        const BrowserLog log = Browser();
        ASSERT_TRUE(log.ran);
        EXPECT_NE(FindChild(window, "Static", "This publication is open in your web browser.\r\nClose this window when "
                                              "you have finished reading: the publication's files are removed then."),
                  nullptr);
        // The reader reads in the other window for a while: the pages stay.
        // The run has handled everything sent to its window; the pause is
        // the scenario itself (nothing may change while the reader reads,
        // and there is no event to wait for), kept short.
        ASSERT_TRUE(WaitUntilHandled(window));
        Sleep(1000);
        EXPECT_TRUE(FileExists(FolderOf(log) + "sub\\deep\\page.html"));
        DWORD code = 0;
        EXPECT_FALSE(process_.Wait(0, code));
        if (closeBox)
            PostMessageA(window, WM_CLOSE, 0, 0);
        else
            ASSERT_TRUE(PressButton(window, "Close"));
        EXPECT_EQ(Finish(), 0u);
        EXPECT_FALSE(FileExists(FolderOf(log) + "start.zbasic"));
        ExpectNothingLeft();
    }
}

// The stand-in browser reads until the test says the reader is done (it
// waits for a file); said whatever happens, so that the browser never
// waits out its own time-out after a failed assertion.
class ReaderUntilDone {
public:
    explicit ReaderUntilDone(std::string file) : file_(std::move(file)) {
        Again();
        SetEnvironmentVariableA("ZR_FAKE_BROWSER_UNTIL", file_.c_str());
    }
    ~ReaderUntilDone() {
        Done();
        SetEnvironmentVariableA("ZR_FAKE_BROWSER_UNTIL", nullptr);
    }
    ReaderUntilDone(const ReaderUntilDone&) = delete;
    ReaderUntilDone& operator=(const ReaderUntilDone&) = delete;
    void Done() const { WriteFile(file_, ""); }
    // The next browser reads until Done again.
    void Again() const { DeleteFileA(file_.c_str()); }

private:
    std::string file_;
};

TEST_F(E2e, SecondCopyOfANamedFolderLeavesTheFirstReaderAlone) {
    ScopedAssociation assoc("named", Template());
    // The first copy's browser reads until the second copy has been seen
    // to, and at least as long as a browser that does not hand on.
    const ReaderUntilDone reader(work_ + "\\reader-done");
    const std::string folder = temp_ + "\\zre2e_named";
    Start("named");
    ASSERT_TRUE(WaitForBrowser());
    const std::size_t files = Browser().files.size();
    // A second copy while the first one's browser reads.
    Process second(Quoted(Publication("named")));
    HWND box = BoxOf(second, title_);
    ASSERT_NE(box, nullptr) << "the second copy said nothing";
    EXPECT_EQ(MessageBoxText(box), "This publication is already open on this computer.\r\nGo on reading it there, or "
                                   "close it first to start it again.");
    ASSERT_TRUE(PressButton(box, "OK"));
    DWORD code = 1;
    EXPECT_TRUE(second.Wait(30000, code));
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(CountFiles(folder), files) << "the first reader's pages changed";
    EXPECT_TRUE(FileExists(folder + "\\sub\\deep\\page.html"));
    reader.Done();
    EXPECT_EQ(Finish(), 0u);
    ExpectNothingLeft();
}

// Waits until the process `pid` has ended (a browser that keeps the
// publication's folder as its current folder holds it until then).
::testing::AssertionResult WaitForProcessEnd(DWORD pid) {
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (!process) return ::testing::AssertionSuccess();  // gone already
    const DWORD wait = WaitForSingleObject(process, 30000);
    CloseHandle(process);
    if (wait == WAIT_OBJECT_0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "process " << pid << " did not end";
}

// Two publications whose named folders nest, each way round: while one is
// open, the other says so and touches neither folder.
TEST_F(E2e, NestedNamedFoldersNeverShareATree) {
    ScopedAssociation outer("nestouter", Template());
    ScopedAssociation inner("nestinner", Template());
    const ReaderUntilDone reader(work_ + "\\reader-done");
    for (const auto& [first, second] : {std::pair<std::string, std::string>{"nestouter", "nestinner"},
                                        std::pair<std::string, std::string>{"nestinner", "nestouter"}}) {
        reader.Again();
        DeleteFileA(log_.c_str());
        Start(first);
        ASSERT_TRUE(WaitForBrowser()) << first;
        const BrowserLog reading = Browser();
        Process other(Quoted(Publication(second)));
        HWND box = BoxOf(other, "E2E " + second);
        ASSERT_NE(box, nullptr) << second << " said nothing";
        EXPECT_EQ(MessageBoxText(box), "Another publication that is open on this computer keeps its pages in a folder "
                                       "inside or around this one's.\r\nClose it first to start this one.");
        ASSERT_TRUE(PressButton(box, "OK"));
        DWORD code = 1;
        EXPECT_TRUE(other.Wait(30000, code));
        EXPECT_EQ(code, 0u);
        // The first reader's pages are all still there.
        EXPECT_EQ(CountFiles(FolderOf(reading)), reading.files.size()) << first;
        reader.Done();
        EXPECT_EQ(Finish(), 0u);
        ASSERT_TRUE(WaitForProcessEnd(std::stoul(reading.values.at("pid"))));
        ExpectNothingLeft();
    }
}

// A run killed while its browser reads leaves its pages, its record and
// the runtime module's temporary file; the next run of any publication
// removes all of them.
TEST_F(E2e, AKilledRunIsClearedByTheNextRun) {
    ScopedAssociation assoc("basic", Template());
    const ReaderUntilDone reader(work_ + "\\reader-done");
    Start("basic");
    ASSERT_TRUE(WaitForBrowser());
    const BrowserLog reading = Browser();
    process_.Kill();
    DWORD code = 0;
    EXPECT_TRUE(process_.Wait(30000, code));
    reader.Done();
    ASSERT_TRUE(WaitForProcessEnd(std::stoul(reading.values.at("pid"))));
    EXPECT_TRUE(FileExists(FolderOf(reading) + "sub\\deep\\page.html")) << "the killed run's pages";
    SetEnvironmentVariableA("ZR_FAKE_BROWSER_UNTIL", nullptr);
    DeleteFileA(log_.c_str());
    Start("basic");
    EXPECT_EQ(Finish(), 0u);
    ExpectNothingLeft();
}

// The reader's session ends (log-off, shutdown) while the browser reads:
// the run removes its pages and ends at once, exit code 0; what a loaded
// module cannot remove of itself (its file) the next run removes.
TEST_F(E2e, TheEndOfTheSessionEndsTheRunAndItsPages) {
    ScopedAssociation assoc("basic", Template());
    const ReaderUntilDone reader(work_ + "\\reader-done");
    Start("basic");
    ASSERT_TRUE(WaitForBrowser());
    const BrowserLog reading = Browser();
    // Wine's own end of a session: every top-level window is asked, then
    // told. (wineboot itself then waits on other programs of the prefix,
    // which this test does not need: it is stopped once the run is over.)
    Process endSession("wineboot.exe --end-session");
    EXPECT_EQ(Finish(), 0u);
    endSession.Kill();
    reader.Done();
    ASSERT_TRUE(WaitForProcessEnd(std::stoul(reading.values.at("pid"))));
    EXPECT_FALSE(FileExists(FolderOf(reading) + "sub\\deep\\page.html")) << "the pages outlived the session";
    SetEnvironmentVariableA("ZR_FAKE_BROWSER_UNTIL", nullptr);
    DeleteFileA(log_.c_str());
    Start("basic");
    EXPECT_EQ(Finish(), 0u);
    ExpectNothingLeft();
}

TEST_F(E2e, TwoCopiesStartedTogetherOneRunsOneSaysSo) {
    ScopedAssociation assoc("named", Template());
    Start("named");
    Process second(Quoted(Publication("named")));
    // Exactly one of the two says the publication is open; the other runs.
    HWND box = nullptr;
    const Process* sayer = nullptr;
    ASSERT_TRUE(WaitFor(
        [&] {
            for (const Process* p : {&process_, &second})
                if (HWND b = BoxOf(*p, title_, 0)) box = b, sayer = p;
            return box != nullptr;
        },
        30000, "the box of one of the two copies"));
    ASSERT_TRUE(PressButton(box, "OK"));
    DWORD first = 1, other = 1;
    EXPECT_TRUE(second.Wait(60000, other));
    first = Finish();
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(other, 0u);
    const BrowserLog log = Browser();
    ASSERT_TRUE(log.ran);
    EXPECT_TRUE(log.HasFile("sub\\deep\\page.html"));
    EXPECT_FALSE(BoxOf(sayer == &second ? process_ : second, title_, 0));
    ExpectNothingLeft();
}

// Runs in the Wine user's own temporary folder, where a console host or a
// helper process still has the folder for a moment after the browser ends.
// The folder is shared with the rest of the prefix: only what the runs
// make there counts.
class WineTemp : public E2e {
protected:
    void SetUp() override {
        E2e::SetUp();
        temp_ = WineUserTemp();
        SetEnvironmentVariableA("TMP", temp_.c_str());
        SetEnvironmentVariableA("TEMP", temp_.c_str());
        before_ = Ours();
    }
    // The run's names: the module file "ZR*.tmp", the "zrs" and "zrp"
    // folders, the named folders of the fixtures.
    std::vector<std::string> Ours() const {
        std::vector<std::string> ours;
        for (const std::string& n : ListFolder(temp_))
            if (n.rfind("ZR", 0) == 0 || n.rfind("zrs", 0) == 0 || n.rfind("zrp", 0) == 0 || n.rfind("zre2e", 0) == 0)
                ours.push_back(n);
        return ours;
    }
    void ExpectNothingLeft() override {
        std::string left;
        for (const std::string& n : Ours())
            if (std::find(before_.begin(), before_.end(), n) == before_.end()) left += n + " ";
        EXPECT_EQ(left, "") << "left in " << temp_;
    }
    std::vector<std::string> before_;
};

TEST_F(WineTemp, FiveRunsWithALingeringHelperLeaveNothing) {
    ScopedAssociation assoc("basic", Template());
    SetEnvironmentVariableA("ZR_FAKE_BROWSER_CHILD_MS", "2000");
    for (int run = 0; run < 5; ++run) {
        DeleteFileA(log_.c_str());
        Start("basic");
        EXPECT_EQ(Finish(), 0u) << "run " << run;
        const BrowserLog log = Browser();
        ASSERT_TRUE(log.ran) << "run " << run;
        EXPECT_EQ(FolderOf(log).rfind(temp_ + "\\zrs", 0), 0u) << FolderOf(log);
        ExpectNothingLeft();
    }
}

TEST_F(WineTemp, HandedOffWithALingeringHelperLeavesNothing) {
    ScopedAssociation assoc("basic", Template());
    SetEnvironmentVariableA("ZR_FAKE_BROWSER_WAIT_MS", nullptr);
    SetEnvironmentVariableA("ZR_FAKE_BROWSER_CHILD_MS", "2000");
    Start("basic");
    HWND window = WindowWith(title_, "Button", "Close");
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(PressButton(window, "Close"));
    EXPECT_EQ(Finish(), 0u);
    ExpectNothingLeft();
}

// ---- readers in other languages -----------------------------------------
// Each group runs with the locale of its readers (ctest's e2e_locale_*
// tests start the whole run with LANG and LC_ALL set): the system code page
// is the reader's, not the author's. Every text is read as the window
// holds it (WindowTextUtf8) and every name as the stand-in browser sees it
// through the wide calls (its record is UTF-8).

class Reader : public E2e {
protected:
    // A top-level window of the run that shows `caption`, of this class
    // when `cls` is given.
    HWND ShownWindow(const std::string& caption, const char* cls = nullptr, DWORD timeoutMs = 30000) {
        HWND found = nullptr;
        WaitFor(
            [&] {
                for (HWND w : TopLevelWindows(process_.id()))
                    if (IsWindowVisible(w) && (!cls || ClassName(w) == cls) && WindowTextUtf8(w) == caption) found = w;
                return found != nullptr;
            },
            timeoutMs, "a window showing its caption");
        return found;
    }
    static std::string ChildTexts(HWND parent) {
        std::string all;
        for (HWND child : Children(parent)) all += WindowTextUtf8(child) + "\n";
        return all;
    }
    static void Press(HWND box, int id) {
        PostMessageA(box, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(box, id)));
    }

    // The run of a publication in another script: its question (a box with
    // the title as caption) answered Yes, the hand-off window read (the
    // stand-in browser ends at once, as one that hands the page to a window
    // already open), then closed.
    void RunThroughTheHandOff(const std::string& name, const std::string& title, const std::string& question,
                              const std::string& handOff, const std::vector<std::string>& files) {
        ScopedAssociation assoc(name, Template());
        SetEnvironmentVariableA("ZR_FAKE_BROWSER_WAIT_MS", nullptr);
        Start(name);
        HWND box = ShownWindow(title, "#32770");
        ASSERT_NE(box, nullptr) << "no question with the title as caption";
        EXPECT_EQ(WindowTextUtf8(GetDlgItem(box, 0xFFFF)), question);
        Press(box, IDYES);
        HWND window = nullptr;
        WaitFor(
            [&] {
                for (HWND w : TopLevelWindows(process_.id()))
                    if (IsWindowVisible(w) && WindowTextUtf8(w) == title &&
                        ChildTexts(w).find(handOff) != std::string::npos)
                        window = w;
                return window != nullptr;
            },
            30000, "the hand-off window");
        ASSERT_NE(window, nullptr) << "no hand-off window with its text";
        const BrowserLog log = Browser();
        ASSERT_TRUE(log.ran);
        for (const std::string& f : files) EXPECT_TRUE(log.HasFile(f)) << f;
        EXPECT_EQ(log.files.size(), files.size());
        // The start page, by its name, on the browser's command line.
        const std::string page = FolderOf(log) + files.back();
        const std::string cmdline = log.values.at("cmdline");
        EXPECT_NE(cmdline.find(Quoted(page)), std::string::npos) << cmdline;
        PostMessageA(window, WM_CLOSE, 0, 0);
        EXPECT_EQ(Finish(), 0u);
        ExpectNothingLeft();
    }
};

class WesternReader : public Reader {
protected:
    void SetUp() override {
        Reader::SetUp();
        ASSERT_EQ(GetACP(), 1252u) << "run under a Western locale (ctest's e2e_locale_western)";
    }
};
class RussianReader : public Reader {
protected:
    void SetUp() override {
        Reader::SetUp();
        ASSERT_EQ(GetACP(), 1251u) << "run under LANG=ru_RU.UTF-8 (ctest's e2e_locale_russian)";
    }
};
class JapaneseReader : public Reader {
protected:
    void SetUp() override {
        Reader::SetUp();
        ASSERT_EQ(GetACP(), 932u) << "run under LANG=ja_JP.UTF-8 (ctest's e2e_locale_japanese)";
    }
};

const char* const kGreekTitle = "\xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCF\x8C "
                                "\xCE\xB2\xCE\xB9\xCE\xB2\xCE\xBB\xCE\xAF\xCE\xBF";  // Ελληνικό βιβλίο
const char* const kGreekQuestion = "\xCE\x9D\xCE\xB1 \xCE\xB1\xCE\xBD\xCE\xBF\xCE\xAF\xCE\xBE\xCE\xB5\xCE\xB9 "
                                   "\xCF\x84\xCE\xBF \xCE\xB2\xCE\xB9\xCE\xB2\xCE\xBB\xCE\xAF\xCE\xBF;";
const char* const kGreekHandOff = "\xCE\xA4\xCE\xBF \xCE\xB2\xCE\xB9\xCE\xB2\xCE\xBB\xCE\xAF\xCE\xBF";  // Το βιβλίο
const char* const kGreekPage = "\xCF\x83\xCE\xB5\xCE\xBB\xCE\xAF\xCE\xB4\xCE\xB5\xCF\x82\\"
                               "\xCE\xBA\xCE\xB5\xCF\x86\xCE\xAC\xCE\xBB\xCE\xB1\xCE\xB9\xCE\xBF.html";  // σελίδες\κεφάλαιο.html
const char* const kGreekStart = "\xCE\xB1\xCF\x81\xCF\x87\xCE\xAE.zgreek";  // αρχή.zgreek

const char* const kJapaneseTitle = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE6\x9C\xAC";  // 日本語の本
const char* const kJapaneseQuestion =
    "\xE6\x9C\xAC\xE3\x82\x92\xE9\x96\x8B\xE3\x81\x8D\xE3\x81\xBE\xE3\x81\x99\xE3\x81\x8B\xEF\xBC\x9F";  // 本を開きますか？
const char* const kJapaneseHandOff = "\xE6\x9C\xAC\xE3\x81\xAF\xE3\x83\x96\xE3\x83\xA9\xE3\x82\xA6\xE3\x82\xB6";
const char* const kJapanesePage = "\xE8\xB3\x87\xE6\x96\x99\\\xE3\x82\xBD\xE3\x83\x95\xE3\x83\x88.html";  // 資料\ソフト.html
const char* const kJapaneseStart = "\xE8\xA1\xA8\xE7\xB4\x99.zjapanese";  // 表紙.zjapanese

TEST_F(WesternReader, GreekPublicationShowsItsTextsAndNamesInGreek) {
    RunThroughTheHandOff("greek", kGreekTitle, kGreekQuestion, kGreekHandOff, {kGreekPage, kGreekStart});
}

TEST_F(WesternReader, JapanesePublicationShowsItsTextsAndNamesInJapanese) {
    RunThroughTheHandOff("japanese", kJapaneseTitle, kJapaneseQuestion, kJapaneseHandOff,
                         {kJapanesePage, kJapaneseStart});
}

TEST_F(JapaneseReader, JapanesePublicationShowsItsTextsAndNamesInJapanese) {
    RunThroughTheHandOff("japanese", kJapaneseTitle, kJapaneseQuestion, kJapaneseHandOff,
                         {kJapanesePage, kJapaneseStart});
}

TEST_F(RussianReader, FrenchNamesKeepTheirAccents) {
    ScopedAssociation assoc("french", Template());
    Start("french");
    EXPECT_EQ(Finish(), 0u);
    const BrowserLog log = Browser();
    ASSERT_TRUE(log.ran);
    EXPECT_TRUE(log.HasFile("caf\xC3\xA9.html")) << "caf\xC3\xA9.html by its wide name";
    EXPECT_TRUE(log.HasFile("start.zfrench"));
    ExpectNothingLeft();
}

// A publication built before the Unicode entries: its 8-bit names in the
// reader's code page, as they always were ("caf" 0xE9 is "café" in 1252,
// "cafй" in 1251).
TEST_F(WesternReader, OlderPublicationRunsAsBefore) {
    ScopedAssociation assoc("older", Template());
    Start("older");
    EXPECT_EQ(Finish(), 0u);
    const BrowserLog log = Browser();
    ASSERT_TRUE(log.ran);
    EXPECT_TRUE(log.HasFile("caf\xC3\xA9.html"));
    EXPECT_TRUE(log.HasFile("start.zolder"));
    ExpectNothingLeft();
}

TEST_F(RussianReader, OlderPublicationNamesInTheReadersCodePage) {
    ScopedAssociation assoc("older", Template());
    Start("older");
    EXPECT_EQ(Finish(), 0u);
    const BrowserLog log = Browser();
    ASSERT_TRUE(log.ran);
    EXPECT_TRUE(log.HasFile("caf\xD0\xB9.html")) << "the byte 0xE9 in code page 1251";
    ExpectNothingLeft();
}

// Names that normalise to one another are distinct names to the system:
// each is written, inside the folder, as its own file.
TEST_F(WesternReader, NamesThatNormaliseAlikeAreEachTheirOwnFile) {
    ScopedAssociation assoc("normalised", Template());
    Start("normalised");
    EXPECT_EQ(Finish(), 0u);
    const BrowserLog log = Browser();
    ASSERT_TRUE(log.ran);
    for (const char* name : {"caf\xC3\xA9.html", "cafe\xCC\x81.html", "file.html", "\xEF\xAC\x81le.html"})
        EXPECT_TRUE(log.HasFile(name)) << name;
    EXPECT_EQ(log.files.size(), 5u);
    ExpectNothingLeft();
}

// Unicode names that stand for a separator, for "..", for a device, or
// that disguise themselves: the run refuses the publication before the
// first write, and nothing reaches the folder or anywhere beside it.
TEST_F(WesternReader, HostileUnicodeNamesAreRefused) {
    for (const char* name : {"hostileslash", "hostilebackslash", "hostiledots", "hostileleader", "hostiledevice",
                             "hostilertl"}) {
        SCOPED_TRACE(name);
        ScopedAssociation assoc(name, Template());
        Start(name);
        HWND box = Box("Zerolith SFX");
        ASSERT_NE(box, nullptr);
        const std::string text = WindowTextUtf8(GetDlgItem(box, 0xFFFF));
        EXPECT_NE(text.find("Invalid file name"), std::string::npos) << text;
        EXPECT_NE(text.find("this publication is corrupted"), std::string::npos) << text;
        EXPECT_EQ(text.find("\xE2\x80\xAE"), std::string::npos) << "the override is shown spelled out";
        std::vector<std::string> made = ListFolder(temp_);
        ASSERT_EQ(made.size(), 1u);
        EXPECT_TRUE(ListFolder(temp_ + "\\" + made[0]).empty()) << "nothing written before the check";
        Press(box, IDOK);
        EXPECT_EQ(Finish(), kFailed);
        EXPECT_FALSE(Browser().ran);
        ExpectNothingLeft();
        EXPECT_EQ(ListFolder(work_), (std::vector<std::string>{"temp"})) << "nothing beside the temporary folder";
    }
}

// ---- browsers as they behave: launchers, resident and slow ones -------

struct BrowserKindCase {
    const char* name;
    const char* kind;         // the stand-in's ZR_FAKE_BROWSER_KIND
    const char* association;  // $B: the stand-in
    const char* cmdline;      // expected; $P the stand-in, $S the page
    bool resident;            // a windowless process stays after the reading
};

void PrintTo(const BrowserKindCase& c, std::ostream* out) { *out << c.name; }

class BrowserKind : public E2e, public ::testing::WithParamInterface<BrowserKindCase> {};

// The run's window that keeps handed-off pages, if it shows.
HWND HandOffWindowOf(const Process& process) {
    for (HWND w : TopLevelWindows(process.id()))
        if (IsWindowVisible(w) && FindChild(w, "Button", "Close")) return w;
    return nullptr;
}

// The reader reads in the browser's window until the test says so: the
// pages stay the whole time, the run answers a broadcast meanwhile, and
// once the reading is over the run ends by itself (no hand-off window)
// and leaves nothing. A resident browser's windowless process stays until
// the test releases it (a browser stays for as long as it likes; the test
// needs only that it outlives the run).
TEST_P(BrowserKind, TheRunEndsWithTheReadingAndKeepsThePagesUntilThen) {
    const BrowserKindCase& c = GetParam();
    ScopedAssociation assoc("basic", Substituted(c.association, {{"$B", Quoted(FakeBrowser())}}));
    SetEnvironmentVariableA("ZR_FAKE_BROWSER_WAIT_MS", nullptr);
    SetEnvironmentVariableA("ZR_FAKE_BROWSER_KIND", c.kind);
    const std::string release = work_ + "\\release";
    const ReaderUntilDone released(release);
    SetEnvironmentVariableA("ZR_FAKE_BROWSER_RELEASE", release.c_str());
    const ReaderUntilDone reader(work_ + "\\reader-done");
    Start("basic", "--user-arg");
    ASSERT_TRUE(WaitForBrowser());
    const BrowserLog log = Browser();
    EXPECT_EQ(log.values.at("window"), "visible");
    const std::string page = FolderOf(log) + "start.zbasic";
    EXPECT_EQ(log.values.at("cmdline"), Substituted(c.cmdline, {{"$P", Quoted(FakeBrowser())}, {"$S", page}}));
    // Something every program must answer: the run's thread dispatches.
    DWORD_PTR answer = 0;
    EXPECT_NE(SendMessageTimeoutA(HWND_BROADCAST, WM_SETTINGCHANGE, 0, 0, SMTO_ABORTIFHUNG, 10000, &answer), 0);
    DWORD code = 0;
    EXPECT_FALSE(process_.Wait(0, code)) << "the run ended while the reader read";
    EXPECT_EQ(HandOffWindowOf(process_), nullptr);
    reader.Done();
    ASSERT_TRUE(WaitFor([&] { return process_.Wait(0, code) || HandOffWindowOf(process_); }, 30000,
                        "the run to end"));
    if (HWND window = HandOffWindowOf(process_)) {
        ADD_FAILURE() << "a hand-off window after the reading";
        PressButton(window, "Close");
    }
    EXPECT_EQ(Finish(), 0u);
    // The reader saw the whole publication to the end.
    EXPECT_TRUE(BrowserAtItsEnd().HasFile("start.zbasic"));
    EXPECT_TRUE(BrowserAtItsEnd().HasFile("sub\\deep\\page.html"));
    if (c.resident) {
        HANDLE browser = OpenProcess(SYNCHRONIZE, FALSE, std::stoul(log.values.at("pid")));
        EXPECT_NE(browser, nullptr);
        if (browser) {
            EXPECT_EQ(WaitForSingleObject(browser, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "not resident";
            CloseHandle(browser);
        }
    }
    released.Done();
    ExpectNothingLeft();
}

INSTANTIATE_TEST_SUITE_P(
    Rows, BrowserKind,
    ::testing::Values(
        // Registered with a single-argument switch: the arguments go before
        // it; the first process hands the page to a second one and exits.
        BrowserKindCase{"HandsOnToASecondProcessOfItself", "launcher", "$B --single-argument %1",
                        "$P --user-arg --single-argument $S", false},
        BrowserKindCase{"LauncherThatStartsTheBrowserProper", "launcher", "$B -osint -url \"%1\"",
                        "$P --user-arg -osint -url \"$S\"", false},
        BrowserKindCase{"StaysResidentWithoutAWindow", "resident", "$B \"%1\"", "$P \"$S\" --user-arg", true}),
    [](const auto& row) { return std::string(row.param.name); });

// A hand-off slower than any time rule: no window for 7 s, then the first
// process ends. The pages stay until the reader closes the run's window.
TEST_F(E2e, SlowHandOffKeepsThePagesUntilTheReaderSaysSo) {
    ScopedAssociation assoc("basic", Template());
    SetEnvironmentVariableA("ZR_FAKE_BROWSER_KIND", "windowless");
    SetEnvironmentVariableA("ZR_FAKE_BROWSER_WAIT_MS", "7000");
    Start("basic");
    ASSERT_TRUE(WaitForBrowser());
    EXPECT_EQ(Browser().values.at("window"), "none");
    HWND window = WindowWith(title_, "Button", "Close");
    ASSERT_NE(window, nullptr) << "no window kept the pages";
    const BrowserLog log = Browser();
    EXPECT_TRUE(BrowserAtItsEnd().HasFile("start.zbasic"));
    EXPECT_TRUE(FileExists(FolderOf(log) + "sub\\deep\\page.html"));
    ASSERT_TRUE(PressButton(window, "Close"));
    EXPECT_EQ(Finish(), 0u);
    ExpectNothingLeft();
}

// A helper of the browser, outside its job, holds a file of the folder for
// 3 s after the browser ended and lets it be deleted meanwhile: the file is
// only marked for deletion until then, so the run waits until its name,
// and then the folder's, is really gone.
TEST_F(E2e, AFileHeldAfterTheBrowserIsReallyGoneWhenTheRunEnds) {
    ScopedAssociation assoc("basic", Template());
    SetEnvironmentVariableA("ZR_FAKE_BROWSER_CHILD_MS", "3000");
    SetEnvironmentVariableA("ZR_FAKE_BROWSER_CHILD_SHARE", "delete");
    Start("basic");
    EXPECT_EQ(Finish(), 0u);
    ASSERT_TRUE(Browser().ran);
    ExpectNothingLeft();
}

// ---- the failure table: one error box, exit code 0xFFFFFFFF ----------

struct FailureCase {
    const char* name;
    const char* message;
    const char* firstBox;  // a box with the title before the error, or null
};

class Failure : public E2e, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(Failure, OneErrorBoxAndNothingLeft) {
    const FailureCase& c = GetParam();
    ScopedAssociation assoc(c.name, Template());
    Start(c.name);
    if (c.firstBox) Answer(title_, "OK", c.firstBox);
    Answer("Zerolith SFX", "OK", c.message);
    EXPECT_EQ(Finish(), kFailed);
    EXPECT_FALSE(Browser().ran);
    ExpectNothingLeft();
}

INSTANTIATE_TEST_SUITE_P(
    Rows, Failure,
    ::testing::Values(
        FailureCase{"damagedstore", "Decompression error", nullptr},
        FailureCase{"badid", "Invalid HTML publication data.", nullptr},
        FailureCase{"shortsettings", "List index out of bounds (17)", nullptr},
        FailureCase{"nobase", "List index out of bounds (0)", nullptr},
        FailureCase{"wronglength", "Error while decompressing files to the temporary folder",
                    "This publication is damaged or incomplete. Please get a new copy of it."},
        FailureCase{"badsignature", "Invalid Zerolith publication", nullptr},
        FailureCase{"signedtail", "Error while decompressing files to the temporary folder",
                    "This publication is damaged or incomplete. Please get a new copy of it."},
        FailureCase{"damaged", "Invalid data block; this publication is corrupted", nullptr},
        // The middle one of 400 files, read on several workers at once.
        FailureCase{"damagedmany", "Invalid data block; this publication is corrupted", nullptr},
        FailureCase{"missingstart", "The default homepage file was not found.", nullptr},
        FailureCase{"startfolder", "The default homepage file was not found.", nullptr}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(E2e, TemporaryFolderWithANameTheCodePageCannotWrite) {
    ScopedAssociation assoc("basic", Template());
    // Cyrillic letters on a Western system: the run goes through the
    // folder's short name.
    std::wstring wide(work_.begin(), work_.end());
    wide += L"\\\x0412\x0440\x0435\x043C\x044F";
    ASSERT_TRUE(CreateDirectoryW(wide.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
    SetEnvironmentVariableW(L"TMP", wide.c_str());
    SetEnvironmentVariableW(L"TEMP", wide.c_str());
    Start("basic");
    EXPECT_EQ(Finish(), 0u);
    const BrowserLog log = Browser();
    ASSERT_TRUE(log.ran);
    EXPECT_EQ(FolderOf(log).find('?'), std::string::npos) << FolderOf(log);
    EXPECT_TRUE(log.HasFile("sub\\deep\\page.html"));
    EXPECT_EQ(EntryNames(wide).size(), 0u) << "left in the temporary folder";
    RemoveDirectoryW(wide.c_str());
}

// A temporary folder that cannot take the runtime module: the launcher's
// box says what is wrong with it; the exit code stays 0, as for every
// failure of the launcher's own.
TEST_F(E2e, ATemporaryFolderThatCannotBeUsedIsNamed) {
    const std::string file = work_ + "\\a-file";
    WriteFile(file, "not a folder");
    const struct {
        std::string temp;
        const char* end;
    } rows[] = {
        {work_ + "\\missing\\", "\" does not exist."},
        {file, "\" is a file, not a folder."},
    };
    for (const auto& row : rows) {
        SetEnvironmentVariableA("TMP", row.temp.c_str());
        SetEnvironmentVariableA("TEMP", row.temp.c_str());
        Start("basic");
        HWND box = Box("Zerolith");
        ASSERT_NE(box, nullptr) << row.temp;
        const std::string text = Unbroken(MessageBoxText(box));
        EXPECT_EQ(text.rfind("Error loading the publication: the temporary folder \"", 0), 0u) << text;
        EXPECT_NE(text.find(row.end), std::string::npos) << text;
        ASSERT_TRUE(PressButton(box, "OK"));
        EXPECT_EQ(Finish(), 0u);
        EXPECT_FALSE(Browser().ran);
    }
    DeleteFileA(file.c_str());
}

TEST_F(E2e, TemporaryFolderTooLongForThePublicationsPaths) {
    ScopedAssociation assoc("basic", Template());
    // Room for the module file and the "zrs" folder, not for
    // "sub\deep\page.html" inside it.
    // 235 characters whatever the length of the work folder: folders of 12
    // characters while they fit, then one last name of at least one.
    const std::string folder = "long-folder\\";
    temp_ = work_ + "\\";
    while (temp_.size() + folder.size() < 235) temp_ += folder;
    temp_ += std::string(235 - temp_.size(), 'x');
    for (std::size_t i = 0; (i = temp_.find('\\', i + 1)) != std::string::npos;)
        CreateDirectoryA(temp_.substr(0, i).c_str(), nullptr);
    ASSERT_TRUE(CreateDirectoryA(temp_.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
    SetEnvironmentVariableA("TMP", temp_.c_str());
    SetEnvironmentVariableA("TEMP", temp_.c_str());
    Start("basic");
    HWND box = Box("Zerolith SFX");
    ASSERT_NE(box, nullptr);
    // The box fits the screen: the long path is shown in lines broken
    // after its folders, and nothing else in the text changes.
    const std::string shown = MessageBoxText(box);
    const RECT frame = WindowRect(box);
    EXPECT_LT(frame.right - frame.left, GetSystemMetrics(SM_CXSCREEN));
    CaptureWindow(box).SaveBmp(ArtifactPath("e2e-long-path-box.bmp"));
    EXPECT_NE(shown.find("long-folder\\\r\nlong-folder\\"), std::string::npos) << shown;
    for (std::size_t i = 0; (i = shown.find("\r\n", i)) != std::string::npos; i += 2)
        EXPECT_EQ(shown[i - 1], '\\') << shown;
    const std::string text = Unbroken(shown);
    EXPECT_EQ(text.rfind("The publication's files do not fit in the temporary folder \"" + temp_ + "\\zrs", 0), 0u) << text;
    // The first stored name in table order that does not fit is named.
    EXPECT_NE(text.find("\": the path of \""), std::string::npos) << text;
    EXPECT_NE(text.find(" characters long, and the system allows 259."), std::string::npos) << text;
    ASSERT_TRUE(PressButton(box, "OK"));
    EXPECT_EQ(Finish(), kFailed);
    EXPECT_FALSE(Browser().ran);
    ExpectNothingLeft();
}

TEST_F(E2e, TooLittleFreeSpaceIsSaidBeforeAnyWrite) {
    const std::string small = std::string(ZR_BINARY_DIR) + "/small-volume";
    if (GetFileAttributesA(WinePath(small + ".mounted").c_str()) == INVALID_FILE_ATTRIBUTES)
        GTEST_SKIP() << "no small volume on this machine (mounting a tmpfs needs root)";
    temp_ = WinePath(small);
    SetEnvironmentVariableA("TMP", temp_.c_str());
    SetEnvironmentVariableA("TEMP", temp_.c_str());
    // 300 files of 64 KiB on a 4 MB volume.
    ScopedAssociation assoc("cancel", Template());
    Start("cancel");
    HWND box = Box("Zerolith SFX");
    ASSERT_NE(box, nullptr);
    const std::string text = Unbroken(MessageBoxText(box));
    EXPECT_EQ(text.rfind("There is not enough free space in the temporary folder \"" + temp_ + "\\zrs", 0), 0u) << text;
    EXPECT_NE(text.find("\" for this publication: it needs 18.7 MB, and "), std::string::npos) << text;
    // Nothing was written: the folder is still empty while the box is up.
    for (const std::string& n : ListFolder(temp_))
        if (n.rfind("zrs", 0) == 0) {
            EXPECT_EQ(CountFiles(temp_ + "\\" + n), 0u) << n;
        }
    ASSERT_TRUE(PressButton(box, "OK"));
    EXPECT_EQ(Finish(), kFailed);
    EXPECT_FALSE(Browser().ran);
    ExpectNothingLeft();
}

TEST_F(E2e, AFileTableClaimingMoreThanTheDiskHoldsIsRefusedBeforeAnyWrite) {
    ScopedAssociation assoc("hugeclaim", Template());
    Start("hugeclaim");
    HWND box = Box("Zerolith SFX");
    ASSERT_NE(box, nullptr);
    const std::string text = Unbroken(MessageBoxText(box));
    EXPECT_EQ(text.rfind("There is not enough free space in the temporary folder \"" + temp_ + "\\zrs", 0), 0u) << text;
    EXPECT_NE(text.find("\" for this publication: it needs 3.9 TB, and "), std::string::npos) << text;
    ASSERT_TRUE(PressButton(box, "OK"));
    EXPECT_EQ(Finish(), kFailed);
    EXPECT_FALSE(Browser().ran);
    ExpectNothingLeft();
}

TEST_F(E2e, AStoredNameThatLeavesTheFolderStopsTheRunBeforeAnyWrite) {
    ScopedAssociation assoc("badname", Template());
    Start("badname");
    HWND box = Box("Zerolith SFX");
    ASSERT_NE(box, nullptr);
    const std::string text = MessageBoxText(box);
    EXPECT_NE(text.find("escaped.bin"), std::string::npos) << text;
    // While the box is up: the folder was made, but nothing went into it
    // (the names are checked first) and nothing beside it.
    std::vector<std::string> made = ListFolder(temp_);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_TRUE(ListFolder(temp_ + "\\" + made[0]).empty());
    EXPECT_EQ(GetFileAttributesA((temp_ + "\\escaped.bin").c_str()), INVALID_FILE_ATTRIBUTES);
    PressButton(box, "OK");
    EXPECT_EQ(Finish(), kFailed);
    EXPECT_FALSE(Browser().ran);
    ExpectNothingLeft();
}

TEST_F(E2e, BrowserThatCannotStartIsReported) {
    const std::string notProgram = work_ + "\\not_a_program.exe";
    WriteFile(notProgram, "this is text, not a program");
    ScopedAssociation assoc("notexe", Quoted(notProgram));
    Start("notexe");
    Answer("Zerolith SFX", "OK", "Cannot execute Web browser");
    EXPECT_EQ(Finish(), kFailed);
    ExpectNothingLeft();
}

// ---- browser choice through the registry and the reader ---------------
// These change HKCU "BrowserPath" and HKCR\HTTP: ctest runs them alone.

class Choice : public E2e {
protected:
    void SetUp() override {
        E2e::SetUp();
        // A quoted command whose program does not exist: no HTTP browser.
        ASSERT_TRUE(http_.Set(Quoted("C:\\nonexistent\\nobrowser.exe")));
    }
    void Remember(const std::string* program) {
        if (program) {
            ASSERT_TRUE(remembered_.Set(*program));
        } else {
            remembered_.Delete();
        }
    }
    std::string Remembered() {
        std::string v;
        return GetRegString(HKEY_CURRENT_USER, kViewerKey, "BrowserPath", v) ? v : "<none>";
    }
    // Put back as they were when the test ends (ctest runs these alone).
    RegistryGuard http_{HKEY_CLASSES_ROOT, "http\\shell\\open\\command"};
    RegistryGuard remembered_{HKEY_CURRENT_USER, kViewerKey, "BrowserPath"};
};

TEST_F(Choice, NoBrowserAndTheReaderCancelsEndsWithSuccess) {
    Remember(nullptr);
    Start("nobrowser");
    Answer(title_, "Cancel",
           "No web browser was found to show this publication.\r\nPress OK to choose one, or Cancel to stop.");
    EXPECT_EQ(Finish(), 0u);
    EXPECT_FALSE(Browser().ran);
    ExpectNothingLeft();
}

TEST_F(Choice, NoBrowserTheReaderChoosesOneAndItIsRememberedUnlessSettingsSayNo) {
    for (const std::string name : {"nobrowser", "noremember"}) {
        Remember(nullptr);
        Start(name);
        Answer(title_, "OK");
        HWND chooser = Box("Choose your web browser");
        ASSERT_NE(chooser, nullptr);
        HWND edit = FindChild(chooser, "Edit", "");
        ASSERT_NE(edit, nullptr);
        SetText(edit, FakeBrowser());
        ASSERT_TRUE(PressButton(chooser, "Open"));
        EXPECT_EQ(Finish(), 0u);
        const BrowserLog log = Browser();
        ASSERT_TRUE(log.ran);
        EXPECT_EQ(log.values.at("cmdline"), FakeBrowser() + " " + Quoted(FolderOf(log) + "start.z" + name));
        EXPECT_EQ(Remembered(), name == "nobrowser" ? FakeBrowser() : "<none>") << name;
        ExpectNothingLeft();
        DeleteFileA(log_.c_str());
    }
}

TEST_F(Choice, RememberedBrowserReplacesAFoundTemplateWithZrr) {
    const std::string fake = FakeBrowser();
    Remember(&fake);
    ScopedAssociation assoc("zrr", Template(" --from-template"));
    Start("zrr", "/zrr");
    EXPECT_EQ(Finish(), 0u);
    const BrowserLog log = Browser();
    ASSERT_TRUE(log.ran);
    EXPECT_EQ(log.values.at("cmdline"), FakeBrowser() + " " + Quoted(FolderOf(log) + "start.zzrr"));
    ExpectNothingLeft();
}

TEST_F(Choice, ZrrWithoutARememberedBrowserKeepsAFoundProgram) {
    Remember(nullptr);
    ScopedAssociation assoc("zrr", Quoted(FakeBrowser()) + " -dropped");
    Start("zrr", "/zrr");
    EXPECT_EQ(Finish(), 0u);
    const BrowserLog log = Browser();
    ASSERT_TRUE(log.ran);
    EXPECT_EQ(log.values.at("cmdline"), FakeBrowser() + " " + Quoted(FolderOf(log) + "start.zzrr"));
    ExpectNothingLeft();
}

TEST_F(Choice, ZrrDropsAFoundTemplateWhenNothingIsRemembered) {
    Remember(nullptr);
    ScopedAssociation assoc("zrr", Template());
    Start("zrr", "/zrr");
    Answer(title_, "Cancel");  // nothing usable: the reader is asked
    EXPECT_EQ(Finish(), 0u);
    EXPECT_FALSE(Browser().ran);
    ExpectNothingLeft();
}

TEST_F(Choice, ZrbAsksEvenWhenABrowserWasFound) {
    Remember(nullptr);
    ScopedAssociation assoc("zrb", Template(" --from-template"));
    Start("zrb", "/zrb");
    Answer(title_, "Cancel");
    EXPECT_EQ(Finish(), 0u);
    EXPECT_FALSE(Browser().ran);
    ExpectNothingLeft();
}

} // namespace
} // namespace zr::test
