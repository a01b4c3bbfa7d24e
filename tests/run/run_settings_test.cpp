// The run's decisions that need no system: the settings lines decoded into
// the values each step is handed, and the browser choice over what the
// system answers.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/errors.hpp"
#include "runtime/run/browser_choice.hpp"
#include "runtime/run/run_settings.hpp"
#include "runtime/run/settings_contract.hpp"

namespace zr {
namespace {

using Lines = std::vector<std::string>;

// The 32 lines of a publication that asks everything, each line naming itself.
Lines FullLines() {
    Lines lines(kSettingsLineCount);
    for (int i = 0; i < kSettingsLineCount; ++i) lines[static_cast<std::size_t>(i)] = "line" + std::to_string(i);
    // From here on come the lines whose content has a meaning of its own: the id, the switches,
    // the numbers, and the texts with the break mark "/\xA7".
    lines[kFormatIdLine] = kPublicationFormatId;
    lines[kStartupQuestionLine] = "First?/\xA7Second.";
    lines[kSkipAssociationLine] = "1";
    // The literal is split because a hex escape takes in as many hex digits as follow: "\xA7found"
    // would read the f as part of the number. "\xA7Second" above needs no split, as S is no hex
    // digit.
    lines[kBrowserNotFoundLine] = "None/\xA7" "found";
    lines[kRememberBrowserLine] = "0";
    lines[kProgressWindowLine] = "1";
    lines[kInfoTextLine] = "Info/\xA7text";
    lines[kInformationDocumentLine] = "1";
    lines[kPasswordPromptLine] = "Password:/\xA7";
    lines[kWrongPasswordLine] = "Wrong/\xA7" "again";
    lines[kClosingMessageLine] = "Bye/\xA7now";
    lines[kSplashLine] = "1";
    lines[kArchiveLengthLine] = "-1234";
    lines[kDamagedMessageLine] = "Damaged/\xA7" "file";
    lines[kBrowserShowLine] = "3";
    lines[kBrowserArgumentsLine] = "-new %s";
    lines[kKioskLine] = "1";
    return lines;
}

TEST(RunSettings, EveryLineBecomesItsTypedValue) {
    const RunSettings s = DecodeRunSettings(FullLines());
    EXPECT_EQ(s.title, "line1");
    // The two-byte mark "/\xA7" has become CR LF.
    EXPECT_EQ(s.startupQuestion, "First?\r\nSecond.");
    EXPECT_EQ(s.startPage, "line3");
    EXPECT_EQ(s.folderName, "line8");
    EXPECT_TRUE(s.informationDocument);
    EXPECT_EQ(s.pictureText, "line10");
    EXPECT_EQ(s.passwordPrompt, "Password:\r\n");
    EXPECT_EQ(s.passwordDigest, "line19");
    EXPECT_EQ(s.closingMessage, "Bye\r\nnow");

    EXPECT_TRUE(s.browser.skipAssociation);
    EXPECT_EQ(s.browser.notFoundText, "None\r\nfound");
    EXPECT_EQ(s.browser.chooserTitle, "line6");
    EXPECT_FALSE(s.browser.rememberChoice);
    EXPECT_EQ(s.browser.showValue, 3);
    // The "%s" passes through untouched; it is the command line builder that formats it.
    EXPECT_EQ(s.browser.extraArguments, "-new %s");
    EXPECT_TRUE(s.browser.kiosk);

    EXPECT_TRUE(s.extraction.showProgress);
    EXPECT_TRUE(s.extraction.splash);
    EXPECT_EQ(s.extraction.keyPrefix, "line21");
    // The sign is kept: a negative length is a valid number here.
    EXPECT_EQ(s.extraction.archiveLength, -1234);
    EXPECT_EQ(s.extraction.damagedText, "Damaged\r\nfile");

    // Captions and the progress window's texts are shown as they stand.
    EXPECT_EQ(s.windows.continueButton, "line11");
    EXPECT_EQ(s.windows.cancelButton, "line12");
    EXPECT_EQ(s.windows.infoButton, "line13");
    EXPECT_EQ(s.windows.infoText, "Info\r\ntext");
    EXPECT_EQ(s.windows.progressText, "line15");
    EXPECT_EQ(s.windows.okButton, "line16");
    // Unlike infoText, this value still holds the break mark after decoding, so whatever uses it
    // gets the raw form.
    EXPECT_EQ(s.windows.wrongPassword, "Wrong/\xA7" "again");
    EXPECT_EQ(s.windows.cancelQuestion, "line31");
}

TEST(RunSettings, OffSwitchesAndTextsAndOddValues) {
    // Each line starts as the off value, so a field expected to hold something else has its line
    // set explicitly below.
    Lines lines(kSettingsLineCount, kSettingOff);
    lines[kFormatIdLine] = kPublicationFormatId;
    lines[kFolderNameLine] = "";
    lines[kRememberBrowserLine] = "1";
    lines[kProgressWindowLine] = "yes";  // only "1" is on
    lines[kBrowserShowLine] = "max";     // not a number: 1
    const RunSettings s = DecodeRunSettings(lines);
    // A text that is off becomes an empty optional, which is not the same as an empty text; the
    // second half of this test checks the difference.
    EXPECT_FALSE(s.startupQuestion);
    EXPECT_FALSE(s.pictureText);
    EXPECT_FALSE(s.passwordPrompt);
    EXPECT_FALSE(s.closingMessage);
    EXPECT_FALSE(s.informationDocument);
    EXPECT_EQ(s.folderName, "");
    EXPECT_FALSE(s.browser.skipAssociation);
    EXPECT_TRUE(s.browser.rememberChoice);
    // An unreadable show value falls back to 1 instead of failing the run, whereas an unreadable
    // archive length is an error.
    EXPECT_EQ(s.browser.showValue, 1);
    EXPECT_FALSE(s.browser.extraArguments);
    EXPECT_FALSE(s.browser.kiosk);
    EXPECT_FALSE(s.extraction.showProgress);
    EXPECT_FALSE(s.extraction.splash);
    // Off means that no length is given. It is tested before the number is parsed, since other
    // text that is no number raises an error.
    EXPECT_FALSE(s.extraction.archiveLength);

    lines[kPasswordPromptLine] = "";  // an empty prompt still asks
    lines[kBrowserArgumentsLine] = "";
    const RunSettings t = DecodeRunSettings(lines);
    // This holds only if the optional has a value, as an empty optional never equals "".
    EXPECT_EQ(t.passwordPrompt, "");
    EXPECT_EQ(t.browser.extraArguments, "");
}

// Gives the error's text so that tests can compare whole messages. A list that decodes without
// error yields "no error", which then fails the comparison; exceptions of other types pass through
// and fail the test.
std::string DecodeError(const Lines& lines) {
    try {
        DecodeRunSettings(lines);
    } catch (const Error& e) {
        return e.what();
    }
    return "no error";
}

// A short list names the line where a run reading the lines one by one, in
// the order it uses them, would have stopped: the id, the title, the folder
// name, the question, the windows' lines, the browser's, the extraction's.
TEST(RunSettings, AShortListNamesTheFirstLineTheRunWouldMiss) {
    // The number named need not equal the count. With 2 lines the title at index 1 is there and
    // the folder name at 8 is wanted next, so 8 is reported; with 9 lines it is 17, although 9 to
    // 16 are missing too. Changing the order in which the lines are read changes this table.
    const struct {
        std::size_t count;
        int missing;
    } rows[] = {
        {0, 0}, {1, 1}, {2, 8}, {8, 8}, {9, 17}, {12, 17}, {17, 17}, {18, 18}, {19, 19},
        {20, 20}, {21, 26}, {26, 26}, {27, 27}, {28, 31}, {31, 31},
    };
    for (const auto& row : rows) {
        Lines lines = FullLines();
        lines.resize(row.count);
        EXPECT_EQ(DecodeError(lines), "List index out of bounds (" + std::to_string(row.missing) + ")") << row.count;
    }
}

TEST(RunSettings, RefusesAnotherFormatAndABadLength) {
    Lines lines = FullLines();
    lines[kFormatIdLine] = "zerolith sfx publication 3.2";
    EXPECT_EQ(DecodeError(lines), "Invalid HTML publication data.");
    lines.resize(1);  // the id is checked before any missing line
    // The title at index 1 is missing as well, but the message about the format wins.
    EXPECT_EQ(DecodeError(lines), "Invalid HTML publication data.");

    // Starts again from a full list, because the resize above left a single line.
    lines = FullLines();
    lines[kArchiveLengthLine] = "1k";
    // The whole text must be a number; the leading 1 is not taken on its own.
    EXPECT_EQ(DecodeError(lines), "'1k' is not a valid integer value");
    lines[kArchiveLengthLine] = "";
    // An empty line is not the off value, so it is refused like other text that is no number.
    EXPECT_EQ(DecodeError(lines), "'' is not a valid integer value");
}

// The system's answers as a table, with a record of what was asked.
class FakeLookup final : public BrowserLookup {
public:
    std::string remembered;
    // The code handed back by FindAssociatedProgram; the tests expect the program to be taken at
    // 42 but not at 33.
    int associationCode = 0;
    std::string associated;
    // Keyed by the extension with its dot, such as ".html", or by "HTTP".
    std::map<std::string, std::string> openCommands;
    // The paths that exist. A path left out, such as "C:\gone.exe", plays a program that has since
    // been removed.
    std::set<std::string> files;

    int rememberedAsked = 0;
    int associationAsked = 0;
    // Keeps the order of the questions, not just their number.
    std::vector<std::string> commandsAsked;

    std::string RememberedBrowser() override {
        ++rememberedAsked;
        return remembered;
    }
    int FindAssociatedProgram(std::string& program) override {
        ++associationAsked;
        // The program is filled in whatever the code says, so a choice that ignored the code would
        // return it and fail the row for 33.
        program = associated;
        return associationCode;
    }
    std::string OpenCommandBrowser(const std::string& key) override {
        // Recorded before the search, so keys without a command are seen too.
        commandsAsked.push_back(key);
        const auto it = openCommands.find(key);
        // An empty string stands for no command under this key.
        return it == openCommands.end() ? std::string() : it->second;
    }
    bool FileExists(const std::string& path) override { return files.count(path) != 0; }
};

// Without switches the order is the association, the extension's open command, the HTTP one, then
// the remembered program; std::nullopt means that the user has to be asked. "/zrr" puts the
// remembered program first if it exists, and "/zrb" as the whole argument text always leads to
// asking.
TEST(DecideBrowser, FollowsTheSystemsAnswersInOrder) {
    const std::string assoc = "C:\\assoc.exe", ext = "C:\\ext.exe", http = "C:\\http.exe", kept = "C:\\kept.exe";
    // The template is not among the existing files below. It is still accepted as an open command,
    // but not as a remembered program.
    const std::string tmpl = "*\"C:\\t.exe\" \"%1\"";
    struct Row {
        const char* what;
        std::string args;
        bool skip;
        int code;
        std::string remembered;
        std::map<std::string, std::string> commands;
        std::optional<std::string> expected;
        // The expected numbers of calls. They catch a lookup made needlessly even where the result
        // would be the same.
        int associationAsked;
        int rememberedAsked;
    };
    // In the row "/zrr, remembered gone", the remembered path is read once and not found among the
    // files, so the choice goes on to the association, whose 42 is above 33, and takes assoc: one
    // call of each. Under "/zrb" the association is still asked once, though its answer is not
    // used.
    const Row rows[] = {
        {"association above 33", "", false, 42, kept, {{".html", ext}}, assoc, 1, 0},
        {"33 is Wine's success, not taken", "", false, 33, kept, {{".html", ext}}, ext, 1, 0},
        {"skipped: the system is not asked", "", true, 42, kept, {{".html", ext}}, ext, 0, 0},
        {"the extension's template", "", true, 0, kept, {{".html", tmpl}}, tmpl, 0, 0},
        {"HTTP last", "", true, 0, kept, {{"HTTP", http}}, http, 0, 0},
        {"nothing found: the remembered program", "", true, 0, kept, {}, kept, 0, 1},
        {"nothing found, nothing remembered: ask", "", true, 0, "", {}, std::nullopt, 0, 1},
        {"/zrr with a remembered program", "/zrr", false, 42, kept, {{".html", ext}}, kept, 0, 1},
        {"/zrr anywhere", " /zrr -x", false, 42, kept, {}, kept, 0, 1},
        {"/zrr, remembered gone", "/zrr", false, 42, "C:\\gone.exe", {}, assoc, 1, 1},
        {"/zrr, remembered template", "/zrr", false, 42, tmpl, {}, assoc, 1, 1},
        {"/zrr: a template gives way to the remembered value", "/zrr", true, 0, "C:\\gone.exe",
         {{".html", tmpl}}, std::nullopt, 0, 1},
        {"/zrb: always ask", "/zrb", false, 42, kept, {}, std::nullopt, 1, 0},
        {"/zrb with more is no /zrb", "/zrb x", false, 42, kept, {}, assoc, 1, 0},
    };
    for (const Row& row : rows) {
        FakeLookup system;
        system.remembered = row.remembered;
        system.associationCode = row.code;
        system.associated = assoc;
        system.openCommands = row.commands;
        system.files = {assoc, ext, http, kept};
        BrowserChoiceInputs in;
        // Its extension must match the ".html" keys in the rows.
        in.startPage = "sub\\start.html";
        in.skipAssociation = row.skip;
        in.commandArgs = row.args;
        EXPECT_EQ(DecideBrowser(in, system), row.expected) << row.what;
        EXPECT_EQ(system.associationAsked, row.associationAsked) << row.what;
        EXPECT_EQ(system.rememberedAsked, row.rememberedAsked) << row.what;
    }
}

TEST(DecideBrowser, TheOpenCommandIsThatOfTheStartPagesExtension) {
    const struct {
        const char* startPage;
        std::vector<std::string> asked;
    } rows[] = {
        {"sub\\Index.HTM", {".HTM", "HTTP"}},
        {"a.b\\page", {"", "HTTP"}},  // a dot in a folder name is no extension
        {"page.tar.html", {".html", "HTTP"}},
    };
    for (const auto& row : rows) {
        // An empty table answers nothing, so the search runs through to its end and each key it
        // tries is recorded.
        FakeLookup system;
        BrowserChoiceInputs in;
        in.startPage = row.startPage;
        in.skipAssociation = true;
        EXPECT_EQ(DecideBrowser(in, system), std::nullopt);
        // The extension keeps its letter case, starts at the last dot of the file name, and is
        // asked for even when empty, before HTTP.
        EXPECT_EQ(system.commandsAsked, row.asked) << row.startPage;
    }
}

} // namespace
} // namespace zr
