#include "runtime/archive/parallel_extraction.hpp"

#include <algorithm>
#include <utility>

#include "runtime/archive/lzma_decompressor.hpp"
#include "runtime/archive/methods.hpp"

namespace zr {

namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;
// The LZMA state of the largest literal context (lc + lp = 12), the block
// reader's chunk, the decoder's input and the extraction's piece buffer.
constexpr std::uint64_t kDecoderOverhead = 8 * kMiB;
constexpr std::uint64_t kPpmdModelBound = 16 * kMiB;

} // namespace


std::uint64_t WorkerMemoryBound(ArchiveReader& archive) {
    bool lzma = false;
    bool ppmd = false;
    const std::int32_t count = archive.FileCount();
    for (std::int32_t i = 0; i < count; ++i) {
        const std::uint8_t method = archive.Entry(i).method;
        // A group's stream is LZMA but where PPMd wins, and its dictionary
        // covers the group (at most the largest the reader accepts).
        lzma = lzma || method == kMethodLzma || method == kMethodGroup;
        ppmd = ppmd || method == kMethodPpmd;
    }
    // A worker's PPMd model stays between its streams, also while it
    // decodes an LZMA file: with both methods, both count.
    const std::uint64_t model = (lzma ? kLzmaMaxDictionary : 0) + (ppmd ? kPpmdModelBound : 0);
    return model ? model + kDecoderOverhead : kMiB;
}

std::uint32_t ExtractionWorkerCount(std::uint32_t processors, std::uint64_t memoryBudget, std::size_t units,
                                    std::uint64_t workerMemory) {
    std::uint64_t n = std::min<std::uint64_t>(processors, kMaxExtractionWorkers);
    n = std::min<std::uint64_t>(n, units);
    if (workerMemory) n = std::min(n, memoryBudget / workerMemory);
    return static_cast<std::uint32_t>(std::max<std::uint64_t>(n, 1));
}

ParallelExtraction::ParallelExtraction(ArchiveReader& archive)
    : archive_(archive), units_(archive.ExtractionUnits()), errors_(units_.size()) {}

bool ParallelExtraction::MayStart(std::size_t unit) const noexcept {
    return !Cancelled() && unit < failedUnit_.load(std::memory_order_acquire);
}

void ParallelExtraction::Work(const Source& source, const UnitJob& job) noexcept {
    std::size_t unit = kNone;
    try {
        const std::unique_ptr<Stream> input = source();
        ArchiveReader reader(*input, archive_);
        reader.onBytes = [this, &unit](std::uint32_t n) {
            bytes_.fetch_add(n, std::memory_order_relaxed);
            // A later unit than one that failed is abandoned: nothing of it is needed.
            if (unit > failedUnit_.load(std::memory_order_relaxed)) throw Abandoned{};
        };
        const FileDone done = [this, &unit](std::int32_t) {
            files_.fetch_add(1, std::memory_order_relaxed);
            return unit <= failedUnit_.load(std::memory_order_acquire) && !Cancelled();
        };
        for (;;) {
            unit = next_.fetch_add(1, std::memory_order_relaxed);
            if (unit >= units_.size() || !MayStart(unit)) return;
            try {
                job(units_[unit], reader, done);
            } catch (const Abandoned&) {
                return;
            } catch (...) {
                Fail(unit);
            }
        }
    } catch (...) {
        // The worker's stream or reader could not be set up (the file
        // cannot be opened, no memory): everything stops, and that is the
        // error.
        bool expected = false;
        if (setupFailed_.compare_exchange_strong(expected, true)) setupError_ = std::current_exception();
        failedUnit_.store(0, std::memory_order_release);
    }
}

void ParallelExtraction::Fail(std::size_t unit) noexcept {
    errors_[unit] = std::current_exception();
    std::size_t seen = failedUnit_.load(std::memory_order_relaxed);
    while (unit < seen && !failedUnit_.compare_exchange_weak(seen, unit, std::memory_order_release)) {
    }
}

void ParallelExtraction::RethrowError() {
    if (setupError_) std::rethrow_exception(setupError_);
    const std::size_t failed = failedUnit_.load(std::memory_order_acquire);
    if (failed != kNone && failed < errors_.size() && errors_[failed]) std::rethrow_exception(errors_[failed]);
}

} // namespace zr
