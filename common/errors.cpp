#include "common/errors.hpp"

#include <cstdint>
#include <string>

namespace zr {

ListIndexError::ListIndexError(int index)
    : Error("List index out of bounds (" + std::to_string(index) + ")"), index_(index) {}

InvalidIntegerError::InvalidIntegerError(const std::string& text)
    : Error("'" + text + "' is not a valid integer value") {}

SystemCallError::SystemCallError(std::uint32_t code, const std::string& description)
    : Error("Win32 Error.  Code: " + std::to_string(static_cast<std::int32_t>(code)) + ".\n" + description), code_(code) {}

std::int32_t ParseInt32(const std::string& text) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i == text.size()) throw InvalidIntegerError(text);
    std::int64_t value = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') throw InvalidIntegerError(text);
        value = value * 10 + (c - '0');
        if (value > std::int64_t{INT32_MAX} + 1) throw InvalidIntegerError(text);
    }
    if (negative) value = -value;
    if (value > INT32_MAX || value < INT32_MIN) throw InvalidIntegerError(text);
    return static_cast<std::int32_t>(value);
}

} // namespace zr
