#include "builder/publication/encode_schedule.hpp"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "builder/archive/method_encoders.hpp"
#include "builder/archive/ppmd_encoder.hpp"
#include "common/errors.hpp"

namespace zr {

bool CanWritePpmd() {
    static const bool available = [] {
        try {
            // Compressible text: a piece's stream must fit in the piece.
            std::vector<std::uint8_t> probe;
            const std::string line = "<p>A line of text that repeats.</p>\n";
            while (probe.size() < 4096) probe.insert(probe.end(), line.begin(), line.end());
            EncodeContent(kMethodPpmd, probe);
            return true;
        } catch (const Error&) {
            return false;
        }
    }();
    return available;
}

std::vector<std::uint8_t> CandidateMethods(const std::string& method, std::uint64_t size) {
    if (method == "store") return {kMethodStore};
    if (method == "lzma") return {kMethodLzma};
    if (method == "ppmd") return {kMethodPpmd};
    // "auto" and "smallest" try the same methods and differ in the choice.
    std::vector<std::uint8_t> methods = {kMethodStore, kMethodLzma};
    if (size > 0 && size <= kPpmdLimit && CanWritePpmd()) methods.push_back(kMethodPpmd);
    return methods;
}

namespace {

// A piece of PPMd content decodes at most 64 KiB, and a 2 MiB model holds
// every context that much text makes at order 6 (a larger model gives the
// same bytes): each stream then costs less memory to set up, here and in
// the reader's runtime, which allocates what the stream asks for.
constexpr int kPpmdModelMiB = 2;

std::vector<std::uint8_t> EncodeMethod(std::uint8_t method, const std::vector<std::uint8_t>& bytes) {
    if (method != kMethodPpmd) return EncodeContent(method, bytes);
    auto content = EncodePpmContent(bytes.data(), bytes.size(), kPpmDefaultOrder, kPpmdModelMiB);
    if (!content) throw Error("PPMd cannot hold this file: a piece's stream is longer than the piece");
    return std::move(*content);
}

// PPMd decodes several times slower than LZMA, and each of its streams
// starts a fresh model. Under "auto" it is worth that only where it saves
// much: its content must be at least 1/8 (12.5 %) smaller than the best of
// stored and LZMA. On a documentation site that keeps PPMd for the few
// hundred files where it gains most, with extraction as fast as LZMA-only
// within a few per cent, where smallest-wins took PPMd for nine files in
// ten for a 3.6 % smaller archive read 3.8 times slower.
constexpr std::uint64_t kPpmdSavingEighths = 1;

// Whether a candidate of `size` bytes replaces the best so far.
bool Replaces(const std::string& method, std::uint8_t candidate, std::uint64_t size, std::uint64_t best) {
    if (method == "auto" && candidate == kMethodPpmd) return size * 8 <= best * (8 - kPpmdSavingEighths);
    return size < best;
}

// The chosen encoding of one file among the candidates: the smallest, ties
// going to the earlier (cheaper to unpack) method, except that "auto" takes
// PPMd only by the margin above.
EncodedEntry EncodeFile(const SourceFile& f, const std::string& method) {
    const std::vector<std::uint8_t> bytes = ReadFileBytes(f.path, "the file");
    EncodedEntry best;
    bool have = false;
    const std::vector<std::uint8_t> candidates = CandidateMethods(method, bytes.size());
    for (std::uint8_t m : candidates) {
        std::vector<std::uint8_t> content;
        if (m == kMethodStore) {
            content = bytes;
        } else {
            try {
                content = EncodeMethod(m, bytes);
            } catch (const Error& e) {
                // `auto` takes the other candidates; a forced PPMd stores the
                // few (tiny or incompressible) files its pieces cannot hold.
                if (candidates.size() > 1) continue;
                if (m == kMethodPpmd) {
                    content = bytes;
                    m = kMethodStore;
                } else {
                    throw Error(f.relative + ": " + e.what());
                }
            }
        }
        if (!have || Replaces(method, m, content.size(), best.content.size())) {
            best.method = m;
            best.packMode = PackModeForMethod(m);
            best.content = std::move(content);
            have = true;
        }
    }
    best.name = f.stored;
    best.size = static_cast<std::uint32_t>(bytes.size());
    return best;
}

} // namespace

void EncodeInOrder(const std::vector<SourceFile>& files, const std::string& method, unsigned jobs,
                   std::uint64_t budget, BuildProgress& progress,
                   const std::function<void(const EncodedEntry&)>& sink) {
    const std::size_t n = files.size();
    std::vector<std::size_t> largest(n);
    for (std::size_t i = 0; i < n; ++i) largest[i] = i;
    std::stable_sort(largest.begin(), largest.end(),
                     [&](std::size_t a, std::size_t b) { return files[a].size > files[b].size; });
    std::vector<std::optional<EncodedEntry>> slots(n);
    std::vector<bool> started(n, false);
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t nextLargest = 0, nextInOrder = 0, consumed = 0;
    std::uint64_t pending = 0;
    bool stop = false;
    std::exception_ptr failure;

    // The next file to start, or n when none may start now (lock held).
    auto pick = [&]() -> std::size_t {
        while (nextLargest < n && started[largest[nextLargest]]) ++nextLargest;
        while (nextInOrder < n && started[nextInOrder]) ++nextInOrder;
        if (nextLargest < n && pending + files[largest[nextLargest]].size <= budget)
            return largest[nextLargest];
        if (nextInOrder < n && (nextInOrder == consumed || pending + files[nextInOrder].size <= budget))
            return nextInOrder;
        return n;
    };
    auto worker = [&] {
        for (;;) {
            std::size_t i = n;
            {
                std::unique_lock<std::mutex> lock(mutex);
                changed.wait(lock, [&] { return stop || nextInOrder >= n || (i = pick()) < n; });
                if (stop || nextInOrder >= n) return;
                started[i] = true;
                pending += files[i].size;
            }
            try {
                EncodedEntry e = EncodeFile(files[i], method);
                progress.FileDone(files[i].size);
                std::lock_guard<std::mutex> lock(mutex);
                slots[i] = std::move(e);
            } catch (...) {
                std::lock_guard<std::mutex> lock(mutex);
                if (!failure) failure = std::current_exception();
                stop = true;
            }
            changed.notify_all();
        }
    };
    std::vector<std::thread> threads;
    const unsigned count = static_cast<unsigned>(std::min<std::size_t>(std::max(1u, jobs), n));
    for (unsigned t = 0; t < count; ++t) threads.emplace_back(worker);

    try {
        for (std::size_t i = 0; i < n; ++i) {
            EncodedEntry e;
            {
                std::unique_lock<std::mutex> lock(mutex);
                changed.wait(lock, [&] { return failure || slots[i].has_value(); });
                if (failure) break;
                e = std::move(*slots[i]);
                slots[i].reset();
            }
            sink(e);
            {
                std::lock_guard<std::mutex> lock(mutex);
                pending -= files[i].size;
                consumed = i + 1;
            }
            changed.notify_all();
        }
    } catch (...) {
        std::lock_guard<std::mutex> lock(mutex);
        if (!failure) failure = std::current_exception();
        stop = true;
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        stop = true;
    }
    changed.notify_all();
    for (std::thread& t : threads) t.join();
    if (failure) std::rethrow_exception(failure);
}

} // namespace zr
