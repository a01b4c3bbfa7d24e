#include "runtime/run/folder_name.hpp"

#include <string_view>

namespace zr {

namespace {

bool IsDeviceName(std::string_view name) {
    // The base before the first dot names a device even with an extension.
    name = name.substr(0, name.find('.'));
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    std::string upper;
    for (char c : name) upper += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL" || upper == "CONIN$" ||
        upper == "CONOUT$")
        return true;
    return upper.size() == 4 && (upper.compare(0, 3, "COM") == 0 || upper.compare(0, 3, "LPT") == 0) &&
           upper[3] >= '1' && upper[3] <= '9';
}

} // namespace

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
