#include <gtest/gtest.h>

#include <cstring>

#include "builder/archive/lzma_encoder.hpp"
#include "common/bytes.hpp"
#include "runtime/archive/lzma_decompressor.hpp"
#include "tests/archive/support.hpp"

extern "C" {
#include "LzmaEnc.h"
}

namespace {

using zr::test::ErrorOf;

std::string Code(int n) { return "Data block in this publication corrupted; error code " + std::to_string(n); }

// A readContent_ over bytes that counts its calls.
struct Source {
    std::vector<std::uint8_t> bytes;
    std::size_t pos = 0;
    int calls = 0;
    zr::BlockReadFunction Proc() {
        // The lambda holds a pointer to this Source, so the Source must not move or die while a
        // decompressor uses it. It also means that later changes to bytes and pos are seen by the
        // next call.
        return [this](void* d, std::int32_t n) -> std::uint32_t {
            ++calls;
            // Near the end this returns fewer bytes than asked for, and after it 0, which is how
            // the decompressor learns that the input is used up.
            const std::size_t k = std::min(bytes.size() - pos, static_cast<std::size_t>(n));
            // With empty content data() may be null, and memcpy must not be given a null pointer
            // even for 0 bytes.
            if (k) std::memcpy(d, bytes.data() + pos, k);
            pos += k;
            return static_cast<std::uint32_t>(k);
        };
    }
};

std::vector<std::uint8_t> Header(std::uint8_t p, std::uint32_t dict) {
    std::vector<std::uint8_t> h{p, 0, 0, 0, 0};
    zr::store_le32(&h[1], dict);
    return h;
}

std::string Decode(std::vector<std::uint8_t> stream, std::size_t count, std::vector<std::uint8_t>* out = nullptr) {
    Source src{std::move(stream)};
    // Construction is outside ErrorOf, so an exception here would escape Decode. The header errors
    // tested below must therefore come from the first Read.
    zr::LzmaBlockDecompressor d(src.Proc(), 1);
    std::vector<std::uint8_t> buf(count);
    return ErrorOf([&] {
        d.Read(buf.data(), static_cast<std::int32_t>(count));
        if (out) *out = buf;
    });
}

TEST(Lzma, RoundTripInPieces) {
    const auto data = zr::test::SampleData(300000, 3);
    Source src{zr::LzmaEncodeContent(data.data(), data.size())};
    zr::LzmaBlockDecompressor d(src.Proc(), 1);
    std::vector<std::uint8_t> out(data.size());
    std::size_t done = 0;
    // The 0 in the middle must leave the decoder's state alone. The pieces add up to 165,544
    // bytes, and the read after the loop takes the other 134,456.
    for (std::size_t piece : {1u, 0u, 65536u, 7u, 100000u}) {
        d.Read(out.data() + done, static_cast<std::int32_t>(piece));
        done += piece;
    }
    d.Read(out.data() + done, static_cast<std::int32_t>(data.size() - done));
    EXPECT_EQ(out, data);
    // After the input is used up, refills do not call readContent_ again.
    const int calls = src.calls;
    EXPECT_NE(ErrorOf([&] { std::uint8_t b[4]; d.Read(b, 4); }), "");
    EXPECT_NE(ErrorOf([&] { std::uint8_t b[4]; d.Read(b, 4); }), "");
    // One more call is allowed, since the end of the input may show only when a refill comes back
    // empty. The second failing Read must not add another.
    EXPECT_LE(src.calls, calls + 1);
}

TEST(Lzma, HeaderErrorCodes) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> stream;
        int code;
    };
    auto h = [](std::uint8_t p, std::uint32_t d) { return Header(p, d); };
    // A properties byte is (pb * 5 + lp) * 9 + lc and can reach 224, so 225 is the first bad
    // value. When the dictionary is too large as well, code 7 wins over code 3, which fixes the
    // order of the two checks. 0x80000000 is negative as a signed 32-bit number.
    const std::vector<Case> cases = {
        {"empty content", {}, 1},
        {"3 bytes of dictionary size", {0x5D, 0, 0, 1}, 2},
        {"properties byte 225", h(225, 65536), 3},
        {"225 with dictionary 0x2000001", h(225, 0x2000001), 7},
        {"dictionary 0x2000001", h(0x5D, 0x2000001), 7},
        {"negative dictionary", h(0x5D, 0x80000000u), 7},
    };
    for (const auto& c : cases) EXPECT_EQ(Decode(c.stream, 1), Code(c.code)) << c.what;
}

TEST(Lzma, StreamEndsBeforeTheCount) {
    const auto data = zr::test::SampleData(5000, 9);
    auto stream = zr::LzmaEncodeContent(data.data(), data.size());
    std::vector<std::uint8_t> out;
    EXPECT_EQ(Decode(stream, 5000, &out), "");
    EXPECT_EQ(out, data);
    // Input runs out while the decoder needs more: a data error (code 5).
    EXPECT_EQ(Decode(stream, 5001), Code(5));
    auto cut = stream;
    cut.resize(cut.size() / 2);
    EXPECT_EQ(Decode(cut, 5000), Code(5));

    // With an end marker the decoder stops early and reports success with
    // fewer bytes: code 6.
    CLzmaEncProps props;
    // This sets every field to its default, so it must come before dictSize is assigned.
    LzmaEncProps_Init(&props);
    props.dictSize = 1 << 16;
    std::vector<std::uint8_t> marked(10000);
    // Both lengths go in as room and come back as bytes written. The coded data starts at offset 5
    // to leave space for the properties, so its room is 5 bytes less than the buffer.
    SizeT markedLen = marked.size() - 5, propsLen = 5;
    ISzAlloc alloc = {[](void*, size_t n) { return std::malloc(n); }, [](void*, void* p) { std::free(p); }};
    ASSERT_EQ(LzmaEncode(marked.data() + 5, &markedLen, data.data(), data.size(), &props, marked.data(), &propsLen, 1,
                         nullptr, &alloc, &alloc),
              SZ_OK);
    marked.resize(markedLen + 5);
    EXPECT_EQ(Decode(marked, 5000), "");
    // The same request on the unmarked stream gives code 5. Only the end marker lets the decoder
    // finish cleanly and come up one byte short.
    EXPECT_EQ(Decode(marked, 5001), Code(6));
}

TEST(Lzma, DataErrorAndZeroCount) {
    // The range coder's first byte must be 0: a data error on decoding.
    auto bad = Header(0x5D, 4096);
    // Ten bytes are more than the 5 the range coder needs to start, so the error is due to the
    // 0xFF and not to missing input.
    bad.insert(bad.end(), {0xFF, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    EXPECT_EQ(Decode(bad, 10), Code(5));
    // 0 bytes after set-up succeed; the largest dictionary is accepted; a
    // dictionary of 0 gets the decoder's minimum.
    const auto data = zr::test::SampleData(100);
    auto stream = zr::LzmaEncodeContent(data.data(), data.size());
    EXPECT_EQ(Decode(stream, 0), "");
    for (std::uint32_t dict : {0x2000000u, 0u}) {
        // Only the header's dictionary field is overwritten. The coded data stays valid because
        // 100 bytes of content cannot refer back further than 99. 0x2000000 is one below the
        // smallest size refused above.
        zr::store_le32(&stream[1], dict);
        std::vector<std::uint8_t> out;
        EXPECT_EQ(Decode(stream, 100, &out), "") << dict;
        EXPECT_EQ(out, data);
    }
}

TEST(Lzma, StateAreaWorkMemoryAndReset) {
    // 0x5D is 93 = (2 * 5 + 0) * 9 + 3. The area is (1846 + (768 << (lc + lp))) * 2 + 100, here
    // (1846 + 6144) * 2 + 100 = 16080.
    EXPECT_EQ(zr::LzmaBlockDecompressor::StateAreaSize(0x5D), 16080u);  // lc 3, lp 0, pb 2
    EXPECT_EQ(zr::LzmaBlockDecompressor::StateAreaSize(0), (1846u + 768u) * 2 + 100);

    const auto a = zr::test::SampleData(1000, 1);
    Source src{zr::LzmaEncodeContent(a.data(), a.size())};
    zr::LzmaBlockDecompressor d(src.Proc(), 1);
    std::vector<std::uint8_t> out(1000);
    d.Read(out.data(), 1000);
    EXPECT_EQ(out, a);
    // The work memory is the state area plus a 4,096-byte dictionary for this 1,000-byte content.
    EXPECT_EQ(d.WorkMemorySize(), 16080u + 4096u);

    // Reset: the next Read starts a new stream from the input that follows.
    const auto b = zr::test::SampleData(3000, 2);
    // The new content has its own 5-byte header. Without the Reset below, the decoder would still
    // be in the first stream and would not read those bytes as a header.
    src.bytes = zr::LzmaEncodeContent(b.data(), b.size());
    src.pos = 0;
    d.Reset();
    out.resize(3000);
    d.Read(out.data(), 3000);
    EXPECT_EQ(out, b);
}

} // namespace
