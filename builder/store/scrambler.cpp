#include "builder/store/scrambler.hpp"

namespace zr {

std::vector<std::uint8_t> ScrambleBlock(const std::vector<std::uint8_t>& plain, std::uint16_t key) {
    std::vector<std::uint8_t> out(plain.size());
    for (std::size_t i = 0; i < plain.size(); ++i) {
        out[i] = static_cast<std::uint8_t>(plain[i] ^ (key >> 8));
        key = ScrambleNextKey(key, out[i]);
    }
    return out;
}

} // namespace zr
