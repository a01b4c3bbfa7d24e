// The run's windows under Wine, driven as a person would: showwindow puts
// up one window as the run's steps fill it from a settings file and store
// entries; the test finds it by its class, reads its controls, presses its
// buttons, types into it and captures it from the screen (the captures are
// kept as artifacts).
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>
#include <richedit.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "runtime/codecs/md5.hpp"
#include "runtime/ui/progress_window.hpp"
#include "runtime/ui/run_windows.hpp"
#include "runtime/ui/splash.hpp"
#include "runtime/ui/startup_dialogs.hpp"
#include "tests/ui/ui_test_support.hpp"
#include "tests/win32/support/ui_driver.hpp"
#include "tests/win32/support/window_checks.hpp"

namespace zr::test {
namespace {

const std::string kTitle = "Demo Publication";
// Each one inside a settings text must come out as CR LF in the control or box, which the expected
// strings below spell out.
const std::string kSection = "/\xA7";  // the settings' line-break marker

std::map<int, std::string> DefaultLines() {
    return {
        {0, "Zerolith SFX Publication 3.2"}, {1, kTitle}, {2, "*"}, {3, "index.html"}, {4, "0"},
        {5, "No browser was found."}, {6, "Choose a browser"}, {7, "1"}, {8, ""}, {9, "1"},
        {10, "Welcome to the demo." + kSection + "It shows a few pages." + kSection + "Press Continue to go on."},
        {11, "Continue"}, {12, "Cancel"}, {13, "About..."},
        {14, "Made for the window tests." + kSection + "Second line."},
        {15, "Please wait while the publication is being prepared..."}, {16, "Accept"}, {17, "1"},
        {18, "This publication is protected." + kSection + "Please type its password:"},
        {19, Md5Text("secret")}, {20, "Wrong password."}, {21, "key"}, {22, "*"}, {23, "1"}, {24, "*"},
        {25, "*"}, {26, "*"}, {27, "The publication is damaged."}, {28, "1"}, {29, "*"}, {30, "*"},
        {31, "Do you really want to cancel?"},
    };
}

// Returns void because a fatal gtest assertion needs that. A failed open leaves this function but
// not the calling test, which goes on with a path that was not written.
void WriteFile(const std::string& path, const std::string& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// The range constructor keeps zero bytes, so binary data such as a bitmap passes through the
// string overload whole.
void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    WriteFile(path, std::string(bytes.begin(), bytes.end()));
}

// A file that cannot be opened gives an empty string, so a comparison with the expected result
// fails instead of the test breaking off.
std::string ReadText(const std::string& path) {
    std::string text;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return text;
    // An int, so that EOF stays distinct from the byte 0xFF.
    int c;
    while ((c = std::fgetc(f)) != EOF) text += static_cast<char>(c);
    std::fclose(f);
    return text;
}

std::string SettingsFile(const std::string& name, const std::map<int, std::string>& changes = {}) {
    std::map<int, std::string> lines = DefaultLines();
    for (const auto& [i, text] : changes) lines[i] = text;
    std::string text;
    // The map iterates in ascending key order, so a text's position in the file is its line
    // number.
    for (const auto& [i, line] : lines) text += line + "\r\n";
    const std::string path = ArtifactPath("ui-" + name + "-settings.txt");
    WriteFile(path, text);
    return path;
}

// Gives a path and not the bytes, because showwindow is the one that opens the file.
std::string Fixture(const std::string& name) { return WinePath(std::string(ZR_SOURCE_DIR) + "/tests/ui/data/" + name); }

// These constants are written 0xRRGGBB. Screen pixels are COLORREFs with red in the low byte, so
// pass them through Rgb before comparing.
constexpr std::uint32_t kMagenta = 0xFF00FF;
constexpr std::uint32_t kGreen = 0x00C000;

// 48 x 48: a green square on magenta; magenta (the bottom-left) is transparent.
std::string SquarePicture() {
    const std::string path = ArtifactPath("ui-square.bmp");
    WriteFile(path, MakeBmp24(48, 48, [](int x, int y) {
                  // Columns and rows 8 to 39 are green: a 32-pixel square with a margin of 8 on
                  // each side. The pixel checks of the picture window rely on these bounds.
                  return (x >= 8 && x < 40 && y >= 8 && y < 40) ? kGreen : kMagenta;
              }));
    return path;
}

// 85 x 40, wider than the box: blue first column, yellow elsewhere, magenta bottom row.
std::string WidePicture() {
    const std::string path = ArtifactPath("ui-wide.bmp");
    WriteFile(path, MakeBmp24(85, 40, [](int x, int y) {
                  // The bottom row is tested before the first column, so pixel (0, 39) is magenta
                  // and not blue. That corner decides the transparent colour; with blue there, the
                  // first column would vanish instead of the bottom row.
                  return y == 39 ? kMagenta : x == 0 ? 0x0000FFu : 0xFFFF00u;
              }));
    return path;
}

// One running showwindow with the path of its result file and the window under test. The window
// stays null when no class was given to Start or the process did not start.
struct Shown {
    Process process;
    std::string out;
    HWND window = nullptr;
};

// Builds the command line and launches showwindow. The parts are joined by blanks without quotes,
// so a path or value containing a blank would be split into two arguments. Callers must check the
// returned window before using it. A null windowClass skips the wait, for a test that has to watch
// the process from its start.
Shown Start(const std::string& kind, const std::string& settings, const std::string& name,
            const std::vector<std::string>& args, const char* windowClass) {
    Shown s;
    s.out = ArtifactPath("ui-" + name + "-out.txt");
    // Without this, a result file left by an earlier run could be read as the result of this one.
    DeleteFileA(s.out.c_str());
    std::string cmd = BinPath("showwindow.exe") + " " + kind + " " + settings + " out=" + s.out;
    for (const std::string& a : args) cmd += " " + a;
    s.process = Process(cmd);
    // The process id narrows the search, so that a window of the same class in another process is
    // not taken for this one.
    if (s.process.started() && windowClass) s.window = WaitForClass(windowClass, s.process.id());
    return s;
}

// Waits up to 15 seconds for the end and returns showwindow's exit code. The starting value 0xDEAD
// is none of the codes showwindow returns. The check is an EXPECT because a fatal assertion cannot
// be used in a function that returns a value.
DWORD Finish(Shown& s) {
    DWORD code = 0xDEAD;
    EXPECT_TRUE(s.process.Wait(15000, code)) << "still running";
    return code;
}

// The colour expected wherever a window shows its bare background, so the pixel checks read it as
// "nothing was drawn here". It is asked from the system because it depends on the colour scheme.
COLORREF ButtonFace() { return GetSysColor(COLOR_BTNFACE); }

// Turns 0xRRGGBB into a COLORREF, which is laid out 0x00BBGGRR: blue 0x0000FF becomes 0x00FF0000.
COLORREF Rgb(std::uint32_t rgb) { return RGB(rgb >> 16, (rgb >> 8) & 0xFF, rgb & 0xFF); }

// Compares channel by channel, with the limit included: 0xE0 against 0xC8 differs by 24 and
// passes, 0xC7 does not. It serves the JPEG splash, whose colours are not exact; pixels from
// bitmaps are compared for equality.
bool Near(COLORREF a, COLORREF b, int tolerance = 24) {
    return std::abs(GetRValue(a) - GetRValue(b)) <= tolerance && std::abs(GetGValue(a) - GetGValue(b)) <= tolerance &&
           std::abs(GetBValue(a) - GetBValue(b)) <= tolerance;
}

// A capture of the window, saved as an artifact, read in client coordinates.
struct ClientShot {
    Capture shot;
    // Where the client area's top-left corner lies within the capture of the whole window. With an
    // offset of (3, 22), for instance, client point (8, 8) is read at capture pixel (11, 30).
    POINT offset{};
    COLORREF At(int x, int y) const { return shot.Pixel(offset.x + x, offset.y + y); }
};

// Saves the capture before the caller compares anything, so the picture is there to look at when a
// pixel check fails. Some callers drop the result and want the artifact alone.
ClientShot Shoot(HWND window, const std::string& artifact) {
    ClientShot s{CaptureWindow(window), ClientOffset(window)};
    s.shot.SaveBmp(ArtifactPath(artifact));
    return s;
}

// Position and size, unlike a RECT with its right and bottom edges; ExpectLayout does the
// conversion. The numbers given are pixels of the 96-DPI layout, so a display set to another scale
// would not match them.
struct Box {
    int left, top, width, height;
};

// The position is measured within the parent's client area. A missing control is reported under
// its name and ends this helper, while the calling test goes on to its next check.
void ExpectLayout(HWND child, Box expected, const char* what) {
    ASSERT_NE(child, nullptr) << what;
    const RECT r = ChildRect(child);
    EXPECT_EQ(r.left, expected.left) << what;
    EXPECT_EQ(r.top, expected.top) << what;
    EXPECT_EQ(r.right - r.left, expected.width) << what;
    EXPECT_EQ(r.bottom - r.top, expected.height) << what;
}

// A client rectangle starts at (0, 0), so its right and bottom are the size. Measuring the client
// area keeps the check independent of how thick the frame and caption are.
void ExpectClientSize(HWND window, int width, int height) {
    RECT r{};
    GetClientRect(window, &r);
    EXPECT_EQ(r.right, width);
    EXPECT_EQ(r.bottom, height);
}

// Measured against the whole primary screen, not the work area without the taskbar. The division
// drops the remainder: a window 306 wide on a screen of 1280 stands at 487.
void ExpectCentred(HWND window) {
    const RECT r = WindowRect(window);
    EXPECT_EQ(r.left, (GetSystemMetrics(SM_CXSCREEN) - (r.right - r.left)) / 2);
    EXPECT_EQ(r.top, (GetSystemMetrics(SM_CYSCREEN) - (r.bottom - r.top)) / 2);
}

// #32770 is the system's own dialog class, which message boxes use. The run's windows have Zr
// class names, so the two cannot be mistaken for each other.
HWND WaitForBox(DWORD pid) { return WaitForClass("#32770", pid); }

// ---- picture window ----

TEST(PictureWindow, ShowsTheTextAndPictureAndEnterGoesOn) {
    Shown s = Start("picture", SettingsFile("picture"), "picture", {"MAINBMP=" + SquarePicture()}, "ZrPictureWindow");
    ASSERT_NE(s.window, nullptr);
    EXPECT_EQ(WindowText(s.window), kTitle);
    ExpectClientSize(s.window, 413, 112);
    ExpectCentred(s.window);
    EXPECT_EQ(GetWindowLongA(s.window, GWL_STYLE) & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME), 0);
    // The empty caption matches a control whatever its text is, as the next check on the text
    // shows.
    HWND text = FindChild(s.window, "Static", "");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(WindowText(text), "Welcome to the demo.\r\nIt shows a few pages.\r\nPress Continue to go on.");
    ExpectLayout(text, {80, 8, 225, 97}, "text");
    ExpectLayout(FindChild(s.window, "ZrPictureBox", ""), {8, 8, 65, 65}, "picture box");
    ExpectLayout(FindChild(s.window, "Button", "Continue"), {312, 8, 89, 25}, "go on");
    ExpectLayout(FindChild(s.window, "Button", "Cancel"), {312, 40, 89, 25}, "cancel");
    ExpectLayout(FindChild(s.window, "Button", "About..."), {312, 72, 89, 25}, "info");
    EXPECT_TRUE(GetWindowLongA(FindChild(s.window, "Button", "Continue"), GWL_STYLE) & BS_DEFPUSHBUTTON);

    // The application object owns the dialog: the run's taskbar button.
    HWND application = GetWindow(s.window, GW_OWNER);
    EXPECT_EQ(ClassName(application), "ZrApplication");
    EXPECT_EQ(WindowText(application), kTitle);
    EXPECT_TRUE(IsWindowVisible(application));
    EXPECT_FALSE(IsWindowEnabled(application));  // while the dialog is modal

    // Tab moves the focus from the default button to the next one.
    const DWORD thread = GetWindowThreadProcessId(s.window, nullptr);
    // GetFocus reports on the calling thread's own queue, so the focus in another process is read
    // through GetGUIThreadInfo. The structure starts zeroed and its size must be set; if the call
    // fails, the result is a null window.
    auto focus = [thread] {
        GUITHREADINFO info{};
        info.cbSize = sizeof info;
        GetGUIThreadInfo(thread, &info);
        return info.hwndFocus;
    };
    EXPECT_EQ(focus(), FindChild(s.window, "Button", "Continue"));
    PressKey(focus(), VK_TAB);
    // The key is handled in the other process, so the focus change is waited for instead of read
    // at once.
    EXPECT_TRUE(WaitFor([&] { return focus() == FindChild(s.window, "Button", "Cancel"); }, 10000,
                        "the focus on Cancel after Tab"))
        << ClassName(focus()) << " " << WindowText(focus());
    PressKey(focus(), VK_UP);
    EXPECT_TRUE(WaitFor([&] { return focus() == FindChild(s.window, "Button", "Continue"); }, 10000,
                        "the focus on Continue after Up"))
        << ClassName(focus()) << " " << WindowText(focus());

    // The 48-pixel picture starts at x = 8 inside the box at (8, 8).
    const ClientShot shot = Shoot(s.window, "ui-picture.bmp");
    // The picture's left edge is 8 + (65 - 48) / 2 = 16 and its top edge 8. This reads picture
    // pixel (20, 20), well inside the green square that covers 8 to 39; the next two checks stand
    // on either side of its left edge.
    EXPECT_EQ(shot.At(16 + 20, 8 + 20), Rgb(kGreen));
    EXPECT_EQ(shot.At(16 + 8, 8 + 8), Rgb(kGreen));      // the square's corner
    EXPECT_EQ(shot.At(16 + 7, 8 + 8), ButtonFace());     // magenta is transparent
    EXPECT_EQ(shot.At(16 + 2, 8 + 47), ButtonFace());
    EXPECT_EQ(shot.At(8 + 2, 8 + 20), ButtonFace());     // left of the picture

    // The information button shows line 14 in a box; the window stays.
    ASSERT_TRUE(PressButton(s.window, "About..."));
    HWND box = WaitForBox(s.process.id());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(WindowText(box), kTitle);
    EXPECT_EQ(MessageBoxText(box), "Made for the window tests.\r\nSecond line.");
    Shoot(box, "ui-picture-info.bmp");
    ASSERT_TRUE(PressButton(box, "OK"));
    ASSERT_TRUE(WaitFor([box] { return !IsWindow(box) || !IsWindowVisible(box); }, 10000, "the box to close"));
    // Lets the window work through its waiting messages first; otherwise the check for visibility
    // could pass before the closing of the box had taken effect.
    ASSERT_TRUE(WaitUntilHandled(s.window));
    EXPECT_TRUE(IsWindowVisible(s.window));
    // That nothing ends the run: a short deliberate look, since an end
    // that does not come has no event to wait for.
    DWORD running = 0;
    EXPECT_FALSE(s.process.Wait(200, running));

    PressKey(FindChild(s.window, "Button", "Continue"), VK_RETURN);
    EXPECT_EQ(Finish(s), 1u);
}

TEST(PictureWindow, CancelDeclinesAndABadPictureDrawsNothing) {
    const std::string notBitmap = ArtifactPath("ui-not-a-bitmap.bmp");
    // Starts with the two letters of a bitmap file but has no valid header after them, so the
    // failure comes from reading the contents.
    WriteFile(notBitmap, std::string("BM this is no bitmap"));
    Shown s = Start("picture", SettingsFile("picture-cancel", {{10, "One line only"}}), "picture-cancel",
                    {"MAINBMP=" + notBitmap}, "ZrPictureWindow");
    ASSERT_NE(s.window, nullptr);
    EXPECT_EQ(WindowText(FindChild(s.window, "Static", "")), "One line only");
    const ClientShot shot = Shoot(s.window, "ui-picture-empty.bmp");
    // Samples the box along its diagonal from 0 to 64, its last pixel: background at all nine
    // points means no part of a picture was drawn.
    for (int i = 0; i < 65; i += 8) EXPECT_EQ(shot.At(8 + i, 8 + i), ButtonFace()) << i;
    ASSERT_TRUE(PressButton(s.window, "Cancel"));
    EXPECT_EQ(Finish(s), 0u);
}

// ---- information window ----

TEST(InformationWindow, ShowsTheRichTextAndTheAcceptButtonGoesOn) {
    Shown s = Start("information", SettingsFile("information"), "information", {"RICH=" + Fixture("info.rtf")},
                    "ZrInformationWindow");
    ASSERT_NE(s.window, nullptr);
    EXPECT_EQ(WindowText(s.window), kTitle);
    ExpectClientSize(s.window, 539, 380);
    ExpectCentred(s.window);
    HWND document = FindChild(s.window, "RichEdit20A", "");
    ASSERT_NE(document, nullptr);
    ExpectLayout(document, {8, 8, 521, 329}, "document");
    ExpectLayout(FindChild(s.window, "Button", "Accept"), {360, 344, 81, 25}, "accept");
    ExpectLayout(FindChild(s.window, "Button", "Cancel"), {448, 344, 81, 25}, "decline");
    const LONG style = GetWindowLongA(document, GWL_STYLE);
    EXPECT_TRUE(style & ES_READONLY);
    EXPECT_TRUE(style & ES_MULTILINE);
    // The message carries no pointers, so it can be sent straight to a control of another process.
    // A non-zero answer means that links are detected.
    EXPECT_TRUE(SendMessageA(document, EM_GETAUTOURLDETECT, 0, 0));
    const std::string text = WindowText(document);
    EXPECT_NE(text.find("Welcome to the demo publication."), std::string::npos) << text;
    EXPECT_NE(text.find("http://www.example.com/"), std::string::npos) << text;
    // Finding the RTF control word in the text would mean that the source was inserted as it
    // stands instead of being interpreted.
    EXPECT_EQ(text.find("rtf1"), std::string::npos) << "loaded as plain text";
    Shoot(s.window, "ui-information.bmp");
    ASSERT_TRUE(PressButton(s.window, "Accept"));
    EXPECT_EQ(Finish(s), 1u);
}

// No RICH entry is passed, so the store is built without one. The window must still open, with an
// empty document.
TEST(InformationWindow, DeclineEndsAndAMissingDocumentIsEmpty) {
    Shown s = Start("information", SettingsFile("information-decline"), "information-decline", {},
                    "ZrInformationWindow");
    ASSERT_NE(s.window, nullptr);
    HWND document = FindChild(s.window, "RichEdit20A", "");
    EXPECT_EQ(WindowText(document), "");
    // No default button: Enter in the document does not close the window;
    // on the focused decline button it presses that button.
    PressKey(document, VK_RETURN);
    // Needed before the visibility check: without it, the window could still be seen merely
    // because Enter had not been handled yet.
    ASSERT_TRUE(WaitUntilHandled(s.window));
    EXPECT_TRUE(IsWindowVisible(s.window));
    HWND decline = FindChild(s.window, "Button", "Cancel");
    // With TRUE as the last argument, the window handle in wParam names the control that gets the
    // focus. The message is posted because SetFocus does not reach a window of another thread, so
    // the change has to be waited for.
    PostMessageA(s.window, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(decline), TRUE);
    EXPECT_TRUE(WaitFor([&] { return FocusOf(s.window) == decline; }, 10000, "the focus on the decline button"));
    PressKey(decline, VK_RETURN);
    EXPECT_EQ(Finish(s), 0u);
}

// ---- password dialog ----

HWND PasswordEdit(HWND dialog) { return FindChild(dialog, "Edit", ""); }

// Replaces the field's contents and confirms with Enter. It does not wait for the outcome: the
// caller goes on to look for the error box or the end of the process.
void Type(HWND dialog, const std::string& text) {
    HWND edit = PasswordEdit(dialog);
    ASSERT_NE(edit, nullptr);
    SetText(edit, text);
    PressKey(edit, VK_RETURN);
}

// Answers the error box and waits for the dialog to come back.
void ExpectErrorBox(Shown& s) {
    HWND box = WaitForBox(s.process.id());
    ASSERT_NE(box, nullptr);
    // Ownership keeps the box in front of the dialog, where a box without an owner could end up
    // behind it.
    EXPECT_EQ(GetWindow(box, GW_OWNER), s.window) << "the box stands above the dialog";
    EXPECT_EQ(WindowText(box), kTitle);
    const std::string text = MessageBoxText(box);
    EXPECT_TRUE(text == "Wrong password.\r\n\r\nYou have one more try." ||
                text == "Wrong password.\r\n\r\nNo tries are left: the publication closes.")
        << text;
    Shoot(box, "ui-password-error.bmp");
    ASSERT_TRUE(PressButton(box, "OK"));
}

// Read this after Finish: showwindow writes the file just before it exits. It holds the exit code
// on one line and the confirmed password on the next, which is empty when nothing was confirmed.
std::string ResultFile(const Shown& s) { return ReadText(s.out); }

TEST(PasswordDialog, RightFirstTimeGoesOnAtOnce) {
    Shown s = Start("password", SettingsFile("password"), "password", {}, "ZrPasswordDialog");
    ASSERT_NE(s.window, nullptr);
    EXPECT_EQ(WindowText(s.window), kTitle);
    ExpectClientSize(s.window, 319, 123);
    ExpectCentred(s.window);
    EXPECT_TRUE(GetWindowLongA(s.window, GWL_STYLE) & WS_THICKFRAME);  // this one may be resized
    HWND edit = PasswordEdit(s.window);
    ASSERT_NE(edit, nullptr);
    EXPECT_TRUE(GetWindowLongA(edit, GWL_STYLE) & ES_PASSWORD);
    ExpectLayout(edit, {8, 72, 209, 22}, "edit");
    ExpectLayout(FindChild(s.window, "Static", ""), {8, 8, 201, 57}, "prompt");
    ExpectLayout(FindChild(s.window, "Button", "Accept"), {222, 8, 89, 25}, "go on");
    ExpectLayout(FindChild(s.window, "Button", "Cancel"), {222, 40, 89, 25}, "cancel");
    EXPECT_EQ(WindowText(FindChild(s.window, "Static", "")),
              "This publication is protected.\r\nPlease type its password:");
    SetText(edit, "secret");
    Shoot(s.window, "ui-password.bmp");
    PressKey(edit, VK_RETURN);
    EXPECT_EQ(Finish(s), 1u);
    // The text handed on is the password as typed, not its digest.
    EXPECT_EQ(ResultFile(s), "1\nsecret\n");
}

// Covers both tries in one dialog. Only after the second error box does the process end, so each
// box has to be answered before Finish is called.
TEST(PasswordDialog, TwoWrongTriesShowTwoBoxesAndFail) {
    Shown s = Start("password", SettingsFile("password-wrong"), "password-wrong", {}, "ZrPasswordDialog");
    ASSERT_NE(s.window, nullptr);
    Type(s.window, "guess");
    ExpectErrorBox(s);
    HWND again = WaitForClass("ZrPasswordDialog", s.process.id());
    // The same handle means that the dialog was kept and shown again, not created anew, so
    // s.window stays valid for the second try.
    ASSERT_EQ(again, s.window);
    // The second try starts with an empty field that has the focus.
    EXPECT_TRUE(WaitFor([&] { return WindowText(PasswordEdit(s.window)).empty(); }, 10000, "the password field to be emptied"));
    EXPECT_TRUE(WaitFor([&] { return FocusOf(s.window) == PasswordEdit(s.window); }, 10000, "the focus in the password field"));
    // Differs from the right password in the case of one letter, which gives another digest and so
    // counts as wrong.
    Type(s.window, "Secret");
    ExpectErrorBox(s);
    EXPECT_EQ(Finish(s), 0u);
    EXPECT_EQ(ResultFile(s), "0\n\n");  // nothing was confirmed
}

TEST(PasswordDialog, CancelFailsWithoutABox) {
    Shown s = Start("password", SettingsFile("password-cancel"), "password-cancel", {}, "ZrPasswordDialog");
    ASSERT_NE(s.window, nullptr);
    // The right password stands in the field when Cancel is pressed, so the result shows that
    // cancelling wins over a match. A box after it would keep the process alive and make Finish
    // fail.
    SetText(PasswordEdit(s.window), "secret");
    ASSERT_TRUE(PressButton(s.window, "Cancel"));
    EXPECT_EQ(Finish(s), 0u);
    EXPECT_EQ(ResultFile(s), "0\n\n");  // nothing was confirmed
}

TEST(PasswordDialog, DigestsAreComparedExactly) {
    struct Case {
        const char* name;
        std::string digest;
        std::string typed;
        DWORD result;
        bool closeBox = false;  // confirm with the close box instead of Enter
    } cases[] = {
        {"empty", Md5Text(""), "", 1},
        {"close-box", Md5Text("secret"), "secret", 1, true},
        {"lower-case", [] {
             std::string d = Md5Text("secret");
             // The cast to unsigned char is needed because tolower is undefined for negative
             // values other than EOF. Only the digest's letters change here, and the right
             // password is then refused because the comparison respects case.
             for (char& c : d) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
             return d;
         }(), "secret", 0},
    };
    for (const Case& c : cases) {
        Shown s = Start("password", SettingsFile(std::string("password-") + c.name, {{19, c.digest}}),
                        std::string("password-") + c.name, {}, "ZrPasswordDialog");
        ASSERT_NE(s.window, nullptr) << c.name;
        if (c.closeBox) {
            SetText(PasswordEdit(s.window), c.typed);
            zr::test::CloseWindow(s.window);
        } else {
            Type(s.window, c.typed);
        }
        if (c.result == 0) {
            ExpectErrorBox(s);
            // The box has just been closed, so the dialog must be found again before the second
            // try is typed.
            ASSERT_NE(WaitForClass("ZrPasswordDialog", s.process.id()), nullptr);
            Type(s.window, c.typed);
            ExpectErrorBox(s);
        }
        EXPECT_EQ(Finish(s), c.result) << c.name;
    }
}

// The run's password step: two tries in one dialog, the wrong-password box
// after every wrong one, and the password handed on only when it is right.
TEST(PasswordDialog, TheRunGoesOnWithTheRightPasswordOnEitherTry) {
    struct Case {
        const char* name;
        std::vector<std::optional<std::string>> tries;  // the text typed, or nothing for Cancel
        DWORD result;
        const char* password;
    } cases[] = {
        {"second-try", {"guess", "secret"}, 1, "secret"},
        {"both-wrong", {"guess", "Secret"}, 0, ""},
        {"wrong-then-cancel", {"guess", std::nullopt}, 0, ""},
    };
    for (const Case& c : cases) {
        Shown s = Start("password", SettingsFile(std::string("password-") + c.name), std::string("password-") + c.name,
                        {}, "ZrPasswordDialog");
        ASSERT_NE(s.window, nullptr) << c.name;
        for (std::size_t i = 0; i < c.tries.size(); ++i) {
            if (i > 0) {
                // From the second try on, the dialog has to be back, and as the same window,
                // before anything is typed or pressed.
                ASSERT_EQ(WaitForClass("ZrPasswordDialog", s.process.id()), s.window) << c.name;
            }
            const std::optional<std::string>& typed = c.tries[i];
            if (!typed) {
                ASSERT_TRUE(PressButton(s.window, "Cancel")) << c.name;
                // Cancel ends the dialog, so there is nothing left to type into.
                break;
            }
            Type(s.window, *typed);
            // The right password closes the dialog without a box, and waiting for one would fail.
            if (*typed != "secret") ExpectErrorBox(s);
        }
        EXPECT_EQ(Finish(s), c.result) << c.name;
        // Both lines are built from the row: 1 and "secret" give "1\nsecret\n", 0 and an empty
        // password give "0\n\n".
        EXPECT_EQ(ResultFile(s), std::to_string(c.result) + "\n" + c.password + "\n") << c.name;
    }
}

// ---- progress window ----

TEST(ProgressWindow, BarRangeAndPositionAndTheLayout) {
    Shown s = Start("progress", SettingsFile("progress"), "progress",
                    {"MAINBMP=" + WidePicture(), "files=3", "current=1", "percent=40"}, "ZrProgress");
    ASSERT_NE(s.window, nullptr);
    EXPECT_EQ(WindowText(s.window), kTitle);
    ExpectClientSize(s.window, 337, 131);
    const RECT r = WindowRect(s.window);
    // A fixed starting place, unlike the dialogs, which are centred on the screen.
    EXPECT_EQ(r.left, 353);
    EXPECT_EQ(r.top, 231);
    EXPECT_EQ(GetWindowLongA(s.window, GWL_STYLE) & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME), 0);
    HWND bar = FindChild(s.window, PROGRESS_CLASSA, "");
    ASSERT_NE(bar, nullptr);
    // PBM_GETRANGE returns the lower limit for TRUE and the upper one for FALSE.
    EXPECT_EQ(SendMessageA(bar, PBM_GETRANGE, TRUE, 0), 0);
    EXPECT_EQ(SendMessageA(bar, PBM_GETRANGE, FALSE, 0), 300);
    // Each file counts for 100 steps: three files make the range 300, and 40 percent of the file
    // with index 1 stands at 1 * 100 + 40 = 140.
    EXPECT_EQ(SendMessageA(bar, PBM_GETPOS, 0, 0), 140);
    ExpectLayout(bar, {80, 62, 249, 19}, "bar");
    HWND label = FindChild(s.window, "Static", "");
    ExpectLayout(label, {80, 8, 249, 41}, "label");
    EXPECT_EQ(WindowText(label), "Please wait while the publication is being prepared...");
    ExpectLayout(FindChild(s.window, "Button", "Cancel"), {256, 88, 73, 25}, "cancel");
    ExpectLayout(FindChild(s.window, "ZrPictureBox", ""), {8, 8, 65, 65}, "picture box");

    // 85 pixels wide in the 65-pixel box: x = 10, the right part cut off.
    const ClientShot shot = Shoot(s.window, "ui-progress.bmp");
    // The offset is half the absolute difference, (85 - 65) / 2 = 10, so a picture wider than the
    // box also moves to the right. Its first column is drawn at 8 + 10 = 18, and its columns 0 to
    // 54 fit into the box.
    EXPECT_EQ(shot.At(8 + 10, 8 + 5), Rgb(0x0000FF));   // the picture's first column
    EXPECT_EQ(shot.At(8 + 9, 8 + 5), ButtonFace());
    EXPECT_EQ(shot.At(8 + 64, 8 + 5), Rgb(0xFFFF00));   // last column of the box
    EXPECT_EQ(shot.At(8 + 66, 8 + 5), ButtonFace());    // beyond the box: cut off
    EXPECT_EQ(shot.At(8 + 30, 8 + 39), ButtonFace());   // the transparent bottom row
}

// Asks the question twice in one run: the first answer must leave the run going and able to ask
// again, the second must end it.
TEST(ProgressWindow, CancelQuestionDefaultsToGoingOnAndOkCancels) {
    Shown s = Start("progress", SettingsFile("progress-cancel"), "progress-cancel", {"files=2"}, "ZrProgress");
    ASSERT_NE(s.window, nullptr);
    ASSERT_TRUE(PressButton(s.window, "Cancel"));
    HWND box = WaitForBox(s.process.id());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(WindowText(box), kTitle);
    EXPECT_EQ(MessageBoxText(box), "Do you really want to cancel?");
    Shoot(box, "ui-progress-question.bmp");
    PressKey(box, VK_RETURN);  // Enter: the default button, Cancel
    ASSERT_TRUE(WaitFor([box] { return !IsWindow(box) || !IsWindowVisible(box); }, 10000, "the question to close"));
    ASSERT_TRUE(WaitUntilHandled(s.window));
    // That the run neither ends nor asks again: a short deliberate look,
    // since what does not happen has no event to wait for.
    DWORD code = 0;
    EXPECT_FALSE(s.process.Wait(300, code)) << "Enter must not cancel";
    // Looks for another box for 200 milliseconds and expects none.
    EXPECT_EQ(WaitForClass("#32770", s.process.id(), 200), nullptr);

    ASSERT_TRUE(PressButton(s.window, "Cancel"));
    box = WaitForBox(s.process.id());
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(PressButton(box, "OK"));
    // Exit code 4 comes from showwindow's loop, which ends as soon as it finds the window's
    // cancelled flag set.
    EXPECT_EQ(Finish(s), 4u);  // Cancelled was set
}

TEST(ProgressWindow, StaysHiddenUnlessLineNineIsOne) {
    // Watched from the start of the run to its end (a second of pumping).
    Shown s = Start("progress", SettingsFile("progress-hidden", {{9, "0"}}), "progress-hidden", {"seconds=1"}, nullptr);
    ASSERT_TRUE(s.process.started());
    bool shown = false;
    EXPECT_TRUE(WaitFor(
        [&] {
            // Polled until the process has ended. A sighting is remembered in shown, so a window
            // that appears and goes away between the start and the end still counts once a poll
            // has seen it.
            for (HWND w : TopLevelWindows(s.process.id()))
                if (ClassName(w) == "ZrProgress") shown = true;
            // A timeout of 0 asks for the state without waiting, so the windows are looked at
            // again soon.
            return WaitForSingleObject(s.process.handle(), 0) == WAIT_OBJECT_0;
        },
        15000, "the end of the run"));
    EXPECT_FALSE(shown) << "the progress window was shown";
    // Code 0 because the single second ran out without a cancel.
    EXPECT_EQ(Finish(s), 0u);
}

// ---- splash ----

TEST(Splash, CentredPictureWithTheEdgeStrips) {
    Shown s = Start("splash", SettingsFile("splash"), "splash", {"SPLASH=" + Fixture("splash.jpg")}, "ZrSplash");
    ASSERT_NE(s.window, nullptr);
    const RECT r = WindowRect(s.window);
    // The edge widths are system metrics, so the expected size is worked out from them: with edges
    // of 2 pixels, a 300 x 200 picture gives a window of 306 x 206.
    const int edgeX = GetSystemMetrics(SM_CXEDGE), edgeY = GetSystemMetrics(SM_CYEDGE);
    EXPECT_EQ(r.right - r.left, 300 + 3 * edgeX);
    EXPECT_EQ(r.bottom - r.top, 200 + 3 * edgeY);
    ExpectCentred(s.window);
    EXPECT_EQ(WindowText(s.window), kTitle);
    // A disabled window gets no mouse or keyboard input, so the splash cannot take the focus when
    // it is clicked.
    EXPECT_FALSE(IsWindowEnabled(s.window));
    EXPECT_TRUE(GetWindowLongA(s.window, GWL_EXSTYLE) & WS_EX_TOPMOST);
    EXPECT_EQ(GetWindowLongA(s.window, GWL_STYLE) & (WS_CAPTION | WS_BORDER | WS_THICKFRAME), 0);
    const ClientShot shot = Shoot(s.window, "ui-splash.bmp");
    // Without a frame, the client area starts at the window's left edge, so window and picture
    // coordinates agree.
    EXPECT_EQ(shot.offset.x, 0);
    const COLORREF red = RGB(0xE0, 0x20, 0x20), blue = RGB(0x20, 0x40, 0xC0);
    EXPECT_TRUE(Near(shot.At(0, 0), red));
    EXPECT_TRUE(Near(shot.At(150, 100), blue));
    EXPECT_TRUE(Near(shot.At(300 + 1, 5), red));   // the right strip repeats the first columns
    EXPECT_TRUE(Near(shot.At(5, 200 + 1), red));   // the bottom strip the first rows
    // Beyond the 40 red columns, the strip has to be blue: it repeats the picture and is not
    // filled with one colour.
    EXPECT_TRUE(Near(shot.At(150, 200 + 1), blue));
}

// The window kind is progress, but splash=1 puts the splash up as well, so Start waits for the
// splash's class and the progress window is found separately.
TEST(Splash, StandsAboveTheProgressWindowWhichKeepsTheFocus) {
    Shown s = Start("progress", SettingsFile("splash-anchor"), "splash-anchor",
                    {"SPLASH=" + Fixture("splash.jpg"), "splash=1"}, "ZrSplash");
    ASSERT_NE(s.window, nullptr);
    HWND progress = WaitForClass("ZrProgress", s.process.id());
    ASSERT_NE(progress, nullptr);
    // The splash moves above the progress window once that one is shown.
    EXPECT_TRUE(WaitFor(
        [&] {
            // Position and focus are polled together because showwindow shows and moves the two
            // windows in several steps, and an early look could catch them in between.
            return WindowRect(s.window).bottom == WindowRect(progress).top - 18 && GetForegroundWindow() == progress;
        },
        10000, "the splash above the progress window, which has the focus"));
    RECT work{};
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    const RECT p = WindowRect(progress);
    const RECT w = WindowRect(s.window);
    EXPECT_EQ(p.left, 353);
    // The progress window has moved down from its usual top of 231 and kept its left edge. With a
    // work area 994 high and a window 157 high, its top becomes 994 - 157 - 50 = 787.
    EXPECT_EQ(p.bottom, work.bottom - 50);
    EXPECT_EQ(w.bottom, p.top - 18);
    // Sideways, the splash is centred on the screen and not over the progress window.
    EXPECT_EQ(w.left, (GetSystemMetrics(SM_CXSCREEN) - (w.right - w.left)) / 2);
    EXPECT_EQ(GetForegroundWindow(), progress);
    // A click on the splash does nothing and leaves the focus where it is.
    SetCursorPos((w.left + w.right) / 2, (w.top + w.bottom) / 2);
    // mouse_event clicks where the cursor stands, so the cursor is moved to the middle of the
    // splash first.
    mouse_event(MOUSEEVENTF_LEFTDOWN, 0, 0, 0, 0);
    mouse_event(MOUSEEVENTF_LEFTUP, 0, 0, 0, 0);
    ASSERT_TRUE(WaitUntilHandled(s.window));
    EXPECT_EQ(GetForegroundWindow(), progress);
    Shoot(s.window, "ui-splash-anchored.bmp");
    // The smallest rectangle around both windows, from the splash's top to the progress window's
    // bottom, including the gap of 18 pixels.
    RECT both{std::min(w.left, p.left), w.top, std::max(w.right, p.right), p.bottom};
    CaptureRect(both).SaveBmp(ArtifactPath("ui-splash-and-progress.bmp"));
}

// ---- each way of leaving each dialog ----

// The close box, Alt+F4 and Esc of every dialog, beside its buttons. The
// exit code is showwindow's: 1 when the step lets the run go on (it then
// extracts the publication), 0 when the run ends there (nothing is
// extracted). The password dialog is filled with the right password, so
// that a confirmation goes on.
TEST(Dialogs, EachWayOfLeavingThem) {
    // The values index wayNames, so both must keep the same order.
    enum class Way { CloseBox, AltF4, Escape };
    struct Row {
        const char* kind;
        const char* windowClass;
        Way way;
        DWORD result;
    } rows[] = {
        {"information", "ZrInformationWindow", Way::CloseBox, 0},
        {"information", "ZrInformationWindow", Way::AltF4, 0},
        {"information", "ZrInformationWindow", Way::Escape, 0},
        {"picture", "ZrPictureWindow", Way::CloseBox, 1},
        {"picture", "ZrPictureWindow", Way::AltF4, 1},
        {"picture", "ZrPictureWindow", Way::Escape, 0},
        {"password", "ZrPasswordDialog", Way::CloseBox, 1},
        {"password", "ZrPasswordDialog", Way::AltF4, 1},
        {"password", "ZrPasswordDialog", Way::Escape, 0},
        {"handoff", "ZrHandOffWindow", Way::CloseBox, 1},
        {"handoff", "ZrHandOffWindow", Way::AltF4, 1},
    };
    // Way::AltF4 has the value 1 and picks "alt-f4", which gives a name such as
    // exit-picture-alt-f4. The name also goes into the settings and result files, so each row must
    // have its own.
    const char* wayNames[] = {"close-box", "alt-f4", "escape"};
    for (const Row& r : rows) {
        const std::string name = std::string("exit-") + r.kind + "-" + wayNames[static_cast<int>(r.way)];
        Shown s = Start(r.kind, SettingsFile(name), name, {}, r.windowClass);
        ASSERT_NE(s.window, nullptr) << name;
        if (std::string(r.kind) == "password") SetText(PasswordEdit(s.window), "secret");
        switch (r.way) {
        case Way::CloseBox: zr::test::CloseWindow(s.window); break;
        case Way::AltF4: PressAltF4(s.window); break;
        case Way::Escape: PressEscape(s.window); break;
        }
        EXPECT_EQ(Finish(s), r.result) << name;
    }
    // Esc does nothing in the hand-off window, which has no cancel button.
    Shown s = Start("handoff", SettingsFile("exit-handoff-escape"), "exit-handoff-escape", {}, "ZrHandOffWindow");
    ASSERT_NE(s.window, nullptr);
    PressEscape(s.window);
    WaitUntilHandled(s.window);
    DWORD running = 0;
    EXPECT_FALSE(s.process.Wait(200, running)) << "Esc closed the hand-off window";
    // No message texts were put into the store, so this caption is the one the run uses without
    // them.
    ASSERT_TRUE(PressButton(s.window, "Close"));
    EXPECT_EQ(Finish(s), 1u);
}

TEST(ProgressWindow, EscapeAsksTheCancelQuestion) {
    Shown s = Start("progress", SettingsFile("progress-escape"), "progress-escape", {"files=2"}, "ZrProgress");
    ASSERT_NE(s.window, nullptr);
    // Esc has the same effect as the window's Cancel button: it brings up the question and does
    // not cancel at once.
    PressEscape(s.window);
    HWND box = WaitForBox(s.process.id());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(MessageBoxText(box), "Do you really want to cancel?");
    ASSERT_TRUE(PressButton(box, "OK"));
    EXPECT_EQ(Finish(s), 4u);
}

// ---- in this process ----

TEST(RunWindows, PumpingDropsQuitMessagesAndHidingNoSplashOnlyPumps) {
    // Runs on the test's own thread, without showwindow. A quit message left in this thread's
    // queue would end the next modal loop, such as a message box, as soon as it started.
    PostQuitMessage(7);
    PumpMessages();
    MSG m;
    // Looks for WM_QUIT alone and leaves the queue as it is, so this shows that PumpMessages has
    // taken the message out.
    EXPECT_FALSE(PeekMessageA(&m, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE));
    ShowSplash(false, "");
    EXPECT_EQ(SplashWindow(), nullptr);
}

TEST(RunWindows, EachWindowShowsItsOwnCopyOfTheAppIcon) {
    // LoadIcon returns a shared icon that must not be destroyed. The copy belongs to this test,
    // which destroys it in its last line.
    HICON app = CopyIcon(LoadIconA(nullptr, reinterpret_cast<LPCSTR>(IDI_APPLICATION)));
    ASSERT_NE(app, nullptr);
    ProgressWindowContent content;
    content.icon = app;
    ProgressWindow* progress = CreateProgressWindow();
    progress->Fill(1, content);
    const LRESULT icon = SendMessageA(progress->FormHandle(), WM_GETICON, ICON_SMALL, 0);
    EXPECT_NE(icon, 0);
    // Another handle than the one passed in, so the window's icon does not depend on how long the
    // caller keeps its own.
    EXPECT_NE(reinterpret_cast<HICON>(icon), app);
    DestroyProgressWindow();
    EXPECT_EQ(CurrentProgressWindow(), nullptr);
    // What the module's finalisation does: windows gone, then the classes.
    CreateProgressWindow();
    // The window is deliberately left open, so that the release has to destroy it before it
    // removes the classes.
    ReleaseRunWindows();
    EXPECT_EQ(CurrentProgressWindow(), nullptr);
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    // The lookup fails once the class is unregistered. Windows refuses to unregister a class that
    // still has windows, so this also shows that the progress window was destroyed first.
    EXPECT_FALSE(GetClassInfoExA(GetModuleHandleA(nullptr), "ZrProgress", &wc));
    DestroyIcon(app);
}

} // namespace
} // namespace zr::test
