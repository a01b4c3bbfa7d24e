// The portable rules of a run: the page-path formatter, the browser's
// command line in both forms, the kiosk lookup, open commands, long-name
// expansion, the publication folder's name check and the line breaks of
// long words in message boxes.
#include <gtest/gtest.h>

#include <map>

#include "common/errors.hpp"
#include "runtime/run/browser_rules.hpp"
#include "runtime/run/folder_name.hpp"
#include "runtime/run/message_text.hpp"
#include "runtime/run/run_messages.hpp"
#include "runtime/run/settings_contract.hpp"

namespace zr {
namespace {

TEST(FormatPagePath, OnlyOneStringAndDoubledPercent) {
    EXPECT_EQ(FormatPagePath("\"%s\" -x", "C:\\p\\i.html"), "\"C:\\p\\i.html\" -x");
    EXPECT_EQ(FormatPagePath("\"%s\" 100%%", "a"), "\"a\" 100%");
    EXPECT_EQ(FormatPagePath("no directive", "a"), "no directive");
    // The page path is inserted as it is, never read as a format itself.
    EXPECT_EQ(FormatPagePath("%s", "C:\\100%s%d\\i.html"), "C:\\100%s%d\\i.html");
    for (const char* bad : {"%s %s", "%d", "%x", "%5s", "%0:s", "%-s", "%S", "%p", "%n", "trailing %", "%"}) {
        try {
            FormatPagePath(bad, "page");
            ADD_FAILURE() << "accepted " << bad;
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()), std::string("Format '") + bad + "' invalid or incompatible with argument");
        }
    }
}

TEST(BrowserCommandLine, ProgramPathForm) {
    BrowserLaunchInputs in;
    in.pagePath = "C:\\T\\zrs1A\\index.html";
    in.extraArgs.reset();
    EXPECT_EQ(BuildBrowserCommandLine("C:\\b\\fake.exe", in), "C:\\b\\fake.exe \"C:\\T\\zrs1A\\index.html\"");
    // A path with a space is quoted; one that already holds a quote is not.
    EXPECT_EQ(BuildBrowserCommandLine("C:\\My B\\fake.exe", in), "\"C:\\My B\\fake.exe\" \"C:\\T\\zrs1A\\index.html\"");
    EXPECT_EQ(BuildBrowserCommandLine("\"C:\\My B\\f.exe\"", in), "\"C:\\My B\\f.exe\" \"C:\\T\\zrs1A\\index.html\"");

    in.extraArgs = "-zoom 100%%";
    in.commandArgs = "--first x";
    EXPECT_EQ(BuildBrowserCommandLine("C:\\b\\f.exe", in),
              "C:\\b\\f.exe \"C:\\T\\zrs1A\\index.html\" -zoom 100% --first x");
    // The page already has its "%s": a second one in line 29 fails.
    in.extraArgs = "-new %s";
    EXPECT_THROW(BuildBrowserCommandLine("C:\\b\\f.exe", in), Error);
    // The switches themselves are not passed on; anything else is, whole.
    in.extraArgs.reset();
    for (const char* sw : {"/zrb", "/zrr", ""}) {
        in.commandArgs = sw;
        EXPECT_EQ(BuildBrowserCommandLine("f.exe", in), "f.exe \"C:\\T\\zrs1A\\index.html\"") << sw;
    }
    in.commandArgs = "/zrb other";
    EXPECT_EQ(BuildBrowserCommandLine("f.exe", in), "f.exe \"C:\\T\\zrs1A\\index.html\" /zrb other");
    // Outside text with another directive fails the run.
    in.commandArgs = "%d";
    EXPECT_THROW(BuildBrowserCommandLine("f.exe", in), Error);
}

TEST(BrowserCommandLine, TemplateForm) {
    BrowserLaunchInputs in;
    in.pagePath = "C:\\T\\p\\index.html";
    in.extraArgs.reset();
    EXPECT_EQ(BuildBrowserCommandLine("*\"C:\\b\\f.exe\" -o \"%1\"", in), "\"C:\\b\\f.exe\" -o \"C:\\T\\p\\index.html\"");
    // Every "*" goes, every "%1" is the page; arguments are not formatted.
    in.extraArgs = "-x %s";
    in.commandArgs = "100%";
    EXPECT_EQ(BuildBrowserCommandLine("**f*.exe %1 %1", in),
              "f.exe C:\\T\\p\\index.html C:\\T\\p\\index.html -x %s 100%");
}

// A template with a single-argument switch keeps the page its last, whole
// argument: every other argument goes before the switch.
TEST(BrowserCommandLine, SingleArgumentTemplatesKeepThePageLast) {
    const struct {
        const char* browser;
        const char* extra;  // the browser arguments, or null for none
        const char* args;   // the run's arguments
        const char* kiosk;  // the kiosk value, or null for none
        const char* expected;
    } rows[] = {
        {"*\"C:\\c\\chrome.exe\" --single-argument %1", "-x", "--user", nullptr,
         "\"C:\\c\\chrome.exe\" -x --user --single-argument P q"},
        {"*\"C:\\f\\firefox.exe\" -osint -url \"%1\"", "-x", "", nullptr,
         "\"C:\\f\\firefox.exe\" -x -osint -url \"P q\""},
        // The kiosk value with a star comes first, one without it last, as
        // everywhere, both before the switch (the template form's arguments
        // begin with their separating space, hence two after a first value).
        {"*b.exe --single-argument %1", "-x", "-c", "*--kiosk", "b.exe --kiosk  -x -c --single-argument P q"},
        {"*b.exe --single-argument %1", nullptr, "", "--kiosk", "b.exe --kiosk --single-argument P q"},
        // No arguments: the template alone.
        {"*b.exe --single-argument %1", nullptr, "", nullptr, "b.exe --single-argument P q"},
        // Not a switch of its own, or after the page: arguments after the page.
        {"*b.exe --single-argumentx %1", "-x", "", nullptr, "b.exe --single-argumentx P q -x"},
        {"*b.exe %1 --single-argument", "-x", "", nullptr, "b.exe P q --single-argument -x"},
        {"*b.exe \"%1\" -osint", "-x", "", nullptr, "b.exe \"P q\" -osint -x"},
    };
    for (const auto& row : rows) {
        BrowserLaunchInputs in;
        in.pagePath = "P q";
        if (row.extra) in.extraArgs = row.extra;
        in.commandArgs = row.args;
        if (row.kiosk) {
            in.kiosk = true;
            // Looked up by the file name part of the whole browser value.
            in.kioskText = FileNamePart(row.browser) + "=" + row.kiosk;
        }
        EXPECT_EQ(BuildBrowserCommandLine(row.browser, in), row.expected) << row.browser;
    }
}

TEST(BrowserCommandLine, KioskPlacement) {
    BrowserLaunchInputs in;
    in.pagePath = "P";
    in.extraArgs = "-a";
    in.commandArgs = "-c";
    in.kiosk = true;
    in.kioskText = "other.exe=-no\r\nFAKE.EXE=*--kiosk\r\nfake.exe=-second\r\nafter.exe=-k=1\nnoequals\n";
    // "*" value: before the quoted page; matching ignores letter case; the
    // first matching line wins.
    EXPECT_EQ(BuildBrowserCommandLine("C:\\b\\fake.exe", in), "C:\\b\\fake.exe --kiosk \"P\" -a -c");
    // Plain value: after the page and every other argument; the value is
    // everything after the first "=".
    EXPECT_EQ(BuildBrowserCommandLine("C:\\b\\after.exe", in), "C:\\b\\after.exe \"P\" -a -c -k=1");
    EXPECT_EQ(BuildBrowserCommandLine("C:\\b\\none.exe", in), "C:\\b\\none.exe \"P\" -a -c");
    // Kiosk off: the list is not looked at.
    in.kiosk = false;
    EXPECT_EQ(BuildBrowserCommandLine("C:\\b\\fake.exe", in), "C:\\b\\fake.exe \"P\" -a -c");
    // A template's kiosk value placed first stays apart from the page.
    in.kiosk = true;
    in.extraArgs.reset();
    in.commandArgs = "";
    in.kioskText = "fake.exe %1=*-k";
    EXPECT_EQ(BuildBrowserCommandLine("*C:\\b\\fake.exe %1", in), "C:\\b\\fake.exe P -k ");
}

TEST(BrowserShowValue, NumberOrOne) {
    EXPECT_EQ(BrowserShowValue("0"), 0);
    EXPECT_EQ(BrowserShowValue("3"), 3);
    EXPECT_EQ(BrowserShowValue("*"), 1);
    EXPECT_EQ(BrowserShowValue(""), 1);
    EXPECT_EQ(BrowserShowValue(" 2"), 1);
}

TEST(OpenCommand, TemplateQuotedOrPlain) {
    EXPECT_EQ(BrowserFromOpenCommand("\"C:\\b\\f.exe\" -nohome"), "C:\\b\\f.exe");
    EXPECT_EQ(BrowserFromOpenCommand("\"C:\\b\\f.exe\" \"%1\""), "*\"C:\\b\\f.exe\" \"%1\"");
    EXPECT_EQ(BrowserFromOpenCommand("C:\\b\\f.exe"), "C:\\b\\f.exe");
    EXPECT_EQ(BrowserFromOpenCommand("\"C:\\b\\f.exe"), "");
    EXPECT_EQ(BrowserFromOpenCommand(""), "");
}

TEST(ExpandLongPath, ReplacesShortComponentsBelowTheDrive) {
    const std::map<std::string, std::string> fs = {
        {"C:\\PROGRA~1", "Program Files"}, {"C:\\PROGRA~1\\MOZILL~1", "Mozilla Firefox"},
        {"\\\\srv\\share\\LONGDI~1", "Long Directory"}};
    LongNameLookup lookup = [&](const std::string& p, std::string& name) {
        auto it = fs.find(p);
        if (it == fs.end()) return false;
        name = it->second;
        return true;
    };
    EXPECT_EQ(ExpandLongPath("C:\\PROGRA~1\\MOZILL~1\\firefox.exe", lookup),
              "C:\\Program Files\\Mozilla Firefox\\firefox.exe");
    EXPECT_EQ(ExpandLongPath("C:\\PROGRA~1\\", lookup), "C:\\Program Files");
    EXPECT_EQ(ExpandLongPath("C:\\NOSUCH~1\\a.exe", lookup), "C:\\NOSUCH~1\\a.exe");
    EXPECT_EQ(ExpandLongPath("\\\\srv\\share\\LONGDI~1\\x.exe", lookup), "\\\\srv\\share\\Long Directory\\x.exe");
    EXPECT_EQ(ExpandLongPath("\\\\srv", lookup), "\\\\srv");
    // Wildcards are never looked up; quoted commands have no drive part.
    EXPECT_EQ(ExpandLongPath("C:\\PROGRA~*\\a.exe", lookup), "C:\\PROGRA~*\\a.exe");
    EXPECT_EQ(ExpandLongPath("\"C:\\PROGRA~1\\f.exe\" %1", lookup), "\"C:\\PROGRA~1\\f.exe\" %1");
    EXPECT_EQ(ExpandLongPath("C:", lookup), "C:");
    EXPECT_EQ(ExpandLongPath("", lookup), "");
}

TEST(SplitSettingsText, CrLfLoneCrLoneLfAndZero) {
    using V = std::vector<std::string>;
    EXPECT_EQ(SplitSettingsText("a\r\nb\rc\nd"), (V{"a", "b", "c", "d"}));
    EXPECT_EQ(SplitSettingsText("a\r\n\r\n"), (V{"a", ""}));
    EXPECT_EQ(SplitSettingsText(std::string_view("a\nb\0c\n", 6)), (V{"a", "b"}));
    EXPECT_EQ(SplitSettingsText(""), V{});
    EXPECT_EQ(FileNamePart("C:\\a\\b.exe"), "b.exe");
    EXPECT_EQ(FileNamePart("C:b.exe"), "b.exe");
    EXPECT_EQ(FileNamePart("b.exe"), "b.exe");
}

TEST(PlainFolderName, OneNameInsideTheTemporaryFolder) {
    for (const char* good : {"MyBook", "my book 2", "a.b", ".hidden", "CONSOLE", "COM10", "x~1"})
        EXPECT_TRUE(IsPlainFolderName(good)) << good;
    for (const char* bad : {"", ".", "..", "...", "a\\b", "a/b", "C:", "C:x", "..\\x", "\\\\srv\\s", "x.", "x ",
                            "a:b", "a*", "a?", "a|b", "<a>", "\"a\"", "\t", "CON", "nul", "Com1", "lpt9.txt",
                            "aux "})
        EXPECT_FALSE(IsPlainFolderName(bad)) << bad;
}

TEST(PlainFolderPath, PlainNamesJoinedByBackslashes) {
    using Parts = std::vector<std::string>;
    EXPECT_EQ(PlainFolderPath("MyBook"), Parts{"MyBook"});
    EXPECT_EQ(PlainFolderPath("MyBook\\"), Parts{"MyBook"});
    EXPECT_EQ(PlainFolderPath("Vendor\\Guide"), (Parts{"Vendor", "Guide"}));
    EXPECT_EQ(PlainFolderPath("Vendor\\Guide 2\\v1.0\\"), (Parts{"Vendor", "Guide 2", "v1.0"}));
    // Each component passes the one-name rule; no empty component, no
    // leading backslash, no "..", no drive.
    for (const char* bad : {"", "\\", "\\x", "a\\\\b", "a\\..", "..\\a", "a\\.\\b", "C:\\x", "a\\b:c",
                            "a/b", "a\\CON", "a\\x.", "a\\\\"})
        EXPECT_TRUE(PlainFolderPath(bad).empty()) << bad;
}

TEST(RunMessages, EntryTextsOrTheBuiltInOnes) {
    // Names are matched without case; an empty value or a missing name
    // gives the built-in text, with "/\xA7" for its line breaks.
    const RunMessages m = ParseRunMessages("HANDOFF_BUTTON=Fermer\r\nalready_open=\r\nhandoff_text=Ouvert./\xA7" "Fermez");
    EXPECT_EQ(m.handOffButton, "Fermer");
    EXPECT_EQ(m.handOffText, "Ouvert./\xA7" "Fermez");
    EXPECT_EQ(m.alreadyOpen.find('\n'), std::string::npos);
    EXPECT_NE(m.alreadyOpen.find("already open on this computer./\xA7"), std::string::npos) << m.alreadyOpen;
    const RunMessages none = ParseRunMessages("");
    EXPECT_EQ(none.handOffButton, kDefaultHandOffButton);
    EXPECT_EQ(none.handOffText.rfind("This publication is open in your web browser./\xA7", 0), 0u);
}

// Shift-JIS lead bytes (enough of them): 0x95 0x5C is one character
// whose trail byte is the code of "\".
bool ShiftJisLead(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

struct BreakCase {
    const char* what;
    std::string text;
    std::size_t limit;
    LeadBytePredicate lead;
    std::string expected;
};

TEST(WithPathBreaks, LongWordsBreakAfterASeparatorOrAtTheLimit) {
    const std::string message = "Cannot open file \"C:\\Users\\reader\\Temp\\zrs1A\\index.html\". Access is denied.";
    const BreakCase cases[] = {
        {"short words", message, kMessageWordLimit, nullptr, message},
        {"after the last separator that fits", "C:\\ab\\cd\\efgh\\ij", 8, nullptr, "C:\\ab\\\r\ncd\\efgh\\\r\nij"},
        {"slashes too, a word of exactly the limit stays", "ab/cdefghi/j 12345678", 8, nullptr,
         "ab/\r\ncdefghi/\r\nj 12345678"},
        {"no separator: at the limit", "abcdefghijklmnopqrst", 8, nullptr, "abcdefgh\r\nijklmnop\r\nqrst"},
        {"the separator past the limit does not count", "abcdefghij\\k", 8, nullptr, "abcdefgh\r\nij\\k"},
        {"spaces and line breaks end words", "ab cdefghij\r\nklm/nopqrs\nt uvwxyz12", 8, nullptr,
         "ab cdefghij\r\nklm/\r\nnopqrs\nt uvwxyz12"},
        {"a trail byte is no separator", "ab\x95\\cdefgh", 8, ShiftJisLead, "ab\x95\\cdef\r\ngh"},
        {"no break inside a character", "abcdefg\x95\\xy", 8, ShiftJisLead, "abcdefg\r\n\x95\\xy"},
        {"a lead byte without its trail byte", "abcdefg\x95 x", 7, ShiftJisLead, "abcdefg\r\n\x95 x"},
        {"empty", "", 8, nullptr, ""},
    };
    for (const BreakCase& c : cases) EXPECT_EQ(WithPathBreaks(c.text, c.limit, c.lead), c.expected) << c.what;
}

TEST(WithPathBreaks, MaximalPathsStayWholeInLinesWithinTheLimit) {
    const std::string folder = "C:\\Users\\reader\\AppData\\Local\\Temp\\zrs1A2B3C4D\\";
    std::string deep;  // a 255-byte stored name of folders
    while (deep.size() < 240) deep += "chapter-" + std::to_string(deep.size()) + "\\";
    deep += std::string(255 - deep.size(), 'p');
    for (const std::string& name : {deep, std::string(255, 'n')}) {
        std::string message = "Cannot create file \"";
        message += folder;
        message += name;
        message += "\". File name is too long.";
        const std::string text = WithPathBreaks(message);
        std::string unbroken;
        std::size_t word = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text.compare(i, 2, "\r\n") == 0) {
                // Between folders when there is one within the limit.
                if (name == deep) {
                    EXPECT_EQ(text[i - 1], '\\') << text;
                }
                word = 0;
                ++i;
                continue;
            }
            unbroken += text[i];
            word = text[i] == ' ' ? 0 : word + 1;
            EXPECT_LE(word, kMessageWordLimit) << text;
        }
        EXPECT_EQ(unbroken, message);
    }
}

} // namespace
} // namespace zr
