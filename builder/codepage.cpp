#include "builder/codepage.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "common/errors.hpp"

namespace zr {
namespace {

// Windows-1252. Its five unassigned bytes (81, 8D, 8F, 90, 9D) map to the
// C1 controls of the same value, as the system's own conversion does, so
// that every stored name converts and converts back.
constexpr std::array<std::uint16_t, 128> kWindows1252 = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
    0x00A0, 0x00A1, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6, 0x00A7,
    0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF,
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7,
    0x00B8, 0x00B9, 0x00BA, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF,
    0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7,
    0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF,
    0x00D0, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x00D7,
    0x00D8, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00DF,
    0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7,
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF,
    0x00F0, 0x00F1, 0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x00F6, 0x00F7,
    0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FE, 0x00FF,
};

constexpr std::array<std::uint16_t, 128> MakeLatin1() {
    std::array<std::uint16_t, 128> t{};
    for (int i = 0; i < 128; ++i) t[i] = static_cast<std::uint16_t>(0x80 + i);
    return t;
}

void AppendUtf8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// One code point from UTF-8 at `i`, or -1 for a malformed sequence
// (overlong forms, surrogates and values past U+10FFFF included).
long NextCodePoint(const std::string& s, std::size_t& i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    int len;
    std::uint32_t c;
    if ((b0 & 0xE0) == 0xC0) { len = 2; c = b0 & 0x1F; }
    else if ((b0 & 0xF0) == 0xE0) { len = 3; c = b0 & 0x0F; }
    else if ((b0 & 0xF8) == 0xF0) { len = 4; c = b0 & 0x07; }
    else return -1;
    if (i + static_cast<std::size_t>(len) > s.size()) return -1;
    for (int k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
        if ((b & 0xC0) != 0x80) return -1;
        c = (c << 6) | (b & 0x3F);
    }
    static const std::uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < kMin[len] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return -1;
    i += static_cast<std::size_t>(len);
    return static_cast<long>(c);
}

} // namespace

const CodePage& CodePage::Named(const std::string& name) {
    static const CodePage cp1252("windows-1252", kWindows1252);
    static const CodePage latin1("iso-8859-1", MakeLatin1());
    std::string n = name;
    std::transform(n.begin(), n.end(), n.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (n == "1252" || n == "cp1252" || n == "windows-1252") return cp1252;
    if (n == "28591" || n == "latin1" || n == "iso-8859-1") return latin1;
    throw Error("Unknown code page \"" + name + "\" (known: 1252, 28591)");
}

std::string CodePage::ToUtf8(const std::string& bytes) const {
    std::string out;
    out.reserve(bytes.size());
    for (unsigned char b : bytes) AppendUtf8(out, b < 0x80 ? b : upper_[b - 0x80]);
    return out;
}

std::string CodePage::FromUtf8(const std::string& utf8, const std::string& what) const {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const long c = NextCodePoint(utf8, i);
        if (c < 0) throw Error("Invalid UTF-8 in the name of " + what);
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            continue;
        }
        const auto it = std::find(upper_.begin(), upper_.end(), static_cast<std::uint16_t>(c));
        if (c > 0xFFFF || it == upper_.end()) {
            char buf[24];
            std::snprintf(buf, sizeof buf, "U+%04lX", static_cast<unsigned long>(c));
            throw Error("The name of " + what + " holds a character (" + buf + ") that code page " + name_ +
                        " cannot store");
        }
        out.push_back(static_cast<char>(0x80 + (it - upper_.begin())));
    }
    return out;
}

} // namespace zr
