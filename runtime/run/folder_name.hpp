// The publication folder's name from the settings (line 8) names a folder
// inside the temporary folder, one plain name or a path of plain names
// ("Vendor\Guide"): the run removes that folder and everything in it at its
// end, so a name that reaches elsewhere (a drive, "..", an empty component,
// or a name that the system shortens to its parent such as "...") would
// make the run delete what the reader never gave it.
#pragma once

#include <string>
#include <vector>

namespace zr {

// True for one plain folder name: not empty, no "\" "/" ":" or other
// character that a Windows name cannot hold, not "." or "..", not ending
// in a dot or a space, not a device name.
bool IsPlainFolderName(const std::string& name);

// The components of a folder path made of plain names joined by "\" (one
// trailing "\" allowed); empty when any component is not a plain name.
std::vector<std::string> PlainFolderPath(const std::string& path);

} // namespace zr
