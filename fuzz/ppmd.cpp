// Property: DecodePpmStream returns for any input, never reads or writes
// outside its buffers, and never reports more than its capacity.
// The stream's header word asks for the model's size; every input here
// asks for 1 MiB (the order stays the input's). The model code is the
// same at every size, and setting up the 16 MiB that streams usually ask
// for would cost most of each run: at 1 MiB the model also fills and
// restarts far sooner, which is where a decoder goes wrong.
#include "runtime/codecs/ppmd_decompressor.hpp"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 16)) return 0;
    // The input is copied so that a read past its end is caught exactly.
    std::vector<std::uint8_t> input(data, data + size);
    // Header word, little-endian: bits 0-3 order - 1, bits 4-11 MiB - 1.
    if (input.size() >= 2) {
        input[0] &= 0x0F;
        input[1] &= 0xF0;
    }
    std::vector<std::uint8_t> output(1u << 16);
    const std::uint32_t produced = zr::DecodePpmStream(input.data(), static_cast<std::uint32_t>(input.size()),
                                                       output.data(), static_cast<std::uint32_t>(output.size()));
    if (produced > output.size()) std::abort();
    return 0;
}
