#include "runtime/run/folder_name.hpp"

#include <string_view>

#include "runtime/archive/device_name.hpp"

namespace zr {

bool IsPlainFolderName(const std::string& name) {
    if (name.empty()) return false;
    for (char c : name) {
        const auto code = static_cast<unsigned char>(c);
        if (code < 32) return false;
        if (std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos) return false;
    }
    // The system drops trailing dots and spaces: "..." would name the
    // temporary folder itself, "x." the folder "x".
    if (name.back() == '.' || name.back() == ' ') return false;
    return !IsDeviceName(name);
}

} // namespace zr
