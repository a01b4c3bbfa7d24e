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
    std::uint32_t Restarts() const { return restarts_; }
    std::uint32_t StateCount(std::uint32_t ctx) const { return Load16(At(ctx)); }
    std::uint32_t Suffix(std::uint32_t ctx) const { return Load32(At(ctx) + 8); }

private:
    // Raw access. A field is addressed from its record's address, so that
    // its offset inside the record becomes part of the machine address
    // instead of a separate 32-bit addition.
    const std::uint8_t* At(std::uint32_t off) const { return base_ + off; }
    std::uint8_t* At(std::uint32_t off) { return base_ + off; }
    static std::uint16_t Load16(const std::uint8_t* p) {
        std::uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    }
    static std::uint32_t Load32(const std::uint8_t* p) {
        std::uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
    static void Store16(std::uint8_t* p, std::uint32_t v) {
        const auto w = static_cast<std::uint16_t>(v);
        std::memcpy(p, &w, 2);
    }
    static void Store32(std::uint8_t* p, std::uint32_t v) { std::memcpy(p, &v, 4); }

    // Contexts.
    void SetStateCount(std::uint32_t ctx, std::uint32_t n) { Store16(At(ctx), n); }
    std::uint32_t FreqSum(std::uint32_t ctx) const { return Load16(At(ctx) + 2); }
    void SetFreqSum(std::uint32_t ctx, std::uint32_t v) { Store16(At(ctx) + 2, v); }
    std::uint32_t States(std::uint32_t ctx) const;
    // The word at offset 4, unchecked: a multi-symbol context's states, a
    // binary context's successor.
    std::uint32_t Word4(std::uint32_t ctx) const { return Load32(At(ctx) + 4); }
    void SetStates(std::uint32_t ctx, std::uint32_t s) { Store32(At(ctx) + 4, s); }
    void SetSuffix(std::uint32_t ctx, std::uint32_t s) { Store32(At(ctx) + 8, s); }
    static std::uint32_t OneState(std::uint32_t ctx) { return ctx + 2; }

    // States.
    std::uint32_t Symbol(std::uint32_t s) const { return At(s)[0]; }
    std::uint32_t Freq(std::uint32_t s) const { return At(s)[1]; }
    void SetSymbol(std::uint32_t s, std::uint32_t c) { At(s)[0] = static_cast<std::uint8_t>(c); }
    void SetFreq(std::uint32_t s, std::uint32_t f) { At(s)[1] = static_cast<std::uint8_t>(f); }
    std::uint32_t Successor(std::uint32_t s) const { return Load32(At(s) + 2); }
    void SetSuccessor(std::uint32_t s, std::uint32_t c) { Store32(At(s) + 2, c); }
    void SwapStates(std::uint32_t a, std::uint32_t b);

    // The model memory's own check, on a copy of its size: the hot paths
    // then need no load through mem_ for every offset they follow.
    bool Valid(std::uint32_t off) const { return off - kOrigin < size_; }

    // Checked views of offsets that were read from the model memory.
    std::uint32_t RealContext(std::uint32_t ctx) const; // binary or multi-symbol
    std::uint32_t AnyContext(std::uint32_t ctx) const;  // raw allowed
    std::uint32_t FindState(std::uint32_t ctx, std::uint32_t symbol) const;

    // The model's side of each event, shared by both directions.
    std::uint16_t& BinaryProbability(std::uint32_t ctx, std::uint32_t previousHit);
    void BinaryHit(std::uint32_t ctx, std::uint16_t& p);
    void BinaryEscape(std::uint32_t ctx, std::uint16_t& p);
    std::uint32_t FirstHit(std::uint32_t ctx, std::uint32_t p, std::uint32_t f);
    std::uint32_t LaterHit(std::uint32_t ctx, std::uint32_t p);
    void FirstEscape(std::uint32_t ctx);
    void PrepareMasked();
    bool RootUnmaskedSum(std::uint32_t n, std::uint32_t d, std::uint32_t& sum) const;
    void IndexRoot();
    void SwapRootPositions(std::uint32_t a, std::uint32_t b);
    void MaskedHit(std::uint32_t p, std::uint32_t high);
    void MaskedEscape();

    void DecodeMasked(RangeDecoder& rc);
    void MaskedSymbol(std::uint32_t count);

    std::uint32_t NextContextWithoutLearning(std::uint32_t fs) const;
    void LearnSymbol();
    [[nodiscard]] bool BuildSuccessors(int mode, std::uint32_t p1);
    void HalveFrequencies(std::uint32_t ctx);
    void Restart();
    void Prefetch(std::uint32_t off) const;
    void PrefetchContext(std::uint32_t ctx) const;
    void PrefetchSuccessor(std::uint32_t state) const;
    void PrefetchSuffixStates(std::uint32_t ctx) const;
    void UnmaskAll();
    void MaskStates(const std::uint8_t* q, const std::uint8_t* end);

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
    std::uint32_t previousHit_ = 0;
    std::uint32_t restarts_ = 0;
    CodingEvent event_;

    // The masked scan: where it ended (no unmasked state lies beyond) and
    // the unmasked states' frequency sum.
    std::uint32_t maskedEnd_ = 0;
    std::uint32_t maskedSum_ = 0;
    SeeCell* see_ = nullptr;

    // Per symbol, while one symbol is being coded: 0 once it was in a context
    // that escaped (masked), 1 otherwise. Unmasking all of them after each
    // symbol that needed the mask costs a few wide stores; in exchange a
    // state's mask byte is the very factor that keeps or drops its
    // frequency in the scans.
    std::uint8_t mask_[256] = {};

    // The root context, where each symbol's state stands in its array
    // (kNotInRoot once a halving removed it), and the sum of its
    // frequencies: the lookups and the masked sum in the root, the
    // context with the most states, then need no scan. Every step that
    // moves a root state or changes its frequency keeps them up to date.
    static constexpr std::uint16_t kNotInRoot = 0xFFFF;
    std::uint32_t root_ = 0;
    std::uint32_t rootFreqs_ = 0;
    std::uint16_t rootAt_[256] = {};
    std::uint16_t binProb_[128 * 16] = {}; // [freq - 1][column]
    SeeCell seeCells_[43][8] = {};
    SeeCell fixedSee_;
};

} // namespace zr::ppmd
