#include "builder/archive/codepage.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <vector>

#include "builder/archive/codepage_tables.hpp"
#include "common/errors.hpp"
#include "common/utf8.hpp"

namespace zr {
namespace {

constexpr std::array<std::uint16_t, 128> MakeLatin1() {
    std::array<std::uint16_t, 128> t{};
    for (int i = 0; i < 128; ++i) t[i] = static_cast<std::uint16_t>(0x80 + i);
    return t;
}

} // namespace

const CodePage& CodePage::Named(const std::string& name) {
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
        const std::uint32_t c = b < 0x80 ? b : upper_[b - 0x80];
        AppendUtf8(out, c != 0 || b == 0 ? c : 0xFFFD);  // a byte without a character
    }
    return out;
}

std::string CodePage::FromUtf8(const std::string& utf8, const std::string& what) const {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const Utf8CodePoint decoded = DecodeUtf8(utf8, i);
        if (!decoded.valid()) throw Error("Invalid UTF-8 in the name of " + what);
        i += decoded.length;
        const std::uint32_t c = decoded.value;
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
