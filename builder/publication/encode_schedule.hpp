// The encoding of a publication's files: which method each file gets, and
// the parallel schedule that hands the results to the archive in the
// files' order.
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

// Encodes every file on `jobs` threads and hands the results to `sink` in
// the files' order, so the archive is the same whatever the job count.
// The largest files are started first, so that one big file does not keep
// the other cores idle at the end, as long as the files started and not yet
// handed on stay within the memory budget; beyond it, files start in their
// own order, so memory stays bounded whatever the publication's size.
// A failure of any file (or of `sink`) stops the other threads and is
// raised here once they have ended.
void EncodeInOrder(const std::vector<SourceFile>& files, const std::string& method, unsigned jobs,
                   std::uint64_t budget, BuildProgress& progress,
                   const std::function<void(const EncodedEntry&)>& sink);

} // namespace zr
