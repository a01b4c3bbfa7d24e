// Property: DecodePpmStream returns for any input, never reads or writes
// outside its buffers, and never reports more than its capacity.
#include "runtime/codecs/ppmd_decompressor.hpp"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 16)) return 0;
    // The input is copied so that a read past its end is caught exactly.
    std::vector<std::uint8_t> input(data, data + size);
    std::vector<std::uint8_t> output(1u << 16);
    const std::uint32_t produced = zr::DecodePpmStream(input.data(), static_cast<std::uint32_t>(input.size()),
                                                       output.data(), static_cast<std::uint32_t>(output.size()));
    if (produced > output.size()) std::abort();
    return 0;
}
