#include "builder/publication/runtime_files.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "builder/output/utf8_path.hpp"
#include "common/errors.hpp"

namespace zr {
namespace fs = std::filesystem;

std::vector<std::string> RuntimeSearchFolders(const std::optional<std::string>& runtimeDir) {
    if (runtimeDir) return {*runtimeDir};
    std::vector<fs::path> candidates;
    const std::string self = SelfExecutablePath();
    if (!self.empty()) {
        const fs::path dir = PathFromUtf8(self).parent_path();
        // Installed: <prefix>/bin/zrsfx with <prefix>/share/zrsfx.
        candidates.push_back(dir / ".." / "share" / "zrsfx");
        // The Windows zip: everything in one folder.
        candidates.push_back(dir);
        // A build tree: <tree>/host/bin/zrsfx beside <tree>/win32/bin.
        candidates.push_back(dir / ".." / ".." / "win32" / "bin");
    }
#ifdef ZR_SOURCE_DIR
    candidates.push_back(PathFromUtf8(ZR_SOURCE_DIR) / "build" / "win32" / "bin");
#endif
    std::vector<std::string> folders;
    for (const fs::path& candidate : candidates) {
        std::string folder = Utf8FromPath(candidate.lexically_normal());
        if (std::find(folders.begin(), folders.end(), folder) == folders.end())
            folders.push_back(std::move(folder));
    }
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
            std::string message = "the runtime folder ";
            message += folder;
            message += " holds no ";
            message += launcher ? "DLLStub.dll" : module ? "launcher.exe" : "launcher.exe and DLLStub.dll";
            throw Error(message);
        }
        searched += "\n  ";
        searched += folder;
    }
    std::string message = "launcher.exe and DLLStub.dll were not found; give their folder with --runtime DIR.";
    message += " Searched:";
    message += searched;
    throw Error(message);
}

#if !defined(_WIN32)
std::string SelfExecutablePath() {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : Utf8FromPath(self);
}
#endif

} // namespace zr
