#include "runtime/archive/name_check.hpp"

#include <cstring>
#include <string_view>

#include "common/errors.hpp"
#include "common/hex_text.hpp"
#include "common/utf8.hpp"
#include "runtime/archive/device_name.hpp"

namespace zr {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Whether the byte at `at` starts a two-byte character of the code page:
// a lead byte followed by a byte of the trail range (from 0x40; a lower
// byte is no trail byte and is checked as a character of its own).
bool StartsPair(const std::string& name, std::size_t at, int codePage) {
    const auto b = static_cast<unsigned char>(name[at]);
    if (!IsDoubleByteCodePage(codePage) || at + 1 >= name.size() || b < 0x81 || b == 0xFF) return false;
    if (codePage == 932 && b > 0x9F && (b < 0xE0 || b > 0xFC)) return false;
    const auto t = static_cast<unsigned char>(name[at + 1]);
    return t >= 0x40 && t != 0x7F && t != 0xFF;
}

// The UTF-8 characters that an 8-bit conversion turns into ASCII ones
// (the compatibility forms), as that ASCII text; 0 for one that stays.
std::string_view AsciiLookAlike(std::uint32_t c) {
    static constexpr char kPrintable[] =
        "!\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~";
    if (c >= 0xFF01 && c <= 0xFF5E) return std::string_view(kPrintable + (c - 0xFF01), 1);  // fullwidth forms
    switch (c) {
    case 0x00B9: return "1";  // superscript digits, which Windows takes as device numbers
    case 0x00B2: return "2";
    case 0x00B3: return "3";
    case 0x2024: case 0xFE52: return ".";   // one dot leader, small full stop
    case 0x2025: case 0xFE30: return "..";  // two dot leaders
    case 0x2026: case 0xFE19: return "..."; // ellipses
    case 0x2044: case 0x2215: case 0x29F8: return "/";   // fraction, division, big solidus
    case 0x2216: case 0x29F5: case 0x29F9: case 0xFE68: return "\\";
    case 0x2236: case 0xA789: case 0xFE13: case 0xFE55: return ":";
    default: return {};
    }
}

bool IsDirectionControl(std::uint32_t c) {
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// The Unicode rules of a UTF-8 name, and the name with its look-alikes
// folded to ASCII for the 8-bit rules.
std::optional<NameProblem> FindUnicodeProblem(const std::string& name, std::string& folded) {
    using K = NameProblem::Kind;
    for (std::size_t i = 0; i < name.size();) {
        const Utf8CodePoint cp = DecodeUtf8(name, i);
        if (!cp.valid()) return NameProblem{K::InvalidUtf8, "", name[i]};
        i += cp.length;
        if (cp.value >= 0x80 && cp.value < 0xA0) return NameProblem{K::ControlCharacter, "", 0};
        if (IsDirectionControl(cp.value)) return NameProblem{K::DirectionControl, "", 0};
        const std::string_view ascii = AsciiLookAlike(cp.value);
        if (ascii.empty()) {
            folded.append(name, i - cp.length, cp.length);
            continue;
        }
        if (ascii.find_first_of("\\/:") != std::string_view::npos) return NameProblem{K::LookAlikeSeparator, "", 0};
        folded += ascii;
    }
    return std::nullopt;
}

// Names are 8-bit text; control bytes are shown as \xNN so that the message
// stays readable, and so are the bytes of a UTF-8 character that would
// reorder the message's text.
std::string Printable(const std::string& name, int codePage) {
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        const Utf8CodePoint cp = codePage == kUtf8Names && c >= 0x80 ? DecodeUtf8(name, i) : Utf8CodePoint{};
        if (c < 0x20 || c == 0x7F || (cp.valid() && (IsDirectionControl(cp.value) || cp.value < 0xA0))) {
            for (std::size_t k = 0; k < (cp.valid() ? cp.length : 1); ++k) {
                out += "\\x";
                AppendHexDigits(out, static_cast<unsigned char>(name[i + k]), 2);
            }
            if (cp.valid()) i += cp.length - 1;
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
    case K::InvalidUtf8: return "invalid UTF-8";
    case K::LookAlikeSeparator: return "character that stands for a separator";
    case K::DirectionControl: return "character that reorders the text of the name";
    }
    return "invalid name";
}

// Splits at "\" and "/" (not at a trail byte); empty components are kept
// for the check to find.
std::vector<std::string> Split(const std::string& name, int codePage) {
    std::vector<std::string> parts(1);
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (StartsPair(name, i, codePage)) {
            parts.back().append(name, i++, 2);
        } else if (IsSeparator(name[i])) {
            parts.emplace_back();
        } else {
            parts.back().push_back(name[i]);
        }
    }
    return parts;
}

} // namespace

bool IsDoubleByteCodePage(int codePage) noexcept {
    return codePage == 932 || codePage == 936 || codePage == 949 || codePage == 950;
}

std::optional<NameProblem> FindNameProblem(const std::string& name, int codePage) {
    using K = NameProblem::Kind;
    if (name.empty()) return NameProblem{K::Empty, "", 0};
    // The system's calls take a name up to its first NUL, so a NUL would let
    // the name that was checked differ from the one that is opened. Control
    // bytes and these characters are never part of a Windows file name.
    bool colon = false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (StartsPair(name, i, codePage)) {
            ++i;
            continue;
        }
        if (c == '\0') return NameProblem{K::Nul, "", c};
        if (static_cast<unsigned char>(c) < 0x20) return NameProblem{K::ControlCharacter, "", c};
        if (std::strchr("<>\"|?*", c) != nullptr) return NameProblem{K::ReservedCharacter, "", c};
        colon = colon || c == ':';
    }
    if (colon) return NameProblem{K::Colon, "", ':'};
    if (codePage == kUtf8Names) {
        std::string folded;
        if (auto problem = FindUnicodeProblem(name, folded)) return problem;
        if (folded != name) {
            if (auto problem = FindNameProblem(folded)) return problem;
        }
    }
    if (IsSeparator(name[0])) return NameProblem{K::Absolute, "", name[0]};
    for (const std::string& part : Split(name, codePage)) {
        if (part.empty()) return NameProblem{K::EmptyComponent, part, 0};
        if (part == "..") return NameProblem{K::ParentFolder, part, 0};
        if (part.back() == '.' || part.back() == ' ') return NameProblem{K::TrailingDotOrSpace, part, 0};
        if (IsDeviceName(part)) return NameProblem{K::DeviceName, part, 0};
    }
    return std::nullopt;
}

std::vector<std::string> StoredNameComponents(const std::string& name, int codePage) {
    if (const auto problem = FindNameProblem(name, codePage))
        throw ECompressDataError("Invalid file name \"" + Printable(name, codePage) + "\" in this publication (" +
                                 Why(problem->kind) + "); this publication is corrupted");
    return Split(name, codePage);
}

void CheckStoredName(const std::string& name, int codePage) { (void)StoredNameComponents(name, codePage); }

} // namespace zr
