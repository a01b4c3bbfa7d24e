// Paths from and to UTF-8 text. The builder keeps every name as UTF-8;
// going through char8_t makes the conversion the same on Linux and on
// Windows (where the file system's names are wide).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace zr {

inline std::filesystem::path PathFromUtf8(std::string_view utf8) {
    return std::filesystem::path(
        std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

inline std::string Utf8FromPath(const std::filesystem::path& path) {
    const std::u8string s = path.u8string();
    return std::string(reinterpret_cast<const char*>(s.data()), s.size());
}

inline std::string GenericUtf8(const std::filesystem::path& path) {
    const std::u8string s = path.generic_u8string();
    return std::string(reinterpret_cast<const char*>(s.data()), s.size());
}

} // namespace zr
