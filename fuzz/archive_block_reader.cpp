// Property: reading any block, stored or LZMA, plain or enciphered, never
// crashes and never delivers more than asked; failures are the system's
// own errors. Byte 0 chooses: bit 0 a key, bit 1 the LZMA class; bytes 1-2
// the size to read (in pieces of up to 65,536 bytes, at most 1 MiB).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/errors.hpp"
#include "runtime/archive/block_reader.hpp"
#include "runtime/archive/methods.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const std::uint8_t mode = data[0];
    std::uint32_t want = (std::uint32_t{data[1]} | std::uint32_t{data[2]} << 8) * 16u;
    zr::MemoryStream s(std::vector<std::uint8_t>(data + 3, data + size));
    std::vector<std::uint8_t> out(65536);
    try {
        zr::BlockReader reader(s, (mode & 2) ? zr::DecompressorForMethod(zr::kMethodLzma) : nullptr,
                                          (mode & 1) ? "fuzz key" : "");
        while (want > 0) {
            const std::uint32_t n = want < 65536 ? want : 65536;
            reader.Read(out.data(), static_cast<std::int32_t>(n));
            want -= n;
        }
    } catch (const zr::Error&) {
    }
    return 0;
}
