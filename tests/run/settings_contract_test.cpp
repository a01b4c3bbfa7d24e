// The settings lines as the builder writes them and the runtime reads them:
// the split and join of the "BASE" text, the password rule, the line-break
// marker, and the builder's key table against the named lines.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "builder/settings/settings_keys.hpp"
#include "runtime/run/settings_contract.hpp"

namespace zr {
namespace {

using Lines = std::vector<std::string>;

TEST(SettingsContract, SplitReadsEveryLineEndAndJoinReadsBack) {
    struct Row {
        std::string_view text;
        Lines lines;
    };
    const Row rows[] = {
        {"a\rb\r", {"a", "b"}},                        // lone CR
        {"a\nb\n", {"a", "b"}},                        // lone LF
        {"a\r\nb\r\n", {"a", "b"}},                    // CR LF, as the builder writes
        {"a\r\nb", {"a", "b"}},                        // no break after the last line
        {"a\n\rb", {"a", "", "b"}},                    // LF CR is two breaks
        {"a\r\n\r\n", {"a", ""}},                      // an empty last line keeps its break
        {"\r\n", {""}},                                // one empty line
        {"", {}},
        {std::string_view("a\r\nb\0c\r\n", 8), {"a", "b"}},  // a zero byte ends the text
    };
    for (const Row& row : rows) {
        EXPECT_EQ(SplitSettingsText(row.text), row.lines) << testing::PrintToString(std::string(row.text));
        const std::vector<std::uint8_t> joined = JoinSettingsLines(row.lines);
        const std::string_view text(reinterpret_cast<const char*>(joined.data()), joined.size());
        EXPECT_EQ(SplitSettingsText(text), row.lines) << testing::PrintToString(std::string(row.text));
    }
    const std::vector<std::uint8_t> joined = JoinSettingsLines({"x", "", "y"});
    EXPECT_EQ(std::string(joined.begin(), joined.end()), "x\r\n\r\ny\r\n");
}

TEST(SettingsContract, AsksForPasswordUnlessThePromptIsOff) {
    struct Row {
        std::string_view prompt;
        bool asks;
    };
    const Row rows[] = {
        {"*", false},
        {"", true},  // an empty prompt still opens the dialog
        {"Type the password:", true},
        {"**", true},
        {" *", true},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(AsksForPassword(row.prompt), row.asks) << '"' << row.prompt << '"';
        Lines lines(kSettingsLineCount, kSettingOff);
        lines[kPasswordPromptLine] = std::string(row.prompt);
        EXPECT_EQ(AsksForPassword(lines), row.asks) << '"' << row.prompt << '"';
    }
    // Lines that end before the prompt ask for nothing.
    EXPECT_FALSE(AsksForPassword(Lines(kPasswordPromptLine, "prompt")));
}

TEST(SettingsContract, ExpandLineBreaksTurnsTheMarkerIntoCrLf) {
    struct Row {
        std::string text;
        std::string expanded;
    };
    const Row rows[] = {
        {"one/\xA7two", "one\r\ntwo"},
        {"/\xA7/\xA7", "\r\n\r\n"},
        {"//\xA7", "/\r\n"},     // the marker's slash is the last one
        {"a/", "a/"},            // a slash at the end
        {"a\xA7/b", "a\xA7/b"},  // the two bytes the other way round
        {"/ \xA7", "/ \xA7"},
        {"", ""},
    };
    for (const Row& row : rows)
        EXPECT_EQ(ExpandLineBreaks(row.text), row.expanded) << testing::PrintToString(row.text);
}

// Each settings key names the line it fills; a key given the wrong line
// would be written where the runtime reads something else.
TEST(SettingsContract, KeyTableUsesTheLineOfItsName) {
    struct Row {
        std::string_view key;
        int line;
    };
    const Row rows[] = {
        {"title", kTitleLine},
        {"start_page", kStartPageLine},
        {"startup_question", kStartupQuestionLine},
        {"information_document", kInformationDocumentLine},
        {"splash", kSplashLine},
        {"progress_window", kProgressWindowLine},
        {"folder_name", kFolderNameLine},
        {"closing_message", kClosingMessageLine},
        {"password", kPasswordDigestLine},
        {"encipher", kKeyPrefixLine},
        {"check_length", kArchiveLengthLine},
        {"picture_window.text", kPictureWindowTextLine},
        {"picture_window.continue_button", kContinueButtonLine},
        {"picture_window.info_button", kInfoButtonLine},
        {"picture_window.info_text", kInfoTextLine},
        {"browser.skip_association", kSkipAssociationLine},
        {"browser.remember_choice", kRememberBrowserLine},
        {"browser.show", kBrowserShowLine},
        {"browser.arguments", kBrowserArgumentsLine},
        {"browser.kiosk", kKioskLine},
        {"messages.ok_button", kOkButtonLine},
        {"messages.cancel_button", kCancelButtonLine},
        {"messages.progress_text", kProgressTextLine},
        {"messages.cancel_question", kCancelQuestionLine},
        {"messages.password_prompt", kPasswordPromptLine},
        {"messages.wrong_password", kWrongPasswordLine},
        {"messages.browser_not_found", kBrowserNotFoundLine},
        {"messages.browser_chooser_title", kBrowserChooserTitleLine},
        {"messages.damaged_archive", kDamagedMessageLine},
    };
    std::set<std::string_view> listed;
    for (const Row& row : rows) {
        const SettingKey* key = FindSettingKey(row.key);
        ASSERT_NE(key, nullptr) << row.key;
        EXPECT_EQ(key->line, row.line) << row.key;
        listed.insert(row.key);
    }
    // Every key that fills a line is listed, and no two share one.
    std::set<int> used;
    for (const SettingKey& key : SettingKeys()) {
        if (key.line < 0) continue;
        EXPECT_TRUE(listed.count(key.key)) << key.key << " fills a line the table does not list";
        EXPECT_TRUE(used.insert(key.line).second) << key.key << " shares line " << key.line;
        EXPECT_LT(key.line, kSettingsLineCount) << key.key;
        EXPECT_NE(key.line, kFormatIdLine) << key.key;
    }
}

} // namespace
} // namespace zr
