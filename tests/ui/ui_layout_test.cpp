// The windows' geometry, picture composition and JPEG decoding: the parts
// of the run's windows that need no window.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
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

// Lengths of the 96-DPI layout at the five display scales: rounded to the
// nearest pixel, a negative length (a font height) by its magnitude.
TEST(UiLayout, LengthsScaleByTheDpiRatio) {
    struct Row {
        int length, dpi, scaled;
    } rows[] = {
        {65, 96, 65},  {65, 120, 81},  {65, 144, 98},  {65, 192, 130}, {65, 240, 163},
        {-11, 96, -11}, {-11, 120, -14}, {-11, 144, -17}, {-11, 192, -22}, {-11, 240, -28},
        {0, 144, 0},   {1, 144, 2},    {3, 120, 4},    {353, 144, 530},
    };
    for (const Row& r : rows) EXPECT_EQ(ScaleToDpi(r.length, r.dpi), r.scaled) << r.length << " at " << r.dpi;
    // A rectangle keeps its scaled size, whatever its corner rounds to.
    const UiRect box = ScaleToDpi(UiRect{8, 8, 8 + 65, 8 + 65}, 120);
    EXPECT_EQ(box.left, 10);
    EXPECT_EQ(box.top, 10);
    EXPECT_EQ(box.Width(), 81);
    EXPECT_EQ(box.Height(), 81);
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
    EXPECT_THROW(Picture24::Filled(65535, 65535, 0), OutOfMemoryError);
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

// Every kind of JPEG file the builder lets through decodes in this build's
// decoder (libjpeg natively, the system's on Windows) to the colours of
// its four flat quarters. The points stand well inside the quarters:
// decoders differ in how they spread subsampled colour across the edges.
TEST(JpegPicture, EveryKindTheSplashShowsDecodesToItsColours) {
    struct Case {
        const char* file;
        bool grey;
        bool cut;  // three quarters of the scan kept: the top half is checked
    } cases[] = {
        {"quad-420.jpg", false, false},         {"quad-422.jpg", false, false},
        {"quad-444.jpg", false, false},         {"quad-progressive.jpg", false, false},
        {"quad-grey.jpg", true, false},         {"quad-grey-progressive.jpg", true, false},
        {"quad-restart.jpg", false, false},     {"quad-exif.jpg", false, false},
        {"quad-extended.jpg", false, false},    {"quad-rgb.jpg", false, false},
        {"quad-420.jpg", false, true},
    };
    const auto luma = [](std::uint32_t rgb) {
        const double y = 0.299 * (rgb >> 16 & 0xFF) + 0.587 * (rgb >> 8 & 0xFF) + 0.114 * (rgb & 0xFF);
        const std::uint32_t v = static_cast<std::uint32_t>(y + 0.5);
        return v << 16 | v << 8 | v;
    };
    const struct {
        int x, y;
        std::uint32_t rgb;
    } points[] = {{0, 0, 0xE02020},   {12, 8, 0xE02020},  {34, 8, 0x2040C0}, {44, 0, 0x2040C0},
                  {12, 22, 0x30B040}, {34, 22, 0xF0D030}, {44, 28, 0xF0D030}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + (c.cut ? " cut short" : ""));
        std::vector<std::uint8_t> jpeg = Fixture(c.file);
        ASSERT_FALSE(jpeg.empty());
        const JpegKind kind = ReadJpegKind(jpeg.data(), jpeg.size());
        EXPECT_TRUE(kind.framed);
        EXPECT_EQ(JpegKindFault(kind), "");
        if (c.cut) {
            std::size_t scan = 0;
            while (scan + 1 < jpeg.size() && !(jpeg[scan] == 0xFF && jpeg[scan + 1] == 0xDA)) ++scan;
            jpeg.resize(scan + (jpeg.size() - scan) * 3 / 4);
        }
        const Picture24 p = DecodeJpeg(jpeg);
        ASSERT_EQ(p.width, 45);  // not turned by the Exif orientation
        ASSERT_EQ(p.height, 29);
        for (const auto& point : points) {
            if (c.cut && point.y >= 16) continue;
            const std::uint32_t want = c.grey ? luma(point.rgb) : point.rgb;
            EXPECT_TRUE(Near(p.Pixel(point.x, point.y), want, 4))
                << point.x << "," << point.y << ": " << std::hex << p.Pixel(point.x, point.y) << " for " << want;
        }
    }
}

// The frame header reader: what it finds past other segments, and which
// kinds it names as ones the splash window cannot show on Windows.
TEST(JpegKind, FrameHeadersAreFoundAndUnshowableKindsNamed) {
    using Bytes = std::vector<std::uint8_t>;
    // A frame header SOFn: precision, 16 x 8, components.
    const auto frame = [](std::uint8_t code, std::uint8_t precision, std::uint8_t components) {
        Bytes b = {0xFF, code, 0, static_cast<std::uint8_t>(8 + 3 * components), precision, 0, 8, 0, 16, components};
        for (std::uint8_t i = 1; i <= components; ++i) {
            b.push_back(i);  // component id, 1 x 1 sampling, quantisation table 0
            b.push_back(0x11);
            b.push_back(0);
        }
        return b;
    };
    const Bytes soi = {0xFF, 0xD8};
    const Bytes app0 = {0xFF, 0xE0, 0, 7, 'J', 'F', 'I', 'F', 0};
    const Bytes dht = {0xFF, 0xC4, 0, 4, 0, 0};  // DHT and DAC share the SOFn range without being frames
    const Bytes dac = {0xFF, 0xCC, 0, 4, 0, 0};
    const Bytes sos = {0xFF, 0xDA, 0, 8, 1, 1, 0, 0, 63, 0};
    const auto join = [](std::initializer_list<Bytes> parts) {
        Bytes b;
        for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
        return b;
    };
    Bytes cutFrame = join({soi, frame(0xC0, 8, 3)});
    cutFrame.pop_back();
    const Bytes longSegment = join({soi, {0xFF, 0xE1, 0x10, 0x00, 'E', 'x', 'i', 'f'}, frame(0xC0, 8, 3)});
    const Bytes filled = join({soi, {0xFF, 0xFF, 0xFF}, frame(0xC2, 8, 1)});  // fill bytes before the marker
    const Bytes stray = join({soi, app0, {0x00, 0x12}, frame(0xC0, 8, 3)});  // stray bytes between segments
    struct Case {
        const char* what;
        Bytes bytes;
        bool framed;
        int process, precision, components;
        const char* fault;  // a part of JpegKindFault, "" for none
    } cases[] = {
        {"baseline colour after APP0", join({soi, app0, frame(0xC0, 8, 3)}), true, 0, 8, 3, ""},
        {"progressive grey after fill bytes", filled, true, 2, 8, 1, ""},
        {"extended after DHT and DAC", join({soi, dht, dac, frame(0xC1, 8, 3)}), true, 1, 8, 3, ""},
        {"stray bytes passed over", stray, true, 0, 8, 3, ""},
        {"lossless", join({soi, frame(0xC3, 8, 1)}), true, 3, 8, 1, "it is a lossless JPEG"},
        {"hierarchical", join({soi, frame(0xC5, 8, 3)}), true, 5, 8, 3, "it is a hierarchical JPEG"},
        {"arithmetic sequential", join({soi, frame(0xC9, 8, 3)}), true, 9, 8, 3, "it is arithmetic-coded"},
        {"arithmetic progressive", join({soi, frame(0xCA, 8, 3)}), true, 10, 8, 3, "it is arithmetic-coded"},
        {"arithmetic lossless", join({soi, frame(0xCB, 8, 3)}), true, 11, 8, 3, "it is a lossless JPEG"},
        {"12 bits per sample", join({soi, frame(0xC1, 12, 1)}), true, 1, 12, 1, "it has 12 bits per sample"},
        {"CMYK", join({soi, frame(0xC0, 8, 4)}), true, 0, 8, 4, "it is a CMYK picture"},
        {"two components", join({soi, frame(0xC0, 8, 2)}), true, 0, 8, 2, "it has 2 colour components"},
        {"a scan before any frame", join({soi, sos, frame(0xC0, 8, 3)}), false, 0, 0, 0, ""},
        {"cut inside the frame header", cutFrame, false, 0, 0, 0, ""},
        {"a segment longer than the file", longSegment, false, 0, 0, 0, ""},
        {"no start-of-image marker", join({app0, frame(0xC0, 8, 3)}), false, 0, 0, 0, ""},
        {"start-of-image marker only", soi, false, 0, 0, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const JpegKind kind = ReadJpegKind(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(kind.framed, c.framed);
        const std::string fault = JpegKindFault(kind);
        if (!c.framed) {
            EXPECT_EQ(fault, "");
            continue;
        }
        EXPECT_EQ(kind.process, c.process);
        EXPECT_EQ(kind.precision, c.precision);
        EXPECT_EQ(kind.components, c.components);
        EXPECT_EQ(kind.width, 16);
        EXPECT_EQ(kind.height, 8);
        if (*c.fault == '\0')
            EXPECT_EQ(fault, "");
        else
            EXPECT_EQ(fault.find(c.fault), 0u) << fault;
    }
    EXPECT_FALSE(ReadJpegKind(nullptr, 0).framed);
}

// The kinds the builder refuses, in real files: the reader names each, and
// on Windows the runtime refuses them by the same rule before its decoder
// sees them (libjpeg on its own reads arithmetic coding).
TEST(JpegPicture, KindsTheBuilderRefusesAreNamed) {
    for (const char* name : {"small-arithmetic.jpg", "small-cmyk.jpg", "small-12bit.jpg"}) {
        SCOPED_TRACE(name);
        const std::vector<std::uint8_t> jpeg = Fixture(std::string("../../build/data/") + name);
        ASSERT_FALSE(jpeg.empty());
        const std::string fault = JpegKindFault(ReadJpegKind(jpeg.data(), jpeg.size()));
        EXPECT_NE(fault, "");
#ifdef _WIN32
        try {
            DecodeJpeg(jpeg);
            ADD_FAILURE() << "decoded";
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find(fault), std::string::npos) << e.what();
        }
#endif
    }
}
#endif

} // namespace
} // namespace zr
