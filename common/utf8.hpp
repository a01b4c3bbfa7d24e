// UTF-8 code points, one at a time: the one decoder the file names, the
// version texts and the code-page conversion share, and its encoder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zr {

// One code point read from UTF-8 text. `length` is how many bytes it took,
// 0 when the bytes at that position are not a well-formed sequence.
struct Utf8CodePoint {
    std::uint32_t value = 0;
    std::size_t length = 0;
    bool valid() const noexcept { return length != 0; }
};

// The code point that starts at `pos` (which must be before the end of
// `text`). Well-formed means the shortest form of a Unicode scalar value;
// invalid (length 0) are:
//   - a lone continuation byte (0x80..0xBF) or a lead byte 0xF8..0xFF,
//   - a sequence cut short by the end of the text or by a byte that is not
//     a continuation byte,
//   - an overlong form (a value that a shorter sequence holds, e.g. C0 80),
//   - a surrogate (U+D800..U+DFFF) or a value above U+10FFFF.
// Callers decide what an invalid sequence means to them: every one of them
// today refuses the whole text.
[[nodiscard]] Utf8CodePoint DecodeUtf8(std::string_view text, std::size_t pos) noexcept;

// Appends the UTF-8 form of `value`: 1 to 4 bytes. A value that is no
// scalar value (a surrogate, or above U+10FFFF) is written as U+FFFD, so
// the output is always well-formed.
void AppendUtf8(std::string& out, std::uint32_t value);

} // namespace zr
