/*
 * Decodes an LZ77 stream that mixes control bits with whole bytes, and checks the container around
 * it. One decoding template serves two sinks: one stores the output, the other only counts it, so
 * measuring and unpacking accept the same streams. The stream wrapper reads the whole source,
 * checks the header and packed CRC, measures the output, and only then allocates the buffer. It
 * then decodes again and compares the output CRC, and the destination is written last.
 */
#include "runtime/codecs/qpacker.hpp"

#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "common/bytes.hpp"
#include "common/crc32.hpp"
#include "common/errors.hpp"

namespace zr {
namespace {

// Writes decoded bytes into a caller's buffer.
class BufferSink {
public:
    BufferSink(std::uint8_t* dest, std::size_t capacity) : dest_(dest), capacity_(capacity) {}
    std::size_t written() const { return pos_; }
    std::size_t room() const { return capacity_ - pos_; }
    // Has no bounds check of its own; Decode tests room() before each call.
    void put(std::uint8_t b) { dest_[pos_++] = b; }
    // Caller has checked 1 <= distance <= written() and length <= room().
    void copy(std::size_t distance, std::size_t length) {
        // With distance 1 and length 4 the source starts one byte behind the target, so each byte
        // written is the next one read and the last byte appears four more times. A block move
        // would read the old buffer contents instead.
        const std::uint8_t* from = dest_ + (pos_ - distance);
        std::uint8_t* to = dest_ + pos_;
        // Forward byte copy: overlapping runs repeat the last bytes.
        for (std::size_t i = 0; i < length; ++i) to[i] = from[i];
        pos_ += length;
    }
    std::uint8_t back(std::size_t distance) const { return dest_[pos_ - distance]; }

private:
    std::uint8_t* dest_;
    std::size_t capacity_;
    std::size_t pos_ = 0;
};

// Only counts; the validity of a stream depends on counts alone.
class CountSink {
public:
    explicit CountSink(std::size_t limit) : limit_(limit) {}
    std::size_t written() const { return pos_; }
    std::size_t room() const { return limit_ - pos_; }
    void put(std::uint8_t) { ++pos_; }
    void copy(std::size_t, std::size_t length) { pos_ += length; }
    // No bytes are kept, so there is nothing to look up. Decode passes this value only to put,
    // which ignores it, so the count is unaffected.
    std::uint8_t back(std::size_t) const { return 0; }

private:
    std::size_t limit_;
    std::size_t pos_ = 0;
};

// Bits and whole bytes share one read position. If the first byte is a literal at offset 0, the
// first tag byte is at 1 and the next whole byte at 2, while the unread bits of the tag wait in
// tag_.
class BitReader {
public:
    BitReader(const std::uint8_t* src, std::size_t length) : src_(src), length_(length) {}

    bool byte(std::uint8_t& b) {
        if (pos_ >= length_) return false;
        b = src_[pos_++];
        return true;
    }
    // Control bits come from tag bytes, most significant first; a new tag
    // byte is taken from the current read position when the last is used up.
    bool bit(unsigned& v) {
        if (bits_ == 0) {
            if (!byte(tag_)) return false;
            bits_ = 8;
        }
        --bits_;
        v = (tag_ >> 7) & 1u;
        tag_ = static_cast<std::uint8_t>(tag_ << 1);
        return true;
    }
    // v = 1; repeat v = 2v + bit while the continue bit is 1. Smallest is 2.
    bool gamma(std::uint32_t& v) {
        // The bits 1 1 0 0 give v = 3, continue, v = 6, stop.
        v = 1;
        unsigned more = 0;
        do {
            unsigned b = 0;
            // Tested before the shift, since the doubling would push a set top bit out and leave a
            // small, wrong value.
            if (v & 0x80000000u) return false;  // would not fit in 32 bits
            if (!bit(b)) return false;
            v = (v << 1) + b;
            if (!bit(more)) return false;
        } while (more);
        return true;
    }

private:
    const std::uint8_t* src_;
    std::size_t length_;
    std::size_t pos_ = 0;
    std::uint8_t tag_ = 0;
    unsigned bits_ = 0;
};

// Returns the output length or kQPackerError. Only the end code finishes a stream; running out of
// input is an error, and output written before an error stays in the sink.
template <class Sink>
std::uint32_t Decode(const std::uint8_t* src, std::size_t srcLength, Sink& out) {
    BitReader in(src, srcLength);
    std::uint8_t b = 0;
    std::size_t r0 = 0;  // last match distance; 0 = unset
    bool lwm = false;    // last code was a match

    // Copies `length` bytes from `distance` back after checking every bound.
    auto copy = [&out](std::size_t distance, std::uint64_t length) {
        if (distance == 0 || distance > out.written()) return false;
        if (length > out.room()) return false;
        out.copy(distance, static_cast<std::size_t>(length));
        return true;
    };

    // The first byte is stored raw with no control bit before it.
    if (!in.byte(b) || out.room() < 1) return kQPackerError;
    out.put(b);

    for (;;) {
        unsigned bit = 0;
        if (!in.bit(bit)) return kQPackerError;
        if (bit == 0) {  // 0: literal
            if (!in.byte(b) || out.room() < 1) return kQPackerError;
            out.put(b);
            lwm = false;
            continue;
        }
        if (!in.bit(bit)) return kQPackerError;
        if (bit == 1) {
            if (!in.bit(bit)) return kQPackerError;
            if (bit == 1) {  // 1 1 1: single byte, 4-bit distance (0 = a zero byte)
                unsigned d = 0;
                for (int i = 0; i < 4; ++i) {
                    unsigned x = 0;
                    if (!in.bit(x)) return kQPackerError;
                    d = (d << 1) | x;
                }
                if (out.room() < 1) return kQPackerError;
                if (d == 0) {
                    out.put(0);
                } else {
                    if (d > out.written()) return kQPackerError;
                    out.put(out.back(d));
                }
                lwm = false;
                continue;
            }
            // 1 1 0: short match; distance 0 ends the stream.
            if (!in.byte(b)) return kQPackerError;
            // The byte 0x0B gives distance 5 and length 3; distances here reach 127 and lengths
            // are 2 or 3.
            const std::size_t distance = b >> 1;
            if (distance == 0) break;
            if (!copy(distance, 2u + (b & 1u))) return kQPackerError;
            r0 = distance;
            lwm = true;
            continue;
        }
        // 1 0: match, or a repeat of the last distance right after a literal.
        std::uint32_t g = 0;
        if (!in.gamma(g)) return kQPackerError;
        // The value 2 means a repeat only when the last code was not a match. The repeat's length
        // is used as read, without the distance-based additions below.
        if (!lwm && g == 2) {
            std::uint32_t length = 0;
            if (!in.gamma(length)) return kQPackerError;
            if (r0 == 0 || !copy(r0, length)) return kQPackerError;
        } else {
            // After a match no value is reserved for the repeat, so the bias is one smaller. High
            // part 2 is coded as 4 after a match and as 5 otherwise. Neither subtraction wraps: g
            // is at least 2, and at least 3 when lwm is false.
            const std::uint32_t high = lwm ? g - 2 : g - 3;
            // Keeps the high part to 24 bits, so the distance still fits a 32-bit size_t after the
            // shift by 8.
            if (high >= (1u << 24)) return kQPackerError;
            if (!in.byte(b)) return kQPackerError;
            const std::size_t distance = (std::size_t{high} << 8) | b;
            std::uint32_t gl = 0;
            if (!in.gamma(gl)) return kQPackerError;
            // Held in 64 bits because the additions could wrap a 32-bit length. A coded length of
            // 2 becomes 4 at distance 40000, 3 at 2000, 2 at 500 and 4 at 100.
            std::uint64_t length = gl;
            if (distance >= 32000) ++length;
            if (distance >= 1280) ++length;
            if (distance < 128) length += 2;
            if (!copy(distance, length)) return kQPackerError;
            r0 = distance;
        }
        lwm = true;
    }
    // A length equal to the error value could not be told from a failure, and a larger one would
    // be cut by the cast.
    if (out.written() >= kQPackerError) return kQPackerError;
    return static_cast<std::uint32_t>(out.written());
}

struct Header {
    std::uint32_t headerSize, packedSize, packedCrc, origSize, origCrc;
};

// The container checks shared by SafeDepack and the stream wrapper.
bool CheckContainer(const std::uint8_t* image, std::size_t length, Header& h) {
    if (image == nullptr || length < kQPackerHeaderSize) return false;
    if (load_le32(image) != kQPackerTag) return false;
    h.headerSize = load_le32(image + 4);
    h.packedSize = load_le32(image + 8);
    h.packedCrc = load_le32(image + 12);
    h.origSize = load_le32(image + 16);
    h.origCrc = load_le32(image + 20);
    if (h.headerSize < kQPackerHeaderSize || h.headerSize > length) return false;
    // The header size was bounded by the line above, so this subtraction cannot wrap, whereas
    // adding the two sizes could where size_t has 32 bits.
    if (h.packedSize > length - h.headerSize) return false;
    return ChecksumMatches(crc32(image + h.headerSize, h.packedSize), h.packedCrc);
}

} // namespace

// The value comes straight from the header; neither CRC nor the packed size is looked at here.
std::uint32_t GetPackedOrigSize(const void* image, std::size_t length) {
    const auto* p = static_cast<const std::uint8_t*>(image);
    if (p == nullptr || length < kQPackerHeaderSize) return kQPackerError;
    if (load_le32(p) != kQPackerTag || load_le32(p + 4) < kQPackerHeaderSize) return kQPackerError;
    return load_le32(p + 16);
}

std::uint32_t Depack(const void* packed, std::size_t packedLength, void* dest,
                     std::size_t destCapacity) {
    if (packed == nullptr || dest == nullptr) return kQPackerError;
    BufferSink out(static_cast<std::uint8_t*>(dest), destCapacity);
    return Decode(static_cast<const std::uint8_t*>(packed), packedLength, out);
}

// The limit acts as the sink's capacity, so decoding stops at the first item that would pass it.
std::uint32_t MeasureDepack(const void* packed, std::size_t packedLength, std::size_t limit) {
    if (packed == nullptr) return kQPackerError;
    CountSink out(limit);
    return Decode(static_cast<const std::uint8_t*>(packed), packedLength, out);
}

std::uint32_t SafeDepack(const void* image, std::size_t imageLength, void* dest,
                         std::size_t destCapacity) {
    const auto* p = static_cast<const std::uint8_t*>(image);
    Header h{};
    if (dest == nullptr || !CheckContainer(p, imageLength, h)) return kQPackerError;
    if (h.origSize > destCapacity) return kQPackerError;
    // The stated size, not destCapacity, is the decoder's bound, so bytes beyond it stay untouched
    // even in a larger buffer. A stream that ends early fails the comparison.
    if (Depack(p + h.headerSize, h.packedSize, dest, h.origSize) != h.origSize) return kQPackerError;
    if (crc32(dest, h.origSize) != h.origCrc) return kQPackerError;
    return h.origSize;
}

void QPackerUnpackStream(Stream& source, Stream& dest) {
    source.seek(0);
    const std::int64_t n = source.size();
    // The size is signed 64-bit; a negative one, or one size_t cannot hold, is refused before the
    // conversion below.
    if (n < 0 || static_cast<std::uint64_t>(n) > std::numeric_limits<std::size_t>::max())
        throw Error("QPacker: Out of memory");
    std::vector<std::uint8_t> image;
    try {
        image.resize(static_cast<std::size_t>(n));
    } catch (const std::bad_alloc&) {
        throw Error("QPacker: Out of memory");
    }
    source.read_exact(image.data(), image.size());

    const std::uint32_t orig = GetPackedOrigSize(image.data(), image.size());
    if (orig == kQPackerError) throw Error("Data not packed with QPacker");
    // An image that states an empty result is refused too, with the out-of-memory text.
    if (orig == 0) throw Error("QPacker: Out of memory");

    // Before reserving OrigSize bytes, prove that the packed data really
    // yields that many: a hostile header must not make us allocate gigabytes.
    Header h{};
    // The order matters: CheckContainer fills h, and MeasureDepack runs only if it succeeded, so
    // the offset and size it uses are already within the image.
    if (!CheckContainer(image.data(), image.size(), h) ||
        MeasureDepack(image.data() + h.headerSize, h.packedSize, orig) != orig)
        throw Error("Decompression error");

    std::vector<std::uint8_t> output;
    try {
        output.resize(orig);
    } catch (const std::bad_alloc&) {
        throw Error("QPacker: Out of memory");
    }
    // Repeats the container check and decodes a second time, now storing the bytes; the output CRC
    // is compared only here, before anything goes to dest.
    const std::uint32_t r = SafeDepack(image.data(), image.size(), output.data(), output.size());
    if (r == kQPackerError) throw Error("Decompression error");
    dest.write_exact(output.data(), r);
    dest.seek(0);
}

} // namespace zr
