// The file name patterns of the settings key `exclude`, which leave files
// of the source folder out of the publication.
#pragma once

#include <string>

namespace zr {

// Whether a source file (its path relative to the source folder, "/"
// between folders) matches an `exclude` pattern: "*" and "?" match within
// one name, "**" across folders; a pattern without "/" is matched against
// the file's own name in every folder.
bool MatchesExcludePattern(const std::string& pattern, const std::string& relative);

} // namespace zr
