/*
 * Checks reading and writing of data blocks against each other: the block writer builds a byte
 * vector, a memory stream serves it, and a block reader takes the content back out. The helpers at
 * the top do this round trip; the tests vary length, key, PackMode and damage. A block is a 9-byte
 * header followed by chunks, each a 4-byte CRC and up to 32768 content bytes. Refusals share one
 * message, so the tests also ask which check raised the error.
 */
#include <gtest/gtest.h>

#include "builder/archive/block_writer.hpp"
#include "common/bytes.hpp"
#include "common/crc32.hpp"
#include "runtime/archive/block_reader.hpp"
#include "runtime/archive/lzma_decompressor.hpp"
#include "runtime/codecs/blowfish.hpp"
#include "tests/archive/support.hpp"

namespace {

using zr::test::ErrorOf;
const std::string kBad = "Invalid data block; this publication is corrupted";

std::vector<std::uint8_t> Block(const std::vector<std::uint8_t>& content, std::uint8_t packMode = 0,
                                const std::string& key = "") {
    std::vector<std::uint8_t> out;
    zr::AppendBlock(out, packMode, content.data(), content.size(), key);
    return out;
}

// A block header over a raw payload, for payloads the writer never makes.
std::vector<std::uint8_t> RawBlock(const std::vector<std::uint8_t>& payload, std::uint8_t packMode = 0) {
    // Bytes 0 to 3 hold the header CRC, byte 4 the PackMode, bytes 5 to 8 the payload size.
    std::vector<std::uint8_t> out(9);
    out[4] = packMode;
    // The size has to be stored before the CRC is taken, since the CRC covers bytes 4 to 8,
    // PackMode and size together.
    zr::store_le32(&out[5], static_cast<std::uint32_t>(payload.size()));
    zr::store_le32(&out[0], zr::crc32(&out[4], 5));
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// Takes the block by value, so a caller can run the same bytes through it twice. With the default
// null factory only PackMode 0 can be read.
std::vector<std::uint8_t> ReadAll(std::vector<std::uint8_t> block, std::uint32_t count, const std::string& key = "",
                                  zr::DecompressorFactory cls = nullptr) {
    // The stream is declared before the reader and so outlives it; the reader's destructor still
    // moves the stream.
    zr::MemoryStream s(std::move(block));
    zr::BlockReader r(s, cls, key);
    std::vector<std::uint8_t> out(count);
    r.Read(out.data(), static_cast<std::int32_t>(count));
    return out;
}

TEST(BlockReader, StoredRoundTripsAcrossChunkBoundaries) {
    // The lengths sit on both sides of the 32768-byte chunk limit: 65536 fills two chunks exactly,
    // 100000 fills three and leaves 1696 bytes. Under a key, 13 and 32767 also leave a tail
    // shorter than a cipher block of 8, 5 and 7 bytes long.
    for (std::size_t n : {0u, 1u, 13u, 32767u, 32768u, 32769u, 65536u, 100000u}) {
        const auto data = zr::test::SampleData(n, static_cast<unsigned>(n));
        const auto block = Block(data);
        EXPECT_EQ(block.size(), zr::BlockSizeFor(n));
        EXPECT_EQ(ReadAll(block, static_cast<std::uint32_t>(n)), data) << n;
        for (const std::string key : {"k", "a much longer key of forty-something bytes...."})
            EXPECT_EQ(ReadAll(Block(data, 0, key), static_cast<std::uint32_t>(n), key), data) << n;
    }
}

TEST(BlockReader, PayloadSizesAtTheChunkEdge) {
    // 32,772 = one full chunk; 32,777 = a full chunk and a 1-byte chunk.
    EXPECT_EQ(Block(zr::test::SampleData(32768)).size(), 9u + 32772u);
    EXPECT_EQ(Block(zr::test::SampleData(32769)).size(), 9u + 32777u);
    // 1 to 4 bytes left after a full chunk cannot hold a chunk.
    const auto full = Block(zr::test::SampleData(32768));
    std::vector<std::uint8_t> payload(full.begin() + 9, full.end());
    // Asking for 32768 bytes ends with the full chunk and never reaches the tail; the 32769th byte
    // forces the reader to open it.
    for (int extra = 1; extra <= 4; ++extra) {
        auto p = payload;
        p.insert(p.end(), static_cast<std::size_t>(extra), 0);
        EXPECT_EQ(ReadAll(RawBlock(p), 32768).size(), 32768u);  // not needed: fine
        EXPECT_EQ(ErrorOf([&] { ReadAll(RawBlock(p), 32769); }), kBad) << extra;
        EXPECT_EQ(zr::test::CheckOf([&] { ReadAll(RawBlock(p), 32769); }), zr::InvalidBlockCheck::ChunkCut) << extra;
    }
}

TEST(BlockReader, FailureRows) {
    // Every row is refused with the one message; `check` names the check
    // that must refuse it, and the error must say it was that one.
    using Check = zr::InvalidBlockCheck;
    // 40000 bytes make two chunks, 32768 and 7232 long, so a row can damage either one.
    const auto data = zr::test::SampleData(40000);
    const auto good = Block(data);
    struct Case {
        const char* what;
        std::vector<std::uint8_t> block;
        std::uint32_t count;
        std::string key;
        Check check;
    };
    // Works on a copy and inverts a single bit, so the byte always changes and `good` stays intact
    // for the other rows.
    auto flip = [&](std::size_t at) { auto b = good; b[at] ^= 0x10; return b; };
    auto cut = [&](std::size_t n) { return std::vector<std::uint8_t>(good.begin(), good.begin() + static_cast<long>(n)); };
    // PackMode 0x10 under a header CRC made for it: only the PackMode check
    // (no decompressor for a compressed block) can refuse it.
    auto packMode = [&] {
        auto b = flip(4);
        zr::store_le32(&b[0], zr::crc32(&b[4], 5));
        return b;
    };
    // Rows with count 0 must fail without a content byte being asked for. Data faults need a count
    // that reaches their chunk: 1 is enough for the first, while damage in the second needs more
    // than 32768. Offset 9 + 4 + 32767 is the last content byte of the first chunk. A wrong key
    // shows up as a chunk CRC mismatch because that CRC is taken over the plain bytes.
    const std::vector<Case> cases = {
        {"fewer than 9 header bytes", cut(8), 0, "", Check::HeaderCut},
        {"header CRC", flip(0), 0, "", Check::HeaderCrc},
        {"PackMode changed, its CRC recomputed", packMode(), 0, "", Check::NoDecompressor},
        {"payload runs past the end", cut(good.size() - 1), 0, "", Check::PayloadCut},
        {"chunk CRC field", flip(9), 1, "", Check::ChunkCrc},
        {"one data byte of the first chunk", flip(9 + 4 + 32767), 1, "", Check::ChunkCrc},
        {"one data byte of the second chunk", flip(good.size() - 1), 40000, "", Check::ChunkCrc},
        {"stored block shorter than asked", good, 40001, "", Check::ContentShort},
        {"wrong key", Block(data, 0, "right"), 1, "wrong", Check::ChunkCrc},
        {"a key for a plain block", good, 1, "key", Check::ChunkCrc},
        {"empty payload, 1 byte asked", Block({}), 1, "", Check::ContentShort},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ErrorOf([&] { ReadAll(c.block, c.count, c.key); }), kBad) << c.what;
        EXPECT_EQ(zr::test::CheckOf([&] { ReadAll(c.block, c.count, c.key); }), c.check) << c.what;
    }
    EXPECT_EQ(ReadAll(Block({}), 0).size(), 0u);  // 0 bytes of an empty block
    // A negative count is refused before anything is read.
    zr::MemoryStream s(good);
    // Built outside the lambda, so the error can only come from Read; the null buffer is never
    // written to.
    zr::BlockReader r(s, nullptr, "");
    EXPECT_EQ(zr::test::CheckOf([&] { r.Read(nullptr, -1); }), Check::NegativeCount);
}

TEST(BlockReader, NonZeroPackModeNeedsADecompressor) {
    const auto block = Block(zr::test::SampleData(100), 7);
    zr::MemoryStream s(block);
    EXPECT_EQ(ErrorOf([&] { zr::BlockReader r(s, nullptr, ""); }), kBad);
    // Puts the stream back at the header for the second attempt.
    s.seek(0);
    EXPECT_EQ(zr::test::CheckOf([&] { zr::BlockReader r(s, nullptr, ""); }), zr::InvalidBlockCheck::NoDecompressor);
    // PackMode 0 is read as stored even when a class is given.
    EXPECT_EQ(ReadAll(Block(zr::test::SampleData(100)), 100, "", &zr::CreateDecompressor<zr::LzmaBlockDecompressor>),
              zr::test::SampleData(100));
}

TEST(BlockReader, KeyedChunkDeciphersWholeBlocksAndCrcCoversAll) {
    // 13 bytes under a key: 8 enciphered, 5 in plain, CRC over the plain 13.
    std::vector<std::uint8_t> plain(13);
    for (int i = 0; i < 13; ++i) plain[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(0x30 + i);
    const auto block = Block(plain, 0, "key");
    // Content starts at 13, after 9 header and 4 CRC bytes; the untouched tail starts 8 further
    // on, at 21.
    EXPECT_EQ(std::vector<std::uint8_t>(block.begin() + 13 + 8, block.end()),
              std::vector<std::uint8_t>(plain.begin() + 8, plain.end()));
    EXPECT_NE(std::vector<std::uint8_t>(block.begin() + 13, block.begin() + 21),
              std::vector<std::uint8_t>(plain.begin(), plain.begin() + 8));
    EXPECT_EQ(zr::load_le32(&block[9]), zr::crc32(plain.data(), 13));
    EXPECT_EQ(ReadAll(block, 13, "key"), plain);
}

TEST(BlockReader, DestructorSkipsTheRestOfThePayload) {
    auto two = Block(zr::test::SampleData(50000));
    const auto second = Block({1, 2, 3});
    two.insert(two.end(), second.begin(), second.end());
    zr::MemoryStream s(two);
    {
        // The inner scope makes the destructor run before the position is checked. After 10 bytes
        // read, it must leave the stream at 9 + 2 * 4 + 50000 = 50017, where the second block
        // begins.
        zr::BlockReader r(s, nullptr, "");
        std::uint8_t b[10];
        r.Read(b, 10);
    }
    EXPECT_EQ(s.position(), static_cast<std::int64_t>(zr::BlockSizeFor(50000)));
    zr::BlockReader r2(s, nullptr, "");
    std::uint8_t b[3];
    r2.Read(b, 3);
    EXPECT_EQ(b[2], 3);
    EXPECT_EQ(r2.ReadRaw(b, 3), 0u);  // used up: raw reads deliver nothing
}

} // namespace
