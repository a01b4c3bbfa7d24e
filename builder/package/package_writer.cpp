#include "builder/package/package_writer.hpp"

#include <algorithm>
#include <limits>
#include <string>

#include "builder/archive/lzma_encoder.hpp"
#include "builder/package/branch_filter.hpp"
#include "common/bytes.hpp"
#include "common/crc32.hpp"
#include "common/errors.hpp"
#include "runtime/archive/lzma_alloc.hpp"

extern "C" {
#include "LzmaDec.h"
}

namespace zr {
namespace {
std::uint32_t ModuleChecksum(const std::vector<std::uint8_t>& image, const std::vector<std::uint8_t>& tail) {
    std::uint32_t crc = crc32(image.data(), image.size());
    return crc32(tail.data(), tail.size(), crc);
}

struct Decoder {
    CLzmaDec state;
    Decoder() { LzmaDec_Construct(&state); }
    ~Decoder() { LzmaDec_Free(&state, LzmaHeapAlloc()); }
};

std::vector<std::uint8_t> Decompress(const std::uint8_t* props, const std::uint8_t* src, std::size_t srcSize,
                                     std::uint32_t unpacked) {
    Decoder dec;
    const SRes r = LzmaDec_Allocate(&dec.state, props, 5, LzmaHeapAlloc());
    if (r == SZ_ERROR_MEM) throw OutOfMemoryError();
    if (r != SZ_OK) throw Error("Runtime package: unsupported LZMA properties");
    LzmaDec_Init(&dec.state);

    // Grown as bytes arrive: a false unpacked length cannot make us
    // allocate more than the stream really holds.
    std::vector<std::uint8_t> out;
    out.reserve(std::min<std::uint32_t>(unpacked, 64u << 20));
    std::vector<std::uint8_t> piece(1u << 16);
    std::size_t inPos = 0;
    while (out.size() < unpacked) {
        SizeT outLen = std::min<std::size_t>(piece.size(), unpacked - out.size());
        SizeT inLen = srcSize - inPos;
        ELzmaStatus status;
        const SRes d = LzmaDec_DecodeToBuf(&dec.state, piece.data(), &outLen, src + inPos, &inLen,
                                           LZMA_FINISH_ANY, &status);
        inPos += inLen;
        out.insert(out.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(outLen));
        if (d != SZ_OK) throw Error("Runtime package: the compressed data is damaged");
        if (outLen == 0 && inLen == 0) throw Error("Runtime package: the compressed data ends early");
    }
    return out;
}

} // namespace

std::vector<std::uint8_t> RuntimePackage::ModuleFile() const {
    std::vector<std::uint8_t> file = image;
    file.insert(file.end(), tail.begin(), tail.end());
    return file;
}

std::vector<std::uint8_t> BuildRuntimePackage(const std::vector<std::uint8_t>& image,
                                              const std::vector<std::uint8_t>& tail) {
    // The launcher takes both lengths and the tail's start as signed 32-bit.
    constexpr std::size_t kLimit = std::numeric_limits<std::int32_t>::max() / 2;
    if (image.size() > kLimit || tail.size() > kLimit) throw Error("Runtime package: the module is too large");

    std::vector<std::uint8_t> filtered = image;
    BranchFilterEncodeImage(filtered);
    // lc 3, lp 0, pb 2 and a dictionary sized to the module (the encoder's
    // rule), at the strongest setting: the package is made once, read often.
    LzmaEncoderSettings strongest;
    strongest.level = 9;
    strongest.fastBytes = 273;
    const std::vector<std::uint8_t> stream = LzmaEncodeContent(filtered.data(), filtered.size(), strongest);

    std::vector<std::uint8_t> out;
    out.reserve(14 + stream.size() + tail.size());
    out.push_back('Z');
    out.push_back('R');
    append_le32(out, static_cast<std::uint32_t>(image.size()));
    append_le32(out, static_cast<std::uint32_t>(tail.size()));
    append_le32(out, ModuleChecksum(image, tail));
    out.insert(out.end(), stream.begin(), stream.end());
    out.insert(out.end(), tail.begin(), tail.end());
    if (out.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        throw Error("Runtime package: the module is too large");
    return out;
}

RuntimePackage UnpackRuntimePackage(const std::uint8_t* data, std::size_t size) {
    if (size < kRuntimePackageHeaderSize) throw Error("Runtime package: shorter than its header");
    RuntimePackage p;
    const std::uint32_t unpacked = load_le32(data + 2);
    const std::uint32_t tailLength = load_le32(data + 6);
    p.checksum = load_le32(data + 10);
    p.properties = data[14];
    p.dictionary = load_le32(data + 15);
    if (p.properties >= 225) throw Error("Runtime package: invalid LZMA properties byte");
    if (p.dictionary > kRuntimePackageMaxDictionary) throw Error("Runtime package: LZMA dictionary larger than 32 MiB");
    if (tailLength > size) throw Error("Runtime package: the stored tail is longer than the package");

    const std::size_t tailStart = size - tailLength;
    // The stream may run into the tail; the decoder stops after `unpacked`.
    p.image = Decompress(data + 14, data + kRuntimePackageHeaderSize, size - kRuntimePackageHeaderSize, unpacked);
    BranchFilterDecodeImage(p.image);
    p.tail.assign(data + tailStart, data + size);
    if (ModuleChecksum(p.image, p.tail) != p.checksum)
        throw Error("Runtime package: the module checksum does not match");
    return p;
}

} // namespace zr
