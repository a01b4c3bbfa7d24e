#include "runtime/archive/lzma_decompressor.hpp"

#include <cstdlib>
#include <string>

#include "common/bytes.hpp"
#include "common/errors.hpp"
#include "runtime/archive/lzma_alloc.hpp"

extern "C" {
#include "LzmaDec.h"
}

namespace zr {
namespace {

// The code tells the stage: 1 and 2 a cut-off header, 3 and 7 a properties byte or dictionary size
// out of range, 4 a header the SDK finds damaged, 5 bad or exhausted data, 6 a negative count or a
// stream that ended early.
[[noreturn]] void DataError(int code) {
    throw ECompressDataError("Data block in this publication corrupted; error code " + std::to_string(code));
}

} // namespace

ISzAlloc* LzmaHeapAlloc() {
    static ISzAlloc alloc = {
        [](void*, size_t size) -> void* { return size ? std::malloc(size) : nullptr; },
        [](void*, void* address) { std::free(address); }};
    return &alloc;
}

struct LzmaBlockDecompressor::Decoder {
    CLzmaDec dec;
    // Set only after LzmaDec_Allocate succeeds, so that release knows whether the SDK holds memory
    // to free.
    bool allocated = false;
};

LzmaBlockDecompressor::LzmaBlockDecompressor(BlockReadFunction readProc, std::uint8_t packMode)
    : BlockDecompressor(std::move(readProc), packMode) {}

LzmaBlockDecompressor::~LzmaBlockDecompressor() { ReleaseWorkMemory(); }

std::uint32_t LzmaBlockDecompressor::StateAreaSize(std::uint8_t properties) noexcept {
    unsigned p = properties;
    // The byte packs (pb * 5 + lp) * 9 + lc, undone here by subtraction. For 93: two steps of 45
    // leave 3, so pb = 2, lp = 0, lc = 3, and the size is (1846 + 6144) * 2 + 100 = 16,080.
    unsigned pb = 0, lp = 0;
    while (p >= 45) { p -= 45; ++pb; }
    while (p >= 9) { p -= 9; ++lp; }
    const unsigned lc = p;
    (void)pb;
    const std::uint32_t s = (1846u + (768u << (lc + lp))) * 2u + 100u;
    return (s + 3u) & ~3u;
}

void LzmaBlockDecompressor::ReleaseWorkMemory() noexcept {
    decoderReady_ = false;
    workMemorySize_ = 0;
    if (decoder_) {
        if (decoder_->allocated) LzmaDec_Free(&decoder_->dec, LzmaHeapAlloc());
        decoder_.reset();
    }
}

void LzmaBlockDecompressor::Reset() {
    decoderReady_ = false;
    endOfInput_ = false;
    // Input already buffered belonged to the old stream's decoder state.
    inputPos_ = inputCount_ = 0;
}

void LzmaBlockDecompressor::InitDecoder() {
    std::uint8_t header[LZMA_PROPS_SIZE];
    if (readContent_(header, 1) != 1) DataError(1);
    if (readContent_(header + 1, 4) != 4) DataError(2);
    const auto dictionary = static_cast<std::int32_t>(load_le32(header + 1));
    if (dictionary < 0 || static_cast<std::uint32_t>(dictionary) > kLzmaMaxDictionary) DataError(7);
    if (header[0] >= 225) DataError(3);

    const std::uint32_t size = StateAreaSize(header[0]) + static_cast<std::uint32_t>(dictionary);
    if (!decoder_) {
        decoder_ = std::make_unique<Decoder>();
        LzmaDec_Construct(&decoder_->dec);
    }
    if (!inputBuffer_) inputBuffer_ = std::make_unique<std::uint8_t[]>(kLzmaInputBufferSize);

    // LzmaDec_Allocate keeps the probabilities and the dictionary when their
    // sizes are unchanged, so a second stream of the same shape reuses them.
    // A dictionary of 0 is given the decoder's minimum of 4 KiB.
    const SRes r = LzmaDec_Allocate(&decoder_->dec, header, LZMA_PROPS_SIZE, LzmaHeapAlloc());
    if (r == SZ_ERROR_MEM) {
        ReleaseWorkMemory();
        throw OutOfMemoryError();
    }
    if (r == SZ_ERROR_DATA) DataError(4);
    if (r != SZ_OK) throw ECompressInternalError("lzma: LzmaDecoderInit failed (" + std::to_string(r) + ")");
    decoder_->allocated = true;
    workMemorySize_ = size;
    LzmaDec_Init(&decoder_->dec);
    decoderReady_ = true;
}

void LzmaBlockDecompressor::FillInput() {
    inputPos_ = 0;
    inputCount_ = 0;
    if (endOfInput_) return;
    inputCount_ = readContent_(inputBuffer_.get(), static_cast<std::int32_t>(kLzmaInputBufferSize));
    if (inputCount_ == 0) endOfInput_ = true;
}

void LzmaBlockDecompressor::Read(void* destination, std::int32_t count) {
    if (!decoderReady_) InitDecoder();
    if (count < 0) DataError(6);
    auto* out = static_cast<Byte*>(destination);
    std::uint32_t produced = 0;
    const auto wanted = static_cast<std::uint32_t>(count);
    while (produced < wanted) {
        // The decoder is called even when the refill brings nothing, as it may still owe output
        // from a match already decoded.
        if (inputPos_ == inputCount_) FillInput();
        // Both lengths go in as room available and come back as bytes used.
        SizeT outLen = wanted - produced;
        SizeT inLen = inputCount_ - inputPos_;
        ELzmaStatus status = LZMA_STATUS_NOT_SPECIFIED;
        const SRes r = LzmaDec_DecodeToBuf(&decoder_->dec, out + produced, &outLen, inputBuffer_.get() + inputPos_,
                                           &inLen, LZMA_FINISH_ANY, &status);
        inputPos_ += static_cast<std::uint32_t>(inLen);
        produced += static_cast<std::uint32_t>(outLen);
        if (r == SZ_ERROR_DATA) DataError(5);
        if (r != SZ_OK) throw ECompressInternalError("lzma: LzmaDecode failed (" + std::to_string(r) + ")");
        // Tested before the end marker: a marker met together with the last wanted byte is no
        // error.
        if (produced == wanted) break;
        // The stream ended (end marker) before the count: fewer bytes than
        // asked. Input that ran out while the decoder still needs more is a
        // data error, as is a call that made no progress at all.
        if (status == LZMA_STATUS_FINISHED_WITH_MARK) DataError(6);
        if (outLen == 0 && inLen == 0) {
            if (inputPos_ == inputCount_ && !endOfInput_) continue;  // refill and try again
            DataError(5);
        }
    }
}

} // namespace zr
