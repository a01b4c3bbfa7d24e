// CRC-32 of zlib and PNG (reflected polynomial 0xEDB88320, initial value and
// final complement 0xFFFFFFFF). The one implementation for the runtime
// package checksum, the archive's block and chunk checks and the packer.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zr {

// Continues a CRC over more bytes: crc32(b, n2, crc32(a, n1)) equals the CRC
// of a followed by b. Start with 0.
std::uint32_t crc32(const void* data, std::size_t length, std::uint32_t crc = 0) noexcept;

// Whether a checksum stored in the input matches the one computed over the
// bytes it guards. Fuzz builds (and only they: the build refuses the
// setting elsewhere) accept every one, so that mutated input reaches the
// decoders behind the check instead of stopping at it.
inline bool ChecksumMatches(std::uint32_t computed, std::uint32_t stored) noexcept {
#ifdef ZR_FUZZING_SKIP_CHECKSUMS
    (void)computed;
    (void)stored;
    return true;
#else
    return computed == stored;
#endif
}

} // namespace zr
