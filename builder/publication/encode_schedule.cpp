#include "builder/publication/encode_schedule.hpp"

#include <algorithm>
#include <map>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "builder/archive/method_encoders.hpp"
#include "builder/archive/lzma_encoder.hpp"
#include "builder/archive/ppmd_encoder.hpp"
#include "common/errors.hpp"
#include "runtime/codecs/md5.hpp"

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

// A group's LZMA: the encoder's slowest search, which finds the long
// matches that repeat from page to page of a group, and the literal and
// position settings of text (4 literal context bits, no position bits):
// on the documentation sites of bench/groups.sh 0.8 % smaller than the
// defaults (lc 3, pb 2).
const LzmaEncoderSettings kGroupLzma = {9, 4, 0, 0, 273};

std::vector<std::uint8_t> EncodeMethod(std::uint8_t method, const std::vector<std::uint8_t>& bytes,
                                       bool group = false) {
    if (group && method == kMethodLzma) return LzmaEncodeContent(bytes.data(), bytes.size(), kGroupLzma);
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

// The chosen content of `bytes` among the candidates: the smallest, ties
// going to the earlier (cheaper to unpack) method, except that "auto" takes
// PPMd only by the margin above. `what` names the file or group in errors.
std::pair<std::uint8_t, std::vector<std::uint8_t>> ChooseContent(const std::vector<std::uint8_t>& bytes,
                                                                 const std::string& method, bool group,
                                                                 const std::string& what) {
    std::uint8_t bestMethod = kMethodStore;
    std::vector<std::uint8_t> best;
    bool have = false;
    const std::vector<std::uint8_t> candidates = CandidateMethods(method, bytes.size());
    for (std::uint8_t m : candidates) {
        std::vector<std::uint8_t> content;
        if (m == kMethodStore) {
            content = bytes;
        } else {
            try {
                content = EncodeMethod(m, bytes, group);
            } catch (const Error& e) {
                // `auto` takes the other candidates; a forced PPMd stores the
                // few (tiny or incompressible) files its pieces cannot hold.
                if (candidates.size() > 1) continue;
                if (m == kMethodPpmd) {
                    content = bytes;
                    m = kMethodStore;
                } else {
                    throw Error(what + ": " + e.what());
                }
            }
        }
        if (!have || Replaces(method, m, content.size(), best.size())) {
            bestMethod = m;
            best = std::move(content);
            have = true;
        }
    }
    return {bestMethod, std::move(best)};
}

EncodedEntry EncodeFile(const SourceFile& f, const std::string& method, std::size_t index) {
    const std::vector<std::uint8_t> bytes = ReadFileBytes(f.path, "the file");
    auto [m, content] = ChooseContent(bytes, method, false, f.relative);
    EncodedEntry e;
    e.method = m;
    e.packMode = PackModeForMethod(m);
    e.content = std::move(content);
    e.name = f.stored;
    e.size = static_cast<std::uint32_t>(bytes.size());
    e.tableIndex = static_cast<std::uint32_t>(index);
    return e;
}

// A group: its distinct files one after the other make its stream.
EncodedGroup EncodeGroup(const std::vector<SourceFile>& files, const EncodeUnit& unit, const std::string& method) {
    std::vector<std::uint8_t> stream;
    stream.reserve(static_cast<std::size_t>(unit.size));
    EncodedGroup g;
    for (std::size_t k = 0; k < unit.files.size(); ++k) {
        const SourceFile& f = files[unit.files[k]];
        GroupMember m;
        m.name = f.stored;
        m.tableIndex = static_cast<std::uint32_t>(unit.files[k]);
        if (unit.sameAs[k] != k) {
            const GroupMember& original = g.members[unit.sameAs[k]];
            m.size = original.size;
            m.place = original.place;
        } else {
            const std::vector<std::uint8_t> bytes = ReadFileBytes(f.path, "the file");
            if (stream.size() + bytes.size() > 0xFFFFFFFFu) throw Error(f.relative + ": the group is too large");
            m.size = static_cast<std::uint32_t>(bytes.size());
            m.place = static_cast<std::uint32_t>(stream.size());
            stream.insert(stream.end(), bytes.begin(), bytes.end());
        }
        g.members.push_back(std::move(m));
    }
    auto [inner, content] = ChooseContent(stream, method, true, files[unit.files[0]].relative + " and its group");
    g.innerMethod = inner;
    g.content = GroupContent(inner, static_cast<std::uint32_t>(stream.size()), content);
    return g;
}

// The sort of the groups: extension, then folder, then name (the name's
// case folded, so that "Index.HTML" sits with "index.html").
std::string GroupOrderKey(const std::string& stored) {
    std::string lower = stored;
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    const std::size_t slash = lower.find_last_of('\\');
    const std::string folder = slash == std::string::npos ? std::string() : lower.substr(0, slash);
    const std::string name = slash == std::string::npos ? lower : lower.substr(slash + 1);
    const std::size_t dot = name.find_last_of('.');
    const std::string extension = dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot + 1);
    // NUL separates the parts: it sorts before every character of a name.
    return extension + '\0' + folder + '\0' + name;
}

} // namespace

std::vector<EncodeUnit> PlanUnits(const std::vector<SourceFile>& files, std::uint64_t groupSize,
                                  bool shareCopies) {
    std::vector<EncodeUnit> units;
    auto single = [&](std::size_t i) {
        EncodeUnit u;
        u.files = {i};
        u.sameAs = {0};
        u.size = files[i].size;
        units.push_back(std::move(u));
    };
    std::vector<std::size_t> grouped;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (groupSize != 0 && files[i].size != 0 && files[i].size < groupSize)
            grouped.push_back(i);
    }
    std::stable_sort(grouped.begin(), grouped.end(), [&](std::size_t a, std::size_t b) {
        return GroupOrderKey(files[a].stored) < GroupOrderKey(files[b].stored);
    });

    // Identical files: a copy joins the group of the first, at its place.
    // Only files whose size another file has can be copies: only those are
    // read and hashed here (the encoding reads every file anyway).
    std::map<std::uint64_t, std::size_t> filesOfSize;
    for (std::size_t i : grouped) ++filesOfSize[files[i].size];
    std::map<std::string, std::size_t> firstByContent;  // size and MD5 -> file
    std::vector<std::size_t> copyOf(files.size(), SIZE_MAX);
    for (std::size_t i : grouped) {
        if (!shareCopies) break;
        if (filesOfSize[files[i].size] < 2) continue;
        const std::vector<std::uint8_t> bytes = ReadFileBytes(files[i].path, "the file");
        const auto md5 = Md5Digest(bytes.data(), bytes.size());
        std::string key = std::to_string(bytes.size()) + ":";
        key.append(reinterpret_cast<const char*>(md5.data()), md5.size());
        const auto [at, added] = firstByContent.emplace(std::move(key), i);
        if (!added) copyOf[i] = at->second;
    }

    std::vector<EncodeUnit> groups;
    std::vector<std::size_t> groupOf(files.size(), SIZE_MAX);
    std::vector<std::size_t> positionOf(files.size(), 0);
    for (std::size_t i : grouped) {
        if (copyOf[i] != SIZE_MAX) continue;
        if (groups.empty() || groups.back().size + files[i].size > groupSize) {
            groups.emplace_back();
            groups.back().group = true;
        }
        EncodeUnit& g = groups.back();
        groupOf[i] = groups.size() - 1;
        positionOf[i] = g.files.size();
        g.sameAs.push_back(g.files.size());
        g.files.push_back(i);
        g.size += files[i].size;
    }
    for (std::size_t i : grouped) {
        if (copyOf[i] == SIZE_MAX) continue;
        EncodeUnit& g = groups[groupOf[copyOf[i]]];
        g.sameAs.push_back(positionOf[copyOf[i]]);
        g.files.push_back(i);
    }
    for (EncodeUnit& g : groups) {
        if (g.files.size() == 1) {
            single(g.files[0]);
            continue;
        }
        units.push_back(std::move(g));
    }
    for (std::size_t i = 0; i < files.size(); ++i)
        if (groupSize == 0 || files[i].size == 0 || files[i].size >= groupSize) single(i);
    return units;
}

void EncodeInOrder(const std::vector<SourceFile>& files, const std::vector<EncodeUnit>& units,
                   const std::string& method, unsigned jobs, std::uint64_t budget, BuildProgress& progress,
                   const std::function<void(const EncodedUnit&)>& sink) {
    const std::size_t n = units.size();
    std::vector<std::size_t> largest(n);
    for (std::size_t i = 0; i < n; ++i) largest[i] = i;
    std::stable_sort(largest.begin(), largest.end(),
                     [&](std::size_t a, std::size_t b) { return units[a].size > units[b].size; });
    std::vector<std::optional<EncodedUnit>> slots(n);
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
        if (nextLargest < n && pending + units[largest[nextLargest]].size <= budget)
            return largest[nextLargest];
        if (nextInOrder < n && (nextInOrder == consumed || pending + units[nextInOrder].size <= budget))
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
                pending += units[i].size;
            }
            try {
                const EncodeUnit& unit = units[i];
                EncodedUnit e;
                e.group = unit.group;
                if (unit.group)
                    e.packed = EncodeGroup(files, unit, method);
                else
                    e.entry = EncodeFile(files[unit.files[0]], method, unit.files[0]);
                for (std::size_t f : unit.files) progress.FileDone(files[f].size);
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
            EncodedUnit e;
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
                pending -= units[i].size;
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
