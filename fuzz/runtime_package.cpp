// Properties: unpacking any bytes as a runtime package either works (and
// then the checksum matched) or raises zr::Error; and writer -> reader
// returns the same module.
#include <cstdint>
#include <vector>

#include "builder/package/package_writer.hpp"
#include "common/errors.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        zr::UnpackRuntimePackage(data, size);
    } catch (const zr::Error&) {
    }
    if (size > 4096) return 0;  // the encoder is slow; small round trips are enough
    const std::size_t split = size ? data[0] % (size + 1) : 0;
    const std::vector<std::uint8_t> image(data, data + split), tail(data + split, data + size);
    const std::vector<std::uint8_t> eng = zr::BuildRuntimePackage(image, tail);
    const zr::RuntimePackage back = zr::UnpackRuntimePackage(eng.data(), eng.size());
    if (back.image != image || back.tail != tail) __builtin_trap();
    return 0;
}
