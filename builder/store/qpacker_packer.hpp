// The QPacker packer: writes the "AP32" images that runtime/codecs/qpacker
// unpacks (header layout documented there).
//
//   std::vector<uint8_t> image = zr::QPackerPack(bytes.data(), bytes.size());
//
// The parse is optimal-leaning: a forward cost search over literals, single
// bytes, short matches, matches and repeats of the last distance, priced in
// bits, with a hash-chain match finder. Runs of zeros and long repeats are
// taken whole. The container is then checked by unpacking it again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zr {

// How many codes of each kind a packed stream holds (the opening byte and
// the end code are not counted).
struct QPackerStats {
    std::size_t literals = 0, singleBytes = 0, shortMatches = 0, matches = 0, repeats = 0;
};

// Packs `size` bytes (at least 1) into an "AP32" image with both CRCs.
// Raises zr::Error for empty or over-long (>= 4 GiB) input. `stats`, when
// given, receives the code counts.
std::vector<std::uint8_t> QPackerPack(const std::uint8_t* data, std::size_t size,
                                      QPackerStats* stats = nullptr);
inline std::vector<std::uint8_t> QPackerPack(const std::vector<std::uint8_t>& data) {
    return QPackerPack(data.data(), data.size());
}

// Wraps a bit stream in the container: 24-byte header with sizes and CRCs.
std::vector<std::uint8_t> MakeQPackerImage(const std::vector<std::uint8_t>& packed,
                                           const std::uint8_t* orig, std::size_t origSize);

// Writes the bit stream code by code, interleaving tag bytes with data bytes
// in the order the decoder consumes them. Tracks whether the last code was a
// match, which changes how Match encodes its distance and whether Repeat is
// allowed. Arguments outside a code's range raise zr::Error. Used by the
// packer and by tests that need streams of exact codes.
class QPackerStreamWriter {
public:
    void First(std::uint8_t b);                     // the opening byte (no control bit)
    void Literal(std::uint8_t b);                   // 0 + byte
    void SingleByte(unsigned distance);             // 1 1 1 + 4 bits; 0 writes a zero byte
    void ShortMatch(unsigned distance, unsigned length);  // 1 1 0 + byte; 1..127, 2..3
    void Match(std::uint32_t distance, std::uint32_t length);  // 1 0 + gamma + byte + gamma
    void Repeat(std::uint32_t length);              // 1 0 + gamma(2) + gamma; after a non-match
    void End();                                     // 1 1 0 + zero byte

    // The raw pieces, for hand-made faulty streams.
    void Bit(unsigned bit);
    void Byte(std::uint8_t b) { out_.push_back(b); }
    void Gamma(std::uint32_t value);  // value >= 2

    bool LastWasMatch() const noexcept { return lastWasMatch_; }
    std::vector<std::uint8_t> Take();

private:
    std::vector<std::uint8_t> out_;
    std::size_t tagPos_ = 0;
    unsigned tagBits_ = 0;  // control bits still free in the tag byte at tagPos_
    bool lastWasMatch_ = false;
};

// What the decoder adds to the length gamma of a match at `distance`: 1
// from 32,000, 1 more from 1,280, and 2 below 128. A match stores its
// length minus this, so it is at least this + 2 long.
std::uint32_t QPackerLengthAdjust(std::uint32_t distance);

} // namespace zr
