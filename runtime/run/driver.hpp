// The publication run from start to end: the module's resource store, the
// settings, the reader's questions, the browser, the publication folder,
// the extraction, the browser run and the clean-up, with every error shown
// once and the folder removed. Windows only.
#pragma once

#include <windows.h>

#include <string>

namespace zr {

inline constexpr const char* kPublicationFormatLine = "Zerolith SFX Publication 3.2";

// The whole run; true for success (also every way the reader declines),
// false when an error was shown. `module` is the runtime module's own
// instance (its file carries the resource block). Never raises.
bool RunPublication(HINSTANCE module);

// Loads Run().ResourceStore from the resource block at the end of the file
// `moduleFile`: its last 4 bytes give the length N of the block before them.
void LoadResourceStore(const std::string& moduleFile);

// The folder that receives the publication, with a trailing backslash:
// the temporary folder + `name` (settings line 8), or a new unique "zrs"
// name when `name` is empty. A name that is not one plain folder name is
// refused as invalid publication data.
std::string MakePublicationFolder(const std::string& name);

// Removes the folder and everything in it, clearing read-only attributes.
// Links (junctions, symbolic links) are removed themselves; what they
// point to is never entered. True when everything went.
bool RemoveFolder(const std::string& path);

// The text of the one error box for an exception.
std::string ErrorMessageOf(const std::exception& e);

} // namespace zr
