// RuntimeStreamReader: the runtime package's compressed part as exact-size reads.
//
// Pulls its input from the resource cursor (ReadResourceBytes) through a
// 64 KiB buffer and feeds it to the LZMA SDK decoder, whose probability
// state and dictionary live in one block from the page allocator. The
// decoder is set up lazily on the first Read from the five header bytes
// (properties byte, dictionary size) that start the cursor's data.
//
//   RuntimeStreamReader reader;                              // nothing read or allocated
//   if (!reader.Read(chunk, n)) { ... }       // exactly n bytes, or false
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
    // continue the stream.
    bool Read(void* buffer, uint32_t count);

    // For tests to look at.
    const void* WorkMemory() const { return WorkMemory_; }
    uint32_t WorkMemorySize() const { return WorkMemorySize_; }
    bool EndOfInput() const { return EndOfInput_; }

private:
    bool InitDecoder();
    void ReleaseWorkMemory();
    // Refills InputBuffer from the cursor unless the cursor has already
    // run dry once; false when no input is left.
    bool FillInput();

    bool EndOfInput_ = false;
    CLzmaDec* DecoderState_ = nullptr;  // &Decoder_ once set up
    uint8_t* WorkMemory_ = nullptr;
    uint32_t WorkMemorySize_ = 0;
    uint32_t InputPos_ = 0;
    uint32_t InputSize_ = 0;
    CLzmaDec Decoder_{};
    uint8_t InputBuffer_[kInputBufferSize] = {};
};

} // namespace zr::launcher
