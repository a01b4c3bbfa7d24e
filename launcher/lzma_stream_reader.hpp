// RuntimeStreamReader: the runtime package's compressed part, decoded in
// reads of an exact size.
//
// Its input is the resource cursor (ReadResourceBytes), which must stand at
// the stream header when the first Read comes: the properties byte and the
// dictionary size, checked against the limits below before anything is
// allocated. Constructing it reads and allocates nothing; the decoder's
// probability state and dictionary are one block of page memory, so the
// SDK itself never allocates, and the block goes back to the system when
// the reader is destroyed.
//
// Never raises; every failure is a false result, after which the object
// can only be destroyed.
#pragma once

#include <stdint.h>

#include <LzmaDec.h>

namespace zr::launcher {

// Header limits, checked before anything is allocated.
inline constexpr uint32_t kMaxPropertiesByte = 224;
inline constexpr int32_t kMaxDictionarySize = 0x2000000;  // 32 MiB
// The decoder needs a dictionary of at least this much; a smaller stored
// size (including 0) is raised to it.
inline constexpr uint32_t kMinDictionarySize = 4096;
inline constexpr uint32_t kInputBufferSize = 65536;

// The probability-state area for lc + lp literal-context bits: the
// decoder's base and per-literal-state probability counts at two bytes
// each, plus room for its own variables, rounded up to 4 bytes.
constexpr uint32_t StateAreaSize(uint32_t lc, uint32_t lp) {
    return ((1846u + (768u << (lc + lp))) * 2u + 100u + 3u) & ~3u;
}

class RuntimeStreamReader {
public:
    RuntimeStreamReader() = default;
    ~RuntimeStreamReader();
    RuntimeStreamReader(const RuntimeStreamReader&) = delete;
    RuntimeStreamReader& operator=(const RuntimeStreamReader&) = delete;

    // Decodes exactly `count` bytes into `buffer`; successive calls
    // continue the stream. False for a refused header, a damaged stream,
    // one that ends before `count` bytes, or no memory.
    bool Read(void* buffer, uint32_t count);

    // For tests to look at.
    const void* WorkMemory() const { return workMemory_; }
    uint32_t WorkMemorySize() const { return workMemorySize_; }
    bool EndOfInput() const { return endOfInput_; }

private:
    bool InitDecoder();
    void ReleaseWorkMemory();
    // Refills inputBuffer_ from the cursor unless the cursor has already
    // run dry once; false when no input is left.
    bool FillInput();

    bool endOfInput_ = false;
    CLzmaDec* decoderState_ = nullptr;  // &decoder_ once set up
    uint8_t* workMemory_ = nullptr;
    uint32_t workMemorySize_ = 0;
    uint32_t inputPos_ = 0;
    uint32_t inputSize_ = 0;
    CLzmaDec decoder_{};
    uint8_t inputBuffer_[kInputBufferSize] = {};
};

} // namespace zr::launcher
