// The depacker against hand-made bit streams: each code, the distance
// thresholds, and every bounds fault.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "builder/store/qpacker_packer.hpp"
#include "common/bytes.hpp"
#include "common/crc32.hpp"
#include "common/errors.hpp"
#include "common/stream.hpp"
#include "runtime/codecs/qpacker.hpp"

namespace zr {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Stream(const std::function<void(QPackerStreamWriter&)>& build) {
    QPackerStreamWriter w;
    build(w);
    return w.Take();
}

// Decodes with a generous buffer; returns the output or nothing on error.
bool DepackAll(const Bytes& packed, Bytes& out, std::size_t capacity = 1 << 20) {
    out.assign(capacity, 0);
    const std::uint32_t r = Depack(packed.data(), packed.size(), out.data(), out.size());
    if (r == kQPackerError) return false;
    out.resize(r);
    return true;
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

TEST(QPackerDepack, OneByteImageIsLiteralThenEnd) {
    // The opening byte costs no control bit, so the first tag byte comes after it. Tag bits fill
    // from the top: 1 1 0 and five unused zeros make 0xC0, the code of a short match, whose offset
    // byte 0 means end.
    const Bytes expected = {'Z', 0xC0, 0x00};  // tag 1 1 0 ..., zero byte: end
    EXPECT_EQ(Stream([](auto& w) { w.First('Z'); w.End(); }), expected);
    Bytes out;
    ASSERT_TRUE(DepackAll(expected, out));
    EXPECT_EQ(out, Bytes{'Z'});

    const Bytes image = QPackerPack(Bytes{'Z'});
    ASSERT_EQ(image.size(), 24u + 3u);
    EXPECT_EQ(Bytes(image.begin() + 24, image.end()), expected);
    EXPECT_EQ(GetPackedOrigSize(image.data(), image.size()), 1u);
}

TEST(QPackerDepack, EveryCode) {
    // "abc", short match 3/3, match 5/4 after a match (gamma 2 = high 0),
    // literal, then gamma 2 after a literal: repeat of distance 5, length 2.
    const Bytes packed = Stream([](QPackerStreamWriter& w) {
        w.First('a');
        w.Literal('b');
        w.Literal('c');
        w.ShortMatch(3, 3);
        // The short match before this counts as a match, so gamma 2 is high part 0 and the
        // distance is 5. Below 128 the stored length 2 gains 2, and four bytes are copied: "bcab".
        w.Bit(1), w.Bit(0), w.Gamma(2), w.Byte(5), w.Gamma(2);
        w.Literal('x');
        // After the literal the same gamma 2 reuses distance 5. The length that follows is taken
        // as it stands, so two bytes are copied, "bc", although the distance is below 128.
        w.Bit(1), w.Bit(0), w.Gamma(2), w.Gamma(2);
        w.SingleByte(0);  // a zero byte
        w.SingleByte(3);  // the byte 3 back: 'b'
        w.End();
    });
    Bytes out;
    ASSERT_TRUE(DepackAll(packed, out));
    EXPECT_EQ(out, Text(std::string("abcabcbcabxbc\0b", 15)));
}

TEST(QPackerDepack, DistanceThresholdsAdjustLength) {
    struct Case {
        std::uint32_t distance;
        std::size_t length;  // bytes produced by a stored length gamma of 2
    };
    // The stored length gains 2 below distance 128, nothing from 128 to 1279, 1 from 1280 to
    // 31999, and 2 again from 32000. The rows stand on both sides of each edge.
    const Case cases[] = {{1, 4}, {127, 4}, {128, 2}, {1279, 2}, {1280, 3}, {31999, 3}, {32000, 4}, {70000, 4}};
    for (const Case& c : cases) {
        Bytes prefix(c.distance);
        // i * 7 alone would repeat after 256 bytes; i / 251 shifts the pattern, so a distance that
        // is off by 256 shows up.
        for (std::size_t i = 0; i < prefix.size(); ++i) prefix[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
        const Bytes packed = Stream([&](QPackerStreamWriter& w) {
            w.First(prefix[0]);
            for (std::size_t i = 1; i < prefix.size(); ++i) w.Literal(prefix[i]);
            // After a literal the high part is stored plus 3, since gamma 2 is taken by the
            // repeat. Distance 1280 is 5 * 256 + 0, which gives gamma 8 and offset byte 0.
            w.Bit(1), w.Bit(0), w.Gamma((c.distance >> 8) + 3), w.Byte(static_cast<std::uint8_t>(c.distance)), w.Gamma(2);
            w.End();
        });
        Bytes out;
        ASSERT_TRUE(DepackAll(packed, out)) << c.distance;
        ASSERT_EQ(out.size(), prefix.size() + c.length) << c.distance;
        // Compared with out rather than prefix, because at distance 1 the match reads bytes it has
        // just written.
        for (std::size_t i = 0; i < c.length; ++i)
            EXPECT_EQ(out[prefix.size() + i], out[prefix.size() + i - c.distance]) << c.distance;
        EXPECT_EQ(QPackerLengthAdjust(c.distance) + 2, c.length);
    }
}

TEST(QPackerDepack, DistanceOneRepeatsLastByte) {
    const Bytes packed = Stream([](QPackerStreamWriter& w) {
        w.First('q');
        // Gamma 3 after the opening byte is high part 0. The copy has to go forward byte by byte,
        // so that each new 'q' feeds the next; 1 + 10 bytes make 11.
        w.Bit(1), w.Bit(0), w.Gamma(3), w.Byte(1), w.Gamma(8);  // distance 1, length 8 + 2
        w.End();
    });
    Bytes out;
    ASSERT_TRUE(DepackAll(packed, out));
    EXPECT_EQ(out, Bytes(11, 'q'));
}

TEST(QPackerDepack, Faults) {
    struct Case {
        const char* fault;
        std::function<void(QPackerStreamWriter&)> build;
        std::size_t capacity;
    };
    const std::size_t big = 1 << 16;
    // The small capacities are one byte short: 'a' plus Match(1, 9) needs 10 bytes and gets 9. Two
    // rows aim at 32-bit wraparound: a high part of 2^24 shifted left by 8 would become 0 and,
    // with offset byte 1, pass as distance 1; a length of 0xFFFFFFFF plus 2 would become 1. Both
    // would then decode as ordinary matches.
    const Case cases[] = {
        {"no packed data at all", [](auto&) {}, big},
        {"no room for the opening byte", [](auto& w) { w.First('a'); w.End(); }, 0},
        {"stream ends without end code", [](auto& w) { w.First('a'); }, big},
        {"literal byte missing", [](auto& w) { w.First('a'); w.Bit(0); }, big},
        {"literal one past the end of output", [](auto& w) { w.First('a'); w.Literal('b'); w.End(); }, 1},
        {"single byte 2 back with 1 written", [](auto& w) { w.First('a'); w.SingleByte(2); w.End(); }, big},
        {"short match 2 back with 1 written",
         [](auto& w) { w.First('a'); w.Bit(1), w.Bit(1), w.Bit(0), w.Byte(2 << 1); w.End(); }, big},
        {"short match one past the end of output", [](auto& w) { w.First('a'); w.ShortMatch(1, 3); w.End(); }, 3},
        {"match distance 0", [](auto& w) { w.First('a'); w.Bit(1), w.Bit(0), w.Gamma(3), w.Byte(0), w.Gamma(2); w.End(); }, big},
        {"match distance beyond output",
         [](auto& w) { w.First('a'); w.Bit(1), w.Bit(0), w.Gamma(3), w.Byte(2), w.Gamma(2); w.End(); }, big},
        {"match one past the end of output", [](auto& w) { w.First('a'); w.Match(1, 9); w.End(); }, 9},
        {"repeat before any match", [](auto& w) { w.First('a'); w.Literal('b'); w.Repeat(2); w.End(); }, big},
        {"distance high part 2^24",
         [](auto& w) { w.First('a'); w.Bit(1), w.Bit(0), w.Gamma((1u << 24) + 3), w.Byte(1), w.Gamma(2); w.End(); }, big},
        {"gamma wider than 32 bits",
         [](auto& w) { w.First('a'); w.Bit(1), w.Bit(0); for (int i = 0; i < 33; ++i) w.Bit(1), w.Bit(1); }, big},
        {"length gamma 0xFFFFFFFF plus 2 must not wrap to 1",
         [](auto& w) { w.First('a'); w.Bit(1), w.Bit(0), w.Gamma(3), w.Byte(1), w.Gamma(0xFFFFFFFFu); w.End(); }, big},
        {"offset byte missing", [](auto& w) { w.First('a'); w.Bit(1), w.Bit(0), w.Gamma(3); }, big},
    };
    for (const Case& c : cases) {
        const Bytes packed = Stream(c.build);
        // One extra byte of 0xEE lies behind the capacity passed to Depack and shows a write past
        // it. It also gives capacity 0 a real buffer pointer.
        Bytes out(c.capacity + 1, 0xEE);
        EXPECT_EQ(Depack(packed.data(), packed.size(), out.data(), c.capacity), kQPackerError) << c.fault;
        EXPECT_EQ(out[c.capacity], 0xEE) << c.fault << ": wrote past the capacity";
        // Measuring takes no output buffer but has to refuse the same streams under the same
        // limit.
        EXPECT_EQ(MeasureDepack(packed.data(), packed.size(), c.capacity), kQPackerError) << c.fault;
    }
    Bytes out(4);
    EXPECT_EQ(Depack(nullptr, 3, out.data(), out.size()), kQPackerError);
}

// ---- container --------------------------------------------------------------

Bytes SampleImage() {
    // The phrase is 21 characters long, and its bytes go up by one every 500 positions, so the
    // 3000 bytes hold many repeats without being one single repeat.
    Bytes data;
    for (int i = 0; i < 3000; ++i) data.push_back(static_cast<std::uint8_t>("settings and pictures"[i % 21] + i / 500));
    return QPackerPack(data);
}

void Fix(Bytes& image, std::size_t offset, std::uint32_t value) { store_le32(image.data() + offset, value); }

TEST(QPackerContainer, HeaderAndCrcFaults) {
    const Bytes good = SampleImage();
    const std::uint32_t orig = load_le32(good.data() + 16);
    struct Case {
        const char* fault;
        std::function<void(Bytes&)> damage;
    };
    // The sizes miss by one: 23 is just below the 24-byte header, and size() - 23 claims one
    // packed byte more than the image holds behind it.
    const Case cases[] = {
        {"wrong tag", [](Bytes& b) { b[3] = '3'; }},
        {"header size 23", [](Bytes& b) { Fix(b, 4, 23); }},
        {"header size past the image", [](Bytes& b) { Fix(b, 4, static_cast<std::uint32_t>(b.size() + 1)); }},
        {"packed size past the image", [](Bytes& b) { Fix(b, 8, static_cast<std::uint32_t>(b.size() - 23)); }},
        {"truncated image", [](Bytes& b) { b.pop_back(); }},
        {"flipped bit in the packed data", [](Bytes& b) { b[40] ^= 0x10; }},
        {"OrigSize one short", [orig](Bytes& b) { Fix(b, 16, orig - 1); }},
        {"OrigSize one long", [orig](Bytes& b) { Fix(b, 16, orig + 1); }},
        {"OrigCrc wrong", [](Bytes& b) { b[20] ^= 1; }},
    };
    for (const Case& c : cases) {
        Bytes image = good;
        c.damage(image);
        // The 16 spare bytes make the "one long" row fail on its size and not for lack of room.
        Bytes out(orig + 16);
        EXPECT_EQ(SafeDepack(image.data(), image.size(), out.data(), out.size()), kQPackerError) << c.fault;
    }
    Bytes out(orig);
    EXPECT_EQ(SafeDepack(good.data(), good.size(), out.data(), orig - 1), kQPackerError) << "OrigSize over capacity";
    EXPECT_EQ(SafeDepack(good.data(), good.size(), nullptr, orig), kQPackerError);
    EXPECT_EQ(SafeDepack(good.data(), good.size(), out.data(), orig), orig);
}

TEST(QPackerContainer, LongerHeaderAndTrailingBytesAreIgnored) {
    Bytes image = SampleImage();
    const std::uint32_t orig = load_le32(image.data() + 16);
    image.insert(image.begin() + 24, {9, 9, 9, 9, 9});
    // Five bytes now sit behind the 24-byte header, so the packed data starts at 29; without this
    // the decoder would start reading at the nines.
    Fix(image, 4, 29);
    image.insert(image.end(), {1, 2, 3});
    Bytes out(orig);
    EXPECT_EQ(SafeDepack(image.data(), image.size(), out.data(), out.size()), orig);
    EXPECT_EQ(GetPackedOrigSize(image.data(), image.size()), orig);
    EXPECT_EQ(GetPackedOrigSize(image.data(), 23), kQPackerError);
}

// Turns the outcome into text: empty for success, otherwise the message of the Error.
// ECompressError is caught first, so it shows as the wrong class even where its message would
// match.
std::string UnpackMessage(const Bytes& image, MemoryStream& dest) {
    MemoryStream source(image);
    try {
        QPackerUnpackStream(source, dest);
    } catch (const ECompressError& e) {
        return std::string("wrong class: ") + e.what();
    } catch (const Error& e) {
        return e.what();
    }
    return "";
}

TEST(QPackerUnpackStream, Messages) {
    const Bytes good = SampleImage();
    struct Case {
        const char* fault;
        std::function<void(Bytes&)> damage;
        const char* message;
    };
    // A short source, a wrong tag or a bad header size means the data is not packed; an original
    // size of 0 is reported as out of memory; the other damage, the size 0xF0000000 included, is a
    // decompression error.
    const Case cases[] = {
        {"23 bytes", [](Bytes& b) { b.resize(23); }, "Data not packed with QPacker"},
        {"empty source", [](Bytes& b) { b.clear(); }, "Data not packed with QPacker"},
        {"wrong tag", [](Bytes& b) { b[0] = 'X'; }, "Data not packed with QPacker"},
        {"header size 0", [](Bytes& b) { Fix(b, 4, 0); }, "Data not packed with QPacker"},
        {"OrigSize 0", [](Bytes& b) { Fix(b, 16, 0); }, "QPacker: Out of memory"},
        {"hostile OrigSize 0xF0000000", [](Bytes& b) { Fix(b, 16, 0xF0000000u); }, "Decompression error"},
        {"flipped bit", [](Bytes& b) { b[30] ^= 4; }, "Decompression error"},
        {"truncated", [](Bytes& b) { b.resize(b.size() - 5); }, "Decompression error"},
        {"OrigCrc wrong", [](Bytes& b) { b[21] ^= 1; }, "Decompression error"},
    };
    for (const Case& c : cases) {
        Bytes image = good;
        c.damage(image);
        // Three known bytes and position 1 let a change of content, size or position show after a
        // failure.
        MemoryStream dest(Bytes{7, 7, 7});
        dest.seek(1);
        EXPECT_EQ(UnpackMessage(image, dest), c.message) << c.fault;
        EXPECT_EQ(dest.data(), (Bytes{7, 7, 7})) << c.fault << ": dest touched";
        EXPECT_EQ(dest.position(), 1) << c.fault;
    }
}

TEST(QPackerUnpackStream, WritesAtPositionAndRewinds) {
    const Bytes good = SampleImage();
    MemoryStream dest(Bytes{7, 7});
    dest.seek(1);
    ASSERT_EQ(UnpackMessage(good, dest), "");
    EXPECT_EQ(dest.position(), 0);
    // Output starts at position 1 and overwrites the second 7, so the size is 1 + 3000, not 2 +
    // 3000.
    EXPECT_EQ(dest.size(), 1 + static_cast<std::int64_t>(load_le32(good.data() + 16)));
    EXPECT_EQ(dest.data()[0], 7);
}

} // namespace
} // namespace zr
