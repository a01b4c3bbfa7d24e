#include "builder/runtime_files.hpp"

#include <filesystem>
#include <system_error>

#include "builder/utf8_path.hpp"
#include "common/errors.hpp"

namespace zr {
namespace fs = std::filesystem;

std::vector<std::string> RuntimeSearchFolders(const std::optional<std::string>& runtimeDir) {
    if (runtimeDir) return {*runtimeDir};
    std::vector<std::string> folders;
    const std::string self = SelfExecutablePath();
    if (!self.empty()) {
        const fs::path dir = PathFromUtf8(self).parent_path();
        folders.push_back(Utf8FromPath(dir));
        // A build tree: <tree>/host/bin/zrsfx beside <tree>/win32/bin.
        folders.push_back(Utf8FromPath((dir / ".." / ".." / "win32" / "bin").lexically_normal()));
    }
#ifdef ZR_SOURCE_DIR
    folders.push_back(Utf8FromPath(PathFromUtf8(ZR_SOURCE_DIR) / "build" / "win32" / "bin"));
#endif
    return folders;
}

RuntimeFiles FindRuntimeFiles(const std::optional<std::string>& runtimeDir) {
    std::string searched;
    for (const std::string& folder : RuntimeSearchFolders(runtimeDir)) {
        const fs::path dir = PathFromUtf8(folder);
        std::error_code ec;
        const bool launcher = fs::is_regular_file(dir / "launcher.exe", ec);
        const bool module = fs::is_regular_file(dir / "DLLStub.dll", ec);
        if (launcher && module)
            return {Utf8FromPath(dir / "launcher.exe"), Utf8FromPath(dir / "DLLStub.dll")};
        if (runtimeDir) {
            throw Error("the runtime folder " + folder + " holds no " +
                        (launcher ? "DLLStub.dll" : module ? "launcher.exe" : "launcher.exe and DLLStub.dll"));
        }
        searched += "\n  " + folder;
    }
    throw Error("launcher.exe and DLLStub.dll were not found; give their folder with --runtime DIR. Searched:" +
                searched);
}

#if !defined(_WIN32)
std::string SelfExecutablePath() {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : Utf8FromPath(self);
}
#endif

} // namespace zr
