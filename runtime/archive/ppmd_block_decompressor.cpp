#include "runtime/archive/ppmd_block_decompressor.hpp"

#include "common/bytes.hpp"
#include "common/errors.hpp"
#include "runtime/codecs/ppmd_decompressor.hpp"

#include <cstring>
#include <new>
#include <vector>

namespace zr {
namespace {

const char* const kPpmError = "Error while decompressing data (from P format)";

} // namespace

void PpmdBlockDecompressor::Read(void* destination, std::int32_t count) {
    if (count <= 0) throw Error(kPpmError);
    // The field buffer is kept for the block's next pieces.
    try {
        input_.resize(static_cast<std::size_t>(count));
    } catch (const std::bad_alloc&) {
        throw Error(kPpmError);
    }
    std::vector<std::uint8_t>& input = input_;

    // The piece's decoded length, then its field of exactly `count` bytes;
    // at the end of the block fewer arrive and the rest is zero.
    std::uint8_t word[4] = {};
    readContent_(word, 4);
    const auto declared = static_cast<std::int32_t>(load_le32(word));
    const std::uint32_t capacity = declared < 0 ? 0u - static_cast<std::uint32_t>(declared)
                                                : static_cast<std::uint32_t>(declared);
    const std::uint32_t arrived = readContent_(input.data(), count);
    if (arrived < static_cast<std::uint32_t>(count))
        std::memset(input.data() + arrived, 0, static_cast<std::size_t>(count) - arrived);

    // The destination has room for `count` bytes, so the piece decodes
    // straight into it.
    std::uint32_t produced = 0;
    if (capacity != 0 && capacity <= static_cast<std::uint32_t>(count)) {
        try {
            produced = DecodePpmStream(input.data(), static_cast<std::uint32_t>(count),
                                       static_cast<std::uint8_t*>(destination), capacity);
        } catch (...) {
            produced = 0;
        }
    }
    if (produced == 0) throw Error(kPpmError);
    // A piece that decodes to fewer bytes than asked leaves no stale bytes
    // of an earlier piece in the caller's buffer.
    std::memset(static_cast<std::uint8_t*>(destination) + produced, 0,
                static_cast<std::size_t>(count) - produced);
}

} // namespace zr
