// Method number -> content encoder: the one place where the writer learns
// a method (its reading side is runtime/archive/methods.cpp).
#include "builder/archive/method_encoders.hpp"

#include <cstring>

#include "builder/archive/lzma_encoder.hpp"
#include "builder/archive/ppmd_encoder.hpp"
#include "common/bytes.hpp"
#include "common/errors.hpp"
#include "runtime/archive/group_decompressor.hpp"

namespace zr {

std::vector<std::uint8_t> EncodeContent(std::uint8_t method, const std::uint8_t* data, std::size_t size) {
    switch (method) {
    case kMethodStore: return std::vector<std::uint8_t>(data, data + size);
    case kMethodLzma: return LzmaEncodeContent(data, size);
    case kMethodPpmd: {
        // An empty result means that some piece did not fit its own size. There is no fallback to
        // another method here; that choice is left to the caller.
        auto content = EncodePpmContent(data, size);
        if (!content) throw Error("PPMd cannot hold this file: a piece's stream is longer than the piece");
        return std::move(*content);
    }
    // kMethodGroup ends up here as well: a group's content is assembled by GroupContent from a
    // stream that is already encoded.
    default: throw Error("Compression method " + std::to_string(method) + " cannot be written by this build");
    }
}

std::vector<std::uint8_t> GroupContent(std::uint8_t innerMethod, std::uint32_t total,
                                       const std::vector<std::uint8_t>& innerContent) {
    // This also keeps a group from being nested in another group.
    if (innerMethod != kMethodStore && innerMethod != kMethodLzma && innerMethod != kMethodPpmd)
        throw Error("A group cannot be packed with method " + std::to_string(innerMethod));
    // Byte 0 is the inner method and bytes 1 to 4 are `total`, little-endian. `total` is stored as
    // given and is not compared with the size of `innerContent`.
    std::vector<std::uint8_t> content(kGroupHeaderSize + innerContent.size());
    content[0] = innerMethod;
    store_le32(content.data() + 1, total);
    if (!innerContent.empty()) std::memcpy(content.data() + kGroupHeaderSize, innerContent.data(), innerContent.size());
    return content;
}

// Matching is exact and case-sensitive. It is not the full inverse of MethodName: "ppmd" and
// "group" are printed there but refused here.
std::uint8_t MethodFromName(const std::string& name) {
    if (name == "store") return kMethodStore;
    if (name == "lzma") return kMethodLzma;
    throw Error("Unknown compression method \"" + name + "\"");
}

std::string MethodName(std::uint8_t method) {
    switch (method) {
    case kMethodStore: return "store";
    case kMethodLzma: return "lzma";
    case kMethodPpmd: return "ppmd";
    case kMethodGroup: return "group";
    default: return "method " + std::to_string(method);
    }
}

} // namespace zr
