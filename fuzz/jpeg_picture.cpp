// Property: decoding any bytes as the splash picture either gives a
// consistent 24-bit picture or raises one of the system's errors.
#include <cstdint>
#include <cstdlib>

#include "common/errors.hpp"
#include "runtime/ui/jpeg_picture.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const zr::Picture24 p = zr::DecodeJpeg(data, size);
        if (p.Empty() || p.pixels.size() != p.Stride() * static_cast<std::size_t>(p.height)) std::abort();
        volatile std::uint32_t corner = p.Pixel(p.width - 1, p.height - 1);
        (void)corner;
    } catch (const zr::Error&) {
    }
    return 0;
}
