// The encoding of a publication's files: how they are packed together in
// groups, which method each file or group gets, and the parallel schedule
// that hands the results to the archive in the plan's order.
//
// Groups: the files are sorted so that similar ones sit together (by
// extension, then folder, then name) and cut into groups of up to the
// group size of input, each one stream (method 3) that LZMA packs with a
// dictionary covering the whole group. Identical files are stored once:
// a copy is a member of the group that holds the first of them, at the
// same place. Files of the group size or more, empty files, and a group
// that would hold a single file keep a block of their own. A group size
// of 0 gives every file its own block, as before groups.
//
// `store`, `lzma` and `ppmd` force one method; `auto` and `smallest` try
// every method that may pay off for a file's size and keep the smallest
// content, ties going to the method cheaper to unpack, except that `auto`
// takes PPMd only where it saves at least an eighth. The archive comes out
// the same byte for byte whatever the number of jobs, and the encoded
// results waiting for their turn stay within a memory budget.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "builder/archive/archive_writer.hpp"
#include "builder/publication/build_progress.hpp"
#include "builder/publication/source_files.hpp"

namespace zr {

// PPMd's method-2 framing saves space only for files of one piece.
inline constexpr std::uint64_t kPpmdLimit = 65536;

// Bytes of files that may be started but not yet written to the archive:
// the memory the encoded results may take while they wait for their turn.
inline constexpr std::uint64_t kPendingBudget =
    sizeof(void*) == 4 ? (std::uint64_t{192} << 20) : (std::uint64_t{1} << 30);

// Method numbers for a file of `size` bytes: the candidates `auto` tries,
// or the one forced method.
std::vector<std::uint8_t> CandidateMethods(const std::string& method, std::uint64_t size);
// Whether this build's encoders write method 2.
bool CanWritePpmd();

// One piece of the encoding work: a file with a block of its own, or a
// group of files.
struct EncodeUnit {
    bool group = false;
    // Indexes into the files; of a group, in the order of its stream.
    std::vector<std::size_t> files;
    // Of a group, per file: the position in `files` of the identical file
    // whose bytes it shares, or its own position.
    std::vector<std::size_t> sameAs;
    std::uint64_t size = 0;  // bytes read and encoded
};

// The encoded unit: `entry` for a file of its own, `packed` for a group.
struct EncodedUnit {
    bool group = false;
    EncodedEntry entry;
    EncodedGroup packed;
};

// The units of `files` (sorted by stored name) for groups of up to
// `groupSize` bytes of input (0: a unit per file, in the files' order).
// Reads the files that may go into a group, to find identical ones
// (unless `shareCopies` is false: then a copy is packed again).
std::vector<EncodeUnit> PlanUnits(const std::vector<SourceFile>& files, std::uint64_t groupSize,
                                  bool shareCopies = true);

// Encodes every unit on `jobs` threads and hands the results to `sink` in
// the units' order, so the archive is the same whatever the job count.
// The largest units are started first, so that one big file does not keep
// the other cores idle at the end, as long as the units started and not
// yet handed on stay within the memory budget; beyond it, units start in
// their own order, so memory stays bounded whatever the publication's
// size. A failure of any unit (or of `sink`) stops the other threads and
// is raised here once they have ended. Table entries carry their file's
// index as tableIndex, so the table keeps the files' order.
void EncodeInOrder(const std::vector<SourceFile>& files, const std::vector<EncodeUnit>& units,
                   const std::string& method, unsigned jobs, std::uint64_t budget, BuildProgress& progress,
                   const std::function<void(const EncodedUnit&)>& sink);

} // namespace zr
