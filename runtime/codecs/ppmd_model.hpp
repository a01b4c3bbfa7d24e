// The PPMd variant G context model, shared by the decoder and the encoder:
// one model, two coders. Decoding looks a symbol up from a count, encoding
// turns a symbol into a count; the updates after either are the same code.
//
// Records live in the model memory and are addressed by offsets:
//   context (12 bytes): StateCount u16 @0; binary: OneState @2 (symbol,
//     freq, successor); multi-symbol: FreqSum u16 @2, States u32 @4; raw
//     (StateCount 0): next history symbol @2, next raw context @4;
//     Suffix u32 @8.
//   state (6 bytes): Symbol u8 @0, Freq u8 @1, Successor u32 @2.
#pragma once

#include "runtime/codecs/ppmd_memory.hpp"
#include "runtime/codecs/ppmd_range.hpp"

#include <cstdint>
#include <cstring>

namespace zr::ppmd {

inline constexpr int kMinOrder = 2;
inline constexpr int kMaxOrder = 16;
inline constexpr std::uint32_t kVariant = 6; // the letter G counted from A
inline constexpr std::uint32_t kBinaryScale = 16384;

// The header word of a stream: order, memory in MiB and the variant number.
constexpr std::uint32_t PpmHeaderWord(int order, int mib) {
    return static_cast<std::uint32_t>((mib - 1) * 16 + (order - 1)) + (kVariant << 12);
}

struct SeeCell {
    std::uint16_t summ = 0;
    std::uint8_t shift = 0;
    std::uint8_t count = 0;
};

// Receives decoded bytes. When the window is full, Flush empties it (and
// returns true) or refuses (false), which ends the stream as a failure.
struct OutputWindow {
    std::uint8_t* data = nullptr;
    std::uint32_t capacity = 0;
    std::uint32_t used = 0;
    bool (*flush)(OutputWindow& window, void* context) = nullptr;
    void* context = nullptr;
};

class Model {
public:
    explicit Model(ModelMemory& memory) : mem_(memory) {}

    void SetMaxOrder(int order) { maxOrder_ = order; }
    int MaxOrder() const { return maxOrder_; }

    // Rebuilds the initial model in the freshly initialised model memory.
    void ResetModel();

    // Decodes symbols until the end escape; false on a damaged stream.
    // The decoder must have been started on the body.
    void DecodeSymbols(RangeDecoder& rc, OutputWindow& out);

    // Encoder side. Each Encode* sets Event() (and FoundState() or an
    // escape) for `symbol` in MinContext; -1 is never found (the end escape).
    void EncodeBinary(int symbol);
    void EncodeFirst(int symbol);
    void EncodeMasked(int symbol);
    // Moves to the next suffix that has unmasked symbols; false at the end of
    // the suffix chain.
    [[nodiscard]] bool EscapeToSuffix();
    // The update after a coded symbol: the fast path or LearnSymbol.
    void UpdateAfterSymbol();

    const CodingEvent& Event() const { return event_; }
    std::uint32_t FoundState() const { return foundState_; }
    std::uint32_t MinContext() const { return minContext_; }
    bool MinContextIsBinary() const { return StateCount(minContext_) == 1; }

    // Read-only views, for tests.
    std::int32_t FallCount() const { return fallCount_; }
    std::uint8_t MaskGeneration() const { return maskGeneration_; }
    std::uint32_t Restarts() const { return restarts_; }
    std::uint32_t StateCount(std::uint32_t ctx) const { return Load16(ctx); }
    std::uint32_t Suffix(std::uint32_t ctx) const { return Load32(ctx + 8); }

private:
    // Raw access.
    std::uint16_t Load16(std::uint32_t off) const {
        std::uint16_t v;
        std::memcpy(&v, base_ + off, 2);
        return v;
    }
    std::uint32_t Load32(std::uint32_t off) const {
        std::uint32_t v;
        std::memcpy(&v, base_ + off, 4);
        return v;
    }
    void Store16(std::uint32_t off, std::uint32_t v) {
        const auto w = static_cast<std::uint16_t>(v);
        std::memcpy(base_ + off, &w, 2);
    }
    void Store32(std::uint32_t off, std::uint32_t v) { std::memcpy(base_ + off, &v, 4); }

    // Contexts.
    void SetStateCount(std::uint32_t ctx, std::uint32_t n) { Store16(ctx, n); }
    std::uint32_t FreqSum(std::uint32_t ctx) const { return Load16(ctx + 2); }
    void SetFreqSum(std::uint32_t ctx, std::uint32_t v) { Store16(ctx + 2, v); }
    std::uint32_t States(std::uint32_t ctx) const;
    void SetStates(std::uint32_t ctx, std::uint32_t s) { Store32(ctx + 4, s); }
    void SetSuffix(std::uint32_t ctx, std::uint32_t s) { Store32(ctx + 8, s); }
    static std::uint32_t OneState(std::uint32_t ctx) { return ctx + 2; }

    // States.
    std::uint32_t Symbol(std::uint32_t s) const { return base_[s]; }
    std::uint32_t Freq(std::uint32_t s) const { return base_[s + 1]; }
    void SetFreq(std::uint32_t s, std::uint32_t f) { base_[s + 1] = static_cast<std::uint8_t>(f); }
    std::uint32_t Successor(std::uint32_t s) const { return Load32(s + 2); }
    void SetSuccessor(std::uint32_t s, std::uint32_t c) { Store32(s + 2, c); }
    void SwapStates(std::uint32_t a, std::uint32_t b);

    // The model memory's own check, on a copy of its size: the hot paths
    // then need no load through mem_ for every offset they follow.
    bool Valid(std::uint32_t off) const { return off - kOrigin < size_; }

    // Checked views of offsets that were read from the model memory.
    std::uint32_t RealContext(std::uint32_t ctx) const; // binary or multi-symbol
    std::uint32_t AnyContext(std::uint32_t ctx) const;  // raw allowed
    std::uint32_t FindState(std::uint32_t ctx, std::uint32_t symbol) const;

    // Event set-up shared by both directions.
    std::uint32_t BinaryProbabilitySlot();
    void BinaryHit(std::uint16_t& p);
    void BinaryEscape(std::uint16_t& p);
    void FirstHit(std::uint32_t ctx, std::uint32_t p);
    void LaterHit(std::uint32_t ctx, std::uint32_t p, std::uint32_t high);
    void FirstEscape(std::uint32_t ctx, std::uint32_t total);
    void PrepareMasked();
    void MaskedHit(std::uint32_t p, std::uint32_t high);
    void MaskedEscape();

    void DecodeBinary(RangeDecoder& rc);
    void DecodeFirst(RangeDecoder& rc);
    void DecodeMasked(RangeDecoder& rc);
    void MaskedSymbol(std::uint32_t count);

    void LearnSymbol();
    [[nodiscard]] bool BuildSuccessors(int mode, std::uint32_t p1);
    void HalveFrequencies(std::uint32_t ctx);
    void Restart();
    void PrefetchMinContext() const;
    void PrefetchSuccessor(std::uint32_t state) const;
    void PrefetchSuffixStates() const;
    void UpdateInline();
    void ClearMask();

    ModelMemory& mem_;
    std::uint8_t* base_ = nullptr;
    std::uint32_t size_ = 0;
    int maxOrder_ = 6;

    std::uint32_t minContext_ = 0;
    std::uint32_t maxContext_ = 0;
    std::uint32_t rawTail_ = 0;
    std::uint32_t foundState_ = 0;
    std::uint32_t maskedCount_ = 0;
    std::uint32_t initEscape_ = 0;
    std::int32_t fallCount_ = 0;
    std::uint8_t maskGeneration_ = 0;
    std::uint32_t previousHit_ = 0;
    std::uint32_t restarts_ = 0;
    CodingEvent event_;

    // The masked scan: where it ended (no unmasked state lies beyond) and
    // the unmasked states' frequency sum.
    std::uint32_t maskedEnd_ = 0;
    std::uint32_t maskedSum_ = 0;
    SeeCell* see_ = nullptr;

    std::uint8_t mask_[256] = {};
    std::uint16_t binProb_[128 * 16] = {}; // [freq - 1][column]
    SeeCell seeCells_[43][8] = {};
    SeeCell fixedSee_;
};

} // namespace zr::ppmd
