#include "runtime/archive/name_check.hpp"

#include <cstdio>
#include <cstring>

#include "common/errors.hpp"
#include "runtime/archive/device_name.hpp"

namespace zr {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Names are 8-bit text; control bytes are shown as \xNN so that the message
// stays readable.
std::string Printable(const std::string& name) {
    std::string out;
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

[[noreturn]] void Refuse(const std::string& name, const char* why) {
    throw ECompressDataError("Invalid file name \"" + Printable(name) + "\" in this publication (" +
                             why + "); this publication is corrupted");
}

} // namespace

std::vector<std::string> StoredNameComponents(const std::string& name) {
    if (name.empty()) Refuse(name, "empty name");
    // The system's calls take a name up to its first NUL, so a NUL would let
    // the name that was checked differ from the one that is opened. Control
    // bytes and these characters are never part of a Windows file name.
    for (const char c : name) {
        if (c == '\0') Refuse(name, "NUL byte");
        if (static_cast<unsigned char>(c) < 0x20) Refuse(name, "control character");
        if (std::strchr("<>\"|?*", c) != nullptr) Refuse(name, "character that Windows does not allow in a name");
    }
    if (name.find(':') != std::string::npos) Refuse(name, "drive or stream separator ':'");
    if (IsSeparator(name[0])) Refuse(name, "absolute path");

    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = start;
        while (end < name.size() && !IsSeparator(name[end])) ++end;
        const std::string part = name.substr(start, end - start);
        if (part.empty()) Refuse(name, "empty path component");
        if (part == "..") Refuse(name, "parent folder component");
        if (part.back() == '.' || part.back() == ' ') Refuse(name, "component ending in a dot or a space");
        if (IsDeviceName(part)) Refuse(name, "device name");
        parts.push_back(part);
        if (end == name.size()) break;
        start = end + 1;
    }
    return parts;
}

void CheckStoredName(const std::string& name) { (void)StoredNameComponents(name); }

} // namespace zr
