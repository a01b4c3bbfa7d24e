#include "launcher/lzma_stream_reader.hpp"

#include <windows.h>

#include "launcher/runtime_package.hpp"

namespace zr::launcher {

RuntimeStreamReader::~RuntimeStreamReader() { ReleaseWorkMemory(); }

void RuntimeStreamReader::ReleaseWorkMemory() {
    decoderState_ = nullptr;
    workMemorySize_ = 0;
    if (workMemory_ != nullptr) {
        VirtualFree(workMemory_, 0, MEM_RELEASE);
        workMemory_ = nullptr;
    }
}

bool RuntimeStreamReader::FillInput() {
    inputPos_ = 0;
    inputSize_ = 0;
    if (!endOfInput_) {
        const int32_t n = ReadResourceBytes(inputBuffer_, int32_t(kInputBufferSize));
        if (n <= 0) {
            endOfInput_ = true;
        } else {
            inputSize_ = uint32_t(n);
        }
    }
    return inputSize_ != 0;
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
    if (workMemorySize_ != total) {
        ReleaseWorkMemory();
        workMemory_ = static_cast<uint8_t*>(VirtualAlloc(nullptr, total, MEM_COMMIT, PAGE_READWRITE));
        if (workMemory_ == nullptr) {
            return false;
        }
        workMemorySize_ = total;
    }

    // The decoder's probabilities and dictionary are set up by hand in the
    // block above, so the SDK never allocates anything itself.
    decoder_.prop.lc = lc;
    decoder_.prop.lp = lp;
    decoder_.prop.pb = pb;
    decoder_.prop.dicSize = dictionary;
    decoder_.probs = reinterpret_cast<CLzmaProb*>(workMemory_);
    decoder_.numProbs = 1846u + (768u << (lc + lp));
    decoder_.dic = workMemory_ + stateSize;
    decoder_.dicBufSize = dictionary;
    LzmaDec_Init(&decoder_);
    decoderState_ = &decoder_;
    return true;
}

bool RuntimeStreamReader::Read(void* buffer, uint32_t count) {
    if (decoderState_ == nullptr && !InitDecoder()) {
        return false;
    }
    uint8_t* out = static_cast<uint8_t*>(buffer);
    uint32_t left = count;
    while (left != 0) {
        if (inputPos_ == inputSize_) {
            FillInput();  // with nothing left the decoder still flushes what it holds
        }
        SizeT produced = left;
        SizeT consumed = inputSize_ - inputPos_;
        ELzmaStatus status;
        const SRes result = LzmaDec_DecodeToBuf(decoderState_, out, &produced, inputBuffer_ + inputPos_,
                                                &consumed, LZMA_FINISH_ANY, &status);
        inputPos_ += uint32_t(consumed);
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
