// Bitmap files for the run's pictures: what the system can read becomes a
// 24-bit picture, everything else leaves the picture empty, and no field
// of the file makes the reader look past its end.
#include <gtest/gtest.h>

#include <cstring>

#include "common/bytes.hpp"
#include "runtime/ui/bitmap_file.hpp"
#include "runtime/ui/system.hpp"
#include "runtime/ui/system_picture.hpp"
#include "tests/support/bitmap_fixture.hpp"
#include "tests/ui/ui_test_support.hpp"

namespace zr::test {

std::vector<std::uint8_t> MakeBmp24(int width, int height, const std::function<std::uint32_t(int, int)>& colour,
                                    bool topDown) {
    const std::uint32_t stride = (static_cast<std::uint32_t>(width) * 3 + 3) & ~3u;
    std::vector<std::uint8_t> f;
    for (int row = 0; row < height; ++row) {
        const int y = topDown ? row : height - 1 - row;
        std::vector<std::uint8_t> line(stride, 0);
        for (int x = 0; x < width; ++x) {
            const std::uint32_t c = colour(x, y);
            line[x * 3] = static_cast<std::uint8_t>(c);
            line[x * 3 + 1] = static_cast<std::uint8_t>(c >> 8);
            line[x * 3 + 2] = static_cast<std::uint8_t>(c >> 16);
        }
        f.insert(f.end(), line.begin(), line.end());
    }
    return MakeBitmap({.width = width, .height = topDown ? -height : height, .bitsPerPixel = 24, .pixels = f});
}

std::vector<std::uint8_t> MakeBmp8(int width, int height, const std::vector<std::uint32_t>& palette,
                                   const std::function<int(int, int)>& index) {
    const std::uint32_t stride = (static_cast<std::uint32_t>(width) + 3) & ~3u;
    std::vector<std::uint8_t> f;
    for (int row = 0; row < height; ++row) {
        std::vector<std::uint8_t> line(stride, 0);
        for (int x = 0; x < width; ++x) line[x] = static_cast<std::uint8_t>(index(x, height - 1 - row));
        f.insert(f.end(), line.begin(), line.end());
    }
    return MakeBitmap({.width = width, .height = height, .bitsPerPixel = 8, .palette = palette, .pixels = f});
}

namespace {

// The run's load, checked against the reader the builder refuses pictures
// with: a file the windows cannot show never passes the build, and one
// they show is never refused.
bool Load(const std::vector<std::uint8_t>& file, Picture24& out) {
    BitmapFile parsed;
    const bool passes = ParseBitmapFile(file.data(), file.size(), parsed) == BitmapFault::None;
    const bool loaded = win::LoadBitmapFile(file.data(), file.size(), out);
    // Runs on every call, so the tests of bad files also check that both readers refuse them.
    EXPECT_EQ(passes, loaded);
    return loaded;
}

// Only the top-left pixel is red, so a picture that came out flipped or mirrored would show green
// there.
auto Corner = [](int x, int y) { return (x == 0 && y == 0) ? 0xFF0000u : 0x00FF00u; };

TEST(BitmapFile, TwentyFourBitBottomUpAndTopDown) {
    for (bool topDown : {false, true}) {
        Picture24 p;
        ASSERT_TRUE(Load(MakeBmp24(5, 3, Corner, topDown), p)) << topDown;
        EXPECT_EQ(p.width, 5);
        EXPECT_EQ(p.height, 3);
        EXPECT_EQ(p.Pixel(0, 0), 0xFF0000u) << topDown;
        EXPECT_EQ(p.Pixel(4, 2), 0x00FF00u) << topDown;
    }
}

TEST(BitmapFile, PaletteBitmapsBecomeTrueColour) {
    Picture24 p;
    // Even columns take colour 0, blue, and odd ones colour 1, yellow.
    ASSERT_TRUE(Load(MakeBmp8(4, 4, {0x000000FF, 0x00FFFF00}, [](int x, int) { return x & 1; }), p));
    EXPECT_EQ(p.Pixel(0, 0), 0x0000FFu);
    EXPECT_EQ(p.Pixel(1, 3), 0xFFFF00u);
}

TEST(BitmapFile, RunLengthEncodedEightBit) {
    // 4 x 2: row 0 (bottom) two runs, row 1 one run, then end of bitmap.
    const std::vector<std::uint8_t> f = MakeBitmap({.width = 4,
                                                    .height = 2,
                                                    .bitsPerPixel = 8,
                                                    .compression = BI_RLE8,
                                                    .palette = {0x00FF0000, 0x000000FF},
                                                    .pixels = {2, 0, 2, 1, 0, 0, 4, 1, 0, 1}});
    Picture24 p;
    ASSERT_TRUE(Load(f, p));
    EXPECT_EQ(p.Pixel(0, 1), 0xFF0000u);  // bottom row, first run
    EXPECT_EQ(p.Pixel(3, 1), 0x0000FFu);
    EXPECT_EQ(p.Pixel(0, 0), 0x0000FFu);  // top row
}

TEST(BitmapFile, BadFilesLeaveThePictureEmpty) {
    // A valid file of 54 + 4 * 12 = 102 bytes. Each case spoils its own copy, so a refusal comes
    // from that one change. The huge size would need 60000 * 180000 bytes, more than 32 bits can
    // count.
    const std::vector<std::uint8_t> good = MakeBmp24(4, 4, Corner);
    struct Case {
        const char* fault;
        std::function<void(std::vector<std::uint8_t>&)> spoil;
    } cases[] = {
        {"empty file", [](auto& f) { f.clear(); }},
        {"not BM", [](auto& f) { f[0] = 'X'; }},
        {"pixels cut short", [](auto& f) { f.resize(f.size() - 1); }},
        {"pixel offset past the end", [](auto& f) { store_le32(&f[10], static_cast<std::uint32_t>(f.size())); }},
        {"pixel offset inside the header", [](auto& f) { store_le32(&f[10], 20); }},
        {"header longer than the file", [](auto& f) { store_le32(&f[14], 0x7FFFFFF0); }},
        {"header of an unknown size", [](auto& f) { store_le32(&f[14], 20); }},
        {"zero width", [](auto& f) { store_le32(&f[18], 0); }},
        {"negative width", [](auto& f) { store_le32(&f[18], 0xFFFFFFFC); }},
        {"zero height", [](auto& f) { store_le32(&f[22], 0); }},
        {"huge size", [](auto& f) { store_le32(&f[18], 60000); store_le32(&f[22], 60000); }},
        {"odd depth", [](auto& f) { store_le16(&f[28], 7); }},
        {"two planes", [](auto& f) { store_le16(&f[26], 2); }},
        {"JPEG inside", [](auto& f) { store_le32(&f[30], 4); }},
        {"RLE8 at 24 bits", [](auto& f) { store_le32(&f[30], BI_RLE8); }},
        {"RLE4 at 24 bits", [](auto& f) { store_le32(&f[30], BI_RLE4); }},
        {"colour masks at 24 bits", [](auto& f) { store_le32(&f[30], BI_BITFIELDS); }},
        {"PNG inside", [](auto& f) { store_le32(&f[30], 5); }},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> f = good;
        c.spoil(f);
        // Starts with a filled picture, so that Empty() afterwards proves the failed load cleared
        // it.
        Picture24 p = Picture24::Filled(2, 2, 0);
        EXPECT_FALSE(Load(f, p)) << c.fault;
        EXPECT_TRUE(p.Empty()) << c.fault;
    }
    // A palette that claims more colours than the depth allows, or than the file holds.
    std::vector<std::uint8_t> f = MakeBmp8(2, 2, {0, 0}, [](int, int) { return 0; });
    // Eight bits can address 256 colours, so 257 is one too many.
    store_le32(&f[46], 257);
    Picture24 p;
    EXPECT_FALSE(Load(f, p));
    // 200 colours are allowed at this depth but need 800 bytes, and the whole file has 70.
    store_le32(&f[46], 200);
    EXPECT_FALSE(Load(f, p));
    // Runs are decoded bottom-up only.
    f = MakeBmp8(2, 2, {0, 0}, [](int, int) { return 0; });
    // A negative height asks for top-down rows, which run-length data does not support.
    store_le32(&f[22], static_cast<std::uint32_t>(-2));
    store_le32(&f[30], BI_RLE8);
    EXPECT_FALSE(Load(f, p));
}

TEST(SystemLibrary, ComesFromTheSystemFolder) {
    HMODULE rich = win::LoadSystemLibrary("RICHED20.DLL");
    ASSERT_NE(rich, nullptr);
    char path[MAX_PATH] = {};
    char system[MAX_PATH] = {};
    GetModuleFileNameA(rich, path, MAX_PATH);
    // The result is the folder's length without the terminating zero, so the comparison below
    // covers just the folder part of the path, ignoring case.
    const UINT n = GetSystemDirectoryA(system, MAX_PATH);
    EXPECT_EQ(_strnicmp(path, system, n), 0) << path;
    // Releases the reference that the load above took.
    FreeLibrary(rich);
    EXPECT_EQ(win::LoadSystemLibrary("zr-no-such-library.dll"), nullptr);
}

} // namespace
} // namespace zr::test
