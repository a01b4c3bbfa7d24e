/*
 * Runs the LZMA SDK's encoder over a memory buffer and returns the 5 properties bytes followed by
 * the compressed data. The SDK pulls input and pushes output through two C callbacks, ReadIn and
 * WriteOut, each working on a small struct that LzmaEncodeContent keeps on its stack during the
 * call. Encoder settings must be applied before the properties are written, since those bytes
 * describe them.
 */
#include "builder/archive/lzma_encoder.hpp"

#include <cstring>
#include <string>

#include "common/errors.hpp"
#include "runtime/archive/lzma_alloc.hpp"
#include "runtime/archive/lzma_decompressor.hpp"

extern "C" {
#include "LzmaEnc.h"
}

namespace zr {
namespace {
// `vt` must stay the first member: the SDK passes back its address, and ReadIn casts that to the
// whole struct. VectorOut relies on the same layout.
struct MemoryIn {
    ISeqInStream vt;
    const std::uint8_t* data;
    std::size_t left;
};

// `*size` carries the wanted count in and the delivered count out. Zero delivered with SZ_OK tells
// the encoder that the input has ended.
SRes ReadIn(void* p, void* buf, size_t* size) {
    auto* in = static_cast<MemoryIn*>(p);
    const std::size_t n = *size < in->left ? *size : in->left;
    if (n) std::memcpy(buf, in->data, n);
    in->data += n;
    in->left -= n;
    *size = n;
    return SZ_OK;
}

struct VectorOut {
    ISeqOutStream vt;
    std::vector<std::uint8_t>* out;
};

size_t WriteOut(void* p, const void* buf, size_t size) {
    auto* o = static_cast<VectorOut*>(p);
    const auto* b = static_cast<const std::uint8_t*>(buf);
    // An exception must not pass through the SDK's C code, so it is turned into a short count.
    try {
        o->out->insert(o->out->end(), b, b + size);
    } catch (...) {
        return 0;  // reported by the encoder as a write error
    }
    return size;
}

struct EncoderHandle {
    CLzmaEncHandle h;
    ~EncoderHandle() {
        if (h) LzmaEnc_Destroy(h, LzmaHeapAlloc(), LzmaHeapAlloc());
    }
};

} // namespace

std::vector<std::uint8_t> LzmaEncodeContent(const std::uint8_t* data, std::size_t size,
                                            const LzmaEncoderSettings& settings) {
    EncoderHandle enc{LzmaEnc_Create(LzmaHeapAlloc())};
    if (!enc.h) throw OutOfMemoryError();

    CLzmaEncProps props;
    LzmaEncProps_Init(&props);
    props.level = settings.level;
    // Compared before the cast, so a large size is not cut to 32 bits. 1,000 bytes get a
    // 4,096-byte dictionary, 100 MiB get 32 MiB.
    std::uint32_t dictionary = size > kLzmaMaxDictionary ? kLzmaMaxDictionary : static_cast<std::uint32_t>(size);
    if (dictionary < (1u << 12)) dictionary = 1u << 12;
    props.dictSize = dictionary;
    props.lc = settings.lc;
    props.lp = settings.lp;
    props.pb = settings.pb;
    if (settings.fastBytes) props.fb = settings.fastBytes;
    props.writeEndMark = 0;
    props.numThreads = 1;
    if (LzmaEnc_SetProps(enc.h, &props) != SZ_OK) throw Error("LZMA encoder: invalid settings");

    // The vector already holds the properties, so WriteOut's inserts land right behind them.
    std::vector<std::uint8_t> out(LZMA_PROPS_SIZE);
    SizeT propsSize = LZMA_PROPS_SIZE;
    if (LzmaEnc_WriteProperties(enc.h, out.data(), &propsSize) != SZ_OK || propsSize != LZMA_PROPS_SIZE)
        throw Error("LZMA encoder: cannot write the stream header");
    out.reserve(LZMA_PROPS_SIZE + size / 2 + 64);

    MemoryIn in{{ReadIn}, data, size};
    VectorOut sink{{WriteOut}, &out};
    const SRes r = LzmaEnc_Encode(enc.h, &sink.vt, &in.vt, nullptr, LzmaHeapAlloc(), LzmaHeapAlloc());
    // WriteOut fails only when the vector's insert throws, so a write error is treated as lack of
    // memory.
    if (r == SZ_ERROR_MEM || r == SZ_ERROR_WRITE) throw OutOfMemoryError();
    if (r != SZ_OK) throw Error("LZMA encoder failed (" + std::to_string(r) + ")");
    return out;
}

} // namespace zr
