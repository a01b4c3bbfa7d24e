// The double-byte code pages through Windows' own conversion.
#include <windows.h>

#include <string>

#include "builder/archive/codepage.hpp"
#include "common/utf8.hpp"

namespace zr {

std::string DoubleByteEncode(int codePage, std::uint32_t c) {
    wchar_t wide[2];
    int units = 1;
    if (c > 0xFFFF) {
        // Characters above U+FFFF need a surrogate pair: U+20000 leaves 0x10000 after the
        // subtraction, giving 0xD840 and 0xDC00.
        wide[0] = static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
        wide[1] = static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        units = 2;
    } else {
        wide[0] = static_cast<wchar_t>(c);
    }
    char out[8];
    BOOL lost = FALSE;
    // Without WC_NO_BEST_FIT_CHARS Windows could store a similar-looking character and not report
    // it. `lost` is set when the default character had to stand in.
    const int n = WideCharToMultiByte(static_cast<UINT>(codePage), WC_NO_BEST_FIT_CHARS, wide, units, out,
                                      sizeof out, nullptr, &lost);
    if (n <= 0 || lost) return std::string();
    return std::string(out, static_cast<std::size_t>(n));
}

std::uint32_t DoubleByteDecode(int codePage, const std::string& bytes) {
    wchar_t wide[4];
    // MB_ERR_INVALID_CHARS makes undefined bytes fail with 0, which ends in the final return.
    const int n = MultiByteToWideChar(static_cast<UINT>(codePage), MB_ERR_INVALID_CHARS, bytes.data(),
                                      static_cast<int>(bytes.size()), wide, 4);
    if (n == 1) return wide[0];
    // Two units count only as a surrogate pair; two separate characters give 0.
    if (n == 2 && wide[0] >= 0xD800 && wide[0] < 0xDC00)
        return 0x10000 + ((static_cast<std::uint32_t>(wide[0]) - 0xD800) << 10) + (wide[1] - 0xDC00);
    return 0;
}

} // namespace zr
