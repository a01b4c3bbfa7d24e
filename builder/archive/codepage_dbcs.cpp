// The double-byte code pages through the C library's iconv (glibc names
// them CP932, CP936, CP949 and CP950, with the Windows mappings).
#include <iconv.h>

#include <string>

#include "builder/archive/codepage.hpp"
#include "common/utf8.hpp"

namespace zr {
namespace {

// The whole of `in` converted, or empty when iconv refuses any of it.
std::string Convert(const char* to, const char* from, const std::string& in) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::string();
    std::string out(16, '\0');
    char* src = const_cast<char*>(in.data());
    std::size_t srcLeft = in.size();
    char* dst = out.data();
    std::size_t dstLeft = out.size();
    const std::size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    iconv_close(cd);
    if (r == static_cast<std::size_t>(-1) || srcLeft != 0 || r != 0) return std::string();
    out.resize(out.size() - dstLeft);
    return out;
}

std::string IconvName(int codePage) { return "CP" + std::to_string(codePage); }

} // namespace

std::string DoubleByteEncode(int codePage, std::uint32_t c) {
    std::string utf8;
    AppendUtf8(utf8, c);
    return Convert(IconvName(codePage).c_str(), "UTF-8", utf8);
}

std::uint32_t DoubleByteDecode(int codePage, const std::string& bytes) {
    const std::string utf8 = Convert("UTF-8", IconvName(codePage).c_str(), bytes);
    if (utf8.empty()) return 0;
    const Utf8CodePoint c = DecodeUtf8(utf8, 0);
    return c.valid() && c.length == utf8.size() ? c.value : 0;
}

} // namespace zr
