#include "common/crc32.hpp"

#include <array>

#include "common/bytes.hpp"

namespace zr {
namespace {

// Eight tables for slicing-by-8: table[0] is the classic byte table; table[k]
// advances a byte's contribution by k more zero bytes, so eight input bytes
// are folded in with one lookup each.
using Tables = std::array<std::array<std::uint32_t, 256>, 8>;

Tables MakeTables() noexcept {
    Tables t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[0][i] = c;
    }
    for (std::uint32_t i = 0; i < 256; ++i)
        for (int k = 1; k < 8; ++k) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    return t;
}

// Built on first use, not at compile time: as data the tables would be 8 KB
// of the runtime module that hardly compress, and building them takes a few
// microseconds. A function-local static, so that the first use is safe from
// any thread; then shared read-only by every caller.
const Tables& CrcTables() noexcept {
    static const Tables tables = MakeTables();
    return tables;
}

} // namespace

std::uint32_t crc32(const void* data, std::size_t length, std::uint32_t crc) noexcept {
    const Tables& t = CrcTables();
    const auto* p = static_cast<const std::uint8_t*>(data);
    crc = ~crc;
    while (length >= 8) {
        const std::uint32_t lo = load_le32(p) ^ crc;
        const std::uint32_t hi = load_le32(p + 4);
        crc = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^
              t[4][lo >> 24] ^ t[3][hi & 0xFF] ^ t[2][(hi >> 8) & 0xFF] ^
              t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
        p += 8;
        length -= 8;
    }
    while (length--) crc = t[0][(crc ^ *p++) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

} // namespace zr
