// Method 1: one LZMA stream per block, preceded by a properties byte and a
// 4-byte dictionary size, decoded on demand with the LZMA SDK's decoder.
// The number of bytes to decode comes from the caller (the entry's Size);
// the stream needs no end marker.
#pragma once

#include <cstdint>
#include <memory>

#include "runtime/archive/decompressor.hpp"

namespace zr {

constexpr std::uint32_t kLzmaMaxDictionary = 0x2000000;  // 32 MiB
constexpr std::uint32_t kLzmaInputBufferSize = 65536;

class LzmaBlockDecompressor final : public BlockDecompressor {
public:
    // PackMode is ignored: any non-zero value selects decoding. Nothing is
    // read or allocated here.
    LzmaBlockDecompressor(BlockReadFunction readProc, std::uint8_t packMode);
    ~LzmaBlockDecompressor() override;

    // Decodes exactly `count` bytes. The first call reads the stream header
    // and sets the decoder up. Raises ECompressDataError "Data block in this
    // publication corrupted; error code N" (N = 1..7), OutOfMemoryError when the
    // work memory cannot be had, or ECompressInternalError "lzma: ...".
    void Read(void* destination, std::int32_t count) override;
    // The next Read starts a new stream at the current input position; the
    // work memory is kept and reused when the size is the same.
    void Reset() override;

    // Size of the probability state area for properties byte p (< 225):
    // (1846 + (768 << (lc + lp))) * 2 + 100, rounded up to a multiple of 4.
    static std::uint32_t StateAreaSize(std::uint8_t properties) noexcept;
    // The state area plus the dictionary now held; 0 before set-up.
    std::uint32_t WorkMemorySize() const noexcept { return workMemorySize_; }

private:
    struct Decoder;

    void InitDecoder();
    void FillInput();
    void ReleaseWorkMemory() noexcept;

    bool endOfInput_ = false;
    bool decoderReady_ = false;
    std::unique_ptr<Decoder> decoder_;
    std::uint32_t workMemorySize_ = 0;
    std::unique_ptr<std::uint8_t[]> inputBuffer_;
    std::uint32_t inputPos_ = 0;
    std::uint32_t inputCount_ = 0;
};

} // namespace zr
