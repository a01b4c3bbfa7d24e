#include "launcher/lzma_stream_reader.hpp"

#include <windows.h>

#include "launcher/runtime_package.hpp"

namespace zr::launcher {

RuntimeStreamReader::~RuntimeStreamReader() { ReleaseWorkMemory(); }

void RuntimeStreamReader::ReleaseWorkMemory() {
    DecoderState_ = nullptr;
    WorkMemorySize_ = 0;
    if (WorkMemory_ != nullptr) {
        VirtualFree(WorkMemory_, 0, MEM_RELEASE);
        WorkMemory_ = nullptr;
    }
}

bool RuntimeStreamReader::FillInput() {
    InputPos_ = 0;
    InputSize_ = 0;
    if (!EndOfInput_) {
        const int32_t n = ReadResourceBytes(InputBuffer_, int32_t(kInputBufferSize));
        if (n <= 0) {
            EndOfInput_ = true;
        } else {
            InputSize_ = uint32_t(n);
        }
    }
    return InputSize_ != 0;
}

bool RuntimeStreamReader::InitDecoder() {
    // Properties byte and dictionary size come straight from the cursor, so
    // the decoder's input starts with the first byte of the LZMA stream.
    uint8_t props = 0;
    if (ReadResourceBytes(&props, 1) != 1) {
        return false;
    }
    uint8_t dictBytes[4];
    if (ReadResourceBytes(dictBytes, 4) != 4) {
        return false;
    }
    const int32_t dictSize = int32_t(uint32_t(dictBytes[0]) | uint32_t(dictBytes[1]) << 8 |
                                     uint32_t(dictBytes[2]) << 16 | uint32_t(dictBytes[3]) << 24);
    if (dictSize < 0 || dictSize > kMaxDictionarySize || props > kMaxPropertiesByte) {
        return false;
    }

    uint32_t p = props;
    uint32_t pb = 0;
    while (p >= 45) {
        p -= 45;
        ++pb;
    }
    uint32_t lp = 0;
    while (p >= 9) {
        p -= 9;
        ++lp;
    }
    const uint32_t lc = p;

    const uint32_t stateSize = StateAreaSize(lc, lp);
    const uint32_t dictionary = uint32_t(dictSize) < kMinDictionarySize ? kMinDictionarySize : uint32_t(dictSize);
    const uint32_t total = stateSize + dictionary;
    if (WorkMemorySize_ != total) {
        ReleaseWorkMemory();
        WorkMemory_ = static_cast<uint8_t*>(VirtualAlloc(nullptr, total, MEM_COMMIT, PAGE_READWRITE));
        if (WorkMemory_ == nullptr) {
            return false;
        }
        WorkMemorySize_ = total;
    }

    // The decoder's probabilities and dictionary are set up by hand in the
    // block above, so the SDK never allocates anything itself.
    Decoder_.prop.lc = lc;
    Decoder_.prop.lp = lp;
    Decoder_.prop.pb = pb;
    Decoder_.prop.dicSize = dictionary;
    Decoder_.probs = reinterpret_cast<CLzmaProb*>(WorkMemory_);
    Decoder_.numProbs = 1846u + (768u << (lc + lp));
    Decoder_.dic = WorkMemory_ + stateSize;
    Decoder_.dicBufSize = dictionary;
    LzmaDec_Init(&Decoder_);
    DecoderState_ = &Decoder_;
    return true;
}

bool RuntimeStreamReader::Read(void* buffer, uint32_t count) {
    if (DecoderState_ == nullptr && !InitDecoder()) {
        return false;
    }
    uint8_t* out = static_cast<uint8_t*>(buffer);
    uint32_t left = count;
    while (left != 0) {
        if (InputPos_ == InputSize_) {
            FillInput();  // with nothing left the decoder still flushes what it holds
        }
        SizeT produced = left;
        SizeT consumed = InputSize_ - InputPos_;
        ELzmaStatus status;
        const SRes result = LzmaDec_DecodeToBuf(DecoderState_, out, &produced, InputBuffer_ + InputPos_,
                                                &consumed, LZMA_FINISH_ANY, &status);
        InputPos_ += uint32_t(consumed);
        out += produced;
        left -= uint32_t(produced);
        if (result != SZ_OK) {
            return false;
        }
        // No progress: the stream ended (end mark) or the input ran out
        // before `count` bytes were produced.
        if (produced == 0 && consumed == 0) {
            return false;
        }
    }
    return true;
}

} // namespace zr::launcher
