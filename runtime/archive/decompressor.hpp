// The block decompressor interface. A block reader creates the decompressor
// of a compressed block through the factory that the file's method number
// selects (DecompressorForMethod); the decompressor pulls its input through
// readContent_ (the block reader's checked chunk data) and raises on any
// failure. Header-only, so that an adapter needs nothing of the archive
// reader to implement it.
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

// Creates the decompressor of one method (CreateDecompressor<T> for each).
using DecompressorFactory = std::unique_ptr<BlockDecompressor> (*)(BlockReadFunction readProc,
                                                                    std::uint8_t packMode);

template <class T>
std::unique_ptr<BlockDecompressor> CreateDecompressor(BlockReadFunction readProc, std::uint8_t packMode) {
    return std::make_unique<T>(std::move(readProc), packMode);
}

} // namespace zr
