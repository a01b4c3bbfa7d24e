// Method 2 of the archive: PPMd variant G. A block's content is a sequence of
// pieces, one per Read call: a signed 32-bit word whose absolute value is the
// piece's decoded length, then exactly `count` bytes that begin with one PPMd
// stream (header word, range-coded body).
#pragma once

#include "runtime/archive/decompressor.hpp"

#include <cstdint>
#include <vector>

namespace zr {

class PpmdBlockDecompressor : public BlockDecompressor {
public:
    PpmdBlockDecompressor(BlockReadFunction readProc, std::uint8_t packMode)
        : BlockDecompressor(std::move(readProc), packMode) {}

    // Decodes one piece into `destination` (room for `count` bytes).
    void Read(void* destination, std::int32_t count) override;
    // Every piece is a stream of its own: nothing to forget.
    void Reset() override {}

private:
    std::vector<std::uint8_t> input_; // the current piece's field
};

} // namespace zr
