// The windows' geometry, picture composition and JPEG decoding: the parts
// of the run's windows that need no window.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/errors.hpp"
#include "runtime/ui/picture24.hpp"
#include "runtime/ui/ui_layout.hpp"
#ifdef ZR_HAVE_JPEG
#include "runtime/ui/jpeg_picture.hpp"
#endif

namespace zr {
namespace {

TEST(UiLayout, SplashIsThePictureAndThreeEdges) {
    const UiSize s = SplashWindowSize(300, 200, 2, 2);
    EXPECT_EQ(s.width, 306);
    EXPECT_EQ(s.height, 206);
    EXPECT_EQ(CentredOffset(1280, 306), 487);
    EXPECT_EQ(CentredOffset(800, 1000), -100);  // larger than the screen: still centred
}

TEST(UiLayout, SplashStandsEighteenPixelsAboveTheAnchor) {
    // Progress window 343 x 157 at (353, 231); work area 1280 x 994.
    const SplashPlacement p = PlaceAboveAnchor({353, 231, 696, 388}, {0, 0, 1280, 994}, 206);
    EXPECT_EQ(p.anchorLeft, 353);
    EXPECT_EQ(p.anchorTop, 994 - 157 - 50);  // bottom edge 50 above the work area's bottom
    EXPECT_EQ(p.splashTop, p.anchorTop - 206 - 18);
}

TEST(UiLayout, PictureLeftIsHalfTheAbsoluteDifference) {
    struct Case {
        int box, picture, left;
    } cases[] = {{65, 48, 8}, {65, 85, 10}, {65, 65, 0}, {65, 40, 12}, {65, 0, 32}};
    for (const Case& c : cases) EXPECT_EQ(PictureLeft(c.box, c.picture), c.left) << c.picture;
}

TEST(UiLayout, ProgressBarRangeAndPosition) {
    EXPECT_EQ(ProgressMaximum(3), 300);
    EXPECT_EQ(ProgressPosition(1, 40), 140);  // second file at 40 %
    EXPECT_EQ(ProgressPosition(0, 0), 0);
    EXPECT_EQ(ProgressPosition(-2, -5), 205);  // absolute values, as the event gives them
    EXPECT_EQ(ProgressMaximum(100000000), 2147483647);  // saturates instead of wrapping
    EXPECT_EQ(ProgressPosition(2147483647, 100), 2147483647);
}

TEST(Picture24, RowsArePaddedLikeADib) {
    const Picture24 p = Picture24::Filled(5, 3, 0x123456);
    EXPECT_EQ(p.Stride(), 16u);
    EXPECT_EQ(p.pixels.size(), 48u);
    EXPECT_EQ(p.Pixel(4, 2), 0x123456u);
    EXPECT_EQ(p.Row(1)[0], 0x56);  // blue first
    EXPECT_EQ(Picture24Bytes(0, 5), 0u);
    EXPECT_EQ(Picture24Bytes(65535, 65535), 0u);  // beyond any 32-bit process
    EXPECT_THROW(Picture24::Filled(65535, 65535, 0), EOutOfMemory);
}

TEST(Picture24, TransparentColourIsTheBottomLeftPixel) {
    Picture24 canvas = Picture24::Filled(10, 6, 0xC0C0C0);
    Picture24 pic = Picture24::Filled(4, 3, 0x00FF00);  // green = transparent (bottom-left)
    pic.SetPixel(1, 0, 0xFF0000);
    pic.SetPixel(3, 1, 0x0000FF);
    DrawTransparent(canvas, pic, 2, 1);
    EXPECT_EQ(canvas.Pixel(3, 1), 0xFF0000u);
    EXPECT_EQ(canvas.Pixel(5, 2), 0x0000FFu);
    EXPECT_EQ(canvas.Pixel(2, 1), 0xC0C0C0u);  // transparent pixels leave the background
    EXPECT_EQ(canvas.Pixel(2, 3), 0xC0C0C0u);
}

TEST(Picture24, DrawingIsClippedToTheCanvas) {
    Picture24 canvas = Picture24::Filled(6, 4, 0);
    Picture24 pic = Picture24::Filled(8, 8, 0xAAAAAA);
    pic.SetPixel(0, 7, 0x111111);  // transparent colour, used nowhere else
    DrawTransparent(canvas, pic, 3, -2);
    EXPECT_EQ(canvas.Pixel(2, 0), 0u);
    EXPECT_EQ(canvas.Pixel(3, 0), 0xAAAAAAu);
    EXPECT_EQ(canvas.Pixel(5, 3), 0xAAAAAAu);
    DrawTransparent(canvas, pic, 100, 100);   // entirely outside: nothing
    DrawTransparent(canvas, Picture24{}, 0, 0);  // empty picture: nothing
    EXPECT_EQ(canvas.Pixel(0, 0), 0u);
}

#ifdef ZR_HAVE_JPEG
std::vector<std::uint8_t> Fixture(const std::string& name) {
    std::string path = std::string(ZR_SOURCE_DIR) + "/tests/ui/data/" + name;
#ifdef _WIN32
    path = "Z:" + path;  // Wine sees the build machine's files on Z:
#endif
    std::vector<std::uint8_t> bytes;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return bytes;
    int c;
    while ((c = std::fgetc(f)) != EOF) bytes.push_back(static_cast<std::uint8_t>(c));
    std::fclose(f);
    return bytes;
}

bool Near(std::uint32_t a, std::uint32_t b, int tolerance = 12) {
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > tolerance)
            return false;
    return true;
}

TEST(JpegPicture, DecodesAtFullScaleToBlueGreenRed) {
    const std::vector<std::uint8_t> jpeg = Fixture("splash.jpg");  // 300 x 200 blue, red 40 x 40 top-left
    ASSERT_FALSE(jpeg.empty());
    const Picture24 p = DecodeJpeg(jpeg);
    EXPECT_EQ(p.width, 300);
    EXPECT_EQ(p.height, 200);
    EXPECT_TRUE(Near(p.Pixel(5, 5), 0xE02020)) << std::hex << p.Pixel(5, 5);
    EXPECT_TRUE(Near(p.Pixel(150, 100), 0x2040C0)) << std::hex << p.Pixel(150, 100);
}

TEST(JpegPicture, GreyPicturesComeOutAsColour) {
    const Picture24 p = DecodeJpeg(Fixture("gray.jpg"));
    EXPECT_EQ(p.width, 16);
    EXPECT_EQ(p.height, 8);
    EXPECT_TRUE(Near(p.Pixel(3, 3), 0x7F7F7F)) << std::hex << p.Pixel(3, 3);
}

TEST(JpegPicture, FaultsCarryTheDecodersMessage) {
    const std::vector<std::uint8_t> bmp = {'B', 'M', 0, 0, 0, 0, 0, 0};
    try {
        DecodeJpeg(bmp);
        FAIL() << "a bitmap file decoded as JPEG";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "Not a JPEG file: starts with 0x42 0x4d");
    }
    EXPECT_THROW(DecodeJpeg(std::vector<std::uint8_t>{}), Error);
    std::vector<std::uint8_t> header = Fixture("splash.jpg");
    header.resize(20);  // the start of the header only
    EXPECT_THROW(DecodeJpeg(header), Error);
}

TEST(JpegPicture, ATruncatedScanIsFilledInNotRefused) {
    std::vector<std::uint8_t> jpeg = Fixture("splash.jpg");
    jpeg.resize(jpeg.size() * 3 / 4);
    const Picture24 p = DecodeJpeg(jpeg);
    EXPECT_EQ(p.width, 300);
    EXPECT_EQ(p.height, 200);
}
#endif

} // namespace
} // namespace zr
