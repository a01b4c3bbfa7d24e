// The run's windows at the display's DPI, in this process: the harness
// runs this program at 96, 144 and 192 DPI (Wine's LogPixels). Each window
// is put up on a thread of its own with the builder's default texts; the
// test checks that its client area and its children are the 96-DPI layout
// scaled by the DPI's ratio, that the whole window is within 5 % of that
// ratio, and that every text fits its control in the control's own font.
// Then it sends the window WM_DPICHANGED, as the system does when the
// window is dragged to a display of another DPI, for the other scales
// (100 % to 250 %), and checks the same again. The sizes are printed.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "runtime/ui/progress_window.hpp"
#include "runtime/ui/startup_dialogs.hpp"
#include "runtime/ui/ui_layout.hpp"
#include "tests/win32/support/ui_driver.hpp"
#include "tests/win32/support/window_checks.hpp"

namespace zr::test {
namespace {

const bool kAware = BecomePerMonitorDpiAware();

const std::string kTitle = "Demo Publication";
const int kScales[] = {96, 120, 144, 192, 240};  // 100, 125, 150, 200 and 250 %

// One child of the 96-DPI layout, found by class and text.
struct Child {
    const char* className;
    const char* text;
    UiRect layout;
};

struct Layout {
    const char* windowClass;
    int clientWidth, clientHeight;
    std::vector<Child> children;
};

UiRect Box(int x, int y, int w, int h) { return {x, y, x + w, y + h}; }

// A window shown by `show` on a thread of its own until the test closes it.
class ShownOnThread {
public:
    explicit ShownOnThread(std::function<void()> show) : show_(std::move(show)) {
        thread_ = CreateThread(nullptr, 0, &ShownOnThread::Run, this, 0, nullptr);
    }
    ~ShownOnThread() {
        WaitForSingleObject(thread_, 15000);
        CloseHandle(thread_);
    }
    ShownOnThread(const ShownOnThread&) = delete;
    ShownOnThread& operator=(const ShownOnThread&) = delete;

private:
    static DWORD WINAPI Run(void* self) {
        static_cast<ShownOnThread*>(self)->show_();
        return 0;
    }
    std::function<void()> show_;
    HANDLE thread_ = nullptr;
};

bool Near(int actual, int expected, int tolerance) { return actual >= expected - tolerance && actual <= expected + tolerance; }

// Checks the window as it is laid out now, at `dpi`. `native`: the DPI is
// the display's, so the frame is drawn for it too (Wine draws the caption
// at the system's DPI whatever a window's DPI).
void ExpectScaled(HWND window, const Layout& layout, int dpi, bool native, const char* name) {
    SCOPED_TRACE(std::string(name) + " at " + std::to_string(dpi) + " DPI");
    const RECT w = WindowRect(window);
    RECT work{};
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    RECT client{};
    GetClientRect(window, &client);
    const int width = ScaleToDpi(layout.clientWidth, dpi), height = ScaleToDpi(layout.clientHeight, dpi);
    // A window larger than this screen is cut to it by the system.
    if (w.right - w.left - client.right + width <= GetSystemMetrics(SM_CXSCREEN)) {
        EXPECT_TRUE(Near(client.right, width, 1)) << client.right;
        EXPECT_TRUE(Near(client.bottom, height, 1)) << client.bottom;
    }
    if (native) {
        // The whole window against the ratio times its size at 96 DPI: the
        // client area and the frame, the frame taken back to 96 DPI.
        const SIZE frame{w.right - w.left - client.right, w.bottom - w.top - client.bottom};
        const double ratio = dpi / 96.0;
        const double widthRatio = (w.right - w.left) / ((layout.clientWidth + frame.cx / ratio) * ratio);
        const double heightRatio = (w.bottom - w.top) / ((layout.clientHeight + frame.cy / ratio) * ratio);
        EXPECT_NEAR(widthRatio, 1.0, 0.05);
        EXPECT_NEAR(heightRatio, 1.0, 0.05);
    }
    std::printf("%-12s %3d DPI%s: window %4ld x %4ld, client %4ld x %4ld\n", name, dpi, native ? " (display)" : "",
                w.right - w.left, w.bottom - w.top, client.right, client.bottom);
    for (const Child& c : layout.children) {
        HWND child = FindChild(window, c.className, c.text);
        ASSERT_NE(child, nullptr) << c.className << " " << c.text;
        const RECT r = ChildRect(child);
        const UiRect expected = ScaleToDpi(c.layout, dpi);
        EXPECT_TRUE(Near(r.left, expected.left, 1) && Near(r.top, expected.top, 1) &&
                    Near(r.right - r.left, expected.Width(), 1) && Near(r.bottom - r.top, expected.Height(), 1))
            << c.className << " \"" << c.text << "\" at " << r.left << "," << r.top << " " << r.right - r.left << " x "
            << r.bottom - r.top;
    }
    const std::vector<ClippedText> clipped = ClippedTexts(window);
    EXPECT_TRUE(clipped.empty()) << Describe(clipped);
}

// The window at the harness's DPI, then moved (by message) through the
// other scales and back.
void ExpectAtEveryScale(HWND window, const Layout& layout, const char* name) {
    ASSERT_NE(window, nullptr) << name;
    const int native = DpiOfWindow(window);
    ExpectScaled(window, layout, native, true, name);
    for (int dpi : kScales) {
        if (dpi == native) continue;
        RECT suggested = WindowRect(window);
        SendMessageA(window, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
        const RECT moved = WindowRect(window);
        EXPECT_EQ(moved.left, suggested.left);  // the system's corner is kept
        EXPECT_EQ(moved.top, suggested.top);
        ExpectScaled(window, layout, dpi, false, name);
    }
    RECT suggested = WindowRect(window);
    SendMessageA(window, WM_DPICHANGED, MAKEWPARAM(native, native), reinterpret_cast<LPARAM>(&suggested));
    ExpectScaled(window, layout, native, true, name);
    Capture shot = CaptureWindow(window);
    shot.SaveBmp(ArtifactPath(std::string("dpi-") + name + "-" + std::to_string(native) + ".bmp"));
}

TEST(Dpi, TheProcessIsAwareOfEachDisplaysDpi) {
    EXPECT_TRUE(kAware);
    std::printf("system DPI %d\n", DpiOfWindow(nullptr));
}

TEST(Dpi, PictureWindow) {
    PictureWindowContent content;
    content.caption = kTitle;
    content.text = "Welcome to the demo.\r\nIt shows a few pages.\r\nPress Continue to go on.";
    content.goOn = "Continue";
    content.cancel = "Cancel";
    content.info = "About";
    content.infoText = "This publication was made with Zerolith SFX.";
    ShownOnThread shown([&] { ShowPictureWindow(content); });
    HWND window = WaitForClass("ZrPictureWindow", GetCurrentProcessId());
    ExpectAtEveryScale(window,
                       {"ZrPictureWindow", 413, 112,
                        {{"ZrPictureBox", "", Box(8, 8, 65, 65)}, {"Static", "", Box(80, 8, 225, 97)},
                         {"Button", "Continue", Box(312, 8, 89, 25)}, {"Button", "Cancel", Box(312, 40, 89, 25)},
                         {"Button", "About", Box(312, 72, 89, 25)}}},
                       "picture");
    PressButton(window, "Cancel");
}

TEST(Dpi, InformationWindow) {
    InformationWindowContent content;
    content.caption = kTitle;
    content.accept = "OK";
    content.decline = "Cancel";
    const std::string rtf = "{\\rtf1\\ansi{\\fonttbl{\\f0 Tahoma;}}\\f0\\fs20 Terms of use.\\par}";
    content.document.assign(rtf.begin(), rtf.end());
    ShownOnThread shown([&] { ShowInformationWindow(content); });
    HWND window = WaitForClass("ZrInformationWindow", GetCurrentProcessId());
    ExpectAtEveryScale(window,
                       {"ZrInformationWindow", 539, 380,
                        {{"RichEdit20A", "", Box(8, 8, 521, 329)}, {"Button", "OK", Box(360, 344, 81, 25)},
                         {"Button", "Cancel", Box(448, 344, 81, 25)}}},
                       "information");
    PressButton(window, "Cancel");
}

TEST(Dpi, PasswordDialog) {
    PasswordDialogContent content;
    content.caption = kTitle;
    content.prompt = "This publication is protected.\r\nPlease type its password:";
    content.accept = "OK";
    content.cancel = "Cancel";
    ShownOnThread shown([&] {
        PasswordDialog dialog(content);
        dialog.Ask();
    });
    HWND window = WaitForClass("ZrPasswordDialog", GetCurrentProcessId());
    ExpectAtEveryScale(window,
                       {"ZrPasswordDialog", 319, 123,
                        {{"Static", "", Box(8, 8, 201, 57)}, {"Edit", "", Box(8, 72, 209, 22)},
                         {"Button", "OK", Box(222, 8, 89, 25)}, {"Button", "Cancel", Box(222, 40, 89, 25)}}},
                       "password");
    PressButton(window, "Cancel");
}

TEST(Dpi, HandOffWindow) {
    HandOffWindowContent content;
    content.caption = kTitle;
    content.text = "This publication is open in your web browser.\r\nClose this window when you have finished "
                   "reading: the publication's files are removed then.";
    content.button = "Close";
    ShownOnThread shown([&] { ShowHandOffWindow(content); });
    HWND window = WaitForClass("ZrHandOffWindow", GetCurrentProcessId());
    ExpectAtEveryScale(window,
                       {"ZrHandOffWindow", 377, 105,
                        {{"Static", "", Box(8, 8, 361, 57)}, {"Button", "Close", Box(280, 72, 89, 25)}}},
                       "handoff");
    PressButton(window, "Close");
}

TEST(Dpi, ProgressWindow) {
    ShownOnThread shown([] {
        ProgressWindow* progress = CreateProgressWindow();
        ProgressWindowContent content;
        content.caption = kTitle;
        content.message = "Preparing the publication, please wait...";
        content.cancelButton = "Cancel";
        content.cancelQuestion = "Do you really want to stop?";
        progress->Fill(3, content);
        progress->Show();
        // Until the test asks to cancel (it confirms nothing: the flag is set here).
        MSG m;
        while (GetMessageA(&m, nullptr, 0, 0) > 0 && m.message != WM_APP) {
            TranslateMessage(&m);
            DispatchMessageA(&m);
        }
        DestroyProgressWindow();
    });
    HWND window = WaitForClass("ZrProgress", GetCurrentProcessId());
    const int dpi = DpiOfWindow(window);
    const RECT r = WindowRect(window);
    EXPECT_EQ(r.left, ScaleToDpi(353, dpi));  // the opening place, scaled
    EXPECT_EQ(r.top, ScaleToDpi(231, dpi));
    ExpectAtEveryScale(window,
                       {"ZrProgress", 337, 131,
                        {{"ZrPictureBox", "", Box(8, 8, 65, 65)}, {"Static", "", Box(80, 8, 249, 41)},
                         {"msctls_progress32", "", Box(80, 62, 249, 19)}, {"Button", "Cancel", Box(256, 88, 73, 25)}}},
                       "progress");
    PostThreadMessageA(GetWindowThreadProcessId(window, nullptr), WM_APP, 0, 0);
}

} // namespace
} // namespace zr::test
