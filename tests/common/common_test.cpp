/*
 * Checks the shared low-level helpers: checksum, byte reader, error texts, integer parsing, size
 * display, streams and UTF-8. Most tests walk a table of inputs that sit on either side of a
 * limit, with a label streamed into the failure message so the bad row can be found. The reader
 * and stream tests instead run a sequence in which each step starts from the position the previous
 * one left. An ASSERT is used where later lines depend on the result, an EXPECT where the test can
 * usefully go on.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/bytes.hpp"
#include "common/crc32.hpp"
#include "common/errors.hpp"
#include "common/size_text.hpp"
#include "common/stream.hpp"
#include "common/utf8.hpp"

namespace zr {
namespace {

TEST(Crc32, KnownValuesAndContinuation) {
    EXPECT_EQ(crc32("", 0), 0u);
    EXPECT_EQ(crc32("123456789", 9), 0xCBF43926u);
    EXPECT_EQ(crc32("The quick brown fox jumps over the lazy dog", 43), 0x414FA339u);
    // The third argument is the finished CRC of the bytes before, so a caller can chain calls
    // without adjusting the value in between.
    EXPECT_EQ(crc32("56789", 5, crc32("1234", 4)), 0xCBF43926u);
    // Every split of a longer text agrees with the whole (the 8-byte path,
    // the byte tail, and continuation across them).
    std::string text;
    // The cast keeps the low eight bits: i = 7 gives 270, stored as 14. As 37 is odd, the 100
    // bytes are all different.
    for (int i = 0; i < 100; ++i) text += static_cast<char>(i * 37 + 11);
    const std::uint32_t whole = crc32(text.data(), text.size());
    std::uint32_t bytewise = 0;
    // Calls of one byte can never take an 8-byte step, which makes this an independent check on
    // the whole-buffer result.
    for (char c : text) bytewise = crc32(&c, 1, bytewise);
    EXPECT_EQ(bytewise, whole);
    // Cuts run 0, 7, ... 98, so the first part is empty once, the last remainder is 2 bytes, and
    // the cut falls on every offset modulo 8.
    for (std::size_t cut = 0; cut <= text.size(); cut += 7)
        EXPECT_EQ(crc32(text.data() + cut, text.size() - cut, crc32(text.data(), cut)), whole) << cut;
}

TEST(ByteReader, ReadsLittleEndianAndRefusesShortSpans) {
    // Laid out as a four-byte integer, a single byte 5, then a string with its length byte 2 in
    // front.
    const std::uint8_t data[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x02, 'a', 'b'};
    ByteReader r(data, sizeof data);
    std::uint32_t v32 = 0;
    ASSERT_TRUE(r.read_u32le(v32));
    EXPECT_EQ(v32, 0x04030201u);
    std::uint8_t v8 = 0;
    ASSERT_TRUE(r.read_u8(v8));
    EXPECT_EQ(v8, 5);
    std::string s;
    ASSERT_TRUE(r.read_short_string(s));
    EXPECT_EQ(s, "ab");
    EXPECT_EQ(r.remaining(), 0u);
    EXPECT_FALSE(r.read_u8(v8));

    // A length byte that promises more than is left consumes nothing.
    const std::uint8_t bad[] = {0x05, 'a'};
    ByteReader b(bad, sizeof bad);
    EXPECT_FALSE(b.read_short_string(s));
    EXPECT_EQ(b.position(), 0u);
    std::uint16_t v16;
    // A view of only the first byte: both a two-byte read and a two-byte skip must fail.
    ByteReader one(bad, 1);
    EXPECT_FALSE(one.read_u16le(v16));
    EXPECT_FALSE(one.skip(2));
}

TEST(Errors, CarryTheSystemMessages) {
    EXPECT_STREQ(StreamReadError().what(), "Stream read error");
    EXPECT_STREQ(StreamWriteError().what(), "Stream write error");
    EXPECT_STREQ(ListIndexError(21).what(), "List index out of bounds (21)");
    EXPECT_STREQ(InvalidIntegerError("12a").what(), "'12a' is not a valid integer value");
    // The code and the system's message are joined by a full stop and a bare line feed.
    EXPECT_STREQ(SystemCallError(5, "Access denied.").what(), "Win32 Error.  Code: 5.\nAccess denied.");
    // The code prints as a signed number (%d).
    EXPECT_STREQ(SystemCallError(0x80070005u, "x").what(), "Win32 Error.  Code: -2147024891.\nx");
    EXPECT_STREQ(OutOfMemoryError().what(), "Out of memory");
    // The family: data errors are compress errors are general errors.
    try {
        // Thrown as the derived type and caught as its base; without that inheritance the
        // exception would escape and fail the test.
        throw ECompressDataError("x");
    } catch (const ECompressError& e) {
        EXPECT_STREQ(e.what(), "x");
    }
}

TEST(Errors, ParseInt32AcceptsSignedDecimalOnly) {
    // For rows with ok false the value is a filler and is not compared.
    struct Case { const char* text; bool ok; std::int32_t value; };
    const Case cases[] = {
        {"0", true, 0}, {"123", true, 123}, {"-42", true, -42}, {"+7", true, 7},
        {"2147483647", true, 2147483647}, {"-2147483648", true, INT32_MIN},
        {"2147483648", false, 0}, {"", false, 0}, {"-", false, 0}, {" 1", false, 0},
        {"1 ", false, 0}, {"0x10", false, 0}, {"99999999999999999999", false, 0},
    };
    for (const auto& c : cases) {
        if (c.ok) {
            EXPECT_EQ(ParseInt32(c.text), c.value) << c.text;
        } else {
            EXPECT_THROW(ParseInt32(c.text), InvalidIntegerError) << c.text;
        }
    }
}

TEST(SizeText, PicksTheUnitAndTruncatesToOneDecimal) {
    // Below 1 MB the size rounds up to whole KB (1025 becomes 2 KB); from there on it is cut, not
    // rounded: 19608371 bytes are 18.69999 MB and show as 18.6. TB is the largest unit, so 5000 TB
    // stays as it is.
    const std::pair<std::uint64_t, const char*> cases[] = {
        {0, "0 KB"}, {1, "1 KB"}, {1024, "1 KB"}, {1025, "2 KB"}, {1048575, "1024 KB"},
        {1048576, "1.0 MB"}, {19608371, "18.6 MB"}, {1073741823, "1023.9 MB"}, {1073741824, "1.0 GB"},
        {0xFFFFFFFFull, "3.9 GB"}, {1000ull * 0xFFFFFFFFull, "3.9 TB"}, {5000ull << 40, "5000.0 TB"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(zr::SizeText(bytes), text) << bytes;
}

TEST(MemoryStream, ReadWriteSeekAndSize) {
    MemoryStream m;
    m.write_exact("hello", 5);
    EXPECT_EQ(m.size(), 5);
    // Leaves a gap at offsets 5 to 7, which the next write has to fill.
    m.seek(8);
    m.write_exact("!", 1);  // writing past the end extends with zeros
    EXPECT_EQ(m.size(), 9);
    EXPECT_EQ(m.data()[6], 0);
    m.seek(0);
    char buf[16] = {};
    // Asking for 16 bytes when 9 are left gives a short count, whereas read_exact throws.
    EXPECT_EQ(m.read(buf, sizeof buf), 9u);
    m.seek(3);
    // Six bytes remain from offset 3, one fewer than asked.
    EXPECT_THROW(m.read_exact(buf, 7), StreamReadError);
    m.set_size(2);
    EXPECT_EQ(m.size(), 2);
    m.seek(0);
    m.read_exact(buf, 2);
    EXPECT_EQ(std::string(buf, 2), "he");
}

TEST(FileStream, CreatesSizesAndRereads) {
    const std::string path = ::testing::TempDir() + "zr_common_filestream.bin";
    {
        // The inner scope closes the file before it is read back.
        FileStream f(path, FileStream::Mode::Create);
        EXPECT_TRUE(f.is_file());
        f.set_size(100000);  // sized before the first write, like extraction does
        EXPECT_EQ(f.size(), 100000);
        f.seek(0);
        // Writing three bytes must not shrink the file from the size set above.
        f.write_exact("abc", 3);
        EXPECT_EQ(f.position(), 3);
    }
    const auto data = ReadWholeFile(path);
    ASSERT_EQ(data.size(), 100000u);
    EXPECT_EQ(data[0], 'a');
    EXPECT_EQ(data[99999], 0);
    {
        FileStream f(path, FileStream::Mode::Read);
        // One byte more than the file holds.
        std::vector<char> buf(100001);
        EXPECT_THROW(f.read_exact(buf.data(), buf.size()), StreamReadError);
    }
    std::remove(path.c_str());
    EXPECT_THROW(FileStream(path + ".missing/x", FileStream::Mode::Read), SystemCallError);
}

TEST(Utf8, DecodesShortestFormsAndRefusesEverythingElse) {
    struct Case {
        // A std::string carries its own length, so the NUL row is one byte long and not empty.
        std::string text;
        std::size_t pos;
        std::uint32_t value;  // when valid
        std::size_t length;   // 0: invalid
        const char* what;
    };
    // Rows pair each limit with its neighbour just outside. For example, C1 BF carries the bits of
    // 0x7F, which fits in one byte, so the longer form is refused. E2 82 AC gives 0x2000 + 0x80 +
    // 0x2C = 0x20AC.
    const Case cases[] = {
        {std::string(1, '\0'), 0, 0, 1, "NUL is a character"},
        {"A", 0, 0x41, 1, "ASCII"},
        {"\x7F", 0, 0x7F, 1, "largest one-byte form"},
        {"\xC2\x80", 0, 0x80, 2, "smallest two-byte form"},
        {"\xDF\xBF", 0, 0x7FF, 2, "largest two-byte form"},
        {"\xE0\xA0\x80", 0, 0x800, 3, "smallest three-byte form"},
        {"\xED\x9F\xBF", 0, 0xD7FF, 3, "just below the surrogates"},
        {"\xEE\x80\x80", 0, 0xE000, 3, "just above the surrogates"},
        {"\xEF\xBF\xBF", 0, 0xFFFF, 3, "largest three-byte form"},
        {"\xF0\x90\x80\x80", 0, 0x10000, 4, "smallest four-byte form"},
        {"\xF4\x8F\xBF\xBF", 0, 0x10FFFF, 4, "largest code point"},
        {"ab\xE2\x82\xAC!", 2, 0x20AC, 3, "decoded where asked, followed by more text"},
        {"\xC0\x80", 0, 0, 0, "overlong NUL"},
        {"\xC1\xBF", 0, 0, 0, "overlong U+007F"},
        {"\xE0\x9F\xBF", 0, 0, 0, "overlong U+07FF"},
        {"\xF0\x8F\xBF\xBF", 0, 0, 0, "overlong U+FFFF"},
        {"\xED\xA0\x80", 0, 0, 0, "surrogate U+D800"},
        {"\xED\xBF\xBF", 0, 0, 0, "surrogate U+DFFF"},
        {"\xF4\x90\x80\x80", 0, 0, 0, "U+110000, too large"},
        {"\xF7\xBF\xBF\xBF", 0, 0, 0, "largest four-byte pattern, too large"},
        {"\xF8\x88\x80\x80\x80", 0, 0, 0, "five-byte lead"},
        {"\xFF", 0, 0, 0, "0xFF is no lead byte"},
        {"\xC2", 0, 0, 0, "two-byte form cut by the end"},
        {"\xE2\x82", 0, 0, 0, "three-byte form cut by the end"},
        {"\xF0\x90\x80", 0, 0, 0, "four-byte form cut by the end"},
        {"x\xE2\x82", 1, 0, 0, "cut by the end after the position"},
        {"\xE2\x41\xAC", 0, 0, 0, "ASCII where a continuation belongs"},
        {"\xC2\xC2\xA9", 0, 0, 0, "a lead byte where a continuation belongs"},
        {"\x80", 0, 0, 0, "lone continuation byte"},
        {"A\xBF", 1, 0, 0, "lone continuation byte after a character"},
    };
    for (const Case& c : cases) {
        const Utf8CodePoint got = DecodeUtf8(c.text, c.pos);
        EXPECT_EQ(got.length, c.length) << c.what;
        EXPECT_EQ(got.valid(), c.length != 0) << c.what;
        // The value of a refused sequence is left unchecked; callers should look at valid() or
        // length first.
        if (c.length != 0) {
            EXPECT_EQ(got.value, c.value) << c.what;
        }
    }
}

TEST(Utf8, EncodesEachLengthAndReplacesNonCharacters) {
    const struct {
        std::uint32_t value;
        const char* bytes;
    } cases[] = {
        {0x41, "A"},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
        {0xD800, "\xEF\xBF\xBD"},    // a surrogate becomes U+FFFD
        {0x110000, "\xEF\xBF\xBD"},  // so does a value past U+10FFFF
    };
    for (const auto& c : cases) {
        // Starting from "x" proves that the encoding is appended and the existing text kept.
        std::string out = "x";
        AppendUtf8(out, c.value);
        std::string expected = "x";
        expected += c.bytes;
        EXPECT_EQ(out, expected) << std::hex << c.value;
    }
    // Every scalar value comes back from its encoding, in as many bytes.
    for (std::uint32_t v = 0; v <= 0x10FFFF; ++v) {
        // Surrogates encode as U+FFFD, so they could not come back as themselves.
        if (v >= 0xD800 && v <= 0xDFFF) continue;
        std::string out;
        AppendUtf8(out, v);
        const Utf8CodePoint back = DecodeUtf8(out, 0);
        if (back.value != v || back.length != out.size()) {
            // Stops at the first mismatch, since a general fault could otherwise report over a
            // million failures.
            ADD_FAILURE() << "U+" << std::hex << v << " does not round-trip";
            break;
        }
    }
}

} // namespace
} // namespace zr
