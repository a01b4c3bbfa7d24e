// The carry-less range decoder of the PPMd streams (TOP = 2^24, BOT = 2^15).
// A byte past the end of the input reads as all ones, which a well-formed
// stream never needs; such a read is noted, so that a caller can tell a
// stream that was cut short.
#pragma once

#include "runtime/codecs/ppmd_memory.hpp"

#include <cstddef>
#include <cstdint>

namespace zr::ppmd {

inline constexpr std::uint32_t kRangeTop = 1u << 24;
inline constexpr std::uint32_t kRangeBot = 1u << 15;

// One coding event: the interval [low, high) of a total `scale` (16,384 for
// the binary contexts, whose count comes from a shift of the range).
struct CodingEvent {
    std::uint32_t low = 0;
    std::uint32_t high = 0;
    std::uint32_t scale = 1;
};

class RangeDecoder {
public:
    void Start(const std::uint8_t* input, const std::uint8_t* end) {
        end_ = end;
        at_ = input - end;
        low_ = 0;
        code_ = 0;
        range_ = 0xFFFFFFFFu;
        for (int i = 0; i < 4; ++i) code_ = (code_ << 8) | NextByte();
    }

    void Normalise() {
        for (;;) {
            if ((low_ ^ (low_ + range_)) >= kRangeTop) {
                if (range_ >= kRangeBot) return;
                range_ = (0u - low_) & (kRangeBot - 1);
            }
            code_ = (code_ << 8) | NextByte();
            range_ <<= 8;
            low_ <<= 8;
        }
    }

    // Divides the range among `scale` counts; scale must not exceed the
    // range (a damaged model could ask for that, so it is checked).
    void ScaleRange(std::uint32_t scale) {
        if (scale == 0 || scale > range_) throw ModelFault{};
        range_ /= scale;
    }
    // The count after ScaleRange.
    std::uint32_t Count() const { return (code_ - low_) / range_; }
    // Whether the count falls below `high` (at most the scale), without the
    // division that Count needs: the decoder often only asks whether the
    // likeliest symbol was coded, or whether an escape was.
    bool CountBelow(std::uint32_t high) const { return code_ - low_ < high * range_; }

    // A binary context: p (1..16,352) of 16,384 codes its symbol, the rest
    // the escape. True for the symbol. Normalising leaves at least 2^15 in
    // the range, so the shift leaves at least 2.
    bool DecodeBinary(std::uint32_t p) {
        const std::uint32_t unit = range_ >> 14;
        const std::uint32_t bound = unit * p;
        if (code_ - low_ < bound) {
            range_ = bound;
            return true;
        }
        low_ += bound;
        range_ = unit * (16384 - p);
        return false;
    }

    // Narrows the interval to the decoded event; an empty or oversized event
    // would lose the coder's invariants, so it stops the stream.
    void Consume(const CodingEvent& e) {
        if (e.low >= e.high || e.high > e.scale) throw ModelFault{};
        low_ += range_ * e.low;
        range_ *= e.high - e.low;
    }

    std::uint32_t BytesRead(const std::uint8_t* start) const {
        return static_cast<std::uint32_t>(end_ - start + (at_ < 0 ? at_ : 0));
    }
    // True when the decoder asked for bytes the input did not hold.
    bool ReadPastEnd() const { return at_ > 0; }

private:
    std::uint32_t NextByte() {
        if (at_ < 0) return end_[at_++];
        at_ = 1;
        return 0xFFFFFFFFu;
    }

    // The next byte is end_[at_], at_ counting up to zero; 1 once a byte
    // past the end was asked for. One position for both keeps the decoding
    // loop's coder in fewer registers than a pointer, an end and a flag.
    const std::uint8_t* end_ = nullptr;
    std::ptrdiff_t at_ = 0;
    std::uint32_t low_ = 0;
    std::uint32_t code_ = 0;
    std::uint32_t range_ = 0xFFFFFFFFu;
};

} // namespace zr::ppmd
