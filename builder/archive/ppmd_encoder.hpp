// PPMd variant G encoding for the builder: the mirror of the runtime's
// decoder over the same context model, with a carry-less range encoder, and
// the method-2 block content with its piece framing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace zr {

inline constexpr int kPpmDefaultOrder = 6;
inline constexpr int kPpmDefaultMemoryMiB = 16;
// Every piece of method-2 content but the last decodes to this many bytes.
inline constexpr std::size_t kPpmPieceSize = 65536;

// One raw stream: the 4-byte header word, then the body, ending with the
// escape out of every context. Order 2..16, memory 1..256 MiB; anything else
// raises zr::Error. `limit` stops early: nullopt once the stream would be
// longer than `limit` bytes.
std::optional<std::vector<std::uint8_t>> EncodePpmStream(const std::uint8_t* data, std::size_t length,
                                                         int order, int memoryMiB,
                                                         std::size_t limit = SIZE_MAX);

// Method-2 block content: one piece per 65,536 bytes of the file, each a
// signed 32-bit decoded length and then the piece's stream; every piece but
// the last padded to exactly 4 + 65,536 bytes. nullopt when a piece's stream
// does not fit in its piece (then method 2 cannot store the file).
// Every piece is decoded again and compared before it is accepted.
std::optional<std::vector<std::uint8_t>> EncodePpmContent(const std::uint8_t* data, std::size_t length,
                                                          int order = kPpmDefaultOrder,
                                                          int memoryMiB = kPpmDefaultMemoryMiB);

} // namespace zr
