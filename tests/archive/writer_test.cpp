#include <gtest/gtest.h>

#include "builder/archive/codepage.hpp"
#include "builder/archive/method_encoders.hpp"
#include "tests/archive/support.hpp"

namespace {

using zr::test::ErrorOf;

TEST(CodePage, Windows1252BothWays) {
    const auto& cp = zr::CodePage::Named("1252");
    // Compares addresses: both spellings must lead to the same object, not just to equal tables.
    EXPECT_EQ(&cp, &zr::CodePage::Named("Windows-1252"));
    EXPECT_EQ(cp.ToUtf8("caf\xE9 \x80 \x9F.html"), "caf\xC3\xA9 \xE2\x82\xAC \xC5\xB8.html");
    EXPECT_EQ(cp.FromUtf8("caf\xC3\xA9 \xE2\x82\xAC \xC5\xB8.html", "x"), "caf\xE9 \x80 \x9F.html");
    // Every byte converts and converts back (the five unassigned ones too).
    std::string all;
    for (int b = 1; b < 256; ++b) all.push_back(static_cast<char>(b));
    EXPECT_EQ(cp.FromUtf8(cp.ToUtf8(all), "x"), all);

    // The second argument only serves the message, which must show that whole path and the refused
    // character: E6 97 A5 decodes to U+65E5.
    const std::string cjk = ErrorOf([&] { cp.FromUtf8("\xE6\x97\xA5.html", "docs/\xE6\x97\xA5.html"); });
    EXPECT_NE(cjk.find("docs/\xE6\x97\xA5.html"), std::string::npos) << cjk;
    EXPECT_NE(cjk.find("U+65E5"), std::string::npos) << cjk;
    // In order: a sequence cut short, an overlong slash, a surrogate (U+D800), and a byte that
    // UTF-8 never uses.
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
    // Some literals are split before "d.html" because a hex escape swallows every hex digit after
    // it, and d is one.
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
    // Were this accepted, text damaged by an earlier conversion would silently turn into some
    // byte.
    EXPECT_NE(ErrorOf([] { zr::CodePage::Named("1253").FromUtf8("\xEF\xBF\xBD", "f"); }), "");
    const std::string unknown = ErrorOf([] { zr::CodePage::Named("1259"); });
    EXPECT_NE(unknown.find("1250"), std::string::npos) << unknown;
}

TEST(CodePage, Latin1IsTheIdentity) {
    const auto& cp = zr::CodePage::Named("latin1");
    // Byte 0x80 becomes U+0080 here, while Windows-1252 reads it as the euro sign.
    EXPECT_EQ(cp.ToUtf8("\x80\xE9"), "\xC2\x80\xC3\xA9");
    EXPECT_NE(ErrorOf([&] { cp.FromUtf8("\xE2\x82\xAC", "f"); }), "");  // the euro sign is not in it
}

// The double-byte code pages, both ways, by the system's conversion.
TEST(CodePage, DoubleBytePagesBothWays) {
    struct Row {
        const char* name;
        const char* utf8;
        const char* bytes;
    };
    const Row rows[] = {
        {"932", "\xE8\xA1\xA8\xE7\xA4\xBA a", "\x95\x5C\x8E\xA6 a"},  // 表示 a
        {"cp932", "\xEF\xBD\xB1", "\xB1"},                               // halfwidth katakana: one byte
        {"936", "\xE4\xB8\xAD\xE6\x96\x87", "\xD6\xD0\xCE\xC4"},          // 中文
        {"949", "\xED\x95\x9C\xEA\xB8\x80", "\xC7\xD1\xB1\xDB"},          // 한글
        {"windows-950", "\xE5\x8A\x9F", "\xA5\x5C"},                     // 功
    };
    for (const Row& r : rows) {
        const auto& cp = zr::CodePage::Named(r.name);
        EXPECT_TRUE(cp.IsDoubleByte()) << r.name;
        EXPECT_EQ(cp.FromUtf8(r.utf8, "f"), r.bytes) << r.name;
        EXPECT_EQ(cp.ToUtf8(r.bytes), r.utf8) << r.name;
        EXPECT_TRUE(cp.Holds(r.utf8)) << r.name;
    }
    // A lead byte without its trail byte, and a pair without a character.
    EXPECT_EQ(zr::CodePage::Named("932").ToUtf8("a\x95"), "a\xEF\xBF\xBD");
    EXPECT_EQ(zr::CodePage::Named("932").Number(), 932);
}

// The best rendering: what the code page cannot hold becomes the
// replacement, and says so; FromUtf8 refuses it, naming the character.
TEST(CodePage, BestRenderingReplacesWhatThePageCannotHold) {
    struct Row {
        const char* name;
        const char* utf8;
        const char* best;  // with "_" for each character it cannot hold
        bool lost;
    };
    const Row rows[] = {
        {"1252", "caf\xC3\xA9", "caf\xE9", false},
        {"1252", "\xCE\xB1\xCE\xB2.html", "__.html", true},            // Greek in Western
        {"1253", "\xCE\xB1\xCE\xB2.html", "\xE1\xE2.html", false},
        {"1251", "caf\xC3\xA9", "caf_", true},
        {"932", "\xCE\xB1\xF0\x9F\x98\x80", "\x83\xBF_", true},        // α, then an emoji
        {"1252", "\xF0\x9F\x98\x80", "_", true},
    };
    for (const Row& r : rows) {
        const auto& cp = zr::CodePage::Named(r.name);
        bool lost = false;
        EXPECT_EQ(cp.BestFromUtf8(r.utf8, '_', lost, "f"), r.best) << r.name << " " << r.utf8;
        EXPECT_EQ(lost, r.lost) << r.name << " " << r.utf8;
        EXPECT_EQ(cp.Holds(r.utf8), !r.lost) << r.name << " " << r.utf8;
        EXPECT_EQ(ErrorOf([&] { cp.FromUtf8(r.utf8, "f"); }).empty(), !r.lost) << r.name << " " << r.utf8;
    }
    EXPECT_NE(ErrorOf([] { zr::CodePage::Named("1252").FromUtf8("\xCE\xB1", "f"); }).find("U+03B1"), std::string::npos);
    bool lost = false;
    EXPECT_NE(ErrorOf([&] { zr::CodePage::Named("1252").BestFromUtf8("\xC3", '_', lost, "f"); }), "")
        << "invalid UTF-8 stays an error";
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
    // Bytes 1 to 4 hold the dictionary size, lowest byte first. The 1000-byte sample is raised to
    // 4096; the 3 MiB one below keeps its own size, 3145728.
    EXPECT_EQ(lzma[1] | lzma[2] << 8 | lzma[3] << 16 | lzma[4] << 24, 4096);
    const auto big = zr::test::SampleData(3 << 20);
    const auto bigLzma = zr::EncodeContent(zr::kMethodLzma, big);
    EXPECT_EQ(bigLzma[1] | bigLzma[2] << 8 | bigLzma[3] << 16 | bigLzma[4] << 24, 3 << 20);
}

} // namespace
