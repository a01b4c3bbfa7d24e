// The resource block's scrambler: a 16-bit autokey stream. Each byte is
// XORed with the key's high byte, then the key advances with the scrambled
// byte: K = ((K + scrambled) * M + A) mod 65536. The runtime (unscrambling)
// and the builder (scrambling) both take the constants from here, so they
// cannot drift apart.
#pragma once

#include <cstdint>

namespace zr {

inline constexpr std::uint16_t kScrambleStartKey = 0xC3A5;
inline constexpr std::uint16_t kScrambleMultiplier = 0x9E37;  // odd: every step is a bijection of K
inline constexpr std::uint16_t kScrambleAddend = 0x7F4B;

// The key after scrambled byte `b`.
constexpr std::uint16_t ScrambleNextKey(std::uint16_t key, std::uint8_t b) noexcept {
    return static_cast<std::uint16_t>((static_cast<std::uint32_t>(key) + b) * kScrambleMultiplier +
                                      kScrambleAddend);
}

} // namespace zr
