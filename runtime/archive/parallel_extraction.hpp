// Extraction on several threads at once. Every unit of the archive (a file
// compressed on its own, or a group of files packed as one stream) is
// decoded on its own, so units can be decoded side by side: the work is the
// archive's list of units (ArchiveReader::ExtractionUnits), taken in order
// by the workers. Each
// worker reads through a stream of its own and a reader that shares the
// table of one loaded ArchiveReader. The threads themselves are the
// caller's (the run makes them with the system's calls, zrsfx with the C++
// library): this unit only hands out the units, counts what is done and
// keeps the errors.
//
// Guarantees: units are started in order; cancel lets every file begun
// finish, begins no other file of a group and starts no other unit; an error stops every unit after the failed
// one (a file being written is abandoned at its next piece, and no file
// after it is begun) while the units before it finish, so the error
// reported is the one of the earliest failed unit, the one an extraction
// in order would have met first.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include "common/stream.hpp"
#include "runtime/archive/archive_reader.hpp"

namespace zr {

// What one worker may allocate at most for decoding, by the methods the
// table names: an LZMA dictionary of the largest size the reader accepts
// (32 MiB), a PPMd model of up to 16 MiB (the largest the decoder keeps
// between streams; method 2 asks for 2 MiB), both when the table has
// both, and 8 MiB of decoder state and buffers; 1 MiB when every entry is
// stored.
std::uint64_t WorkerMemoryBound(ArchiveReader& archive);

// The number of workers: one per processor, no more than there are units,
// and no more than `memoryBudget` / WorkerMemoryBound; at least one, at
// most kMaxExtractionWorkers.
constexpr std::uint32_t kMaxExtractionWorkers = 16;
std::uint32_t ExtractionWorkerCount(std::uint32_t processors, std::uint64_t memoryBudget, std::size_t units,
                                    std::uint64_t workerMemory);

class ParallelExtraction {
public:
    // The work is the archive's units (ArchiveReader::ExtractionUnits),
    // which its table and units are loaded here for; `archive` must
    // outlive this object and is not used by the workers otherwise.
    explicit ParallelExtraction(ArchiveReader& archive);
    ParallelExtraction(const ParallelExtraction&) = delete;
    ParallelExtraction& operator=(const ParallelExtraction&) = delete;

    // Called by the job after each file of the unit is complete (written
    // and closed): counts it, and says whether the unit goes on (false once
    // an earlier unit has failed or the work is cancelled).
    using FileDone = std::function<bool(std::int32_t index)>;
    // Extracts `unit` with `reader` (the worker's own) to where its files
    // go, closing each, on the worker: typically reader.ExtractUnit with
    // destinations made per file and `done` as the UnitDestinations' done.
    // May raise; a raise that did not come from the work's own stop is the
    // unit's error.
    using UnitJob = std::function<void(const ExtractionUnit& unit, ArchiveReader& reader, const FileDone& done)>;

    // This worker's own stream over the executable. Called on the worker.
    using Source = std::function<std::unique_ptr<Stream>()>;

    // One worker's part, on its own thread: opens its source, then takes
    // units until none is left or the work stops. Never raises: a failure
    // is kept for RethrowError.
    void Work(const Source& source, const UnitJob& job) noexcept;

    // From any thread: no unit is started after this; started ones finish.
    void Cancel() noexcept { cancelled_.store(true, std::memory_order_relaxed); }
    bool Cancelled() const noexcept { return cancelled_.load(std::memory_order_relaxed); }
    bool Failed() const noexcept { return failedUnit_.load(std::memory_order_relaxed) != kNone; }
    std::size_t UnitCount() const noexcept { return units_.size(); }

    // Progress, readable from any thread while the workers run.
    std::uint64_t BytesDone() const noexcept { return bytes_.load(std::memory_order_relaxed); }
    std::int32_t FilesDone() const noexcept { return files_.load(std::memory_order_relaxed); }

    // After every worker has returned: raises the error of the earliest
    // failed unit, if any.
    void RethrowError();

private:
    static constexpr std::size_t kNone = ~std::size_t{0};
    struct Abandoned {};
    bool MayStart(std::size_t unit) const noexcept;
    void Fail(std::size_t unit) noexcept;  // keeps the current exception as the unit's error

    ArchiveReader& archive_;
    const std::vector<ExtractionUnit>& units_;  // the archive's, shared by the workers' readers
    std::vector<std::exception_ptr> errors_;  // per unit; written by the unit's worker only
    std::atomic<std::size_t> next_{0};
    std::atomic<std::size_t> failedUnit_{kNone};  // the earliest unit known to have failed
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> setupFailed_{false};
    std::exception_ptr setupError_;  // written by the one worker that set setupFailed_
    std::atomic<std::uint64_t> bytes_{0};
    std::atomic<std::int32_t> files_{0};
};

} // namespace zr
