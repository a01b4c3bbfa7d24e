// The publication run from start to end: the module's resource store, the
// settings, the reader's questions, the browser, the publication folder,
// the extraction, the browser run and the clean-up, with every error shown
// once and the folder removed. Windows only.
#pragma once

#include <windows.h>

#include <string>

#include "runtime/run/publication_folder.hpp"

namespace zr {

// The whole run; true for success (also every way the reader declines),
// false when an error was shown. `module` is the runtime module's own
// instance (its file carries the resource block). Never raises.
bool RunPublication(HINSTANCE module);

// Loads Run().store from the resource block at the end of the file
// `moduleFile`: its last 4 bytes give the length N of the block before them
// (in a signed module, the 4 bytes before its certificate table).
void LoadResourceStore(const std::string& moduleFile);

// The text of the one error box for an exception.
std::string ErrorMessageOf(const std::exception& e);

} // namespace zr
