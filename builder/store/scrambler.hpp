// Scrambles a packed store image into a resource block; the inverse of
// UnscrambleBlock (runtime/archive/resource_store.hpp), with the constants of
// runtime/archive/scramble_constants.hpp.
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/archive/scramble_constants.hpp"

namespace zr {

// Each byte is XORed with the key's high byte; the key then advances with
// the scrambled (output) byte, as the unscrambler advances with its input.
std::vector<std::uint8_t> ScrambleBlock(const std::vector<std::uint8_t>& plain,
                                        std::uint16_t key = kScrambleStartKey);

} // namespace zr
