#include "builder/codepage.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <vector>

#include "builder/codepage_tables.hpp"
#include "common/errors.hpp"

namespace zr {
namespace {

constexpr std::array<std::uint16_t, 128> MakeLatin1() {
    std::array<std::uint16_t, 128> t{};
    // Each byte is its own code point here: index 0x69 stands for byte 0xE9 and holds U+00E9.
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
    // Built once, on the first call, and not changed afterwards, so the references handed out stay
    // valid.
    static const std::vector<CodePage> windows = [] {
        std::vector<CodePage> pages;
        for (const codepage_tables::Table& t : codepage_tables::kTables)
            pages.emplace_back("windows-" + std::to_string(t.number), t.upper);
        return pages;
    }();
    static const CodePage latin1("iso-8859-1", MakeLatin1());
    std::string n = name;
    std::transform(n.begin(), n.end(), n.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (n == "28591" || n == "latin1" || n == "iso-8859-1") return latin1;
    std::string known;
    for (std::size_t i = 0; i < windows.size(); ++i) {
        // The same index serves both lists, because the pages were built in the order of kTables.
        const std::string number = std::to_string(codepage_tables::kTables[i].number);
        if (n == number || n == "cp" + number || n == "windows-" + number) return windows[i];
        known += number + ", ";
    }
    throw Error("Unknown code page \"" + name + "\" (known: " + known + "28591)");
}

std::string CodePage::ToUtf8(const std::string& bytes) const {
    std::string out;
    out.reserve(bytes.size());
    for (unsigned char b : bytes) {
        // Zero means "no character" only in the upper half; a real zero byte is kept as U+0000.
        const std::uint32_t c = b < 0x80 ? b : upper_[b - 0x80];
        AppendUtf8(out, c != 0 || b == 0 ? c : 0xFFFD);  // a byte without a character
    }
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
        const auto it = std::find(upper_.begin(), upper_.end(), static_cast<std::uint16_t>(c));  // c >= 0x80: never 0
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
