#include <gtest/gtest.h>

#include "builder/archive/codepage.hpp"
#include "builder/archive/method_encoders.hpp"
#include "tests/archive/support.hpp"

namespace {

using zr::test::ErrorOf;

TEST(CodePage, Windows1252BothWays) {
    const auto& cp = zr::CodePage::Named("1252");
    EXPECT_EQ(&cp, &zr::CodePage::Named("Windows-1252"));
    EXPECT_EQ(cp.ToUtf8("caf\xE9 \x80 \x9F.html"), "caf\xC3\xA9 \xE2\x82\xAC \xC5\xB8.html");
    EXPECT_EQ(cp.FromUtf8("caf\xC3\xA9 \xE2\x82\xAC \xC5\xB8.html", "x"), "caf\xE9 \x80 \x9F.html");
    // Every byte converts and converts back (the five unassigned ones too).
    std::string all;
    for (int b = 1; b < 256; ++b) all.push_back(static_cast<char>(b));
    EXPECT_EQ(cp.FromUtf8(cp.ToUtf8(all), "x"), all);

    const std::string cjk = ErrorOf([&] { cp.FromUtf8("\xE6\x97\xA5.html", "docs/\xE6\x97\xA5.html"); });
    EXPECT_NE(cjk.find("docs/\xE6\x97\xA5.html"), std::string::npos) << cjk;
    EXPECT_NE(cjk.find("U+65E5"), std::string::npos) << cjk;
    for (const char* invalid : {"\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xFF"})
        EXPECT_NE(ErrorOf([&] { cp.FromUtf8(invalid, "f"); }), "") << invalid;
    EXPECT_NE(ErrorOf([] { zr::CodePage::Named("klingon"); }), "");
}

TEST(CodePage, OtherWindowsCodePages) {
    struct Case {
        const char* name;
        const char* utf8;
        const char* bytes;
    };
    const Case cases[] = {
        {"1251", "\xD0\x9A\xD0\xBD\xD0\xB8\xD0\xB3\xD0\xB0.html", "\xCA\xED\xE8\xE3\xE0.html"},  // Cyrillic
        {"cp1250", "\xC5\x99\xC3\xA1" "d.html", "\xF8\xE1" "d.html"},                              // Czech
        {"windows-1253", "\xCE\xB1\xCE\xB2.html", "\xE1\xE2.html"},                                 // Greek
        {"874", "\xE0\xB8\x81.html", "\xA1.html"},                                                   // Thai
    };
    for (const Case& c : cases) {
        const auto& cp = zr::CodePage::Named(c.name);
        EXPECT_EQ(cp.FromUtf8(c.utf8, "f"), c.bytes) << c.name;
        EXPECT_EQ(cp.ToUtf8(c.bytes), c.utf8) << c.name;
    }
    // The euro sign is where Windows puts it, and Cyrillic has no e-acute.
    EXPECT_EQ(zr::CodePage::Named("1251").FromUtf8("\xE2\x82\xAC", "f"), "\x88");
    EXPECT_NE(ErrorOf([] { zr::CodePage::Named("1251").FromUtf8("\xC3\xA9", "f"); }), "");
    // A byte without a character (Greek 0xAA) reads as U+FFFD and never
    // comes out of a conversion.
    EXPECT_EQ(zr::CodePage::Named("1253").ToUtf8("\xAA"), "\xEF\xBF\xBD");
    EXPECT_NE(ErrorOf([] { zr::CodePage::Named("1253").FromUtf8("\xEF\xBF\xBD", "f"); }), "");
    const std::string unknown = ErrorOf([] { zr::CodePage::Named("1259"); });
    EXPECT_NE(unknown.find("1250"), std::string::npos) << unknown;
}

TEST(CodePage, Latin1IsTheIdentity) {
    const auto& cp = zr::CodePage::Named("latin1");
    EXPECT_EQ(cp.ToUtf8("\x80\xE9"), "\xC2\x80\xC3\xA9");
    EXPECT_NE(ErrorOf([&] { cp.FromUtf8("\xE2\x82\xAC", "f"); }), "");  // the euro sign is not in it
}

TEST(MethodEncoders, NamesAndStoredContent) {
    EXPECT_EQ(zr::MethodFromName("store"), zr::kMethodStore);
    EXPECT_EQ(zr::MethodFromName("lzma"), zr::kMethodLzma);
    EXPECT_NE(ErrorOf([] { zr::MethodFromName("zip"); }), "");
    EXPECT_EQ(zr::MethodName(1), "lzma");
    EXPECT_EQ(zr::MethodName(7), "method 7");
    const auto data = zr::test::SampleData(1000);
    EXPECT_EQ(zr::EncodeContent(zr::kMethodStore, data), data);
    EXPECT_EQ(zr::PackModeForMethod(zr::kMethodStore), 0);
    EXPECT_EQ(zr::PackModeForMethod(zr::kMethodLzma), 1);
    // Method-1 content: 0x5D, the dictionary sized to the file (min 4 KiB).
    const auto lzma = zr::EncodeContent(zr::kMethodLzma, data);
    EXPECT_EQ(lzma[0], 0x5D);
    EXPECT_EQ(lzma[1] | lzma[2] << 8 | lzma[3] << 16 | lzma[4] << 24, 4096);
    const auto big = zr::test::SampleData(3 << 20);
    const auto bigLzma = zr::EncodeContent(zr::kMethodLzma, big);
    EXPECT_EQ(bigLzma[1] | bigLzma[2] << 8 | bigLzma[3] << 16 | bigLzma[4] << 24, 3 << 20);
}

} // namespace
