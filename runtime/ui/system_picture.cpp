#include "runtime/ui/system_picture.hpp"

#include <cstring>
#include <utility>

#include "common/errors.hpp"
#include "common/win32_handle.hpp"
#include "runtime/ui/bitmap_file.hpp"

namespace zr::win {

namespace {

BITMAPINFO TopDownInfo(const Picture24& picture) noexcept {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = picture.width;
    info.bmiHeader.biHeight = -picture.height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    return info;
}

} // namespace

void DrawPicture(HDC dc, const Picture24& picture, int x, int y) noexcept {
    if (picture.Empty()) return;
    BITMAPINFO info = TopDownInfo(picture);
    SetDIBitsToDevice(dc, x, y, static_cast<DWORD>(picture.width), static_cast<DWORD>(picture.height), 0, 0, 0,
                      static_cast<UINT>(picture.height), picture.pixels.data(), &info, DIB_RGB_COLORS);
}

bool LoadBitmapFile(const std::uint8_t* data, std::size_t size, Picture24& out) {
    out = Picture24{};
    BitmapFile file;
    if (ParseBitmapFile(data, size, file) != BitmapFault::None) return false;
    Picture24 picture;
    try {
        picture = Picture24::Filled(file.width, file.height, 0);
    } catch (const Error&) {
        return false;
    }
    HDC screen = GetDC(nullptr);
    UniqueDc memory(CreateCompatibleDC(screen));
    ReleaseDC(nullptr, screen);
    if (!memory) return false;
    BITMAPINFO target = TopDownInfo(picture);
    void* bits = nullptr;
    UniqueBitmap section(CreateDIBSection(memory.get(), &target, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!section || !bits) return false;
    int lines = 0;
    {
        // The system decodes the rows (and runs) into the 24-bit section,
        // reading only the checked information the parser rebuilt.
        SelectGuard select(memory.get(), section.get());
        lines = StretchDIBits(memory.get(), 0, 0, file.width, file.height, 0, 0, file.width, file.height,
                              data + file.pixelsOffset, reinterpret_cast<const BITMAPINFO*>(file.info.data()),
                              DIB_RGB_COLORS, SRCCOPY);
        GdiFlush();
    }
    if (lines == 0 || lines == static_cast<int>(GDI_ERROR)) return false;
    std::memcpy(picture.pixels.data(), bits, picture.pixels.size());
    out = std::move(picture);
    return true;
}

} // namespace zr::win
