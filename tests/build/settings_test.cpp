// The settings model: TOML keys to the 32 settings lines and the "MESSAGES"
// entry, defaults, errors that name key and line, the template, the kiosk
// list and the key prefix.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <set>
#include <string>

#include "builder/settings/exclude_pattern.hpp"
#include "builder/settings/key_prefix.hpp"
#include "builder/settings/publication_settings.hpp"
#include "builder/settings/settings_keys.hpp"
#include "builder/settings/settings_lines.hpp"
#include "common/errors.hpp"
#include "runtime/run/run_messages.hpp"
#include "runtime/run/settings_contract.hpp"

namespace zr {
namespace {

// UTF-8 to ISO-8859-1 (a subset of Windows-1252), enough for these tests.
std::string Latin1(const std::string& utf8, const std::string& what) {
    // Byte-wise conversion: ASCII is copied, a two-byte sequence led by 0xC2 or 0xC3 becomes one
    // byte, and any other byte throws. That refusal is what the tests use to provoke a code page
    // error, for example with the euro sign, whose first byte is 0xE2.
    std::string out;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if ((c == 0xC2 || c == 0xC3) && i + 1 < utf8.size()) {
            // The lead byte gives the top two bits and the next byte the low six: for C3 A9, (0x03
            // << 6) | 0x29 = 0xE9. The index moves on inside the expression, so the second byte is
            // not read again as a character of its own.
            out += static_cast<char>(((c & 0x03) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3F));
        } else {
            throw Error(what + " holds a character outside the code page");
        }
    }
    return out;
}

// Reads without checking, so a test can look at parsing alone. The name given here is the one that
// the expected messages begin with, as in "pub.toml:3:".
PublicationSettings Parse(const std::string& toml) {
    return ParsePublicationSettings(toml, "pub.toml", ".");
}

std::vector<std::string> Lines(const std::string& toml, SettingsLineInputs in = {}) {
    PublicationSettings s = Parse("title = \"Book\"\nstart_page = \"index.html\"\n" + toml);
    CheckPublicationSettings(s);
    // The start page line is filled from the inputs and not from the parsed start_page, so a
    // caller that leaves it empty gets the same page here.
    if (in.startPage.empty()) in.startPage = "index.html";
    return BuildSettingsLines(s, in, Latin1);
}

// The "MESSAGES" entry of these settings as the runtime reads it back.
std::vector<std::string> RunTexts(const std::string& toml) {
    // A round trip: the builder writes the entry and the runtime's own parser reads it, so a
    // change of format on one side alone shows up in the tests that use this. The order of the
    // three returned texts is the order in which the cases list them.
    PublicationSettings s = Parse("title = \"Book\"\nstart_page = \"index.html\"\n" + toml);
    CheckPublicationSettings(s);
    const RunMessages m = ParseRunMessages(RunMessagesEntryText(s, Latin1));
    return {m.handOffText, m.handOffButton, m.alreadyOpen};
}

// Gives the message of the first refusal, or an empty string when the settings are accepted.
// Parsing comes before checking, so a case about a parse error may leave out start_page without
// getting the "no start page" message instead.
std::string ErrorOf(const std::string& toml) {
    try {
        PublicationSettings s = Parse(toml);
        CheckPublicationSettings(s);
    } catch (const Error& e) {
        return e.what();
    }
    return "";
}

TEST(SettingsLines, DefaultsGiveEveryLine) {
    SettingsLineInputs in;
    in.startPage = "sub\\start.html";
    in.keyPrefix = "PREFIX";
    in.archiveLength = 12345;
    const auto lines = Lines("", in);
    // An assertion that ends the test, because the loop below indexes the vector up to 31 and
    // would read past the end of a shorter one.
    ASSERT_EQ(lines.size(), 32u);
    const std::vector<std::pair<int, std::string>> expected = {
        {0, "Zerolith SFX Publication 3.2"},
        {1, "Book"},
        {2, "*"},
        {3, "sub\\start.html"},
        {4, "*"},
        {5, "No web browser was found to show this publication./\xA7Press OK to choose one, or Cancel to stop."},
        {6, "Choose your web browser"},
        {7, "1"},
        {8, ""},
        {9, "1"},
        {10, "*"},
        {11, "Continue"},
        {12, "Cancel"},
        {13, "About"},
        {14, "This publication was made with Zerolith SFX."},
        {15, "Preparing the publication, please wait..."},
        {16, "OK"},
        {17, "*"},
        {18, "*"},
        {19, "*"},
        {20, "The password is not correct."},
        {21, "PREFIX"},
        {22, "*"},
        {23, "*"},
        {24, "*"},
        {25, "*"},
        {26, "12345"},
        {27, "This publication is damaged or incomplete. Please get a new copy of it."},
        {28, "1"},
        {29, "*"},
        {30, "*"},
        {31, "Do you really want to stop?"},
    };
    for (const auto& [line, value] : expected) EXPECT_EQ(lines[line], value) << "line " << line;
}

TEST(SettingsLines, EachKeyFillsItsLine) {
    struct Case {
        const char* toml;
        int line;
        const char* value;
    };
    // The values pass through two layers of escapes, first C++ and then TOML: four backslashes in
    // this source are two in the TOML text and one in the setting. A triple-quoted TOML text drops
    // the line break right after its opening quotes, so "First." starts the value with no break
    // marker before it.
    const Case cases[] = {
        {"startup_question = \"Open it?\"", 2, "Open it?"},
        {"startup_question = \"\"", 2, "*"},
        {"startup_question = \"\"\"\nFirst.\nSecond.\"\"\"", 2, "First./\xA7Second."},
        {"startup_question = \"One\\r\\nTwo\\nThree\"", 2, "One/\xA7Two/\xA7Three"},
        {"browser.skip_association = true", 4, "1"},
        {"messages.browser_not_found = \"None\"", 5, "None"},
        {"messages.browser_chooser_title = \"Pick\"", 6, "Pick"},
        {"browser.remember_choice = false", 7, "0"},
        {"folder_name = \"MyBook\"", 8, "MyBook"},
        // A path: "\" between its names whichever separator the author wrote,
        // without a trailing one.
        {"folder_name = \"Vendor/Guide\"", 8, "Vendor\\Guide"},
        {"folder_name = \"Vendor\\\\Guide\\\\\"", 8, "Vendor\\Guide"},
        {"folder_name = \"A/B\\\\C/\"", 8, "A\\B\\C"},
        {"folder_name = \"Caf\xC3\xA9/\"", 8, "Caf\xE9"},
        {"progress_window = false", 9, "*"},
        {"[picture_window]\ntext = \"Hi\\nthere\"", 10, "Hi/\xA7there"},
        {"picture_window.continue_button = \"Go\"", 11, "Go"},
        {"messages.cancel_button = \"Stop\"", 12, "Stop"},
        {"picture_window.info_button = \"Who\"", 13, "Who"},
        {"picture_window.info_text = \"Me\"", 14, "Me"},
        {"messages.progress_text = \"Wait\"", 15, "Wait"},
        {"messages.ok_button = \"Yes\"", 16, "Yes"},
        {"messages.wrong_password = \"No!\"", 20, "No!"},
        {"closing_message = \"Bye\\nnow\"", 22, "Bye/\xA7now"},
        {"messages.damaged_archive = \"Broken\"", 27, "Broken"},
        {"check_length = false", 26, "*"},
        {"browser.show = \"maximized\"", 28, "3"},
        {"browser.show = 0", 28, "0"},
        {"browser.arguments = \"--new-window %%\"", 29, "--new-window %%"},
        {"browser.kiosk = true", 30, "1"},
        {"messages.cancel_question = \"Stop?\"", 31, "Stop?"},
        {"title = \"Caf\xC3\xA9\"", 1, "Caf\xE9"},
    };
    for (const Case& c : cases) {
        // Searching backwards from position 0 can match at position 0 alone, so the test below
        // asks whether the case starts with "title".
        std::string toml = c.toml;
        // "title" is given again by this case: replace the default one.
        const std::string head = toml.rfind("title", 0) == 0 ? "" : "title = \"Book\"\n";
        // The case comes last since some of them open a table. The settings go to the line builder
        // without CheckPublicationSettings, so a failure here points at reading or at line
        // building.
        PublicationSettings s = Parse(head + "start_page = \"index.html\"\n" + toml);
        SettingsLineInputs in;
        in.startPage = "index.html";
        in.archiveLength = 99;
        const auto lines = BuildSettingsLines(s, in, Latin1);
        EXPECT_EQ(lines[c.line], c.value) << c.toml;
    }
}

TEST(SettingsLines, PasswordInformationAndSplashComeFromInputs) {
    SettingsLineInputs in;
    in.passwordDigest = "0123456789ABCDEF0123456789ABCDEF";
    in.hasInformation = true;
    in.hasSplash = true;
    const auto lines = Lines("messages.password_prompt = \"Key?\"", in);
    // A password digest fills three lines together: the switch in 17, the prompt in 18 and the
    // digest itself in 19. Without a digest the defaults test expects "*" in each of them.
    EXPECT_EQ(lines[17], "1");
    EXPECT_EQ(lines[18], "Key?");
    EXPECT_EQ(lines[19], "0123456789ABCDEF0123456789ABCDEF");
    EXPECT_EQ(lines[23], "1");
    EXPECT_EQ(lines[21], "") << "no key prefix: the archive is not enciphered";
}

TEST(SettingsLines, JoinAndSplitKeepEveryLine) {
    std::vector<std::string> lines(32, "x");
    // One empty line in the middle and one at the very end: a splitter that skipped empty lines,
    // or took the last one for a mere line end, would return fewer than 32 and shift the numbers
    // that the settings are found by.
    lines[8] = "";
    lines[31] = "";
    const auto bytes = JoinSettingsLines(lines);
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_EQ(SplitSettingsText(text), lines);
    // CR, LF and CR LF each count as one break. After "c" the CR LF ends that line and the LF that
    // follows ends an empty one, hence the "" before "d".
    EXPECT_EQ(SplitSettingsText("a\rb\nc\r\n\nd"), (std::vector<std::string>{"a", "b", "c", "", "d"}));
    // The length 6 is given because the text holds a zero byte, where a plain literal would stop.
    // Splitting ends at that byte: "b" is kept and "c" is dropped.
    EXPECT_EQ(SplitSettingsText(std::string("a\r\nb\0c", 6)), (std::vector<std::string>{"a", "b"}));
}

TEST(RunMessagesEntry, TheRuntimeReadsBackWhatWasSet) {
    // An empty entry makes the runtime fall back to its built-in texts. They serve as the
    // yardstick below, so the wording is not repeated here and the builder's defaults are held
    // equal to the runtime's.
    const RunMessages none = ParseRunMessages("");
    const std::vector<std::string> builtIn = {none.handOffText, none.handOffButton, none.alreadyOpen};
    EXPECT_EQ(RunTexts(""), builtIn) << "the defaults are the runtime's built-in texts";
    struct Case {
        const char* toml;
        std::vector<std::string> texts;
    };
    // Some expected literals are split after \xA7 because a hex escape in C++ takes in every hex
    // digit that follows: "C", "a" and "B" would become part of the number. The cases that set one
    // text also show that the other two keep their built-in wording.
    const Case cases[] = {
        {"messages.handoff_text = \"\"\"\nStill open.\nClose me.\"\"\"",
         {"Still open./\xA7" "Close me.", builtIn[1], builtIn[2]}},
        {"[messages]\nhandoff_button = \" Done \"", {builtIn[0], " Done ", builtIn[2]}},
        // "=" and a character of the code page in the value; CR LF is one break.
        {"messages.already_open = \"Caf\xC3\xA9 = open\\r\\nagain\"",
         {builtIn[0], builtIn[1], "Caf\xE9 = open/\xA7" "again"}},
        // Texts that look like the entry's own syntax stay texts.
        {"messages.handoff_text = \"*\"\nmessages.handoff_button = \"handoff_text=x\"\n"
         "messages.already_open = \"/\xC2\xA7\"",
         {"*", "handoff_text=x", "/\xA7"}},
    };
    for (const Case& c : cases) EXPECT_EQ(RunTexts(c.toml), c.texts) << c.toml;

    // The entry itself: name=value lines ended by CR LF.
    PublicationSettings s;
    // The fields are set directly, without parsing. Each has a different letter or word, so a
    // value written under the wrong name would show in the comparison.
    s.handoffText = "A\nB";
    s.handoffButton = "OK";
    s.alreadyOpen = "C";
    s.oneTryLeft = "D";
    s.noTriesLeft = "E";
    s.nestedOpen = "F";
    EXPECT_EQ(RunMessagesEntryText(s, Latin1),
              "handoff_text=A/\xA7" "B\r\nhandoff_button=OK\r\nalready_open=C\r\nnested_open=F\r\n"
              "password_one_try_left=D\r\npassword_no_tries_left=E\r\n");
    // The button's caption is one line; a character outside the code page
    // is refused naming the key.
    for (const char* bad : {"A\nB", "\xE2\x82\xAC"}) {
        // The other fields keep their valid values, so the button is the one text that can be
        // refused. The first value breaks the one-line rule and the second is the euro sign, which
        // Latin1 cannot convert.
        s.handoffButton = bad;
        try {
            RunMessagesEntryText(s, Latin1);
            // Reached when nothing was thrown. It records the failure and lets the loop go on to
            // the next value.
            ADD_FAILURE() << "written: " << bad;
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find("'messages.handoff_button'"), std::string::npos) << e.what();
        }
    }
}

TEST(SettingsErrors, NameKeyAndLine) {
    struct Case {
        const char* toml;
        const char* message;
    };
    const Case cases[] = {
        {"title = \"B\"\nstart_page = \"i.html\"\ncolour = 3", "pub.toml:3: unknown key 'colour'"},
        {"title = \"B\"\n[browser]\nkiosks = true", "pub.toml:3: unknown key 'browser.kiosks'"},
        {"title = \"B\"\n[extras]\nx = 1", "pub.toml:2: unknown key 'extras'"},
        {"title = 5", "pub.toml:1: 'title' must be a text in quotes"},
        {"title = \"B\"\nprogress_window = \"yes\"", "pub.toml:2: 'progress_window' must be true or false"},
        {"title = \"B\"\n\nbrowser.show = \"wide\"",
         "pub.toml:3: 'browser.show' must be \"normal\", \"maximized\", \"minimized\", \"hidden\" or 0 to 11"},
        {"title = \"B\"\nmethod = \"zip\"", "pub.toml:2: 'method' must be \"auto\", \"smallest\", \"store\", \"lzma\" or \"ppmd\", not \"zip\""},
        {"title = \"\"\"\nA\nB\"\"\"", "pub.toml:1: 'title' must be one line"},
        // Shown by the runtime without line breaks: one line only.
        {"title = \"B\"\nmessages.progress_text = \"A\\nB\"", "pub.toml:2: 'messages.progress_text' must be one line"},
        {"title = \"B\"\nmessages.cancel_question = \"A\\nB\"", "pub.toml:2: 'messages.cancel_question' must be one line"},
        {"title = \"B\"\nmessages.wrong_password = \"A\\nB\"", "pub.toml:2: 'messages.wrong_password' must be one line"},
        {"title = \"B\"\nmessages.handoff_button = \"A\\nB\"", "pub.toml:2: 'messages.handoff_button' must be one line"},
        {"title = \"B\"\nmessages.handoff_text = 1", "pub.toml:2: 'messages.handoff_text' must be a text in quotes"},
        {"title = \"B\"\n[browser.kiosk_arguments]\n\"a.exe\" = 1",
         "pub.toml:3: 'browser.kiosk_arguments.a.exe' must be a text in quotes"},
        {"title = \"B\"\ncodepage = 12.5", "pub.toml:2: 'codepage' must be a code page such as 1252"},
        {"title = \"B\"\ntitle = \"C\"", "pub.toml:2: "},
        {"title = \"B\"\n[\x01", "pub.toml:2: control character U+0001 is not allowed in a settings file"},
        // The usual slips, with what was meant.
        {"titel = \"B\"", "pub.toml:1: unknown key 'titel'; did you mean 'title'?"},
        {"title = \"B\"\n[browser]\nshwo = 1", "pub.toml:3: unknown key 'browser.shwo'; did you mean 'browser.show'?"},
        {"title = \"B\"\nkiosk = true", "pub.toml:2: unknown key 'kiosk'; did you mean 'browser.kiosk'?"},
        {"title = My Book", "pub.toml:1: "},
        {"title = \"B\"\nencipher = yes", "pub.toml:2: "},
    };
    EXPECT_EQ(ErrorOf(std::string("title = \"B\"\n\n[\0", 15)),
              "pub.toml:3: control character U+0000 is not allowed in a settings file");
    for (const Case& c : cases) {
        const std::string e = ErrorOf(c.toml);
        EXPECT_EQ(e.substr(0, std::string(c.message).size()), c.message) << c.toml;
    }
    // Compared in full this time: the table's prefix test would also pass if a suggestion were
    // added, and "colour" must not get one.
    EXPECT_EQ(ErrorOf("title = \"B\"\nstart_page = \"i.html\"\ncolour = 3"), "pub.toml:3: unknown key 'colour'");
    // The hint repeats the author's own key and value in the corrected form, so both are looked
    // for in the message.
    const std::string unquoted = ErrorOf("title = My Book");
    EXPECT_NE(unquoted.find("; a text needs quotes: title = \"My Book\""), std::string::npos) << unquoted;
    const std::string yes = ErrorOf("title = \"B\"\nencipher = yes");
    EXPECT_NE(yes.find("; write encipher = true or encipher = false"), std::string::npos) << yes;
}

TEST(SettingsErrors, RefusalsOfWhatTheRuntimeWouldMisuse) {
    const std::string head = "title = \"B\"\nstart_page = \"i.html\"\n";
    EXPECT_EQ(ErrorOf("start_page = \"i.html\""), "no title: set 'title' in pub.toml or give --title");
    EXPECT_EQ(ErrorOf("title = \"B\""), "no start page: set 'start_page' in pub.toml or give --start-page");
    // These values are TOML text once C++ has read them, so the server path arrives as
    // \\server\share and the one after it as "a" with two trailing separators. A single trailing
    // separator is accepted, as the folder_name cases of EachKeyFillsItsLine show.
    for (const char* bad : {"..", ".", "C:x", "name.", "name ", "con", "Lpt1.txt", "a*b",
                            // refused by the runtime too: a device name before spaces or a dot
                            "nul .txt", "CONIN$", "conout$.x",
                            // paths: every component plain, none empty, at most one trailing separator
                            "../x", "a/../b", "a/./b", "a//b", "/a", "\\\\\\\\server\\\\share", "a\\\\\\\\",
                            "a//", "/", "C:/x", "a/con", "a/b.", "a /b"})
        EXPECT_NE(ErrorOf(head + "folder_name = \"" + bad + "\"")
                      .find("must be a plain folder name or a path of plain folder names such as Vendor\\Guide"),
                  std::string::npos)
            << bad;
    // Values checked after reading name the line that set them too.
    EXPECT_EQ(ErrorOf(head + "folder_name = \"x/../y\""),
              "pub.toml:3: setting 'folder_name' must be a plain folder name or a path of plain folder names such as "
              "Vendor\\Guide, not \"x/../y\"");
    // A space inside a name is allowed; the refused "name " and "a /b" have it at the end of a
    // component.
    EXPECT_EQ(ErrorOf(head + "folder_name = \"My Book\""), "");
    // Empty, these would give the reader the built-in texts instead.
    for (const char* key : {"messages.handoff_text", "messages.handoff_button", "messages.already_open", "messages.nested_open",
                            "messages.password_one_try_left", "messages.password_no_tries_left"})
        EXPECT_EQ(ErrorOf(head + key + " = \"\""),
                  "pub.toml:3: setting '" + std::string(key) + "' is empty; leave it out to keep the built-in text");
    // The page has its own "%s" before these: another one stops the run.
    for (const char* bad : {"--zoom=100%", "%d", "--page=%s"})
        EXPECT_NE(ErrorOf(head + "browser.arguments = \"" + bad + "\"").find("must be written %%"), std::string::npos)
            << bad;
    // The per-browser arguments follow the same percent rule. The message has to contain the
    // program's name, since a table may hold several entries.
    EXPECT_NE(ErrorOf(head + "[browser.kiosk_arguments]\n\"x.exe\" = \"*--app=%s\"").find("x.exe"),
              std::string::npos);
    EXPECT_EQ(ErrorOf(head + "browser.arguments = \"--zoom=100%%\""), "");
    EXPECT_NE(ErrorOf(head + "[browser.kiosk_arguments]\n\"x.exe\" = \"%n\"").find("x.exe"),
              std::string::npos);
    EXPECT_NE(ErrorOf(head + "password = \"\"").find("password is empty"), std::string::npos);
    // A "*" prompt would switch the dialog off while the files need the password.
    for (const char* prompt : {"*", ""})
        EXPECT_NE(ErrorOf(head + "password = \"pw\"\nmessages.password_prompt = \"" + prompt + "\"")
                      .find("'messages.password_prompt'"),
                  std::string::npos)
            << prompt;
    EXPECT_EQ(ErrorOf(head + "messages.password_prompt = \"*\""), "");  // no password: not shown
    // The version block's numbers: up to four, each 0 to 65535.
    for (const char* bad : {"v1.2-beta", "1.2.3.4.5", "1..2", "70000", "1.2 ", ".1", "1.", "0x10"})
        EXPECT_NE(ErrorOf(head + "[version]\nfile_version = \"" + bad + "\"").find("'version.file_version' must be up to four numbers"),
                  std::string::npos)
            << bad;
    EXPECT_EQ(ErrorOf(head + "\n[version]\nfile_version = \"1.x\"").rfind("pub.toml:5: setting 'version.file_version'", 0), 0u);
    for (const char* good : {"1", "1.2", "1.2.3.4", "65535.0.0.1"})
        EXPECT_EQ(ErrorOf(head + "[version]\nfile_version = \"" + good + "\""), "") << good;

    // The euro sign is valid UTF-8, so parsing accepts it. It fails when the lines are built and
    // the text is converted to the code page.
    PublicationSettings s = Parse(head + "startup_question = \"\xE2\x82\xAC uro\"");
    EXPECT_THROW(
        {
            try {
                BuildSettingsLines(s, {}, Latin1);
            } catch (const Error& e) {
                EXPECT_NE(std::string(e.what()).find("startup_question"), std::string::npos);
                // Thrown again so that EXPECT_THROW still sees the error after its message was
                // inspected; swallowing it here would make the test fail.
                throw;
            }
        },
        Error);
}

TEST(SettingsTemplateFile, ParsesToTheDefaultsAndListsEveryKey) {
    const std::string text = SettingsTemplate("My Book", "index.html");
    PublicationSettings fromTemplate = ParsePublicationSettings(text, "t.toml", ".");
    // A fresh object holds the built-in defaults. Title and start page are set to the values given
    // to the template, which leaves the template's other values to be compared with those
    // defaults.
    PublicationSettings defaults;
    defaults.title = "My Book";
    defaults.startPage = "index.html";
    SettingsLineInputs in;
    in.startPage = "index.html";
    EXPECT_EQ(BuildSettingsLines(fromTemplate, in, Latin1), BuildSettingsLines(defaults, in, Latin1));
    EXPECT_EQ(RunMessagesEntryText(fromTemplate, Latin1), RunMessagesEntryText(defaults, Latin1));
    // These settings are compared one by one because equal settings lines would not prove them
    // equal.
    EXPECT_EQ(fromTemplate.encipher, defaults.encipher);
    EXPECT_EQ(fromTemplate.method, defaults.method);
    EXPECT_EQ(fromTemplate.codepage, defaults.codepage);
    EXPECT_EQ(fromTemplate.exclude, defaults.exclude);
    EXPECT_EQ(fromTemplate.include, defaults.include);
    for (const SettingKey& k : SettingKeys()) {
        std::string key = k.key;
        // The template writes keys under table headers, so the part before the dot is cut off: in
        // "browser.kiosk" the dot is at index 7 and the name starts at 8. A key without a dot is
        // used whole. The kiosk list is a table itself and is looked for by its full name in
        // brackets.
        const std::string name = key.substr(key.find('.') == std::string::npos ? 0 : key.find('.') + 1);
        EXPECT_NE(text.find(k.kind == SettingKind::Kiosk ? "[" + key + "]" : name + " = "), std::string::npos)
            << key;
    }
}

TEST(SettingsTemplateFile, UncommentedExamplesParse) {
    // Every commented key line of the template must be valid once the
    // author removes its "#".
    std::string text = SettingsTemplate("B", "i.html");
    std::string uncommented;
    std::size_t p = 0;
    while (p < text.size()) {
        std::size_t q = text.find('\n', p);
        std::string line = text.substr(p, q - p);
        // A comment counts as an example when it starts with "# " and contains " = ", or starts
        // with "# [". Other comments stay as they are, so explanatory prose in the template must
        // not contain an equals sign with spaces around it, or it would be parsed as a key.
        if (line.rfind("# ", 0) == 0 && (line.find(" = ") != std::string::npos || line.rfind("# [", 0) == 0))
            line = line.substr(2);
        uncommented += line + "\n";
        p = q + 1;
    }
    PublicationSettings s = ParsePublicationSettings(uncommented, "t.toml", ".");
    // An optional that holds a value shows that the key was really read from an uncommented line,
    // since parsing would also succeed if nothing had been uncommented.
    EXPECT_TRUE(s.startupQuestion.has_value());
    ASSERT_TRUE(s.kioskArguments.has_value());
    // The template's example has to list as many browsers as the built-in list, so adding one to
    // DefaultKioskList means adding it to the template too.
    EXPECT_EQ(s.kioskArguments->size(), DefaultKioskList().size());
}

TEST(Kiosk, DefaultListAndReplacement) {
    const std::string text = KioskEntryText(DefaultKioskList());
    for (const char* browser : {"chrome.exe=", "msedge.exe=", "firefox.exe=", "iexplore.exe="})
        EXPECT_NE(text.find(browser), std::string::npos) << browser;
    PublicationSettings s =
        Parse("title = \"B\"\n[browser.kiosk_arguments]\n\"mybrowser.exe\" = \"*--full\"\n");
    ASSERT_TRUE(s.kioskArguments.has_value());
    // The whole entry is compared: the author's table replaces the built-in list and is not added
    // to it. Each browser is a name=arguments line ended by CR LF.
    EXPECT_EQ(KioskEntryText(*s.kioskArguments), "mybrowser.exe=*--full\r\n");
}

TEST(KeyPrefix, SecureRandomAndTestInjection) {
    // A set drops duplicates, so its final size of 4 shows that the four generated prefixes differ
    // from one another.
    std::set<std::string> seen;
    for (int i = 0; i < 4; ++i) {
        const std::string p = NewKeyPrefix();
        EXPECT_EQ(p.size(), 24u);
        for (char c : p) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << p;
        seen.insert(p);
    }
    EXPECT_EQ(seen.size(), 4u);
    // The prefix zrsfx takes from ZRSFX_TEST_KEY_PREFIX.
    EXPECT_EQ(NewKeyPrefix("fixedprefix"), "fixedprefix");
    // A pinned prefix that would disable enciphering or break the lines.
    for (const char* bad : {"", "two\r\nlines", "has space", "*"})
        EXPECT_THROW(NewKeyPrefix(std::string(bad)), Error) << '"' << bad << '"';
}

} // namespace
} // namespace zr

namespace zr {
namespace {

TEST(Exclude, Patterns) {
    struct Case {
        const char* pattern;
        const char* path;
        bool match;
    };
    const Case cases[] = {
        {"*.psd", "a.psd", true},          {"*.psd", "art/deep/a.psd", true},
        {"*.psd", "a.psd.html", false},    {"drafts/**", "drafts/x/y.html", true},
        {"drafts/**", "book/drafts/x.html", false}, {"drafts/*", "drafts/x.html", true},
        {"drafts/*", "drafts/x/y.html", false},     {"**/tmp.txt", "a/b/tmp.txt", true},
        {"**/tmp.txt", "tmp.txt", true},            {"logo.bmp", "logo.bmp", true},
        {"logo.bmp", "img/logo.bmp", true},         {"img/logo.bmp", "logo.bmp", false},
        {"?.txt", "a.txt", true},                   {"?.txt", "ab.txt", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MatchesExcludePattern(c.pattern, c.path), c.match) << c.pattern << " " << c.path;
    PublicationSettings s = ParsePublicationSettings("exclude = [\"*.psd\", \"drafts/**\"]", "p.toml", ".");
    EXPECT_EQ(s.exclude, (std::vector<std::string>{"*.psd", "drafts/**"}));
    // The key takes an array even for one pattern; a bare text is refused and not treated as a
    // list of one.
    EXPECT_THROW(ParsePublicationSettings("exclude = \"*.psd\"", "p.toml", "."), Error);
}

} // namespace
} // namespace zr

namespace zr {
namespace {

TEST(AuthorsGuide, DocumentsEveryKey) {
    // The source directory is a string literal supplied by the build and joined to the path at
    // compile time, so the guide is found whatever the working directory is.
    std::ifstream in(ZR_SOURCE_DIR "/docs/authors-guide.md");
    ASSERT_TRUE(in) << "docs/authors-guide.md";
    std::stringstream text;
    text << in.rdbuf();
    const std::string guide = text.str();
    // The keys come from the same table as in the template test, so a key added there fails this
    // test until the guide mentions it.
    for (const SettingKey& k : SettingKeys()) {
        const std::string key = k.key;
        const std::size_t dot = key.find('.');
        const std::string section = dot == std::string::npos ? "" : "[" + key.substr(0, dot) + "]";
        // The name is searched for with its backquotes, so an ordinary word in the prose does not
        // count as documentation. For "browser.kiosk" the guide must contain the quoted name kiosk
        // and also the header [browser].
        const std::string name = "`" + key.substr(dot == std::string::npos ? 0 : dot + 1) + "`";
        EXPECT_NE(guide.find(name), std::string::npos) << key;
        if (!section.empty()) {
            EXPECT_NE(guide.find(section), std::string::npos) << key;
        }
    }
}

} // namespace
} // namespace zr
