#include <gtest/gtest.h>

#include "common/errors.hpp"
#include "runtime/run/run_state.hpp"

namespace zr {
namespace {

TEST(ReduceCommandLine, KeepsWhatFollowsTheProgramPath) {
    struct Case { const char* line; const char* args; };
    const Case cases[] = {
        {"C:\\pub\\book.exe", ""},                                   // path only
        {"\"C:\\My Books\\book.exe\" /zrb", "/zrb"},                  // quoted path with a space
        {"\"\"  \"C:\\b.exe\"  /zrr", " /zrr"},                       // empty quotes, two blanks
        {"C:\\My\" \"Books\\b.exe /zrr x", "/zrr x"},                 // quoted part mid-path
        {"\"C:\\b.exe\" ", ""},                                        // one blank after the path
        {"   book.exe\targ", "arg"},                                   // tab ends the token
        {"\"unterminated path /zrr", ""},                              // quote runs to the end
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(ReduceCommandLine(c.line), c.args) << c.line;
}

TEST(RunState, SettingLinesAreBoundsChecked) {
    RunState& run = zr::Run();
    run.settings = {"Zerolith SFX Publication 3.2", "My Book"};
    EXPECT_EQ(run.SettingLine(1), "My Book");
    try {
        run.SettingLine(26);
        FAIL() << "no error";
    } catch (const ListIndexError& e) {
        EXPECT_STREQ(e.what(), "List index out of bounds (26)");
    }
    EXPECT_THROW(run.SettingLine(-1), ListIndexError);
    run.Reset();
    EXPECT_TRUE(run.settings.empty());
    EXPECT_NE(run.store, nullptr);
}

TEST(ExpandLineBreaks, TurnsSlashSectionIntoCrLf) {
    EXPECT_EQ(ExpandLineBreaks("one/\xA7two/\xA7"), "one\r\ntwo\r\n");
    EXPECT_EQ(ExpandLineBreaks("a/b \xA7 /"), "a/b \xA7 /");
}

} // namespace
} // namespace zr
