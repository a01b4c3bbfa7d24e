// Method-1 content for the archive: the properties byte, the 4-byte
// dictionary size and the LZMA data of the SDK's encoder, without an end
// marker (the reader knows the size from the file table).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zr {

struct LzmaEncoderSettings {
    int level = 6;        // 0..9, the SDK's presets
    int lc = 3, lp = 0, pb = 2;
    int fastBytes = 0;    // the encoder's word length (5..273); 0 = the level's default
};

// Encodes `size` bytes. The dictionary is sized to the data (at least
// 4 KiB, at most 32 MiB, the reader's limit). Pure: safe to call from
// several threads at once. Raises Error on an encoder failure.
std::vector<std::uint8_t> LzmaEncodeContent(const std::uint8_t* data, std::size_t size,
                                            const LzmaEncoderSettings& settings = {});

} // namespace zr
