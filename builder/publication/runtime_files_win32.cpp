// The running program's path on Windows, from its wide module name.
#include "builder/publication/runtime_files.hpp"

#include <windows.h>

#include <filesystem>
#include <vector>

#include "builder/output/utf8_path.hpp"

namespace zr {

std::string SelfExecutablePath() {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return {};
        if (n < buffer.size()) return Utf8FromPath(std::filesystem::path(std::wstring(buffer.data(), n)));
        if (buffer.size() >= 32768) return {};
        buffer.resize(buffer.size() * 2);
    }
}

} // namespace zr
