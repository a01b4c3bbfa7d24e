// PPMd variant G: the allocator's rules, the header word, encoder -> decoder
// round trips across orders, memory sizes and model restarts, the piece
// framing of method 2 (also through the archive), and damaged input.
#include "builder/archive/archive_writer.hpp"
#include "builder/archive/method_encoders.hpp"
#include "builder/archive/ppmd_encoder.hpp"
#include "common/bytes.hpp"
#include "common/crc32.hpp"
#include "common/errors.hpp"
#include "common/stream.hpp"
#include "runtime/archive/archive_reader.hpp"
#include "runtime/archive/ppmd_block_decompressor.hpp"
#include "runtime/codecs/ppmd_decompressor.hpp"
#include "runtime/codecs/ppmd_memory.hpp"
#include "runtime/codecs/ppmd_model.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using zr::ppmd::kOrigin;
using zr::ppmd::kUnitSize;

// Deterministic English-like text: words drawn with a skewed distribution,
// sentences and line breaks, so that contexts of every order keep appearing.
Bytes MakeText(std::size_t size, std::uint32_t seed = 12345) {
    static const char* const words[] = {
        "the", "of", "and", "to", "in", "a", "is", "that", "for", "it", "as", "was", "with", "be",
        "by", "on", "not", "he", "this", "are", "or", "his", "from", "at", "which", "but", "have",
        "an", "had", "they", "you", "were", "their", "one", "all", "we", "can", "her", "has",
        "there", "been", "if", "more", "when", "will", "would", "who", "so", "no", "publication",
        "browser", "archive", "window", "picture", "folder", "password", "context", "symbol",
        "frequency", "memory", "model", "order", "escape", "binary", "license", "software",
        "permission", "copyright", "distribution", "warranty", "merchantability", "fitness"};
    constexpr std::size_t count = sizeof words / sizeof words[0];
    Bytes out;
    out.reserve(size + 32);
    std::uint32_t x = seed;
    auto next = [&x] {
        x = x * 1664525u + 1013904223u;
        return x >> 8;
    };
    bool capital = true;
    while (out.size() < size) {
        const std::uint32_t r = next();
        const std::size_t w = ((r % count) * (r % count + 1) / count) % count; // skewed to the front
        std::string word = words[w];
        if (capital) word[0] = static_cast<char>(word[0] - 32);
        capital = false;
        out.insert(out.end(), word.begin(), word.end());
        const std::uint32_t p = next() % 100;
        if (p < 8) {
            out.push_back('.');
            capital = true;
        } else if (p < 12) {
            out.push_back(',');
        } else if (p < 13) {
            out.insert(out.end(), {' ', '(', static_cast<std::uint8_t>('1' + next() % 9), ')'});
        }
        out.push_back(next() % 17 == 0 ? '\n' : ' ');
    }
    out.resize(size);
    return out;
}

// Bytes of nearly every value, skewed towards the low ones and with no
// other structure: the longer contexts seldom repeat, so most symbols escape
// down to the root, whose frequencies climb and are halved again and again.
Bytes SkewedNoise(std::size_t size, std::uint32_t seed) {
    Bytes out(size);
    std::uint32_t x = seed;
    for (auto& b : out) {
        x = x * 1664525u + 1013904223u;
        const std::uint32_t r = (x >> 16) & 0xFF;
        b = static_cast<std::uint8_t>(r * r >> 8);
    }
    return out;
}

Bytes Encode(const Bytes& data, int order, int mib) {
    auto s = zr::EncodePpmStream(data.data(), data.size(), order, mib);
    EXPECT_TRUE(s.has_value());
    return s ? *s : Bytes{};
}

Bytes Decode(const Bytes& stream, std::uint32_t capacity, std::uint32_t* produced = nullptr) {
    Bytes out(capacity);
    const std::uint32_t n = zr::DecodePpmStream(stream.data(), static_cast<std::uint32_t>(stream.size()),
                                                out.data(), capacity);
    if (produced) *produced = n;
    out.resize(n);
    return out;
}

// A block's content, delivered in order like the block reader's ReadRaw.
struct ContentSource {
    Bytes content;
    std::size_t at = 0;
    zr::BlockReadFunction Proc() {
        return [this](void* dest, std::int32_t count) -> std::uint32_t {
            const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(count), content.size() - at);
            std::memcpy(dest, content.data() + at, n);
            at += n;
            return static_cast<std::uint32_t>(n);
        };
    }
};

Bytes Piece(std::int32_t declared, const Bytes& stream) {
    Bytes piece(4 + stream.size());
    zr::store_le32(piece.data(), static_cast<std::uint32_t>(declared));
    std::copy(stream.begin(), stream.end(), piece.begin() + 4);
    return piece;
}

// ------------------------------------------------------------ allocator

TEST(PpmdMemory, SizeClassesAndLayout) {
    const std::uint8_t expected[38] = {1,  2,  3,  4,  6,  8,  10, 12, 15, 18, 21, 24, 28,
                                       32, 36, 40, 44, 48, 52, 56, 60, 64, 68, 72, 76, 80,
                                       84, 88, 92, 96, 100, 104, 108, 112, 116, 120, 124, 128};
    EXPECT_TRUE(std::equal(std::begin(expected), std::end(expected), zr::ppmd::kClasses.unitsOfClass));
    for (int n = 1; n <= 128; ++n) {
        const int c = zr::ppmd::kClasses.classOfUnits[n];
        EXPECT_GE(zr::ppmd::kClasses.unitsOfClass[c], n);
        if (c > 0) {
            EXPECT_LT(zr::ppmd::kClasses.unitsOfClass[c - 1], n);
        }
    }

    zr::ppmd::ModelMemory mem;
    ASSERT_TRUE(mem.Open(1));
    EXPECT_EQ(mem.HighUnit() - kOrigin, 1048572u); // 12 x 87,381
    EXPECT_EQ(mem.LowUnit() - kOrigin, 196608u);
    EXPECT_EQ(mem.ReserveStart(), kOrigin);

    const std::uint32_t five = mem.TakeUnits(5);
    EXPECT_EQ(mem.LowUnit() - five, 6 * kUnitSize);
    const std::uint32_t thirteen = mem.TakeUnits(13);
    EXPECT_EQ(mem.LowUnit() - thirteen, 15 * kUnitSize);
    const std::uint32_t ctx = mem.TakeContextUnit();
    EXPECT_EQ(ctx - kOrigin, 1048560u);
    // A returned block is what the next request of its class gets.
    mem.ReturnUnits(five, 6);
    EXPECT_EQ(mem.TakeUnits(5), five);
}

TEST(PpmdMemory, ReserveIsReleasedOnceAndSplitFor6Units) {
    zr::ppmd::ModelMemory mem;
    ASSERT_TRUE(mem.Open(1));
    while (mem.LowUnit() != mem.HighUnit()) ASSERT_NE(mem.TakeContextUnit(), 0u);

    // Exhausted: the reserve's 128 blocks go onto the 128-unit class, the
    // highest at the head, and one of them is split for the request.
    const std::uint32_t block = mem.TakeUnits(6);
    const std::uint32_t top = kOrigin + 127 * 128 * kUnitSize;
    EXPECT_EQ(block, top);
    EXPECT_EQ(mem.ReserveStart(), 0u);
    EXPECT_EQ(mem.FreeHead(37), top - 128 * kUnitSize);
    EXPECT_EQ(mem.FreeLink(mem.FreeHead(37)), top - 2 * 128 * kUnitSize);
    const int c120 = zr::ppmd::kClasses.classOfUnits[120];
    const int c2 = zr::ppmd::kClasses.classOfUnits[2];
    EXPECT_EQ(mem.FreeHead(c120), top + 6 * kUnitSize);
    EXPECT_EQ(mem.FreeHead(c2), top + 126 * kUnitSize);

    // The 2-unit remainder now serves a 2-unit request; a 128-unit one is
    // not split off class 37 itself but popped.
    EXPECT_EQ(mem.TakeUnits(2), top + 126 * kUnitSize);
    EXPECT_EQ(mem.TakeUnits(128), top - 128 * kUnitSize);
    // A context unit with both ends met comes from the free lists too.
    EXPECT_NE(mem.TakeContextUnit(), 0u);

    // Init restores the reserve for the next model.
    mem.Init();
    EXPECT_EQ(mem.ReserveStart(), kOrigin);
    EXPECT_EQ(mem.FreeHead(37), 0u);
}

TEST(PpmdMemory, ExhaustionReturnsNullWhenNothingFits) {
    zr::ppmd::ModelMemory mem;
    ASSERT_TRUE(mem.Open(1));
    while (mem.LowUnit() != mem.HighUnit()) ASSERT_NE(mem.TakeContextUnit(), 0u);
    // A 128-unit request releases the reserve but cannot be split from a
    // larger class, so it fails; the next ones pop the reserve's blocks.
    EXPECT_EQ(mem.TakeUnits(128), 0u);
    EXPECT_EQ(mem.ReserveStart(), 0u);
    for (int i = 0; i < 128; ++i) ASSERT_NE(mem.TakeUnits(128), 0u) << i;
    EXPECT_EQ(mem.TakeUnits(1), 0u);
    EXPECT_EQ(mem.TakeContextUnit(), 0u);
}

TEST(PpmdMemory, GrowAndShrinkStates) {
    zr::ppmd::ModelMemory mem;
    ASSERT_TRUE(mem.Open(1));
    const std::uint32_t six = mem.TakeUnits(5);
    EXPECT_EQ(mem.GrowStates(six, 5), six); // 5 and 6 share the 6-unit class

    const std::uint32_t four = mem.TakeUnits(4);
    std::memset(mem.Base() + four, 0xAB, 4 * kUnitSize);
    const std::uint32_t grown = mem.GrowStates(four, 4);
    EXPECT_NE(grown, four);
    EXPECT_EQ(mem.LowUnit() - grown, 6 * kUnitSize);
    EXPECT_EQ(mem.FreeHead(3), four); // the old block on the 4-unit class
    EXPECT_EQ(mem.Base()[grown + 4 * kUnitSize - 1], 0xAB);

    // Shrinking 6 -> 2 units with nothing free in class 2 splits in place.
    EXPECT_EQ(mem.ShrinkStates(grown, 6, 2), grown);
    EXPECT_EQ(mem.FreeHead(3), grown + 2 * kUnitSize);
    // With a free 1-unit block, shrinking moves there.
    const std::uint32_t one = mem.TakeUnits(1);
    mem.ReturnUnits(one, 1);
    EXPECT_EQ(mem.ShrinkStates(grown, 2, 1), one);
    EXPECT_EQ(mem.FreeHead(1), grown);
}

// ------------------------------------------------------------ streams

TEST(PpmdStream, HeaderWords) {
    const Bytes text = MakeText(4000);
    const Bytes s = Encode(text, 6, 16);
    ASSERT_GE(s.size(), 4u);
    EXPECT_EQ(zr::load_le32(s.data()), 0x60F5u);
    EXPECT_EQ(Decode(s, 4000), text);

    struct Case {
        std::uint32_t word;
        const char* why;
    } rejected[] = {
        {0x6000, "order 1, 1 MiB: the history chain is not well-formed"},
        {0x7005, "variant 7"},
        {0x5005, "variant 5"},
        {0x160F5, "variant bits above 12 set"},
    };
    for (const auto& c : rejected) {
        Bytes bad = s;
        zr::store_le32(bad.data(), c.word);
        std::uint32_t n = 1;
        Decode(bad, 4000, &n);
        EXPECT_EQ(n, 0u) << c.why;
    }
    EXPECT_EQ(Decode(Bytes{0xF5, 0x60}, 100).size(), 0u) << "shorter than the header word";
    EXPECT_EQ(zr::ppmd::PpmHeaderWord(16, 256), 0x6FFFu);
    EXPECT_THROW(zr::EncodePpmStream(text.data(), text.size(), 1, 1), zr::Error);
    EXPECT_THROW(zr::EncodePpmStream(text.data(), text.size(), 17, 1), zr::Error);
    EXPECT_THROW(zr::EncodePpmStream(text.data(), text.size(), 6, 257), zr::Error);
}

TEST(PpmdStream, RoundTripsAcrossOrdersAndMemory) {
    const Bytes text = MakeText(200000, 7);
    Bytes mixed = MakeText(30000, 99);
    for (int i = 0; i < 30000; ++i) mixed.push_back(static_cast<std::uint8_t>(i * 7 + (i >> 5)));
    mixed.insert(mixed.end(), 5000, 0);
    mixed.insert(mixed.end(), 5000, 0xFF);
    for (const Bytes* data : std::initializer_list<const Bytes*>{&text, &mixed}) {
        for (int order : {2, 3, 4, 6, 8, 16}) {
            for (int mib : {1, 16}) {
                SCOPED_TRACE("order " + std::to_string(order) + ", " + std::to_string(mib) + " MiB");
                const Bytes s = Encode(*data, order, mib);
                EXPECT_EQ(zr::load_le32(s.data()), zr::ppmd::PpmHeaderWord(order, mib));
                if (data == &text && order >= 4) {
                    EXPECT_LT(s.size(), data->size() / 3);
                }
                EXPECT_EQ(Decode(s, static_cast<std::uint32_t>(data->size())), *data);
            }
        }
    }
}

TEST(PpmdStream, ModelRestartsWhenMemoryIsExhausted) {
    // 1 MiB at order 6 fills many times over: the reserve is handed out and
    // the model restarts, on both sides at the same symbol.
    const Bytes text = MakeText(3000000, 2024);
    for (int order : {6, 16}) {
        const Bytes s = Encode(text, order, 1);
        EXPECT_EQ(Decode(s, static_cast<std::uint32_t>(text.size())), text) << order;
        EXPECT_GE(zr::ppmd::LastStreamRestarts(), 3u) << order;
    }
}

TEST(PpmdStream, ShortAndDegenerateInputs) {
    const Bytes cases[] = {Bytes{}, Bytes{'a'}, Bytes{0}, Bytes(1000, 'x'), Bytes(70000, 0),
                           Bytes{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9}};
    for (const Bytes& data : cases) {
        for (int order : {2, 6, 16}) {
            const Bytes s = Encode(data, order, 1);
            std::uint32_t n = 7;
            const Bytes back = Decode(s, static_cast<std::uint32_t>(data.size() + 1), &n);
            EXPECT_EQ(back, data) << data.size() << " bytes, order " << order;
        }
    }
    // All 256 byte values, repeated, exercise the masked path of the root.
    Bytes all;
    for (int r = 0; r < 40; ++r)
        for (int i = 0; i < 256; ++i) all.push_back(static_cast<std::uint8_t>((i * 97 + r) & 0xFF));
    EXPECT_EQ(Decode(Encode(all, 4, 1), 20000), all);
}

TEST(PpmdStream, CapacityIsNeverExceeded) {
    const Bytes text = MakeText(5000);
    const Bytes s = Encode(text, 6, 1);
    std::uint32_t n = 0;
    EXPECT_EQ(Decode(s, 5000, &n), text);
    Bytes out(4999 + 16, 0xEE);
    EXPECT_EQ(zr::DecodePpmStream(s.data(), static_cast<std::uint32_t>(s.size()), out.data(), 4999), 0u);
    EXPECT_TRUE(std::all_of(out.begin() + 4999, out.end(), [](std::uint8_t b) { return b == 0xEE; }));
}

// The encoded bytes are the format: this pins them for a fixed input, so a
// change to any constant or update rule shows here.
TEST(PpmdStream, EncodedBytesArePinned) {
    const Bytes text = MakeText(100000, 5);
    const Bytes s6 = Encode(text, 6, 1);
    const Bytes s2 = Encode(text, 2, 16);
    EXPECT_EQ(s6.size(), 19598u);
    EXPECT_EQ(zr::crc32(s6.data(), s6.size()), 2207822790u);
    EXPECT_EQ(s2.size(), 21185u);
    EXPECT_EQ(zr::crc32(s2.data(), s2.size()), 1981181931u);
}

// The same where the model lives mostly in the root (as it does for a small
// file): its masked sums, lookups and halvings, and in 1 MiB restarts. Encoder
// and decoder share the model, so a drift there keeps the round trip
// working and shows only in the bytes.
TEST(PpmdStream, RootHeavyEncodedBytesArePinned) {
    struct Case {
        std::size_t length;
        std::uint32_t seed;
        int order;
        int mib;
        std::size_t size;
        std::uint32_t crc;
    } cases[] = {
        {200000, 31, 2, 1, 188069, 295594193u},
        {300000, 33, 16, 1, 282198, 3697400075u},
        {60000, 34, 6, 2, 56495, 3140547895u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("order " + std::to_string(c.order) + ", " + std::to_string(c.mib) + " MiB");
        const Bytes data = SkewedNoise(c.length, c.seed);
        const Bytes s = Encode(data, c.order, c.mib);
        EXPECT_EQ(s.size(), c.size);
        EXPECT_EQ(zr::crc32(s.data(), s.size()), c.crc);
        EXPECT_EQ(Decode(s, static_cast<std::uint32_t>(data.size())), data);
    }
}

TEST(PpmdStream, DamagedInputStaysInBounds) {
    const Bytes text = MakeText(20000, 3);
    const Bytes good = Encode(text, 6, 1);
    std::uint32_t x = 77;
    for (int round = 0; round < 300; ++round) {
        Bytes bad = good;
        x = x * 1103515245u + 12345u;
        const int flips = 1 + static_cast<int>((x >> 16) % 4);
        for (int f = 0; f < flips; ++f) {
            x = x * 1103515245u + 12345u;
            const std::size_t at = 4 + (x >> 8) % (bad.size() - 4);
            bad[at] = static_cast<std::uint8_t>(bad[at] ^ (1u << ((x >> 4) % 8)));
        }
        if (round % 3 == 0) bad.resize(4 + (x >> 10) % (bad.size() - 4));
        Decode(bad, 20000); // must return, without faults
    }
    Bytes noise(3000);
    for (auto& b : noise) b = static_cast<std::uint8_t>((x = x * 69069u + 1u) >> 24);
    for (std::uint32_t word : {0x6001u, 0x6005u, 0x60F5u, 0x600Fu}) {
        zr::store_le32(noise.data(), word);
        Decode(noise, 65536);
    }
}

// A raw stream (the codec command's) has no length beside it: it must end
// exactly where its input does. Cut short, the decoder would read the
// missing bytes as ones and stop early with a prefix of the data; followed
// by other bytes, it would stop before them.
TEST(PpmdStream, RawStreamMustFillItsInputExactly) {
    struct Collect {
        static bool Append(const std::uint8_t* data, std::uint32_t length, void* context) {
            auto& out = *static_cast<Bytes*>(context);
            out.insert(out.end(), data, data + length);
            return true;
        }
    };
    auto decodeTo = [](const Bytes& stream, Bytes& out) {
        out.clear();
        std::uint64_t produced = 0;
        const bool ok = zr::DecodePpmStreamTo(stream.data(), static_cast<std::uint32_t>(stream.size()),
                                              Collect::Append, &out, produced);
        EXPECT_EQ(produced, ok ? out.size() : 0u);
        return ok;
    };
    Bytes mixed = MakeText(20000, 4);
    mixed.insert(mixed.end(), 70000, 0);  // output crosses the 64 KiB window
    for (const Bytes& data : {Bytes{}, Bytes{'a'}, MakeText(3000, 8), mixed}) {
        for (int order : {2, 6, 16}) {
            SCOPED_TRACE(std::to_string(data.size()) + " bytes, order " + std::to_string(order));
            const Bytes s = Encode(data, order, 1);
            Bytes out;
            ASSERT_TRUE(decodeTo(s, out));
            EXPECT_EQ(out, data);
            for (std::size_t keep : {s.size() - 1, s.size() - 2, s.size() - 4, s.size() / 2, std::size_t{4}}) {
                if (keep < 4 || keep >= s.size()) continue;
                EXPECT_FALSE(decodeTo(Bytes(s.begin(), s.begin() + static_cast<long>(keep)), out)) << "cut to " << keep;
            }
            for (std::uint8_t extra : {0x00, 0xFF}) {
                Bytes longer = s;
                longer.push_back(extra);
                EXPECT_FALSE(decodeTo(longer, out)) << "followed by " << int{extra};
            }
        }
    }
}

// ------------------------------------------------------------ pieces

TEST(PpmdPieces, ReadDecodesOnePiecePerCall) {
    const Bytes text = MakeText(3000, 11);
    const Bytes s = Encode(text, 6, 16);
    ASSERT_LT(s.size(), text.size());

    struct Case {
        std::int32_t declared;
        bool ok;
        const char* why;
    } cases[] = {
        {3000, true, "the declared length"},
        {-3000, true, "the sign carries nothing"},
        {2999, false, "the stream decodes one byte more than the capacity"},
        {0, false, "no capacity"},
        {3001, false, "more than the destination holds"},
        {INT32_MIN, false, "the most negative word"},
    };
    for (const auto& c : cases) {
        ContentSource src{Piece(c.declared, s)};
        zr::PpmdBlockDecompressor d(src.Proc(), 1);
        Bytes dest(3000, 0xCC);
        if (c.ok) {
            d.Read(dest.data(), 3000);
            EXPECT_EQ(dest, text) << c.why;
        } else {
            try {
                d.Read(dest.data(), 3000);
                ADD_FAILURE() << c.why;
            } catch (const zr::ECompressError&) {
                ADD_FAILURE() << "wrong class: " << c.why;
            } catch (const zr::Error& e) {
                EXPECT_STREQ(e.what(), "Error while decompressing data (from P format)") << c.why;
            }
        }
    }
}

TEST(PpmdPieces, EmptyStreamAndBadHeaderAreErrors) {
    const Bytes empty = Encode(Bytes{}, 6, 1);
    const Bytes variant7 = [] {
        Bytes b = Encode(MakeText(100), 6, 1);
        zr::store_le32(b.data(), 0x7005);
        return b;
    }();
    for (const Bytes* s : std::initializer_list<const Bytes*>{&empty, &variant7}) {
        ContentSource src{Piece(100, *s)};
        zr::PpmdBlockDecompressor d(src.Proc(), 1);
        Bytes dest(100);
        EXPECT_THROW(d.Read(dest.data(), 100), zr::Error);
    }
}

TEST(PpmdPieces, ContentFramingAndIndependentPieces) {
    // Text that compresses: every piece but the last takes exactly 4 + 65,536
    // bytes, and each piece decodes alone the same as after the others.
    const Bytes text = MakeText(65536 * 2 + 1000, 8);
    const auto content = zr::EncodePpmContent(text.data(), text.size(), 6, 16);
    ASSERT_TRUE(content.has_value());
    ASSERT_GT(content->size(), 2 * (4 + 65536u));
    EXPECT_EQ(zr::load_le32(content->data()), 65536u);
    EXPECT_EQ(zr::load_le32(content->data() + 65540), 65536u);
    EXPECT_EQ(zr::load_le32(content->data() + 2 * 65540), 1000u);

    ContentSource src{*content};
    zr::PpmdBlockDecompressor d(src.Proc(), 2);
    Bytes out(text.size());
    d.Read(out.data(), 65536);
    d.Read(out.data() + 65536, 65536);
    d.Read(out.data() + 131072, 1000);
    EXPECT_EQ(out, text);
    EXPECT_EQ(src.at, content->size());

    ContentSource second{Bytes(content->begin() + 65540, content->end())};
    zr::PpmdBlockDecompressor alone(second.Proc(), 2);
    Bytes piece(65536);
    alone.Read(piece.data(), 65536);
    EXPECT_TRUE(std::equal(piece.begin(), piece.end(), text.begin() + 65536));

    // A small file is one piece that ends with the block.
    const Bytes small = MakeText(5000, 9);
    const auto one = zr::EncodePpmContent(small.data(), small.size());
    ASSERT_TRUE(one.has_value());
    EXPECT_LT(one->size(), small.size());
    ContentSource s1{*one};
    zr::PpmdBlockDecompressor d1(s1.Proc(), 2);
    Bytes back(5000);
    d1.Read(back.data(), 5000);
    EXPECT_EQ(back, small);

    EXPECT_TRUE(zr::EncodePpmContent(nullptr, 0)->empty());
}

TEST(PpmdPieces, IncompressibleDataDoesNotFit) {
    Bytes noise(20000);
    std::uint32_t x = 1;
    for (auto& b : noise) b = static_cast<std::uint8_t>((x = x * 69069u + 1u) >> 24);
    EXPECT_FALSE(zr::EncodePpmContent(noise.data(), noise.size()).has_value());
    EXPECT_FALSE(zr::EncodePpmContent(noise.data(), 3).has_value()) << "3 bytes cannot hold a header";
}

} // namespace

// ------------------------------------------------------------ archive

// Method-2 entries written by the archive writer and read back through the
// runtime's archive reader: pieces of 4 + 65,536 bytes across 32 KiB chunks,
// enciphered or not.
TEST(PpmdArchive, Method2EntriesExtractThroughTheArchiveReader) {
    const Bytes big = MakeText(65536 * 3 + 5000, 21);
    const Bytes small = MakeText(20000, 22);
    for (const std::string key : {"", "a key for every chunk"}) {
        zr::MemoryStream out;
        zr::ArchiveWriter writer(out, key);
        writer.Add(zr::EncodeEntry("big.txt", zr::kMethodPpmd, big));
        writer.Add(zr::EncodeEntry("sub\\small.txt", zr::kMethodPpmd, small));
        writer.Finish();

        zr::ArchiveReader reader(out, 0);
        reader.cipherKey = key;
        ASSERT_EQ(reader.FileCount(), 2);
        EXPECT_EQ(reader.Entry(0).method, 2);
        for (int i = 0; i < 2; ++i) {
            zr::MemoryStream dest;
            reader.ExtractFile(i, dest);
            EXPECT_EQ(dest.data(), i == 0 ? big : small) << key;
        }
    }
    Bytes noise(3000);
    std::uint32_t x = 5;
    for (auto& b : noise) b = static_cast<std::uint8_t>((x = x * 69069u + 1u) >> 24);
    EXPECT_THROW(zr::EncodeEntry("noise.bin", zr::kMethodPpmd, noise), zr::Error);
    // A last piece of a few bytes cannot hold a stream either.
    const Bytes tail = MakeText(65536 + 5, 23);
    EXPECT_FALSE(zr::EncodePpmContent(tail.data(), tail.size()).has_value());
}
