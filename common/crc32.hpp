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

} // namespace zr
