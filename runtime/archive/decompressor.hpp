// The block decompressor interface. A block reader creates the decompressor
// for a compressed block through a class reference chosen by the file's
// method number; the decompressor pulls its input through ReadProc (the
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
using TReadProc = std::function<std::uint32_t(void* destination, std::int32_t count)>;

class TCustomDecompressor {
public:
    TCustomDecompressor(TReadProc readProc, std::uint8_t /*packMode*/)
        : ReadProc(std::move(readProc)) {}
    virtual ~TCustomDecompressor() = default;
    TCustomDecompressor(const TCustomDecompressor&) = delete;
    TCustomDecompressor& operator=(const TCustomDecompressor&) = delete;

    // Delivers exactly the next `count` bytes of the block's content, or raises.
    virtual void Read(void* destination, std::int32_t count) = 0;
    // Forgets the stream state; the next Read starts a new stream.
    virtual void Reset() = 0;

protected:
    TReadProc ReadProc;
};

// The "class reference": creates a decompressor of one method.
using TDecompressorClass = std::unique_ptr<TCustomDecompressor> (*)(TReadProc readProc,
                                                                    std::uint8_t packMode);

template <class T>
std::unique_ptr<TCustomDecompressor> CreateDecompressor(TReadProc readProc, std::uint8_t packMode) {
    return std::make_unique<T>(std::move(readProc), packMode);
}

} // namespace zr
