/*
 * Converts between UTF-8 and the bytes of one code page. Named finds a shared page object, and
 * that object's methods then convert one character at a time. Bytes below 0x80 are copied as they
 * are; higher ones go through the page's own 128-entry table or, for a double-byte page, through
 * DoubleByteEncode and DoubleByteDecode. BestFromUtf8 is the only encoder: FromUtf8 and Holds call
 * it and judge by its `lost` flag.
 */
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

// In Latin-1 each byte equals its code point, so entry 0 is 0x80 and entry 127 is 0xFF.
constexpr std::array<std::uint16_t, 128> MakeLatin1() {
    std::array<std::uint16_t, 128> t{};
    for (int i = 0; i < 128; ++i) t[i] = static_cast<std::uint16_t>(0x80 + i);
    return t;
}

} // namespace

const CodePage& CodePage::Named(const std::string& name) {
    // Built once, on the first call, and not changed afterwards, so the references returned from
    // it stay valid.
    static const std::vector<CodePage> windows = [] {
        std::vector<CodePage> pages;
        for (const codepage_tables::Table& t : codepage_tables::kTables)
            pages.emplace_back("windows-" + std::to_string(t.number), t.number, t.upper);
        for (const int number : {932, 936, 949, 950}) pages.emplace_back("windows-" + std::to_string(number), number);
        return pages;
    }();
    static const CodePage latin1("iso-8859-1", 28591, MakeLatin1());
    std::string n = name;
    // tolower is undefined for negative values, hence the unsigned char parameter. Only the copy
    // is lowered; the error below quotes the name as given.
    std::transform(n.begin(), n.end(), n.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (n == "28591" || n == "latin1" || n == "iso-8859-1") return latin1;
    std::string known;
    for (const CodePage& page : windows) {
        const std::string number = std::to_string(page.Number());
        if (n == number || n == "cp" + number || n == "windows-" + number) return page;
        known += number + ", ";
    }
    throw Error("Unknown code page \"" + name + "\" (known: " + known + "28591)");
}

namespace {

// Whether `b` starts a two-byte character in the double-byte code page.
bool IsLeadByte(int codePage, unsigned char b) {
    // Code page 932 has a gap between its two ranges because 0xA1 to 0xDF are single-byte katakana
    // there.
    if (codePage == 932) return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    return b >= 0x81 && b <= 0xFE;
}

std::string CodePointText(std::uint32_t c) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "U+%04lX", static_cast<unsigned long>(c));
    return buf;
}

} // namespace

std::string CodePage::ToUtf8(const std::string& bytes) const {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x80) {
            out.push_back(static_cast<char>(b));
        } else if (doubleByte_) {
            // A lead byte at the very end has no partner and is decoded alone. In 932 the bytes
            // 0x81 0x40 go together as one character, and the loop's own increment then steps over
            // the second.
            const std::size_t n = IsLeadByte(number_, b) && i + 1 < bytes.size() ? 2 : 1;
            const std::uint32_t c = DoubleByteDecode(number_, bytes.substr(i, n));
            AppendUtf8(out, c != 0 ? c : 0xFFFD);
            i += n - 1;
        } else {
            const std::uint32_t c = upper_[b - 0x80];
            AppendUtf8(out, c != 0 ? c : 0xFFFD);  // a byte without a character
        }
    }
    return out;
}

// `lost` is only ever set here, not cleared, so the caller must start it at false.
std::string CodePage::BestFromUtf8(const std::string& utf8, char replacement, bool& lost,
                                   const std::string& what) const {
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
        if (doubleByte_) {
            // An empty result means the page has no such character, which then falls through to
            // the replacement.
            const std::string bytes = DoubleByteEncode(number_, c);
            if (!bytes.empty()) {
                out += bytes;
                continue;
            }
        } else {
            // The cast drops the high bits, so U+120AC would be looked up as 0x20AC, the euro
            // sign. The range test on the next line rejects such a match.
            const auto it = std::find(upper_.begin(), upper_.end(), static_cast<std::uint16_t>(c));  // c >= 0x80: never 0
            if (c <= 0xFFFF && it != upper_.end()) {
                out.push_back(static_cast<char>(0x80 + (it - upper_.begin())));
                continue;
            }
        }
        lost = true;
        out.push_back(replacement);
    }
    return out;
}

std::string CodePage::FromUtf8(const std::string& utf8, const std::string& what) const {
    bool lost = false;
    std::string out = BestFromUtf8(utf8, '?', lost, what);
    if (!lost) return out;
    // Runs only after a loss, to find the first character to blame. The first pass has already
    // proved the UTF-8 valid, so each decoded length can be relied on to move forward.
    for (std::size_t i = 0; i < utf8.size();) {
        const Utf8CodePoint decoded = DecodeUtf8(utf8, i);
        bool one = false;
        // Each character is converted alone with a fresh flag, so the flag speaks for this
        // character only.
        BestFromUtf8(utf8.substr(i, decoded.length), '?', one, what);
        if (one)
            throw Error("The name of " + what + " holds a character (" + CodePointText(decoded.value) +
                        ") that code page " + name_ + " cannot store");
        i += decoded.length;
    }
    return out;
}

// Invalid UTF-8 raises Error here too; it does not return false.
bool CodePage::Holds(const std::string& utf8) const {
    bool lost = false;
    BestFromUtf8(utf8, '?', lost, "a text");
    return !lost;
}

} // namespace zr
