// MD5 (RFC 1321) and the digest text that protected publications store for
// their password: 32 upper-case hexadecimal digits, no separators.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace zr {

std::array<std::uint8_t, 16> Md5Digest(const void* data, std::size_t length);

// The digest text of MD5 over the bytes of `text` (no terminator, no case
// folding); the empty text gives the digest of the empty message.
std::string Md5Text(const std::string& text);

} // namespace zr
