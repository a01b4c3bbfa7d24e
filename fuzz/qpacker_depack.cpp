// Property: the depacker never reads or writes out of bounds, the counting
// pass agrees with the writing pass, and the stream wrapper only raises
// the system's errors.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "common/errors.hpp"
#include "common/stream.hpp"
#include "runtime/codecs/qpacker.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The raw bit stream into a small buffer: both passes must agree.
    std::vector<std::uint8_t> out(4096);
    const std::uint32_t written = zr::Depack(data, size, out.data(), out.size());
    if (written != zr::MeasureDepack(data, size, out.size())) std::abort();

    // The container, with the buffer the header asks for (within reason).
    const std::uint32_t orig = zr::GetPackedOrigSize(data, size);
    if (orig != zr::kQPackerError && orig <= (1u << 20)) {
        std::vector<std::uint8_t> dest(orig);
        const std::uint32_t r = zr::SafeDepack(data, size, dest.data(), dest.size());
        if (r != zr::kQPackerError && r != orig) std::abort();
    }

    // The stream wrapper proves the output size by decoding before it
    // reserves it, so a few bytes can legitimately ask for gigabytes and
    // the time to count them; such headers are left to the container
    // checks above (fuzz builds accept every checksum).
    if (orig != zr::kQPackerError && orig > (1u << 24)) return 0;
    zr::MemoryStream source(std::vector<std::uint8_t>(data, data + size));
    zr::MemoryStream dest;
    try {
        zr::QPackerUnpackStream(source, dest);
    } catch (const zr::Error&) {
    }
    return 0;
}
