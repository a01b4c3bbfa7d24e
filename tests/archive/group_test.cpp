// Groups of files packed as one stream (method 3): round trips through the
// writer and the reader's units, and a table of damaged groups, each row
// naming the check that must refuse it.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "builder/archive/archive_writer.hpp"
#include "builder/archive/block_writer.hpp"
#include "builder/archive/file_table_writer.hpp"
#include "builder/archive/method_encoders.hpp"
#include "common/bytes.hpp"
#include "common/stream.hpp"
#include "runtime/archive/archive_reader.hpp"
#include "runtime/archive/block_reader.hpp"
#include "runtime/archive/group_decompressor.hpp"
#include "runtime/archive/methods.hpp"
#include "tests/archive/support.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Check = zr::InvalidBlockCheck;
const std::string kBad = "Invalid data block; this publication is corrupted";

// A memory stream whose bytes land in `into` when the reader drops it.
class Collected final : public zr::Stream {
public:
    explicit Collected(Bytes& into) : into_(into) {}
    ~Collected() override { into_ = inner_.take(); }
    std::int64_t position() const override { return inner_.position(); }
    std::int64_t size() const override { return inner_.size(); }
    std::size_t read(void* b, std::size_t n) override { return inner_.read(b, n); }
    std::size_t write(const void* b, std::size_t n) override { return inner_.write(b, n); }
    void seek(std::int64_t p) override { inner_.seek(p); }
    void set_size(std::int64_t s) override { inner_.set_size(s); }

private:
    Bytes& into_;
    zr::MemoryStream inner_;
};

// Every file by table index, extracted unit by unit; `opened` counts the
// destinations asked for.
std::map<int, Bytes> ExtractAll(zr::ArchiveReader& r, int* opened = nullptr) {
    std::map<int, Bytes> out;
    zr::UnitDestinations to;
    to.open = [&](std::int32_t i) -> std::unique_ptr<zr::Stream> {
        if (opened) ++*opened;
        return std::make_unique<Collected>(out[i]);
    };
    for (const zr::ExtractionUnit& unit : r.ExtractionUnits()) EXPECT_TRUE(r.ExtractUnit(unit, to));
    return out;
}

// The content of a group block holding `stream` packed with `inner`.
Bytes GroupBlockContent(std::uint8_t inner, const Bytes& stream) {
    return zr::GroupContent(inner, static_cast<std::uint32_t>(stream.size()), zr::EncodeContent(inner, stream));
}

TEST(Groups, RoundTripEveryInnerMethodAndKey) {
    // Sizes across the chunk (32 KiB) and piece (64 KiB) borders, an empty
    // file, and twins at one place.
    const std::vector<std::size_t> sizes = {5, 70000, 0, 32768, 1, 65536, 40000};
    for (std::uint8_t inner : {zr::kMethodStore, zr::kMethodLzma, zr::kMethodPpmd}) {
        for (const std::string key : {"", "GroupKey0123456789"}) {
            SCOPED_TRACE(std::to_string(inner) + " key " + key);
            zr::EncodedGroup g;
            g.innerMethod = inner;
            Bytes stream;
            std::vector<Bytes> files;
            unsigned seed = 1;
            for (std::size_t n : sizes) {
                files.push_back(zr::test::SampleData(n, seed++));
                g.members.push_back({"g\\f" + std::to_string(files.size()) + ".html", static_cast<std::uint32_t>(n),
                                     static_cast<std::uint32_t>(stream.size()), zr::kInAddOrder});
                stream.insert(stream.end(), files.back().begin(), files.back().end());
            }
            // A twin of the second file: the same place.
            g.members.push_back({"g\\twin.html", g.members[1].size, g.members[1].place, zr::kInAddOrder});
            files.push_back(files[1]);
            g.content = GroupBlockContent(inner, stream);
            zr::MemoryStream out;
            zr::ArchiveWriter writer(out, key);
            writer.Add(zr::EncodeEntry("own.html", zr::kMethodLzma, files[0]));  // a block of its own beside it
            writer.AddGroup(g);
            writer.Finish();
            zr::MemoryStream in(out.take());
            zr::ArchiveReader r(in, 0);
            r.cipherKey = key;
            ASSERT_EQ(r.FileCount(), static_cast<int>(files.size()) + 1);
            ASSERT_EQ(r.ExtractionUnits().size(), 2u);
            EXPECT_TRUE(r.ExtractionUnits()[1].group);
            const std::map<int, Bytes> all = ExtractAll(r);
            ASSERT_EQ(all.size(), files.size() + 1);
            EXPECT_EQ(all.at(0), files[0]);
            for (std::size_t i = 0; i < files.size(); ++i) {
                EXPECT_EQ(all.at(static_cast<int>(i) + 1), files[i]) << i;
                // One file alone decodes the group up to its end.
                zr::MemoryStream one;
                r.ExtractFile(static_cast<int>(i) + 1, one);
                EXPECT_EQ(one.data(), files[i]) << i;
            }
        }
    }
}

TEST(Groups, DoneStopsTheUnitBetweenFiles) {
    zr::EncodedGroup g;
    g.innerMethod = zr::kMethodLzma;
    Bytes stream = zr::test::SampleData(3000);
    g.members = {{"a", 1000, 0, zr::kInAddOrder}, {"b", 1000, 1000, zr::kInAddOrder}, {"c", 1000, 2000, zr::kInAddOrder}};
    g.content = GroupBlockContent(zr::kMethodLzma, stream);
    zr::MemoryStream out;
    zr::ArchiveWriter writer(out, "");
    writer.AddGroup(g);
    writer.Finish();
    zr::MemoryStream in(out.take());
    zr::ArchiveReader r(in, 0);
    std::vector<int> done;
    zr::UnitDestinations to;
    to.open = [](std::int32_t) { return std::make_unique<zr::NullStream>(); };
    to.done = [&](std::int32_t i) {
        done.push_back(i);
        return done.size() < 2;
    };
    EXPECT_FALSE(r.ExtractUnit(r.ExtractionUnits()[0], to));
    EXPECT_EQ(done, (std::vector<int>{0, 1}));
}

TEST(Groups, DamagedGroupRows) {
    const Bytes text = zr::test::SampleData(3000);
    const Bytes big = zr::test::SampleData(200000, 7);  // a stored group of seven chunks
    struct Row {
        const char* fault;
        std::uint8_t packMode;
        Bytes content;                                   // the group block's content
        std::vector<std::pair<std::int32_t, std::int32_t>> places;  // Reserved, Size of each entry
        std::string message;
        std::optional<Check> check;
        int corruptChunk = -1;  // a byte of this chunk's data changed after the block is made
    };
    Bytes lzma = GroupBlockContent(zr::kMethodLzma, text);
    Bytes stored = GroupBlockContent(zr::kMethodStore, big);
    Bytes longTotal = lzma;  // the header claims 1000 bytes more than the stream holds
    zr::store_le32(longTotal.data() + 1, 4000);
    Bytes shortStored = zr::GroupContent(zr::kMethodStore, 3000, Bytes(text.begin(), text.begin() + 2999));
    Bytes unknownInner = lzma;
    unknownInner[0] = 7;
    Bytes nested = lzma;
    nested[0] = zr::kMethodGroup;
    const Bytes cutHeader(lzma.begin(), lzma.begin() + 3);
    const std::vector<Row> rows = {
        {"sound: three files", 3, lzma, {{0, 1000}, {1000, 1000}, {2000, 1000}}, "", std::nullopt},
        {"sound: twins and an empty file at the end", 3, lzma, {{0, 3000}, {0, 3000}, {3000, 0}}, "", std::nullopt},
        {"the table claims more than the group decodes", 3, lzma, {{0, 1000}, {1000, 2001}}, kBad, Check::GroupPastEnd},
        {"an offset past the group", 3, lzma, {{0, 3000}, {3001, 0}}, kBad, Check::GroupPastEnd},
        {"a negative offset in the group", 3, lzma, {{-1, 1000}, {0, 3000}}, kBad, Check::GroupPastEnd},
        {"offsets that overlap", 3, lzma, {{0, 1500}, {1000, 2000}}, kBad, Check::GroupOverlap},
        {"the same start, other sizes", 3, lzma, {{0, 1000}, {0, 3000}}, kBad, Check::GroupOverlap},
        {"a gap between files", 3, lzma, {{0, 1000}, {1001, 1999}}, kBad, Check::GroupTotal},
        {"the files leave the end unclaimed", 3, lzma, {{0, 1000}, {1000, 1000}}, kBad, Check::GroupTotal},
        {"a total the LZMA stream does not hold", 3, longTotal, {{0, 3000}, {3000, 1000}},
         "Data block in this publication corrupted; error code 5", std::nullopt},
        {"a stored group shorter than its total", 3, shortStored, {{0, 3000}}, kBad, Check::GroupTotal},
        {"an inner method that is none", 3, unknownInner, {{0, 3000}}, kBad, Check::GroupHeader},
        {"a group inside a group", 3, nested, {{0, 3000}}, kBad, Check::GroupHeader},
        {"a cut group header", 3, cutHeader, {{0, 3000}}, kBad, Check::GroupHeader},
        {"a group entry at a block that is no group", 1, lzma, {{0, 3000}}, kBad, Check::GroupPackMode},
        {"a stored block for a group entry", 0, lzma, {{0, 3000}}, kBad, Check::GroupPackMode},
        {"a CRC fault in a middle chunk", 3, stored, {{0, 40000}, {40000, 160000}}, kBad, Check::ChunkCrc, 4},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fault);
        Bytes blocks;
        zr::AppendBlock(blocks, row.packMode, row.content.data(), row.content.size(), "");
        if (row.corruptChunk >= 0)  // header, then chunks of 4 + 32768 bytes
            blocks[zr::kBlockHeaderSize + static_cast<std::size_t>(row.corruptChunk) * (4 + 32768) + 100] ^= 0x40;
        std::vector<zr::FileTableEntry> entries;
        for (const auto& [place, size] : row.places) {
            std::string name = "f";
            name += std::to_string(entries.size());
            entries.push_back({name, place, size, 18, zr::kMethodGroup});
        }
        zr::MemoryStream s(zr::test::ArchiveWithTable(blocks, zr::WriteFileTable(entries)));
        zr::ArchiveReader r(s, 0);
        ASSERT_EQ(r.ExtractionUnits().size(), 1u);
        const zr::ExtractionUnit& unit = r.ExtractionUnits()[0];
        int opened = 0;
        std::vector<int> done;
        zr::UnitDestinations to;
        to.open = [&](std::int32_t) {
            ++opened;
            return std::make_unique<zr::NullStream>();
        };
        to.done = [&](std::int32_t i) {
            done.push_back(i);
            return true;
        };
        EXPECT_EQ(zr::test::ErrorOf([&] { r.ExtractUnit(unit, to); }), row.message);
        EXPECT_EQ(zr::test::CheckOf([&] { r.ExtractUnit(unit, to); }), row.check);
        zr::MemoryStream one;
        const auto last = static_cast<int>(entries.size()) - 1;
        EXPECT_EQ(zr::test::CheckOf([&] { r.ExtractFile(last, one); }), row.check) << "one file alone";
        if (row.message.empty()) continue;
        if (row.corruptChunk >= 0) {
            // The first file lies before the damaged chunk: written whole,
            // and the second never completed.
            EXPECT_EQ(done, (std::vector<int>{0, 0})) << "once per extraction of the unit";
        } else if (row.check) {
            EXPECT_EQ(opened, 0) << "refused before anything is decoded";
        }
    }
}

} // namespace
