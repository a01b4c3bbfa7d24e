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

// Searched in order: `runtimeDir` alone when given; otherwise the folder of
// the running zrsfx, the build tree's win32/bin beside it (build/host/bin
// -> build/win32/bin), and the source tree's build/win32/bin. Raises
// zr::Error listing the folders searched when no folder holds both files.
RuntimeFiles FindRuntimeFiles(const std::optional<std::string>& runtimeDir);

// The folders FindRuntimeFiles looks in, in order.
std::vector<std::string> RuntimeSearchFolders(const std::optional<std::string>& runtimeDir);

// The full path of the running program (UTF-8); empty when unknown.
std::string SelfExecutablePath();

} // namespace zr
