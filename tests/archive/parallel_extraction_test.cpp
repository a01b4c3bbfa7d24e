// The extraction shared between threads: every file comes out the same
// with one worker and with many, for every kind of block; an error stops
// the work and is the one of the earliest failed file; cancel lets the
// files begun finish and begins no other. Threads of the C++ library here;
// the run uses the system's (they only call Work).
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "builder/archive/archive_writer.hpp"
#include "builder/archive/method_encoders.hpp"
#include "runtime/archive/archive_reader.hpp"
#include "runtime/archive/block_reader.hpp"
#include "runtime/archive/methods.hpp"
#include "runtime/archive/parallel_extraction.hpp"
#include "tests/archive/support.hpp"

namespace {

const std::string kBad = "Invalid data block; this publication is corrupted";

struct Fixture {
    const char* what;
    std::uint8_t method;
    std::string key;
    bool sharedBlocks;  // every fourth file repeats an earlier one: the writer stores it once
    bool grouped = false;  // files packed in groups of eight, `method` packing each group's stream
};

// 64 files of 0 to about 100 KB, a few over the 64 KiB piece.
std::vector<std::vector<std::uint8_t>> Contents(bool shared) {
    std::vector<std::vector<std::uint8_t>> files;
    for (unsigned i = 0; i < 64; ++i) {
        if (shared && i % 4 == 3) {
            files.push_back(files[i - 2]);
            continue;
        }
        const std::size_t size = i % 16 == 5 ? 70000 + i * 450 : (i * 977) % 9000;
        files.push_back(zr::test::SampleData(size, i + 1));
    }
    return files;
}

std::string NameOf(std::size_t i) {
    std::string name = "d";
    name += std::to_string(i % 5);
    name += "\\f";
    name += std::to_string(i);
    name += ".html";
    return name;
}

std::vector<std::uint8_t> Archive(const Fixture& f, const std::vector<std::vector<std::uint8_t>>& files) {
    if (!f.grouped) {
        std::vector<zr::EncodedEntry> entries;
        for (std::size_t i = 0; i < files.size(); ++i) entries.push_back(zr::EncodeEntry(NameOf(i), f.method, files[i]));
        return zr::AssembleArchive(entries, f.key);
    }
    zr::MemoryStream out;
    zr::ArchiveWriter writer(out, f.key);
    for (std::size_t first = 0; first < files.size(); first += 8) {
        zr::EncodedGroup g;
        g.innerMethod = f.method;
        std::vector<std::uint8_t> stream;
        for (std::size_t i = first; i < files.size() && i < first + 8; ++i) {
            g.members.push_back({NameOf(i), static_cast<std::uint32_t>(files[i].size()),
                                 static_cast<std::uint32_t>(stream.size()), zr::kInAddOrder});
            stream.insert(stream.end(), files[i].begin(), files[i].end());
        }
        g.content = zr::GroupContent(f.method, static_cast<std::uint32_t>(stream.size()), zr::EncodeContent(f.method, stream));
        writer.AddGroup(g);
    }
    writer.Finish();
    return out.take();
}

// Appends what is written to a file's bytes.
class RecordingStream final : public zr::Stream {
public:
    explicit RecordingStream(std::vector<std::uint8_t>& to) : to_(to) {}
    std::int64_t position() const override { return static_cast<std::int64_t>(to_.size()); }
    std::int64_t size() const override { return static_cast<std::int64_t>(to_.size()); }
    std::size_t read(void*, std::size_t) override { return 0; }
    std::size_t write(const void* b, std::size_t n) override {
        to_.insert(to_.end(), static_cast<const std::uint8_t*>(b), static_cast<const std::uint8_t*>(b) + n);
        return n;
    }
    void seek(std::int64_t) override {}
    void set_size(std::int64_t) override {}

private:
    std::vector<std::uint8_t>& to_;
};

// A stream over bytes that many readers share, each with its own position.
class SharedBytesStream final : public zr::Stream {
public:
    explicit SharedBytesStream(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
    std::int64_t position() const override { return pos_; }
    std::int64_t size() const override { return static_cast<std::int64_t>(bytes_.size()); }
    std::size_t read(void* b, std::size_t n) override {
        const std::size_t left = pos_ < size() ? bytes_.size() - static_cast<std::size_t>(pos_) : 0;
        n = std::min(n, left);
        if (n) std::memcpy(b, bytes_.data() + pos_, n);
        pos_ += static_cast<std::int64_t>(n);
        return n;
    }
    std::size_t write(const void*, std::size_t) override { return 0; }
    void seek(std::int64_t p) override { pos_ = p; }
    void set_size(std::int64_t) override {}

private:
    const std::vector<std::uint8_t>& bytes_;
    std::int64_t pos_ = 0;
};

struct Outcome {
    std::vector<std::vector<std::uint8_t>> files;  // what each file received
    std::vector<bool> begun;
    std::string error;  // the message RethrowError raised
};

// Extracts every file of `bytes` on `workers` threads; `onFile` runs on the
// worker before each file.
Outcome ExtractAll(const std::vector<std::uint8_t>& bytes, const std::string& key, unsigned workers,
                   const std::function<void(zr::ParallelExtraction&, std::int32_t)>& onFile = nullptr) {
    SharedBytesStream tableStream(bytes);
    zr::ArchiveReader archive(tableStream, 0);
    archive.cipherKey = key;
    zr::ParallelExtraction work(archive);
    Outcome out;
    const auto count = static_cast<std::size_t>(archive.FileCount());
    out.files.resize(count);
    std::unique_ptr<std::atomic<bool>[]> begun(new std::atomic<bool>[count]);
    for (std::size_t i = 0; i < count; ++i) begun[i] = false;
    const zr::ParallelExtraction::UnitJob job = [&](const zr::ExtractionUnit& unit, zr::ArchiveReader& reader,
                                                    const zr::ParallelExtraction::FileDone& done) {
        zr::UnitDestinations to;
        to.open = [&](std::int32_t index) -> std::unique_ptr<zr::Stream> {
            begun[static_cast<std::size_t>(index)] = true;
            if (onFile) onFile(work, index);
            return std::make_unique<RecordingStream>(out.files[static_cast<std::size_t>(index)]);
        };
        to.done = done;
        reader.ExtractUnit(unit, to);
    };
    std::vector<std::thread> threads;
    for (unsigned w = 0; w < workers; ++w)
        threads.emplace_back([&] { work.Work([&] { return std::make_unique<SharedBytesStream>(bytes); }, job); });
    for (std::thread& t : threads) t.join();
    out.error = zr::test::ErrorOf([&] { work.RethrowError(); });
    for (std::size_t i = 0; i < count; ++i) out.begun.push_back(begun[i]);
    return out;
}

// The chunk data of file `index` damaged (a byte of its first chunk after
// the block header and the chunk's CRC), so that its chunk CRC fails.
void Damage(std::vector<std::uint8_t>& bytes, const std::string& key, std::int32_t index) {
    SharedBytesStream s(bytes);
    zr::ArchiveReader archive(s, 0);
    archive.cipherKey = key;
    const std::int64_t at = archive.Entry(index).offset + zr::kBlockHeaderSize + 4 + 2;
    bytes[static_cast<std::size_t>(at)] ^= 0x55;
}

TEST(ParallelExtraction, SameFilesWithOneWorkerAndWithMany) {
    const Fixture rows[] = {
        {"stored", zr::kMethodStore, "", false},
        {"LZMA", zr::kMethodLzma, "", false},
        {"PPMd", zr::kMethodPpmd, "", false},
        {"LZMA, enciphered", zr::kMethodLzma, "a key of the archive", false},
        {"PPMd, enciphered", zr::kMethodPpmd, "another key", false},
        {"LZMA, shared blocks", zr::kMethodLzma, "", true},
        {"PPMd, shared blocks, enciphered", zr::kMethodPpmd, "k3y", true},
        {"groups, stored", zr::kMethodStore, "", false, true},
        {"groups, LZMA, enciphered", zr::kMethodLzma, "grouped key", false, true},
        {"groups, PPMd", zr::kMethodPpmd, "", false, true},
    };
    for (const Fixture& row : rows) {
        const auto contents = Contents(row.sharedBlocks);
        const auto bytes = Archive(row, contents);
        const Outcome one = ExtractAll(bytes, row.key, 1);
        ASSERT_EQ(one.error, "") << row.what;
        EXPECT_EQ(one.files, contents) << row.what;
        for (unsigned workers : {2u, 8u}) {
            const Outcome many = ExtractAll(bytes, row.key, workers);
            EXPECT_EQ(many.error, "") << row.what << ", " << workers;
            EXPECT_EQ(many.files, one.files) << row.what << ", " << workers;
        }
    }
}

TEST(ParallelExtraction, AnErrorStopsTheLaterFilesAndNoneIsWrittenOnceItIsKnown) {
    const Fixture row{"LZMA", zr::kMethodLzma, "", false};
    const auto contents = Contents(false);
    auto bytes = Archive(row, contents);
    Damage(bytes, "", 40);
    for (unsigned workers : {1u, 8u}) {
        // Files after the damaged one that were taken before it failed wait
        // until it has: then they are abandoned at their first piece.
        const Outcome out = ExtractAll(bytes, "", workers, [](zr::ParallelExtraction& work, std::int32_t index) {
            while (index > 40 && !work.Failed()) std::this_thread::yield();
        });
        EXPECT_EQ(out.error, kBad) << workers;
        for (std::size_t i = 0; i < 40; ++i) EXPECT_EQ(out.files[i], contents[i]) << workers << ", file " << i;
        for (std::size_t i = 41; i < contents.size(); ++i) {
            EXPECT_TRUE(out.files[i].empty()) << workers << ", file " << i << " was written after the error";
            // Only files taken before the error was known are begun at all.
            if (i > 40 + workers) {
                EXPECT_FALSE(out.begun[i]) << workers << ", file " << i;
            }
        }
    }
}

TEST(ParallelExtraction, TheErrorRaisedIsTheEarliestFilesWhateverFailedFirst) {
    const Fixture row{"PPMd", zr::kMethodPpmd, "", false};
    const auto contents = Contents(false);
    auto bytes = Archive(row, contents);
    Damage(bytes, "", 40);
    for (unsigned workers : {1u, 8u}) {
        const Outcome out = ExtractAll(bytes, "", workers, [](zr::ParallelExtraction&, std::int32_t index) {
            if (index == 44) throw zr::Error("a later file failed first");
        });
        EXPECT_EQ(out.error, kBad) << workers;
    }
}

TEST(ParallelExtraction, CancelFinishesTheFilesBegunAndBeginsNoOther) {
    // Per file, and in groups of eight: a group stops before its next file.
    const Fixture rows[] = {{"PPMd", zr::kMethodPpmd, "", false}, {"groups", zr::kMethodLzma, "", false, true}};
    for (const Fixture& row : rows) {
        const auto contents = Contents(false);
        const auto bytes = Archive(row, contents);
        for (unsigned workers : {1u, 8u}) {
            std::atomic<int> begunAfterCancel{0};
            const Outcome out = ExtractAll(bytes, "", workers, [&](zr::ParallelExtraction& work, std::int32_t index) {
                if (work.Cancelled()) ++begunAfterCancel;
                if (index == 10) work.Cancel();
            });
            EXPECT_EQ(out.error, "");
            // Files already taken when cancel came may still begin; none is
            // taken after it: at most one per other worker.
            EXPECT_LE(begunAfterCancel.load(), static_cast<int>(workers) - 1) << workers;
            std::size_t begun = 0;
            for (std::size_t i = 0; i < contents.size(); ++i) {
                if (!out.begun[i]) continue;
                ++begun;
                EXPECT_EQ(out.files[i], contents[i]) << "file " << i << " was begun, so it is finished";
            }
            EXPECT_LT(begun, contents.size()) << workers;
            EXPECT_GE(begun, 11u) << workers;
            if (workers == 1) {
                EXPECT_EQ(begun, 11u) << row.what;
            }
        }
    }
}

TEST(ParallelExtraction, WorkerCountRows) {
    constexpr std::uint64_t kMiB = 1024 * 1024;
    struct Row {
        const char* what;
        std::uint32_t processors;
        std::uint64_t budget;
        std::size_t units;
        std::uint64_t perWorker;
        std::uint32_t expected;
    } rows[] = {
        {"one per processor", 4, 768 * kMiB, 1000, 40 * kMiB, 4},
        {"no more than the units", 8, 768 * kMiB, 3, 40 * kMiB, 3},
        {"the memory budget: 512 MB free, a 32 MiB dictionary", 15, 256 * kMiB, 1000, 40 * kMiB, 6},
        {"the memory budget: 512 MB free, LZMA and PPMd", 15, 256 * kMiB, 1000, 56 * kMiB, 4},
        {"at least one, however little memory", 8, 10 * kMiB, 1000, 40 * kMiB, 1},
        {"at least one without units", 8, 768 * kMiB, 0, 40 * kMiB, 1},
        {"at most the cap", 64, 4096 * kMiB, 1000, kMiB, zr::kMaxExtractionWorkers},
    };
    for (const Row& r : rows)
        EXPECT_EQ(zr::ExtractionWorkerCount(r.processors, r.budget, r.units, r.perWorker), r.expected) << r.what;
}

TEST(ParallelExtraction, WorkerMemoryFollowsTheMethods) {
    for (const auto& [method, largest] :
         {std::pair{zr::kMethodStore, std::uint64_t{1} << 20}, std::pair{zr::kMethodLzma, std::uint64_t{40} << 20},
          std::pair{zr::kMethodPpmd, std::uint64_t{24} << 20}}) {
        const auto bytes = Archive({"", method, "", false}, Contents(false));
        SharedBytesStream s(bytes);
        zr::ArchiveReader archive(s, 0);
        EXPECT_EQ(zr::WorkerMemoryBound(archive), largest) << int{method};
    }
    // Both methods: a worker may hold a PPMd model while it decodes LZMA.
    const auto data = zr::test::SampleData(5000);
    const auto mixed = zr::AssembleArchive(
        {zr::EncodeEntry("a.html", zr::kMethodLzma, data), zr::EncodeEntry("b.html", zr::kMethodPpmd, data),
         zr::EncodeEntry("c.html", zr::kMethodStore, data)},
        "");
    SharedBytesStream s(mixed);
    zr::ArchiveReader archive(s, 0);
    EXPECT_EQ(zr::WorkerMemoryBound(archive), std::uint64_t{56} << 20);
}

} // namespace
