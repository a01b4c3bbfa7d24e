// The extraction step: every file of the publication archive appended to
// the executable goes into the publication folder, with the progress window
// (and the splash on request) on screen and cancel read between files.
// Windows only.
#pragma once

#include <cstdint>
#include <string>

#include "common/stream.hpp"
#include "runtime/archive/archive_location.hpp"

namespace zr {

inline constexpr int kExtractDone = 0;
inline constexpr int kExtractCancelled = 4;
inline constexpr int kExtractWrongLength = -3;

// Extracts into `folder` (a trailing backslash is added where missing);
// `showProgress`: the progress window is visible. Returns kExtractDone,
// kExtractCancelled or kExtractWrongLength; archive and file errors raise.
int ExtractPublication(const std::string& folder, bool showProgress);

// The archive length check against settings line 26 ("*": none). False
// after the line 27 box when the bytes from |archiveStart| to the file's
// end differ from the line's value, unless the certificate table of a
// signed file (the executable's security directory) accounts for the rest
// (ArchiveLengthMatches, which reads the padding before it). A line that is not a decimal integer raises
// InvalidIntegerError.
bool CheckArchiveLength(Stream& executable, std::int64_t archiveStart, CertificateTable certificate = {});

} // namespace zr
