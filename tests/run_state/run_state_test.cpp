#include <gtest/gtest.h>

#include "runtime/archive/resource_store.hpp"
#include "runtime/run/run_state.hpp"
#include "runtime/run/settings_contract.hpp"

namespace zr {
namespace {

TEST(ReduceCommandLine, KeepsWhatFollowsTheProgramPath) {
    struct Case { const char* line; const char* args; };
    // The path ends at the first blank or tab outside quotes, and just that one character is
    // dropped: the third row has two blanks after the path and keeps the second.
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

TEST(RunState, ResetLeavesAnEmptyStore) {
    RunState& run = zr::Run();
    run.commandArgs = "/zrr";
    run.moduleFileName = "C:\\book.exe";
    run.Reset();
    EXPECT_EQ(run.commandArgs, "");
    EXPECT_EQ(run.moduleFileName, "");
    ASSERT_NE(run.store, nullptr);
    EXPECT_EQ(run.store->Count(), 0u);
}

TEST(ExpandLineBreaks, TurnsSlashSectionIntoCrLf) {
    EXPECT_EQ(ExpandLineBreaks("one/\xA7two/\xA7"), "one\r\ntwo\r\n");
    EXPECT_EQ(ExpandLineBreaks("a/b \xA7 /"), "a/b \xA7 /");
}

} // namespace
} // namespace zr
