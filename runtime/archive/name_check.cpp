#include "runtime/archive/name_check.hpp"

#include <cstdio>

#include "common/errors.hpp"

namespace zr {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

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

// Windows opens these as devices whatever the folder and the extension
// ("nul.txt", "COM1 .log"); the superscript digits are bytes B9, B2, B3 of
// the Western code page, which Windows treats as device numbers too.
bool IsDeviceName(const std::string& component) {
    std::string base = component.substr(0, component.find('.'));
    while (!base.empty() && base.back() == ' ') base.pop_back();
    for (char& c : base) c = Upper(c);
    static const char* const kFixed[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "CLOCK$"};
    for (const char* fixed : kFixed)
        if (base == fixed) return true;
    if (base.size() == 4 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0)) {
        const unsigned char d = static_cast<unsigned char>(base[3]);
        return (d >= '0' && d <= '9') || d == 0xB9 || d == 0xB2 || d == 0xB3;
    }
    return false;
}

} // namespace

std::vector<std::string> StoredNameComponents(const std::string& name) {
    if (name.empty()) Refuse(name, "empty name");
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
