// The block decompressor interface. A block reader creates the decompressor
// for a compressed block through a class reference chosen by the file's
// method number; the decompressor pulls its input through readContent_ (the
// block reader's raw chunk data) and raises on any failure.
// Header-only, so that codecs can implement it without linking the archive.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

namespace zr {

// Copies up to `count` bytes of the block's content into `destination`;
// returns fewer only when the content is used up.
using BlockReadFunction = std::function<std::uint32_t(void* destination, std::int32_t count)>;

class BlockDecompressor {
public:
    BlockDecompressor(BlockReadFunction readProc, std::uint8_t /*packMode*/)
        : readContent_(std::move(readProc)) {}
    virtual ~BlockDecompressor() = default;
    BlockDecompressor(const BlockDecompressor&) = delete;
    BlockDecompressor& operator=(const BlockDecompressor&) = delete;

    // Delivers exactly the next `count` bytes of the block's content, or raises.
    virtual void Read(void* destination, std::int32_t count) = 0;
    // Forgets the stream state; the next Read starts a new stream.
    virtual void Reset() = 0;

protected:
    BlockReadFunction readContent_;
};

// The "class reference": creates a decompressor of one method.
using DecompressorFactory = std::unique_ptr<BlockDecompressor> (*)(BlockReadFunction readProc,
                                                                    std::uint8_t packMode);

template <class T>
std::unique_ptr<BlockDecompressor> CreateDecompressor(BlockReadFunction readProc, std::uint8_t packMode) {
    return std::make_unique<T>(std::move(readProc), packMode);
}

} // namespace zr
