/*
 * Checks folder names by text alone, one component at a time, and rejects a whole path as soon as
 * one component fails.
 */
#include "runtime/run/folder_name.hpp"

#include <string_view>

#include "runtime/archive/device_name.hpp"

namespace zr {

bool IsPlainFolderName(const std::string& name) {
    if (name.empty()) return false;
    for (char c : name) {
        // As a signed char, a byte above 127 would be negative and be refused as a control
        // character.
        const auto code = static_cast<unsigned char>(c);
        if (code < 32) return false;
        if (std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos) return false;
    }
    // The system drops trailing dots and spaces: "..." would name the
    // temporary folder itself, "x." the folder "x".
    if (name.back() == '.' || name.back() == ' ') return false;
    return !IsDeviceName(name);
}

std::vector<std::string> PlainFolderPath(const std::string& path) {
    std::string rest = path;
    // Only one backslash is dropped: "a\" gives "a", while "a\\" leaves an empty component and is
    // refused, as is an empty path.
    if (!rest.empty() && rest.back() == '\\') rest.pop_back();
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (;;) {
        const std::size_t at = rest.find('\\', from);
        std::string part = rest.substr(from, at == std::string::npos ? std::string::npos : at - from);
        if (!IsPlainFolderName(part)) return {};
        parts.push_back(std::move(part));
        if (at == std::string::npos) return parts;
        from = at + 1;
    }
}

} // namespace zr
