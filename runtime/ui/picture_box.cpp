/*
 * Composes what a picture box shows in memory and copies it to the window in one call. The box
 * keeps only a pointer and reads the picture at each paint, so the picture must outlive the box or
 * be replaced through SetPicture first.
 */
#include "runtime/ui/picture_box.hpp"

#include "runtime/ui/system_picture.hpp"
#include "runtime/ui/ui_layout.hpp"

namespace zr::win {

Picture24 RenderPictureBox(int width, int height, const Picture24& picture, std::uint32_t background) {
    Picture24 box = Picture24::Filled(width, height, background);
    DrawTransparent(box, picture, PictureLeft(width, picture.width), 0);
    return box;
}

PictureBox::PictureBox(HWND parent, const Picture24* picture) : picture_(picture) {
    Create("ZrPictureBox", 0, WS_CHILD | WS_VISIBLE, "", 0, 0, 0, 0, parent);
}

void PictureBox::SetPicture(const Picture24* picture) noexcept {
    picture_ = picture;
    if (Handle()) InvalidateRect(Handle(), nullptr, TRUE);
}

void PictureBox::PaintPicture(HDC dc) const noexcept {
    RECT client{};
    GetClientRect(Handle(), &client);
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    // COLORREF holds red in its low byte, so the channels are swapped into 0x00RRGGBB: 0x0010C8F0
    // becomes 0x00F0C810.
    const std::uint32_t background =
        static_cast<std::uint32_t>(GetRValue(face)) << 16 | static_cast<std::uint32_t>(GetGValue(face)) << 8 | GetBValue(face);
    try {
        // Composed off screen, then copied in one piece, so the
        // transparent pixels show the button face without flicker.
        const Picture24 box = RenderPictureBox(client.right, client.bottom,
                                               picture_ ? *picture_ : Picture24{}, background);
        DrawPicture(dc, box, 0, 0);
    } catch (...) {
        // Composing allocates and may raise, and nothing may leave a noexcept paint.
        FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
    }
}

} // namespace zr::win
