#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "builder/archive/archive_writer.hpp"
#include "builder/archive/block_writer.hpp"
#include "builder/archive/file_table_writer.hpp"
#include "builder/archive/method_encoders.hpp"
#include "common/bytes.hpp"
#include "common/crc32.hpp"
#include "runtime/archive/archive_location.hpp"
#include "runtime/archive/archive_reader.hpp"
#include "tests/archive/support.hpp"

namespace {

using zr::test::ErrorOf;
// Compared as exact text, so a change of wording in the reader fails these tests. This one stands
// for damaged or wrongly deciphered blocks, the next for a header whose signature does not match.
const std::string kBad = "Invalid data block; this publication is corrupted";
const std::string kInvalid = "Invalid Zerolith publication";

// A file before encoding: its name in the archive and the plain bytes that extraction has to give
// back.
struct File {
    std::string name;
    std::vector<std::uint8_t> bytes;
};

// Entries keep the order of `files`, so index i in the reader is files[i]; the round-trip test
// compares names and contents on that basis. One method serves the whole archive, and an empty key
// leaves it unenciphered.
std::vector<std::uint8_t> Build(const std::vector<File>& files, std::uint8_t method, const std::string& key) {
    std::vector<zr::EncodedEntry> entries;
    for (const auto& f : files) entries.push_back(zr::EncodeEntry(f.name, method, f.bytes));
    return zr::AssembleArchive(entries, key);
}

// Errors from ExtractFile pass through to the caller, so a failed extraction fails the test
// instead of giving short bytes.
std::vector<std::uint8_t> Extract(zr::ArchiveReader& r, int index) {
    zr::MemoryStream out;
    r.ExtractFile(index, out);
    return out.take();
}

// Makes one file per size, with the size in its name. The seed starts at 1 on every call and grows
// by one per file, so files in a list get different seeds, while a second call with the same sizes
// gives the same bytes: Sizes({100}) can serve both as the input and as the expected result.
std::vector<File> Sizes(std::initializer_list<std::size_t> sizes) {
    std::vector<File> files;
    unsigned seed = 1;
    for (std::size_t n : sizes) files.push_back({"dir\\f" + std::to_string(n) + ".html", zr::test::SampleData(n, seed++)});
    return files;
}

// A repeatable key whose bytes run from 0x21 to 0xE8, so it holds no zero byte and has bytes above
// 0x7F from the fourth on: 33, 70, 107, 144. A shorter key is a prefix of a longer one, and the
// first character is '!' for any length but 0.
std::string KeyOf(std::size_t n) {
    std::string k;
    for (std::size_t i = 0; i < n; ++i) k.push_back(static_cast<char>(0x21 + (i * 37) % 200));
    return k;
}

TEST(ArchiveReader, RoundTripsBothMethodsAndKeys) {
    // The sizes sit on and one byte either side of 32768 and 65536, with an exact multiple
    // (131072), a larger size with a remainder, and the empty and one-byte files.
    const auto files = Sizes({0, 1, 32767, 32768, 32769, 65535, 65536, 65537, 131072, 200000});
    for (std::uint8_t method : {zr::kMethodStore, zr::kMethodLzma}) {
        for (std::size_t keyLength : {0u, 5u, 57u, 72u, 80u}) {
            const std::string key = KeyOf(keyLength);
            // The readers below share this stream, so a reader cannot count on finding the
            // position where it left it.
            zr::MemoryStream s(Build(files, method, key));
            zr::ArchiveReader r(s, 0);
            r.cipherKey = key;
            ASSERT_EQ(r.FileCount(), static_cast<int>(files.size()));
            EXPECT_TRUE(r.HasFiles());
            for (std::size_t i = 0; i < files.size(); ++i) {
                EXPECT_EQ(r.FileName(static_cast<int>(i)), files[i].name);
                EXPECT_EQ(r.Entry(static_cast<int>(i)).method, method);
                EXPECT_EQ(Extract(r, static_cast<int>(i)), files[i].bytes)
                    << int(method) << " key " << keyLength << " file " << files[i].name;
            }
            if (!key.empty()) {
                // Wrong keys fail on the table's first chunk; 72 and 80
                // bytes agree, as a key only uses its first 72.
                zr::ArchiveReader wrong(s, 0);
                // Replaces the leading '!' of KeyOf, so the key has the right length and differs
                // in one byte.
                wrong.cipherKey = "?" + key.substr(1);
                EXPECT_EQ(ErrorOf([&] { wrong.FileCount(); }), kBad);
                zr::ArchiveReader none(s, 0);
                // Without a key the enciphered table is taken as plain data. Which check fails
                // first is left open here, so any message will do.
                EXPECT_NE(ErrorOf([&] { none.FileCount(); }), "");
            }
        }
    }
    // An 80-byte key opens what its first 72 bytes enciphered.
    zr::MemoryStream s(Build(Sizes({100}), zr::kMethodLzma, KeyOf(72)));
    zr::ArchiveReader r(s, 0);
    // The eight extra characters differ from those of KeyOf(80), so this shows that the bytes past
    // the 72nd are ignored and not merely equal.
    r.cipherKey = KeyOf(72) + "12345678";
    EXPECT_EQ(Extract(r, 0), Sizes({100})[0].bytes);
}

TEST(ArchiveReader, ProgressPercentages) {
    const auto files = Sizes({0, 100, 65536, 65537, 131072, 200000});
    zr::MemoryStream s(Build(files, zr::kMethodLzma, ""));
    zr::ArchiveReader r(s, 0);
    std::vector<int> seen;
    r.onProgress = [&](std::int32_t percent) { seen.push_back(percent); };
    const std::vector<std::vector<int>> expected = {{}, {100}, {100}, {100, 100}, {50, 100}};
    for (int i = 0; i < 5; ++i) {
        seen.clear();
        Extract(r, i);
        EXPECT_EQ(seen, expected[static_cast<std::size_t>(i)]) << i;
    }
    seen.clear();
    Extract(r, 5);  // 200,000 bytes: the division truncates
    EXPECT_EQ(seen, (std::vector<int>{33, 66, 99, 100}));
}

TEST(ArchiveReader, LoadsTheTableLazilyAndOnce) {
    zr::test::CountingStream s(Build(Sizes({10, 20}), zr::kMethodLzma, ""));
    {
        // Making and destroying a reader must not touch the stream; the table is read at the first
        // question about the files.
        zr::ArchiveReader r(s, 0);
    }
    EXPECT_EQ(s.reads, 0);
    zr::ArchiveReader r(s, 0);
    EXPECT_EQ(r.FileCount(), 2);
    const int afterLoad = s.reads;
    EXPECT_GT(afterLoad, 0);
    EXPECT_EQ(r.FileCount(), 2);
    EXPECT_EQ(r.FileName(1), "dir\\f20.html");
    // The count and name asked for after the load come from memory, so the read counter stands
    // still.
    EXPECT_EQ(s.reads, afterLoad);
    EXPECT_EQ(ErrorOf([&] { r.FileName(2); }), "List index out of bounds (2)");
    EXPECT_EQ(ErrorOf([&] { r.FileName(-1); }), "List index out of bounds (-1)");
    zr::MemoryStream out;
    // An index past the end is refused with the same message as in FileName, here with 5 for two
    // files.
    EXPECT_EQ(ErrorOf([&] { r.ExtractFile(5, out); }), "List index out of bounds (5)");
}

TEST(ArchiveReader, HeaderAndTableFailureRows) {
    using Check = zr::InvalidBlockCheck;
    const auto good = Build(Sizes({10}), zr::kMethodLzma, "");
    const auto tableBlockSize = static_cast<std::int32_t>(zr::load_le32(&good[6]));
    const auto tableSize = static_cast<std::int32_t>(zr::load_le32(&good[10]));
    const auto archiveSize = static_cast<std::int32_t>(good.size());
    auto withHeader = [&](std::vector<std::uint8_t> h) {
        auto a = good;
        std::copy(h.begin(), h.end(), a.begin());
        return a;
    };
    const std::vector<std::uint8_t> entry = zr::WriteFileTable({zr::FileTableEntry{"a.html", 0, 0, 18, 1}});
    auto table = [&](std::size_t n) {
        std::vector<std::uint8_t> t;
        while (t.size() < n) t.insert(t.end(), entry.begin(), entry.end());
        t.resize(n);
        return t;
    };
    std::vector<std::uint8_t> emptyBlock;
    zr::AppendBlock(emptyBlock, 0, nullptr, 0, "");
    const auto capSize = static_cast<std::int32_t>(zr::kMaxTableSize);
    // A table held as a stored block: cheap to build however long it is.
    auto storedTable = [&](const std::vector<std::uint8_t>& t) {
        std::vector<std::uint8_t> block;
        zr::AppendBlock(block, 0, t.data(), t.size(), "");
        const auto blockSize = static_cast<std::int32_t>(block.size());
        auto a = zr::test::ArchiveHeader(blockSize, static_cast<std::int32_t>(t.size()), 18 + blockSize);
        a.insert(a.end(), block.begin(), block.end());
        return a;
    };

    // `check`: the check that must refuse the row, where the message is
    // the block message that many checks share; none where the row loads
    // or its message is its check's own.
    struct Case {
        const char* what;
        std::vector<std::uint8_t> archive;
        std::string message;  // "" = loads
        int count;
        std::optional<Check> check = std::nullopt;
    };
    const std::vector<Case> cases = {
        {"the writer's archive", good, "", 1},
        {"nothing appended", {}, kInvalid, 0},
        {"5 bytes only", {5, 'Z', 'R', 'P', 'C'}, kInvalid, 0},
        {"length byte 6", withHeader(zr::test::ArchiveHeader(tableBlockSize, tableSize, archiveSize, 6)), kInvalid, 0},
        {"one signature letter", withHeader(zr::test::ArchiveHeader(tableBlockSize, tableSize, archiveSize, 5, "ZRPCG")), kInvalid, 0},
        {"negated sizes", withHeader(zr::test::ArchiveHeader(-tableBlockSize, tableSize, -archiveSize)), "", 1},
        {"negated archive size only", withHeader(zr::test::ArchiveHeader(tableBlockSize, tableSize, -archiveSize)), "", 1},
        {"table offset past the end", withHeader(zr::test::ArchiveHeader(tableBlockSize, tableSize, archiveSize + 100)), kBad, 0, Check::BlockPastEnd},
        {"table size larger than the stream holds", withHeader(zr::test::ArchiveHeader(tableBlockSize, tableSize + 1, archiveSize)), "Data block in this publication corrupted; error code 5", 0},
        {"negative table size", withHeader(zr::test::ArchiveHeader(tableBlockSize, -269, archiveSize)), kBad, 0, Check::TableSize},
        {"table header CRC", [&] { auto a = good; a[good.size() - static_cast<std::size_t>(tableBlockSize)] ^= 1; return a; }(), kBad, 0, Check::HeaderCrc},
        {"table chunk CRC", [&] { auto a = good; a.back() ^= 1; return a; }(), kBad, 0, Check::ChunkCrc},
        {"truncated", std::vector<std::uint8_t>(good.begin(), good.end() - 1), kBad, 0, Check::PayloadCut},
        {"table of 538 bytes", zr::test::ArchiveWithTable(emptyBlock, table(538)), "", 2},
        {"table of 537 bytes", zr::test::ArchiveWithTable(emptyBlock, table(537)), "", 1},
        {"table of 268 bytes", zr::test::ArchiveWithTable(emptyBlock, table(268)), "Error while loading file archive table", 0},
        {"table of 0 bytes", zr::test::ArchiveWithTable(emptyBlock, table(0)), "Error while loading file archive table", 0},
        // The cap: a table size up to it is read from the block (here one
        // entry long, so it comes up short); one past it is refused.
        {"table size at the cap", withHeader(zr::test::ArchiveHeader(tableBlockSize, capSize, archiveSize)), "Data block in this publication corrupted; error code 5", 0},
        {"table size a byte over the cap", withHeader(zr::test::ArchiveHeader(tableBlockSize, capSize + 1, archiveSize)), kBad, 0, Check::TableSize},
        {"table of one entry over the cap", withHeader(zr::test::ArchiveHeader(tableBlockSize, capSize + 269, archiveSize)), kBad, 0, Check::TableSize},
        {"table size 2^31 - 1", withHeader(zr::test::ArchiveHeader(tableBlockSize, 0x7FFFFFFF, archiveSize)), kBad, 0, Check::TableSize},
        {"table of 262,144 entries", storedTable(table(zr::kMaxTableSize)), "", 262144},
    };
    for (const auto& c : cases) {
        zr::MemoryStream s(c.archive);
        zr::ArchiveReader r(s, 0);
        int count = 0;
        EXPECT_EQ(ErrorOf([&] { count = r.FileCount(); }), c.message) << c.what;
        EXPECT_EQ(count, c.count) << c.what;
        EXPECT_EQ(zr::test::CheckOf([&] { r.FileCount(); }), c.check) << c.what;
        // A failed load is retried by the next call, with the same result.
        if (!c.message.empty()) {
            EXPECT_EQ(ErrorOf([&] { r.HasFiles(); }), c.message) << c.what;
        }
    }
    // Over the cap the header alone decides: nothing after it is read.
    for (const std::int32_t size : {capSize, capSize + 1, capSize + 269}) {
        zr::test::CountingStream s(withHeader(zr::test::ArchiveHeader(tableBlockSize, size, archiveSize)));
        zr::ArchiveReader r(s, 0);
        EXPECT_NE(ErrorOf([&] { r.FileCount(); }), "") << size;
        EXPECT_EQ(s.reads == 1, size > capSize) << size << " read " << s.reads << " times";
    }
}

TEST(ArchiveReader, EntryFailureRows) {
    // Hand-made entries pointing at hand-made blocks after the header.
    std::vector<std::uint8_t> blocks;
    auto add = [&](std::uint8_t packMode, const std::vector<std::uint8_t>& content) {
        const auto offset = static_cast<std::int32_t>(18 + blocks.size());
        zr::AppendBlock(blocks, packMode, content.data(), content.size(), "");
        return offset;
    };
    const auto text = zr::test::SampleData(1000);
    const auto lzma = zr::EncodeContent(zr::kMethodLzma, text);
    const std::int32_t stored = add(0, text);
    const std::int32_t packed = add(1, lzma);
    const std::int32_t odd = add(9, text);
    const std::int32_t emptyStored = add(0, {});
    const std::vector<zr::FileTableEntry> entries = {
        {"stored-as-lzma", 0, 1000, stored, 1},    // method 1, PackMode 0: copied as stored
        {"lzma", 0, 1000, packed, 1},
        {"lzma-too-long", 0, 1001, packed, 1},
        {"unknown-method", 0, 1000, odd, 9},     // PackMode 9, no decompressor
        {"lzma-as-stored", 0, 1000, packed, 0},  // PackMode 1, method 0: no decompressor
        {"empty", 0, 0, emptyStored, 0},
        {"empty-needs-block", 0, 0, 1 << 30, 0},
        {"negative-offset", 0, 10, -5, 0},
        {"size-over-stored", 0, 1001, stored, 0},
        {"negative-size", 0, -1, stored, 0},
        {"duplicate", 0, 1000, stored, 0},
    };
    const auto archive = zr::test::ArchiveWithTable(blocks, zr::WriteFileTable(entries));
    zr::MemoryStream s(archive);
    zr::ArchiveReader r(s, 0);
    ASSERT_EQ(r.FileCount(), static_cast<int>(entries.size()));
    // The message of each entry's extraction ("" = extracts), and for the
    // block message the check that must refuse it.
    using Check = zr::InvalidBlockCheck;
    struct Outcome {
        std::string message;
        std::optional<Check> check;
    };
    const std::vector<Outcome> outcomes = {
        {"", std::nullopt},
        {"", std::nullopt},
        {"Data block in this publication corrupted; error code 5", std::nullopt},
        {kBad, Check::NoDecompressor},
        {kBad, Check::NoDecompressor},
        {"", std::nullopt},
        {kBad, Check::BlockPastEnd},
        {kBad, Check::NegativeOffset},
        {kBad, Check::SizeOverStored},
        {kBad, Check::SizeOverStored},
        {"", std::nullopt},
    };
    ASSERT_EQ(outcomes.size(), entries.size());
    std::vector<std::string> expected;
    for (const Outcome& o : outcomes) expected.push_back(o.message);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        zr::MemoryStream out;
        EXPECT_EQ(ErrorOf([&] { r.ExtractFile(static_cast<int>(i), out); }), expected[i]) << entries[i].fileName;
        zr::MemoryStream again;
        EXPECT_EQ(zr::test::CheckOf([&] { r.ExtractFile(static_cast<int>(i), again); }), outcomes[i].check)
            << entries[i].fileName;
        if (expected[i].empty()) {
            EXPECT_EQ(out.size(), std::int64_t{entries[i].size}) << entries[i].fileName;
        }
    }
    zr::MemoryStream out;
    r.ExtractFile(0, out);
    EXPECT_EQ(out.data(), text);
    // What extraction would write: the negative size is the unsigned count
    // 0xFFFFFFFF that ExtractFile uses, not 1 byte.
    EXPECT_EQ(zr::TotalUnpackedSize(r), 7012ull + 0xFFFFFFFFull);
}

TEST(ArchiveReader, OutputFileIsSizedBeforeWriting) {
    const auto path = std::filesystem::temp_directory_path() / ("zr_archive_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + ".bin");
    const auto files = Sizes({70000, 5});
    zr::MemoryStream s(Build(files, zr::kMethodLzma, ""));
    zr::ArchiveReader r(s, 0);
    {
        zr::WriteWholeFile(path.string(), std::vector<std::uint8_t>(100000, 7));  // longer: cut
        zr::FileStream out(path.string(), zr::FileStream::Mode::ReadWrite);
        std::int64_t sizeAtFirstProgress = -1;
        r.onProgress = [&](std::int32_t) {
            if (sizeAtFirstProgress < 0) sizeAtFirstProgress = out.size();
        };
        r.ExtractFile(0, out);
        EXPECT_EQ(sizeAtFirstProgress, 70000);
        EXPECT_EQ(out.position(), 0);
    }
    EXPECT_EQ(zr::ReadWholeFile(path.string()), files[0].bytes);
    std::filesystem::remove(path);
}

TEST(FindArchiveStart, MaximumOverSectionsInMemoryAndInFiles) {
    struct Case {
        std::vector<zr::test::Section> sections;
        std::int64_t end;
    };
    // A section is its raw offset and raw size, and the result is the largest sum: 0x600 + 0x400 =
    // 0xA00 in the first row. A section of size 0 still counts with its offset. The 33 bytes after
    // the sections must not move the result.
    const std::vector<Case> cases = {
        {{{0x400, 0x200}, {0x600, 0x400}}, 0xA00},
        {{{0x1000, 0x200}, {0x400, 0x200}}, 0x1200},  // last in the table is not last in the file
        {{{0x400, 0}}, 0x400},
    };
    for (const auto& c : cases) {
        const auto pe = zr::test::MakePe(c.sections, 33);
        // The in-memory form gets no length, so it cannot check against the end of the data; the
        // form for files gets one and raises errors.
        EXPECT_EQ(zr::FindArchiveStart(pe.data()), c.end);
        EXPECT_EQ(zr::FindArchiveStartInFile(pe.data(), pe.size()), c.end);
    }
    EXPECT_EQ(zr::FindArchiveStart(zr::test::MakePe({}).data()), 0);

    // An executable with nothing appended: the start is the file size and
    // opening fails with the signature error.
    const auto bare = zr::test::MakePe({{0x400, 0x200}});
    const std::int64_t start = zr::FindArchiveStartInFile(bare.data(), bare.size());
    EXPECT_EQ(start, static_cast<std::int64_t>(bare.size()));
    zr::MemoryStream s(bare);
    zr::ArchiveReader r(s, static_cast<std::int32_t>(start));
    EXPECT_EQ(ErrorOf([&] { r.FileCount(); }), kInvalid);

    // Files that are not usable PE images are named as such.
    auto notPe = bare;
    notPe[0] = 'X';
    EXPECT_NE(ErrorOf([&] { zr::FindArchiveStartInFile(notPe.data(), notPe.size()); }), "");
    auto pe64 = bare;
    // The size of the optional header, 20 bytes after the PE signature at 0x80. 240 is the usual
    // size in a 64-bit image, against 224 in a 32-bit one.
    zr::store_le16(&pe64[0x80 + 20], 240);
    EXPECT_NE(ErrorOf([&] { zr::FindArchiveStartInFile(pe64.data(), pe64.size()); }), "");
    auto cut = zr::test::MakePe({{0x400, 0x200}});
    // The headers are whole, but the section should end at 0x600 and the file now stops at 0x500.
    cut.resize(0x500);
    EXPECT_NE(ErrorOf([&] { zr::FindArchiveStartInFile(cut.data(), cut.size()); }), "");
    auto wrap = bare;
    // The section table starts 248 bytes after the signature. 0x400 + 0xFFFFFF00 wraps to 0x300 in
    // 32 bits, which would look like a valid offset inside the file.
    zr::store_le32(&wrap[0x80 + 248 + 16], 0xFFFFFF00u);  // SizeOfRawData: the 32-bit sum wraps
    EXPECT_NE(ErrorOf([&] { zr::FindArchiveStartInFile(wrap.data(), wrap.size()); }), "");
    auto farNt = bare;
    // Puts the offset of the PE headers just below 4 GiB, where adding a field's offset in 32 bits
    // would wrap.
    zr::store_le32(&farNt[0x3C], 0xFFFFFFF0u);
    EXPECT_NE(ErrorOf([&] { zr::FindArchiveStartInFile(farNt.data(), farNt.size()); }), "");
}

// The image of MakePe with an optional header of `size` bytes (cut, or
// padded with zeros) and the section table right after it.
std::vector<std::uint8_t> WithOptionalHeaderSize(const std::vector<std::uint8_t>& pe, std::uint16_t size) {
    // Start of the optional header: 4 signature bytes and the 20-byte file header after 0x80.
    // MakePe gives it 224 bytes, so the section table is expected at opt + 224.
    constexpr std::size_t opt = 0x80 + 24;
    std::vector<std::uint8_t> out(pe.begin(), pe.begin() + opt);
    out.insert(out.end(), pe.begin() + opt, pe.begin() + opt + std::min<std::size_t>(size, 224));
    // Pads when `size` is above 224, as with 240 and its 16 zeros, and changes nothing when the
    // header was cut. The raw data moves too while the section offsets keep their values, so the
    // result suits a search that reads headers and not section contents.
    out.resize(opt + size, 0);
    out.insert(out.end(), pe.begin() + opt + 224, pe.end());
    zr::store_le16(&out[0x80 + 20], size);
    return out;
}

TEST(FindArchiveStart, MappedImageFindsTheSectionTableAfterTheOptionalHeader) {
    // Read 248 bytes after the signature whatever the header's size, the
    // table comes out shifted: a section's name taken for its offset behind
    // a larger header, the zeros after the table behind a smaller one.
    const auto pe = zr::test::MakePe({{0x400, 0x200}, {0x600, 0x400}});
    // 96 + 5 * 8 = 136 bytes is a 32-bit optional header with five data directories.
    for (std::uint16_t size : {224, 240, 96 + 5 * 8}) {
        SCOPED_TRACE(size);
        EXPECT_EQ(zr::FindArchiveStart(WithOptionalHeaderSize(pe, size).data()), 0xA00);
    }
}

TEST(ArchiveLength, CountsACertificateTableThatEndsTheFile) {
    using Cert = zr::CertificateTable;
    struct Case {
        const char* what;
        std::int64_t fileSize, start, expected;
        Cert cert;
        bool matches;
        std::int64_t length;  // ArchiveLength
    };
    // Unsigned, the length is file size minus start. When a certificate table ends the file (5000
    // + 1504 = 6504), the length runs to the table instead: 5000 - 3998 = 1002, which matches 1000
    // since two zero bytes of padding are allowed, up to seven. The two functions can differ: with
    // the table at 4999 the length is 1000 but does not match, and with 2504 expected the archive
    // reaches the end of the file and matches although the length is 1000.
    const Case cases[] = {
        {"unsigned, exact", 5000, 4000, 1000, {}, true, 1000},
        {"unsigned, one byte appended", 5001, 4000, 1000, {}, false, 1001},
        {"unsigned, one byte short", 4999, 4000, 1000, {}, false, 999},
        {"expected stored negated", 5000, 4000, -1000, {}, true, 1000},
        // A section end of 2^31 or more reads as a negative start: its
        // absolute value is subtracted.
        {"negative start", 5000, -4000, 1000, {}, true, 1000},
        {"signed, archive end already aligned", 6504, 4000, 1000, {5000, 1504}, true, 1000},
        {"signed, padded to a multiple of 8", 6504, 3998, 1000, {5000, 1504}, true, 1002},
        {"signed, padding of 7", 6504, 3993, 1000, {5000, 1504}, true, 1007},
        {"signed, a byte other than 0 in the padding", 6504, 3997, 1000, {5000, 1504}, false, 1003},
        {"signed, 8 bytes between archive and table", 6504, 3992, 1000, {5000, 1504}, false, 1008},
        {"signed, then bytes appended", 6510, 4000, 1000, {5000, 1504}, false, 2510},
        {"table not on a multiple of 8", 6503, 3999, 1000, {4999, 1504}, false, 1000},
        {"table inside the archive", 6504, 4000, 2504, {5000, 1504}, true, 1000},
        {"table before the archive start", 6504, 5200, 1000, {5000, 1504}, false, 1304},
        {"empty security directory", 5002, 4000, 1000, {5002, 0}, false, 1002},
    };
    for (const Case& c : cases) {
        // Zeros, except one byte right after the archive in the row that says so.
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(c.fileSize));
        // The row is found by its label, so rewording that label leaves the padding all zeros and
        // the row then fails.
        if (std::string(c.what).find("other than 0") != std::string::npos)
            bytes[static_cast<std::size_t>(c.start + c.expected)] = 'x';
        zr::MemoryStream file(bytes);
        EXPECT_EQ(zr::ArchiveLengthMatches(file, c.start, c.expected, c.cert), c.matches) << c.what;
        EXPECT_EQ(zr::ArchiveLength(c.fileSize, c.start, c.cert), c.length) << c.what;
    }

    // The security directory, read in memory and in a file; an image with
    // fewer than five data directories has none.
    auto pe = zr::test::MakePe({{0x400, 0x200}}, 0x608);
    EXPECT_EQ(zr::FindCertificateTable(pe.data()).size, 0u);
    // In a 32-bit image the number of data directories is 116 bytes after the signature, and the
    // fifth, the security directory, has its offset at 152 and its size at 156. That offset is a
    // file position, not a memory address.
    zr::store_le32(&pe[0x80 + 116], 16);
    zr::store_le32(&pe[0x80 + 152], 0x800);
    zr::store_le32(&pe[0x80 + 156], 0x408);
    for (const Cert c : {zr::FindCertificateTable(pe.data()), zr::FindCertificateTableInFile(pe.data(), pe.size())}) {
        EXPECT_EQ(c.offset, 0x800u);
        EXPECT_EQ(c.size, 0x408u);
    }
    // The entry's bytes are still there, but a count of 4 ends the list before it, so it must be
    // ignored.
    zr::store_le32(&pe[0x80 + 116], 4);
    EXPECT_EQ(zr::FindCertificateTableInFile(pe.data(), pe.size()).offset, 0u);
    auto cut = pe;
    // Ends inside the headers. The form for files must raise an error here and not report an image
    // without a table.
    cut.resize(0x80 + 150);
    EXPECT_NE(ErrorOf([&] { zr::FindCertificateTableInFile(cut.data(), cut.size()); }), "");
}

TEST(ArchiveWriter, AppendsAfterTheLastSectionOfAPe) {
    const auto pe = zr::test::MakePe({{0x400, 0x200}}, 50);  // with an overlay to drop
    const auto files = Sizes({3000, 0});
    const auto archive = Build(files, zr::kMethodLzma, "pw");
    std::int64_t start = 0;
    const auto exe = zr::AppendArchiveToPe(pe, archive, &start);
    EXPECT_EQ(start, 0x600);
    // Had the 50 overlay bytes been kept, the archive would start at 0x632 and the start computed
    // from the sections would miss it.
    EXPECT_EQ(exe.size(), 0x600 + archive.size());
    EXPECT_EQ(zr::FindArchiveStart(exe.data()), 0x600);
    zr::MemoryStream s(exe);
    zr::ArchiveReader r(s, static_cast<std::int32_t>(start));
    r.cipherKey = "pw";
    EXPECT_EQ(Extract(r, 0), files[0].bytes);
    EXPECT_EQ(Extract(r, 1), files[1].bytes);
    // The header's ArchiveSize is the archive's length.
    EXPECT_EQ(zr::load_le32(&exe[0x600 + 14]), archive.size());

    // The writer refuses names the reader would refuse, and empty archives.
    EXPECT_NE(ErrorOf([] { zr::EncodeEntry("..\\x", zr::kMethodStore, {}); }), "");
    // One character over the limit: names may have up to 255.
    EXPECT_NE(ErrorOf([] { zr::EncodeEntry(std::string(256, 'a'), zr::kMethodStore, {}); }), "");
    EXPECT_NE(ErrorOf([] { zr::AssembleArchive({}, ""); }), "");
}

} // namespace
