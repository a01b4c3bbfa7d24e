#include "runtime/archive/name_check.hpp"

#include <cstring>

#include "common/errors.hpp"
#include "common/hex_text.hpp"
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
            out += "\\x";
            AppendHexDigits(out, c, 2);
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

const char* Why(NameProblem::Kind kind) {
    using K = NameProblem::Kind;
    switch (kind) {
    case K::Empty: return "empty name";
    case K::Colon: return "drive or stream separator ':'";
    case K::Absolute: return "absolute path";
    case K::EmptyComponent: return "empty path component";
    case K::ParentFolder: return "parent folder component";
    case K::TrailingDotOrSpace: return "component ending in a dot or a space";
    case K::DeviceName: return "device name";
    case K::Nul: return "NUL byte";
    case K::ControlCharacter: return "control character";
    case K::ReservedCharacter: return "character that Windows does not allow in a name";
    }
    return "invalid name";
}

// Splits at "\" and "/"; empty components are kept for the check to find.
std::vector<std::string> Split(const std::string& name) {
    std::vector<std::string> parts(1);
    for (const char c : name) {
        if (IsSeparator(c))
            parts.emplace_back();
        else
            parts.back().push_back(c);
    }
    return parts;
}

} // namespace

std::optional<NameProblem> FindNameProblem(const std::string& name) {
    using K = NameProblem::Kind;
    if (name.empty()) return NameProblem{K::Empty, "", 0};
    // The system's calls take a name up to its first NUL, so a NUL would let
    // the name that was checked differ from the one that is opened. Control
    // bytes and these characters are never part of a Windows file name.
    for (const char c : name) {
        if (c == '\0') return NameProblem{K::Nul, "", c};
        if (static_cast<unsigned char>(c) < 0x20) return NameProblem{K::ControlCharacter, "", c};
        if (std::strchr("<>\"|?*", c) != nullptr) return NameProblem{K::ReservedCharacter, "", c};
    }
    if (name.find(':') != std::string::npos) return NameProblem{K::Colon, "", ':'};
    if (IsSeparator(name[0])) return NameProblem{K::Absolute, "", name[0]};
    for (const std::string& part : Split(name)) {
        if (part.empty()) return NameProblem{K::EmptyComponent, part, 0};
        if (part == "..") return NameProblem{K::ParentFolder, part, 0};
        if (part.back() == '.' || part.back() == ' ') return NameProblem{K::TrailingDotOrSpace, part, 0};
        if (IsDeviceName(part)) return NameProblem{K::DeviceName, part, 0};
    }
    return std::nullopt;
}

std::vector<std::string> StoredNameComponents(const std::string& name) {
    if (const auto problem = FindNameProblem(name))
        throw ECompressDataError("Invalid file name \"" + Printable(name) + "\" in this publication (" +
                                 Why(problem->kind) + "); this publication is corrupted");
    return Split(name);
}

void CheckStoredName(const std::string& name) { (void)StoredNameComponents(name); }

} // namespace zr
