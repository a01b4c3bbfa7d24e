// The publication folder's name from the settings (line 8) must be one plain
// folder name inside the temporary folder: the run removes that folder and
// everything in it at its end, so a name that reaches elsewhere (a path, a
// drive, "..", or a name that the system shortens to its parent such as
// "...") would make the run delete what the reader never gave it.
#pragma once

#include <string>

namespace zr {

// True for one plain folder name: not empty, no "\" "/" ":" or other
// character that a Windows name cannot hold, not "." or "..", not ending
// in a dot or a space, not a device name.
bool IsPlainFolderName(const std::string& name);

} // namespace zr
