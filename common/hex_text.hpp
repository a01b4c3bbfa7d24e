// Hexadecimal digits in texts: folder names, digests, byte values and
// error codes in messages.
#pragma once

#include <cstdint>
#include <string>

namespace zr {

// Appends the `digits` lowest hexadecimal digits of `value`, most
// significant first, in capitals unless `lowerCase`.
inline void AppendHexDigits(std::string& text, std::uint64_t value, int digits, bool lowerCase = false) {
    const char* const alphabet = lowerCase ? "0123456789abcdef" : "0123456789ABCDEF";
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) text += alphabet[(value >> shift) & 0xF];
}

inline std::string HexDigits(std::uint64_t value, int digits, bool lowerCase = false) {
    std::string text;
    AppendHexDigits(text, value, digits, lowerCase);
    return text;
}

} // namespace zr
