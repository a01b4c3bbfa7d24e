// Blowfish (16 rounds, the published key schedule) in ECB mode over the
// whole 8-byte blocks of a buffer, with big-endian block words. Protected
// publications encipher every data chunk of their archive this way.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace zr {

// The expanded key: P-array and S-boxes. Building one costs 521 block
// encryptions, so schedules are cached per key (see ForKey).
class BlowfishSchedule {
public:
    // Every key byte takes part, cycled over the 18 P-array words; a key
    // longer than 72 bytes only uses its first 72. No 56-byte cap.
    BlowfishSchedule(const void* key, std::size_t length);

    // The schedule of `key`, shared with earlier callers of the same key.
    // Safe to call from several threads at once.
    static std::shared_ptr<const BlowfishSchedule> ForKey(const std::string& key);

    void EncipherBlock(std::uint32_t& left, std::uint32_t& right) const noexcept;
    void DecipherBlock(std::uint32_t& left, std::uint32_t& right) const noexcept;

    // In place, ECB, over the first (length div 8) * 8 bytes; the rest of
    // the buffer is left as it is.
    void Encipher(void* buffer, std::size_t length) const noexcept;
    void Decipher(void* buffer, std::size_t length) const noexcept;

private:
    std::uint32_t F(std::uint32_t x) const noexcept {
        return ((sBoxes_[0][x >> 24] + sBoxes_[1][(x >> 16) & 0xFF]) ^ sBoxes_[2][(x >> 8) & 0xFF]) +
               sBoxes_[3][x & 0xFF];
    }

    std::array<std::uint32_t, 18> pArray_;
    std::array<std::array<std::uint32_t, 256>, 4> sBoxes_;
};

// Deciphers `buffer` in place under `key`: ECB over its whole 8-byte blocks,
// the last (length mod 8) bytes stay as they are. An empty key or length
// leaves the buffer untouched.
void BlowfishDecipher(void* buffer, std::size_t length, const std::string& key);

// The inverse, for the builder.
void BlowfishEncipher(void* buffer, std::size_t length, const std::string& key);

} // namespace zr
