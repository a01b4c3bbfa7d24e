// The branch transform (both directions, the launcher's and the builder's)
// and the runtime package's format.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "builder/package/branch_filter.hpp"
#include "builder/package/package_writer.hpp"
#include "common/bytes.hpp"
#include "common/crc32.hpp"
#include "common/errors.hpp"
#include "launcher/branch_filter.hpp"

namespace zr {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Code-like bytes: plenty of E8/E9 opcodes among repeated patterns.
Bytes CodeLike(std::size_t n, unsigned seed) {
    // The fixed seed makes the bytes the same on every run. Of the 16 values of r, 0 gives an E8,
    // 1 an E9, 2 to 7 a byte of the repeating 0..6 pattern, and 8 to 15 a random byte, which may
    // by chance be an opcode too.
    std::mt19937 rng(seed);
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned r = rng() % 16;
        b[i] = r == 0 ? 0xE8 : r == 1 ? 0xE9 : static_cast<std::uint8_t>(r < 8 ? i % 7 : rng());
    }
    return b;
}

// Reads the four little-endian bytes after the opcode, so opcode + 5 must not exceed b.size().
std::uint32_t OperandAt(const Bytes& b, std::size_t opcode) { return load_le32(b.data() + opcode + 1); }

// An opcode is converted only when its whole 4-byte operand lies in the chunk, that is at i <
// length - 4. In a chunk of 61,441 bytes the last such index is 61,436, with its operand in the
// final four bytes.
TEST(BranchFilter, EdgeCasesOfTheDecodingDirection) {
    struct Case {
        const char* what;
        std::size_t length;
        std::size_t opcode;       // where the E8 sits
        bool converted;
    };
    const Case cases[] = {
        {"5-byte chunk, opcode at 0: i = 0 < 1", 5, 0, true},
        {"4-byte chunk is left alone", 4, 0, false},
        {"last position with a whole operand (61,437th byte)", kBranchFilterChunkSize, kBranchFilterChunkSize - 5, true},
        {"one further (61,438th byte) is not converted", kBranchFilterChunkSize, kBranchFilterChunkSize - 4, false},
        {"opcode in the last byte", 16, 15, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The 0x11 filler is no opcode, so the planted E8 is the only candidate in the buffer.
        Bytes b(c.length, 0x11);
        b[c.opcode] = 0xE8;
        Bytes original = b;
        launcher::UndoBranchFilter(b.data(), static_cast<std::uint32_t>(b.size()));
        if (c.converted) {
            // Decoding subtracts the position just after the instruction. An opcode at 0 gives
            // 0x11111111 - 5 = 0x1111110C; one at 61,436 gives 0x11111111 - 0xF001 = 0x11102110.
            EXPECT_EQ(OperandAt(b, c.opcode), 0x11111111u - static_cast<std::uint32_t>(c.opcode + 5));
            // With the operand put back, the comparison below also shows that no byte outside it
            // changed.
            b[c.opcode + 1] = b[c.opcode + 2] = b[c.opcode + 3] = b[c.opcode + 4] = 0x11;
        }
        EXPECT_EQ(b, original);
        // The builder's decoder has to agree with the launcher's byte for byte, in the converted
        // and the untouched cases alike.
        Bytes builder = original;
        BranchFilterDecodeChunk(builder.data(), builder.size());
        launcher::UndoBranchFilter(original.data(), static_cast<std::uint32_t>(original.size()));
        EXPECT_EQ(builder, original);
    }
}

TEST(BranchFilter, OperandBytesAreNotOpcodesAndTheSubtractionWraps) {
    // E8 E8 00 00 00 | E9: the second E8 is an operand byte; the E9 after
    // the operand is an opcode of its own.
    Bytes b = {0xE8, 0xE8, 0x00, 0x00, 0x00, 0xE9, 0x02, 0x00, 0x00, 0x00, 0x90};
    launcher::UndoBranchFilter(b.data(), static_cast<std::uint32_t>(b.size()));
    // The operand bytes E8 00 00 00 read as 0xE8 and become 0xE3. The scan then resumes at index
    // 5; had it stopped at index 1, it would have altered bytes 2 to 5, including the E9.
    EXPECT_EQ(OperandAt(b, 0), 0xE8u - 5);
    EXPECT_EQ(OperandAt(b, 5), 0xFFFFFFF8u);  // 2 - 10: a backward branch
    EXPECT_EQ(b[10], 0x90);
}

TEST(BranchFilter, ImageChunksStartCountingAtZeroAndBothDirectionsInvert) {
    Bytes image = CodeLike(3 * kBranchFilterChunkSize + 777, 1);
    // An opcode on the first byte of the second chunk, clear of the first
    // chunk's last operand.
    for (std::size_t i = kBranchFilterChunkSize - 8; i < kBranchFilterChunkSize + 5; ++i) image[i] = 0x90;
    // Its operand is 0x90909090 from the loop above. The encoder must add 0 + 5 to it, as the
    // position restarts with each chunk; counted from the start of the image it would add 61,446.
    image[kBranchFilterChunkSize] = 0xE8;
    const Bytes original = image;
    BranchFilterEncodeImage(image);
    EXPECT_EQ(OperandAt(image, kBranchFilterChunkSize), OperandAt(original, kBranchFilterChunkSize) + 5);
    EXPECT_NE(image, original);
    // Decoding must cut the image at the same boundaries as the encoder, since the positions
    // depend on them. The last piece here is only 777 bytes.
    for (std::size_t start = 0; start < image.size(); start += kBranchFilterChunkSize) {
        const auto n = static_cast<std::uint32_t>(std::min(kBranchFilterChunkSize, image.size() - start));
        launcher::UndoBranchFilter(image.data() + start, n);
    }
    EXPECT_EQ(image, original);
}

struct PackageCase {
    const char* what;
    std::size_t image;
    std::size_t tail;
};

TEST(RuntimePackage, HeaderFieldsAndRoundTrip) {
    const PackageCase cases[] = {
        {"module with a tail", 200000, 2271},
        {"no tail", 5000, 0},
        {"exact multiple of the chunk size", 2 * kBranchFilterChunkSize, 23},
        {"tail alone", 0, 100},
    };
    for (const PackageCase& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes image = CodeLike(c.image, 7);
        const Bytes tail = CodeLike(c.tail, 9);
        const Bytes eng = BuildRuntimePackage(image, tail);
        // Fatal on failure, because the tail comparison below steps back tail.size() bytes from
        // the end.
        ASSERT_GE(eng.size(), kRuntimePackageHeaderSize + tail.size());
        EXPECT_EQ(eng[0], 'Z');
        EXPECT_EQ(eng[1], 'R');
        EXPECT_EQ(load_le32(&eng[2]), image.size());
        EXPECT_EQ(load_le32(&eng[6]), tail.size());
        Bytes module = image;
        module.insert(module.end(), tail.begin(), tail.end());
        // The checksum covers the unpacked image followed by the tail, not the compressed bytes.
        EXPECT_EQ(load_le32(&eng[10]), crc32(module.data(), module.size()));
        // The byte is (pb * 5 + lp) * 9 + lc = (2 * 5 + 0) * 9 + 3 = 93.
        EXPECT_EQ(eng[14], 0x5D);  // lc 3, lp 0, pb 2
        const std::uint32_t dictionary = load_le32(&eng[15]);
        // A dictionary as large as the image lets a match reach back to its first byte. For the
        // empty image the lower bound is 4096.
        EXPECT_GE(dictionary, std::max<std::size_t>(image.size(), 4096));
        EXPECT_LE(dictionary, kRuntimePackageMaxDictionary);
        // The tail is stored uncompressed as the last bytes of the package.
        EXPECT_TRUE(std::equal(tail.begin(), tail.end(), eng.end() - static_cast<std::ptrdiff_t>(tail.size())));

        const RuntimePackage p = UnpackRuntimePackage(eng.data(), eng.size());
        EXPECT_EQ(p.image, image);
        EXPECT_EQ(p.tail, tail);
        EXPECT_EQ(p.ModuleFile(), module);
    }
}

TEST(RuntimePackage, CodeCompressesBetterWithTheTransform) {
    // Calls to a few targets from many places: the same absolute targets
    // repeat once the transform has run.
    Bytes image;
    std::mt19937 rng(3);
    while (image.size() < 100000) {
        const std::uint32_t target = 0x1000 * (rng() % 8);
        // A call's operand is relative to the next instruction: at offset 0 with target 0x3000 it
        // is 0x2FFB, and encoding adds 5 to give 0x3000 again. For targets behind the call the
        // subtraction wraps.
        const auto rel = static_cast<std::uint32_t>(target - (image.size() + 5));
        image.push_back(0xE8);
        append_le32(image, rel);
        image.insert(image.end(), {0x55, 0x89, 0xE5, 0x90});
    }
    const Bytes eng = BuildRuntimePackage(image, {});
    // The loop makes 11,112 calls of 9 bytes, 100,008 in all, so the limit is 10,000 bytes, less
    // than one per call. A random choice among eight targets needs three bits, about 4,200 bytes
    // in total; the rest repeats.
    EXPECT_LT(eng.size(), image.size() / 10);
}

TEST(RuntimePackage, DamagedPackagesAreRefused) {
    const Bytes image = CodeLike(30000, 5);
    const Bytes tail = CodeLike(50, 6);
    const Bytes good = BuildRuntimePackage(image, tail);
    struct Damage {
        const char* what;
        // A plain function pointer, so the lambdas capture nothing and take sizes from the copy
        // they damage.
        void (*apply)(Bytes&);
    };
    const Damage damages[] = {
        {"checksum", [](Bytes& b) { b[10] ^= 1; }},
        {"properties byte 225", [](Bytes& b) { b[14] = 225; }},
        {"dictionary 0x2000001", [](Bytes& b) { store_le32(&b[15], 0x2000001); }},
        {"tail longer than the package", [](Bytes& b) { store_le32(&b[6], static_cast<std::uint32_t>(b.size() + 1)); }},
        {"tail length with the top bit set", [](Bytes& b) { store_le32(&b[6], 0xFFFFFFFB); }},
        {"unpacked length beyond the stream", [](Bytes& b) { store_le32(&b[2], 0x7FFFFFFF); }},
        {"stream bytes changed", [](Bytes& b) { for (std::size_t i = 40; i < 60; ++i) b[i] ^= 0x5A; }},
        {"shorter than the header", [](Bytes& b) { b.resize(18); }},
        {"tail byte changed (checksum)", [](Bytes& b) { b[b.size() - 1] ^= 0xFF; }},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        // Each case starts from an intact copy, so the named damage is its only fault.
        Bytes bad = good;
        d.apply(bad);
        EXPECT_THROW(UnpackRuntimePackage(bad.data(), bad.size()), Error);
    }
    // The dictionary limit itself is accepted.
    Bytes limit = good;
    // A dictionary larger than the stream was packed with does not change what it decodes to.
    store_le32(&limit[15], kRuntimePackageMaxDictionary);
    EXPECT_EQ(UnpackRuntimePackage(limit.data(), limit.size()).image, image);
}

} // namespace
} // namespace zr
