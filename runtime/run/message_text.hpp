// The text of a message box that may hold a path. A message box wraps its
// text only at spaces and line breaks, and a path is one word: a long one
// makes the box as wide as the path, wider than the screen. Line breaks
// inserted into such words keep the box narrow; every other byte stays as
// it was, so the reader still sees (and can copy) the whole path.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zr {

// The longest word a box shows on one line, in bytes: about 400 pixels in
// the default message font, so the box stays well inside a 1024-pixel
// screen. A double-byte character counts two, about its width on screen.
inline constexpr std::size_t kMessageWordLimit = 64;

// True for the first byte of a double-byte character in the text's 8-bit
// code page; null for a code page without them.
using LeadBytePredicate = bool (*)(unsigned char);

// The text with "\r\n" inserted into every word (a run of bytes without a
// space, "\r" or "\n") longer than the limit: after the last "\" or "/"
// that keeps the line within the limit, or at the limit when the line has
// none. A double-byte character is one unit: its trail byte is never taken
// for a separator, and no break falls between its two bytes. Texts without
// such words come back unchanged.
std::string WithPathBreaks(std::string_view text, std::size_t limit = kMessageWordLimit,
                           LeadBytePredicate isLeadByte = nullptr);

} // namespace zr
