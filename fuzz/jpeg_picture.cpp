// Properties: decoding any bytes as the splash picture either gives a
// consistent 24-bit picture or raises one of the system's errors; reading
// their frame header stays inside the bytes and gives fields in range.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/errors.hpp"
#include "runtime/ui/jpeg_picture.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const zr::JpegKind kind = zr::ReadJpegKind(data, size);
    if (kind.framed && (kind.process < 0 || kind.process > 15 || kind.precision > 255 || kind.components > 255 ||
                        kind.width > 65535 || kind.height > 65535))
        std::abort();
    const std::string fault = zr::JpegKindFault(kind);
    if (!kind.framed && !fault.empty()) std::abort();
    try {
        const zr::Picture24 p = zr::DecodeJpeg(data, size);
        if (p.Empty() || p.pixels.size() != p.Stride() * static_cast<std::size_t>(p.height)) std::abort();
        volatile std::uint32_t corner = p.Pixel(p.width - 1, p.height - 1);
        (void)corner;
    } catch (const zr::Error&) {
    }
    return 0;
}
