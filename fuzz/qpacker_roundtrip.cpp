// Property: whatever the packer packs, the depacker returns unchanged.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "builder/store/qpacker_packer.hpp"
#include "runtime/codecs/qpacker.hpp"

// Gives the depacker a buffer of exactly the input's size and checks the returned count before the
// bytes, so short output fails even where the zero-filled rest would match.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::vector<std::uint8_t> image = zr::QPackerPack(data, size);
    std::vector<std::uint8_t> out(size);
    if (zr::SafeDepack(image.data(), image.size(), out.data(), out.size()) != size) std::abort();
    for (std::size_t i = 0; i < size; ++i)
        if (out[i] != data[i]) std::abort();
    return 0;
}
