/*
 * Hashes a message held in memory in one call and can give the result as text. Md5Digest keeps the
 * four-word state in a local array and passes it to Transform one 64-byte block at a time, first
 * straight from the caller's bytes, then from a padded copy of the remainder. Blocks must go in
 * message order, because each call continues from the state the previous one left.
 */
#include "runtime/codecs/md5.hpp"

#include <cstring>
#include <vector>

#include "common/hex_text.hpp"

namespace zr {
namespace {

// floor(|sin(i + 1)| * 2^32) for i = 0 .. 63.
constexpr std::uint32_t kT[64] = {
    0xD76AA478, 0xE8C7B756, 0x242070DB, 0xC1BDCEEE,
    0xF57C0FAF, 0x4787C62A, 0xA8304613, 0xFD469501,
    0x698098D8, 0x8B44F7AF, 0xFFFF5BB1, 0x895CD7BE,
    0x6B901122, 0xFD987193, 0xA679438E, 0x49B40821,
    0xF61E2562, 0xC040B340, 0x265E5A51, 0xE9B6C7AA,
    0xD62F105D, 0x02441453, 0xD8A1E681, 0xE7D3FBC8,
    0x21E1CDE6, 0xC33707D6, 0xF4D50D87, 0x455A14ED,
    0xA9E3E905, 0xFCEFA3F8, 0x676F02D9, 0x8D2A4C8A,
    0xFFFA3942, 0x8771F681, 0x6D9D6122, 0xFDE5380C,
    0xA4BEEA44, 0x4BDECFA9, 0xF6BB4B60, 0xBEBFBC70,
    0x289B7EC6, 0xEAA127FA, 0xD4EF3085, 0x04881D05,
    0xD9D4D039, 0xE6DB99E5, 0x1FA27CF8, 0xC4AC5665,
    0xF4292244, 0x432AFF97, 0xAB9423A7, 0xFC93A039,
    0x655B59C3, 0x8F0CCC92, 0xFFEFF47D, 0x85845DD1,
    0x6FA87E4F, 0xFE2CE6E0, 0xA3014314, 0x4E0811A1,
    0xF7537E82, 0xBD3AF235, 0x2AD7D2BB, 0xEB86D391,
};

constexpr int kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// n must be 1..31, since a shift by 32 is undefined; kShift holds 4..23.
std::uint32_t Rotl(std::uint32_t x, int n) noexcept { return (x << n) | (x >> (32 - n)); }

void Transform(std::uint32_t state[4], const std::uint8_t block[64]) noexcept {
    std::uint32_t x[16];
    // Building words from shifted bytes gives little-endian values on any host and needs no
    // alignment.
    for (int i = 0; i < 16; ++i)
        x[i] = std::uint32_t{block[i * 4]} | (std::uint32_t{block[i * 4 + 1]} << 8) |
               (std::uint32_t{block[i * 4 + 2]} << 16) | (std::uint32_t{block[i * 4 + 3]} << 24);
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; ++i) {
        std::uint32_t f;
        int g;
        const int round = i / 16;
        switch (round) {
        case 0: f = (b & c) | (~b & d); g = i; break;
        // g visits each of the 16 words once per round: i = 16, 17, 18 read words 1, 6, 11.
        case 1: f = (d & b) | (~d & c); g = (5 * i + 1) % 16; break;
        case 2: f = b ^ c ^ d; g = (3 * i + 5) % 16; break;
        default: f = c ^ (b | ~d); g = (7 * i) % 16; break;
        }
        const std::uint32_t next = b + Rotl(a + f + kT[i] + x[g], kShift[round][i % 4]);
        a = d;
        d = c;
        c = b;
        b = next;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

} // namespace

std::array<std::uint8_t, 16> Md5Digest(const void* data, std::size_t length) {
    std::uint32_t state[4] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476};
    const auto* p = static_cast<const std::uint8_t*>(data);
    std::size_t left = length;
    for (; left >= 64; left -= 64, p += 64) Transform(state, p);

    // Padding: 0x80, zeros, then the message length in bits (64-bit LE).
    std::uint8_t tail[128] = {};
    // With nothing left, p may be null, which memcpy must not receive.
    if (left) std::memcpy(tail, p, left);
    tail[left] = 0x80;
    // The 0x80 byte and the length take 9 bytes: 55 left over fill one block exactly, 56 need a
    // second.
    const std::size_t tailSize = left < 56 ? 64 : 128;
    // Widened before multiplying, so a 32-bit size_t cannot lose the top bits.
    const std::uint64_t bits = static_cast<std::uint64_t>(length) * 8;
    for (int i = 0; i < 8; ++i) tail[tailSize - 8 + i] = static_cast<std::uint8_t>(bits >> (8 * i));
    Transform(state, tail);
    if (tailSize == 128) Transform(state, tail + 64);

    std::array<std::uint8_t, 16> digest{};
    // Low byte first: a word 0x67452301 comes out as 01 23 45 67.
    for (int i = 0; i < 16; ++i) digest[i] = static_cast<std::uint8_t>(state[i / 4] >> (8 * (i % 4)));
    return digest;
}

std::string Md5Text(const std::string& text) {
    const auto digest = Md5Digest(text.data(), text.size());
    std::string out;
    out.reserve(32);
    for (std::uint8_t b : digest) AppendHexDigits(out, b, 2);
    return out;
}

} // namespace zr
