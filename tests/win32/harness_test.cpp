// Proves the Wine harness: a GUI program's message box is found by its
// caption, read and answered, and the program's full exit code is seen.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/win32/support/ui_driver.hpp"

namespace zr::test {
namespace {

TEST(WineHarness, MessageBoxIsFoundPressedAndTheFullExitCodeRead) {
    Process demo(BinPath("msgbox_demo.exe"));
    ASSERT_TRUE(demo.started());
    HWND box = WaitForWindow("Zerolith harness", demo.id());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(MessageBoxText(box), "Press OK to finish.");
    Capture shot = CaptureWindow(box);
    EXPECT_GT(shot.width, 0);
    shot.SaveBmp(ArtifactPath("harness-msgbox.bmp"));
    ASSERT_TRUE(PressButton(box, "OK"));
    DWORD code = 0;
    ASSERT_TRUE(demo.Wait(15000, code));
    EXPECT_EQ(code, 0xFFFFFFFFu);
}

TEST(WineHarness, ExitCodeHelperPrintsTheWholeValue) {
    // exitcode.exe runs msgbox_demo.exe; we answer its box, then read the
    // helper's output from a file it writes through cmd redirection.
    const std::string out = ArtifactPath("exitcode-output.txt");
    Process helper("cmd /c " + BinPath("exitcode.exe") + " " + BinPath("msgbox_demo.exe") + " > " + out);
    ASSERT_TRUE(helper.started());
    HWND box = WaitForWindow("Zerolith harness");
    ASSERT_NE(box, nullptr);
    PressButton(box, "OK");
    DWORD code = 1;
    ASSERT_TRUE(helper.Wait(15000, code));
    EXPECT_EQ(code, 0u);
    FILE* f = std::fopen(out.c_str(), "r");
    ASSERT_NE(f, nullptr);
    char line[128] = {};
    std::fgets(line, sizeof line, f);
    std::fclose(f);
    EXPECT_STREQ(line, "exit code: 0xFFFFFFFF (4294967295)\n");
}

} // namespace
} // namespace zr::test
