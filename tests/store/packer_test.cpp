// Packer -> depacker round trips over zeros, incompressible and mixed data.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builder/store/qpacker_packer.hpp"
#include "common/bytes.hpp"
#include "common/errors.hpp"
#include "runtime/codecs/qpacker.hpp"

namespace zr {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A linear congruential generator with 32-bit wraparound; bits 23 to 30 of each state become a
// byte. The same seed gives the same bytes, so a failing size can be run again.
Bytes Noise(std::size_t n, std::uint32_t seed) {
    Bytes b(n);
    for (auto& x : b) {
        seed = seed * 1103515245u + 12345u;
        x = static_cast<std::uint8_t>(seed >> 23);
    }
    return b;
}

// Text-like lines, runs, repeated records at short and far distances, and
// noise: every code of the bit stream has a use.
Bytes Mixed(std::size_t n) {
    Bytes b;
    const std::string words[] = {"title=", "Welcome ", "page", "index.html\r\n", "*\r\n", "1\r\n"};
    std::uint32_t s = 7;
    while (b.size() < n) {
        s = s * 1103515245u + 12345u;
        switch ((s >> 16) % 6) {
        // s stays the same within a pass, so both index expressions pick the same word and begin
        // and end belong to one string.
        case 0: b.insert(b.end(), words[(s >> 8) % 6].begin(), words[(s >> 8) % 6].end()); break;
        case 1: b.insert(b.end(), (s >> 20) % 40, 0); break;
        case 2: { Bytes x = Noise((s >> 20) % 50, s); b.insert(b.end(), x.begin(), x.end()); break; }
        case 3: if (b.size() > 40000) { std::size_t from = b.size() - 33000 - (s >> 24); b.insert(b.end(), b.begin() + from, b.begin() + from + 20); } break;
        case 4: b.push_back(static_cast<std::uint8_t>(s >> 24)); b.push_back(b[b.size() - 1 - (s >> 28) % 8]); break;
        // Four consecutive letters raised by k, which runs from 1 to 16: k = 1 gives "bcde". With
        // 16 such records at most, they soon recur.
        default: { std::size_t k = (s >> 20) % 16 + 1; for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>("abcd"[i] + k)); break; }
        }
    }
    // The last pass can overshoot n, so the surplus is cut off.
    b.resize(n);
    return b;
}

// Packs, then checks the size in the header, the decoded bytes, and the measured length, which is
// taken on the bare stream behind the 24-byte header. A failed ASSERT leaves only this helper; the
// calling loop goes on to its next case.
void ExpectRoundTrip(const Bytes& data, const char* kind, QPackerStats* stats = nullptr) {
    const Bytes image = QPackerPack(data.data(), data.size(), stats);
    ASSERT_EQ(GetPackedOrigSize(image.data(), image.size()), data.size()) << kind;
    Bytes out(data.size());
    ASSERT_EQ(SafeDepack(image.data(), image.size(), out.data(), out.size()), data.size()) << kind << " " << data.size();
    EXPECT_EQ(out, data) << kind << " " << data.size();
    EXPECT_EQ(MeasureDepack(image.data() + 24, image.size() - 24, data.size()), data.size());
}

TEST(QPackerPack, RoundTripsOfGrowingSizes) {
    for (std::size_t n : {1u, 2u, 3u, 4u, 5u, 17u, 128u, 255u, 1000u, 4097u, 65536u, 300000u}) {
        ExpectRoundTrip(Bytes(n, 0), "zeros");
        ExpectRoundTrip(Noise(n, static_cast<std::uint32_t>(n)), "noise");
        ExpectRoundTrip(Mixed(n), "mixed");
    }
}

TEST(QPackerPack, RepeatsAtTheDistanceThresholds) {
    for (std::size_t distance : {1u, 127u, 128u, 1279u, 1280u, 31999u, 32000u}) {
        for (std::size_t length : {2u, 3u, 4u, 5u, 10u}) {
            Bytes data = Noise(distance, static_cast<std::uint32_t>(distance * 31 + length));
            // Reads from the growing vector, so the repeat may overlap itself: distance 1 with
            // length 10 appends the same byte ten times.
            for (std::size_t i = 0; i < length; ++i) data.push_back(data[data.size() - distance]);
            const Bytes tail = Noise(7, 99);
            data.insert(data.end(), tail.begin(), tail.end());
            ExpectRoundTrip(data, "threshold");
        }
    }
}

TEST(QPackerPack, UsesEveryCodeAndPacksWell) {
    const Bytes data = Mixed(200000);
    QPackerStats s;
    ExpectRoundTrip(data, "mixed", &s);
    EXPECT_GT(s.literals, 0u);
    EXPECT_GT(s.singleBytes, 0u);
    EXPECT_GT(s.shortMatches, 0u);
    EXPECT_GT(s.matches, 0u);
    EXPECT_GT(s.repeats, 0u);

    // A megabyte of zeros is a handful of codes; noise grows by at most 1/8
    // (one control bit per literal) plus the header.
    EXPECT_LT(QPackerPack(Bytes(1 << 20, 0)).size(), 64u);
    const Bytes noise = Noise(50000, 3);
    // 50,000 bytes may become at most 56,282: 6,250 for control bits and 32 more, of which the
    // header takes 24.
    EXPECT_LE(QPackerPack(noise).size(), noise.size() + noise.size() / 8 + 32);
}

TEST(QPackerPack, RefusesEmptyInput) {
    EXPECT_THROW(QPackerPack(Bytes{}), Error);
}

TEST(QPackerStreamWriter, RefusesCodesOutOfRange) {
    QPackerStreamWriter w;
    w.First(1);
    EXPECT_THROW(w.SingleByte(16), Error);
    // A short match holds its distance shifted left by one in a single byte, so 127 is the largest
    // that fits.
    EXPECT_THROW(w.ShortMatch(128, 2), Error);
    EXPECT_THROW(w.Match(100, 3), Error);    // below 128 a match is at least 4
    EXPECT_THROW(w.Match(40000, 3), Error);  // from 32,000 at least 4
    w.Match(200, 2);
    // After a match, gamma 2 stands for high part 0 and no longer for a repeat, so the code would
    // be read as something else.
    EXPECT_THROW(w.Repeat(2), Error);  // a repeat cannot follow a match
}

} // namespace
} // namespace zr
