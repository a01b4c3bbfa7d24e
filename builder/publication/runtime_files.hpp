// Where `zrsfx build` finds the two runtime files a publication is made
// from: launcher.exe (the executable's code) and DLLStub.dll (the runtime
// module).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zr {

struct RuntimeFiles {
    std::string launcher;  // launcher.exe
    std::string module;    // DLLStub.dll
};

// Searched in order: `runtimeDir` alone when given; otherwise, relative to
// the running zrsfx so that an installed tree works wherever it is moved,
// <dir>/../share/zrsfx (the installed layout) and <dir> itself (the Windows
// zip); then the build trees: the sibling win32/bin of the tree this zrsfx
// runs from (build/host/bin -> build/win32/bin) and the source tree's
// build/win32/bin. Raises zr::Error listing every folder searched when no
// folder holds both files.
RuntimeFiles FindRuntimeFiles(const std::optional<std::string>& runtimeDir);

// The folders FindRuntimeFiles looks in, in order, without repeats.
std::vector<std::string> RuntimeSearchFolders(const std::optional<std::string>& runtimeDir);

// The full path of the running program (UTF-8); empty when unknown.
std::string SelfExecutablePath();

} // namespace zr
