/*
 * Shows one always-on-top window that draws a shared picture. The picture, the window and the
 * anchor handle live in function-local statics, so the picture loaded before ShowSplash is the one
 * the window is sized to and paints. ShowSplash centres the window first; when a live anchor is
 * set, it moves the anchor and then changes only the splash's vertical position to follow it. A
 * picture loaded while the splash is up changes the window's size only at the next
 * ShowSplash(true).
 */
#include "runtime/ui/splash.hpp"

#include <memory>

#include "runtime/ui/jpeg_picture.hpp"
#include "runtime/ui/system_picture.hpp"
#include "runtime/ui/ui_layout.hpp"

namespace zr {

namespace {

// The frameless window; it paints the picture tiled from its top-left
// corner, so the strips to the right and below repeat the picture's first
// columns and rows.
class SplashForm : public win::PaintedWindow {
public:
    explicit SplashForm(const std::string& caption) {
        Create("ZrSplash", WS_EX_TOPMOST, WS_POPUP | WS_DISABLED, caption, 0, 0, 0, 0, nullptr);
        FitToPicture();
    }
    ~SplashForm() override { Destroy(); }

    void FitToPicture() noexcept {
        const UiSize size = SplashWindowSize(SplashPicture().width, SplashPicture().height,
                                             GetSystemMetrics(SM_CXEDGE), GetSystemMetrics(SM_CYEDGE));
        SetWindowPos(Handle(), nullptr, 0, 0, size.width, size.height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        InvalidateRect(Handle(), nullptr, TRUE);
    }

protected:
    void Paint(HDC dc) const noexcept override {
        RECT client{};
        GetClientRect(Handle(), &client);
        const Picture24& picture = SplashPicture();
        // This check also keeps the loops below finite: a width or height of 0 would never advance
        // x or y.
        if (picture.Empty()) {
            FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
            return;
        }
        // A 100 x 80 picture in a 104 x 84 window is drawn four times, at x = 0 and 100 and y = 0
        // and 80; the window's edge cuts off the rest.
        for (int y = 0; y < client.bottom; y += picture.height)
            for (int x = 0; x < client.right; x += picture.width) win::DrawPicture(dc, picture, x, y);
    }
};

std::unique_ptr<SplashForm>& TheSplash() {
    static std::unique_ptr<SplashForm> splash;
    return splash;
}

HWND& TheAnchor() {
    static HWND anchor = nullptr;
    return anchor;
}

} // namespace

Picture24& SplashPicture() {
    static Picture24 picture = Picture24::Filled(10, 10, 0);
    return picture;
}

void LoadSplashPicture(const std::vector<std::uint8_t>& jpegFile) { SplashPicture() = DecodeJpeg(jpegFile); }

void SetSplashAnchor(HWND anchor) noexcept { TheAnchor() = anchor; }

HWND SplashAnchor() noexcept { return TheAnchor(); }

HWND SplashWindow() noexcept { return TheSplash() ? TheSplash()->Handle() : nullptr; }

void ShowSplash(bool show, const std::string& caption) {
    auto& splash = TheSplash();
    if (!show) {
        // Waiting messages are handled while the splash still exists; the second pump handles what
        // its destruction left in the queue.
        PumpMessages();
        if (splash) {
            splash.reset();
            PumpMessages();
        }
        return;
    }
    if (!splash) {
        splash = std::make_unique<SplashForm>(caption);
    } else {
        // Shown again: take the size of the picture as it is now.
        win::SetText(splash->Handle(), caption);
        splash->FitToPicture();
        PumpMessages();
    }
    HWND window = splash->Handle();
    RECT r{};
    GetWindowRect(window, &r);
    const int width = r.right - r.left;
    const int height = r.bottom - r.top;
    int left = CentredOffset(GetSystemMetrics(SM_CXSCREEN), width);
    int top = CentredOffset(GetSystemMetrics(SM_CYSCREEN), height);
    SetWindowPos(window, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    PumpMessages();

    HWND anchor = TheAnchor();
    // The handle is only borrowed, and its window may have been destroyed since SetSplashAnchor.
    if (anchor && IsWindow(anchor)) {
        RECT a{};
        RECT work{};
        GetWindowRect(anchor, &a);
        SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
        const SplashPlacement place = PlaceAboveAnchor({a.left, a.top, a.right, a.bottom},
                                                       {work.left, work.top, work.right, work.bottom}, height);
        SetWindowPos(anchor, nullptr, place.anchorLeft, place.anchorTop, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        // Read back: the system may have placed the anchor differently.
        GetWindowRect(anchor, &a);
        // With the anchor's top at 600, a splash 300 high and a gap of 18, top becomes 282; left
        // keeps the centred value.
        top = a.top - height - kSplashGap;
        SetWindowPos(window, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    ShowWindow(window, SW_SHOW);
    SetForegroundWindow(window);
    PumpMessages();
}

void DestroySplashWindow() noexcept { TheSplash().reset(); }

} // namespace zr
