#include "runtime/codecs/ppmd_model.hpp"

#include <algorithm>
#include <bit>
#include <iterator>
#include <utility>

// The decoding loop's steps are small and run once per symbol: keep them in
// the loop.
#if defined(__GNUC__)
#define ZR_PPMD_HOT __attribute__((always_inline)) inline
#else
#define ZR_PPMD_HOT inline
#endif

// The model memory is a buffer of its own, never inside the Model: a byte
// stored into it cannot change base_, size_ or any other member. Without
// being told, the compiler must assume it could (a byte store may alias
// anything) and reloads the members after every frequency update. The
// steps that update the model most state it on `this` (ZR_PPMD_OWN_THIS).
// They reach the Model's own tables through `this` only; the SEE cell,
// reached through the pointer see_, is read and written only by the masked
// steps, which stay out of line (ZR_PPMD_OUT_OF_LINE) so that no marked step
// takes them in. (Clang would treat the qualifier like const, and refuse
// the marked steps' calls to unmarked ones: it goes without.)
#if defined(__GNUC__) && !defined(__clang__)
#define ZR_PPMD_OWN_THIS __restrict
#define ZR_PPMD_OUT_OF_LINE __attribute__((noinline))
#else
#define ZR_PPMD_OWN_THIS
#define ZR_PPMD_OUT_OF_LINE
#endif

namespace zr::ppmd {
namespace {

constexpr std::uint16_t kInitBinEscape[16] = {0x3CDD, 0x1F3F, 0x59BF, 0x48F3, 0x5FFB, 0x5545,
                                              0x63D1, 0x5D9D, 0x64A1, 0x5ABC, 0x6632, 0x6051,
                                              0x68F6, 0x549B, 0x6BCA, 0x3AB0};
constexpr std::uint8_t kEscapeInit[16] = {25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2};
constexpr std::uint32_t kMaxFreq = 124;
constexpr std::uint32_t kStateSize = 6;
// FindState reads up to three states past the end of the largest array.
static_assert(kSlack >= (256 + 3) * kStateSize);

struct IndexTables {
    std::uint8_t seeRow[256];
    std::uint8_t binSuffixColumn[256];
    constexpr IndexTables() : seeRow{}, binSuffixColumn{} {
        for (int n = 0; n < 256; ++n) {
            seeRow[n] = static_cast<std::uint8_t>(n < 4    ? n
                                                  : n < 12 ? 4 + (n - 4) / 2
                                                  : n < 44 ? 8 + (n - 12) / 4
                                                           : 16 + (n - 44) / 8);
            binSuffixColumn[n] = static_cast<std::uint8_t>(n < 6 ? 2 * n : n < 50 ? 12 : 14);
        }
    }
};
constexpr IndexTables kIndex{};
static_assert(kIndex.seeRow[255] == 42);

// The initial binary probabilities and SEE cells, built at compile time:
// every stream starts from them, and a stream of a small file is short
// enough for 2,048 divisions to show.
struct InitialTables {
    std::uint16_t binProb[128 * 16];
    SeeCell seeCells[43][8];
    constexpr InitialTables() : binProb{}, seeCells{} {
        for (std::uint32_t i = 0; i < 128; ++i)
            for (std::uint32_t k = 0; k < 16; ++k)
                binProb[i * 16 + k] = static_cast<std::uint16_t>(16384 - kInitBinEscape[k] / (i + 2));
        for (std::uint32_t i = 0; i < 43; ++i)
            for (auto& cell : seeCells[i]) {
                cell.summ = static_cast<std::uint16_t>((4 * i + 10) * 8);
                cell.shift = 3;
                cell.count = 3;
            }
    }
};
constexpr InitialTables kInitial{};

} // namespace

// ---------------------------------------------------------------- checks

ZR_PPMD_HOT std::uint32_t Model::AnyContext(std::uint32_t ctx) const {
    if (!Valid(ctx)) throw ModelFault{};
    return ctx;
}

ZR_PPMD_HOT std::uint32_t Model::RealContext(std::uint32_t ctx) const {
    if (!Valid(ctx)) throw ModelFault{};
    const std::uint32_t n = StateCount(ctx);
    if (n == 0 || n > 256) throw ModelFault{};
    return ctx;
}

ZR_PPMD_HOT std::uint32_t Model::States(std::uint32_t ctx) const {
    const std::uint32_t s = Word4(ctx);
    if (!Valid(s)) throw ModelFault{};
    return s;
}

std::uint32_t Model::FindState(std::uint32_t ctx, std::uint32_t symbol) const {
    const std::uint32_t first = States(ctx);
    if (ctx == root_) {
        const std::uint32_t at = rootAt_[symbol];
        const std::uint32_t p = first + kStateSize * at;
        if (at < StateCount(ctx) && Symbol(p) == symbol) return p;
    }
    // Four states per step and one test of the end: the array starts inside
    // the model memory and the slack after it is longer than the largest
    // array and three states more, so the up to three states read past the
    // end stay in the buffer; only a match there must be told from a real
    // one.
    const std::uint8_t* const start = At(first);
    const std::uint8_t* const end = start + kStateSize * StateCount(ctx);
    for (const std::uint8_t* q = start; q < end; q += 4 * kStateSize) {
        if (q[0] == symbol) return first + static_cast<std::uint32_t>(q - start);
        std::uint32_t k = 3;
        if (q[kStateSize] == symbol)
            k = 1;
        else if (q[2 * kStateSize] == symbol)
            k = 2;
        else if (q[3 * kStateSize] != symbol)
            continue;
        if (q + kStateSize * k >= end) break;
        return first + static_cast<std::uint32_t>(q - start) + kStateSize * k;
    }
    throw ModelFault{};
}

void Model::SwapStates(std::uint32_t a, std::uint32_t b) {
    std::uint8_t t[kStateSize];
    std::memcpy(t, base_ + a, kStateSize);
    std::memcpy(base_ + a, base_ + b, kStateSize);
    std::memcpy(base_ + b, t, kStateSize);
}

// The root's index: where each symbol's state stands in the root's array
// (kNotInRoot once a halving removed it) and the sum of their frequencies.
// A root halved down to one state is a binary context: no index then.
void Model::IndexRoot() {
    if (StateCount(root_) == 1) {
        root_ = 0;
        return;
    }
    std::fill(std::begin(rootAt_), std::end(rootAt_), kNotInRoot);
    const std::uint32_t n = StateCount(root_);
    const std::uint8_t* q = At(States(root_));
    std::uint32_t sum = 0;
    for (std::uint32_t i = 0; i < n; ++i, q += kStateSize) {
        rootAt_[q[0]] = static_cast<std::uint16_t>(i);
        sum += q[1];
    }
    rootFreqs_ = sum;
}

// Root states a and b are about to trade places.
void Model::SwapRootPositions(std::uint32_t a, std::uint32_t b) {
    std::swap(rootAt_[Symbol(a)], rootAt_[Symbol(b)]);
}

void Model::UnmaskAll() { std::memset(mask_, 1, sizeof mask_); }

// Masks the symbols of the states from q up to end, two per step.
ZR_PPMD_HOT void Model::MaskStates(const std::uint8_t* q, const std::uint8_t* end) {
    for (; end - q >= static_cast<std::ptrdiff_t>(2 * kStateSize); q += 2 * kStateSize) {
        mask_[q[0]] = 0;
        mask_[q[kStateSize]] = 0;
    }
    if (q != end) mask_[q[0]] = 0;
}

// A hint to the cache, at an offset read from the model memory. The address
// is formed as an integer: a damaged offset may lie anywhere, and a prefetch
// never faults, so it needs no check.
ZR_PPMD_HOT void Model::Prefetch(std::uint32_t off) const {
#if defined(__GNUC__)
    __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(base_) + off));
#else
    (void)off;
#endif
}

// The found state's successor is where the model goes next (or what
// learning looks at first): ask for it while the coder works.
ZR_PPMD_HOT void Model::PrefetchSuccessor(std::uint32_t state) const { Prefetch(Successor(state)); }

// ---------------------------------------------------------------- reset

void Model::ResetModel() {
    base_ = mem_.Base();
    size_ = mem_.Size();
    mem_.Init();

    const std::uint32_t root = mem_.TakeContextUnit();
    const std::uint32_t rootStates = mem_.TakeUnits(128);
    if (root == 0 || rootStates == 0) throw ModelFault{};
    SetStateCount(root, 256);
    SetFreqSum(root, 257);
    SetSuffix(root, 0);
    SetStates(root, rootStates);
    for (std::uint32_t i = 0; i < 256; ++i) {
        const std::uint32_t s = rootStates + kStateSize * i;
        SetSymbol(s, i);
        SetFreq(s, 1);
        SetSuccessor(s, 0);
    }
    previousHit_ = 0;

    // The primed chain: as if the text began with MaxOrder - 1 zero bytes.
    rawTail_ = root;
    std::uint32_t s = rootStates;
    fallCount_ = 1;
    for (int k = 1;; ++k) {
        const std::uint32_t c = mem_.TakeContextUnit();
        if (c == 0) throw ModelFault{};
        SetSuccessor(s, c);
        SetStateCount(c, 1);
        SetSuffix(c, rawTail_);
        rawTail_ = c;
        if (k >= maxOrder_) break;
        SetSymbol(OneState(c), 0);
        SetFreq(OneState(c), 1);
        s = OneState(c);
    }
    SetStateCount(rawTail_, 0);
    minContext_ = maxContext_ = Suffix(rawTail_);
    root_ = root;
    IndexRoot();

    std::memcpy(binProb_, kInitial.binProb, sizeof binProb_);
    std::memcpy(seeCells_, kInitial.seeCells, sizeof seeCells_);
    fixedSee_.shift = 7;
    UnmaskAll();
}

void Model::Restart() {
    ++restarts_;
    ResetModel();
}

// ---------------------------------------------------------------- events
//
// The model's side of each coding event, shared by both directions: the
// coder that found the event (from a count or from a symbol) calls these to
// update the records, and gets back what it needs next. They take the
// context and the state as arguments rather than reading them from the
// members, so that the decoder can keep its per-symbol state in registers.

ZR_PPMD_HOT std::uint16_t& Model::BinaryProbability(std::uint32_t ctx, std::uint32_t previousHit) {
    const std::uint32_t freq = Freq(OneState(ctx));
    const std::uint32_t suffix = Suffix(ctx);
    if (!Valid(suffix)) throw ModelFault{};
    const std::uint32_t suffixStates = StateCount(suffix);
    // 1..256 suffix states, frequency 1..128 (both wrap below 1), in one
    // test: each of the two terms is at most 255 exactly when both are good.
    if (((suffixStates - 1) | ((freq - 1) << 1)) > 255) throw ModelFault{};
    return binProb_[(freq - 1) * 16 + previousHit + kIndex.binSuffixColumn[suffixStates - 1]];
}

ZR_PPMD_HOT void Model::BinaryHit(std::uint32_t ctx, std::uint16_t& p) {
    const std::uint32_t rs = OneState(ctx);
    // Saturating at 128 without a branch: the limit is reached often
    // enough, at no predictable time, for a branch to mispredict.
    const std::uint32_t f = Freq(rs);
    SetFreq(rs, f + (f < 128));
    p = static_cast<std::uint16_t>(p + 128 - ((p + 32) >> 7));
}

void Model::BinaryEscape(std::uint32_t ctx, std::uint16_t& p) {
    p = static_cast<std::uint16_t>(p - ((p + 32) >> 7));
    initEscape_ = kEscapeInit[p >> 10];
    maskedCount_ = 1;
    mask_[Symbol(OneState(ctx))] = 0;
}

// The first state of ctx, with frequency f, was coded: returns where the
// found state is now.
ZR_PPMD_HOT std::uint32_t Model::FirstHit(std::uint32_t ctx, std::uint32_t p, std::uint32_t f) {
    SetFreq(p, f + 4);
    SetFreqSum(ctx, FreqSum(ctx) + 4);
    if (ctx == root_) rootFreqs_ += 4;
    if (f + 4 <= kMaxFreq) return p;
    foundState_ = p;
    HalveFrequencies(ctx);
    return foundState_;
}

// A state after the first was coded: it moves ahead of its predecessor once
// its frequency passes it.
ZR_PPMD_HOT std::uint32_t Model::LaterHit(std::uint32_t ctx, std::uint32_t p) {
    SetFreq(p, Freq(p) + 4);
    SetFreqSum(ctx, FreqSum(ctx) + 4);
    if (ctx == root_) rootFreqs_ += 4;
    if (Freq(p) <= Freq(p - kStateSize)) return p;
    if (ctx == root_) SwapRootPositions(p, p - kStateSize);
    SwapStates(p, p - kStateSize);
    p -= kStateSize;
    if (Freq(p) <= kMaxFreq) return p;
    foundState_ = p;
    HalveFrequencies(ctx);
    return foundState_;
}

void Model::FirstEscape(std::uint32_t ctx) {
    const std::uint32_t n = StateCount(ctx);
    maskedCount_ = n;
    const std::uint8_t* const q = At(States(ctx));
    MaskStates(q, q + kStateSize * n);
}

// The root holds nearly every symbol, and a fresh model escapes to it
// often: the sum of its unmasked frequencies is the sum of all of them less
// those of the few masked symbols, found through the mask's zero bytes and
// the root's index. False when a masked symbol is missing from the root:
// then more than d states are unmasked, and the scan applies the rule of
// the first d.
bool Model::RootUnmaskedSum(std::uint32_t n, std::uint32_t d, std::uint32_t& sum) const {
    const std::uint32_t first = States(root_);
    std::uint32_t masked = 0;
    std::uint32_t here = 0;
    for (std::uint32_t w = 0; w < 256; w += 8) {
        std::uint64_t bits;
        std::memcpy(&bits, mask_ + w, 8);
        bits ^= 0x0101010101010101u; // a masked symbol's byte becomes 1
        while (bits != 0) {
            const std::uint32_t symbol = w + static_cast<std::uint32_t>(std::countr_zero(bits)) / 8;
            bits &= bits - 1;
            const std::uint32_t at = rootAt_[symbol];
            if (at < n) {
                masked += Freq(first + kStateSize * at);
                ++here;
            }
        }
    }
    if (n - here != d) return false;
    sum = rootFreqs_ - masked;
    return true;
}

ZR_PPMD_OUT_OF_LINE void Model::PrepareMasked() {
    const std::uint32_t ctx = minContext_;
    const std::uint32_t n = StateCount(ctx);
    if (maskedCount_ >= n) throw ModelFault{};
    const std::uint32_t d = n - maskedCount_;
    std::uint32_t scale;
    if (n == 256) {
        see_ = &fixedSee_;
        scale = 1;
    } else {
        const std::uint32_t suffix = RealContext(Suffix(ctx));
        const std::uint32_t a = static_cast<std::int32_t>(d) <
                                static_cast<std::int32_t>(StateCount(suffix)) - static_cast<std::int32_t>(n);
        const std::uint32_t b = FreqSum(ctx) < 11 * n;
        const std::uint32_t e = maskedCount_ > d;
        see_ = &seeCells_[kIndex.seeRow[d - 1]][a + 2 * b + 4 * e];
        const std::uint32_t r = see_->summ >> see_->shift;
        see_->summ = static_cast<std::uint16_t>(see_->summ - r);
        scale = r % 1024;
        if (scale == 0) scale = 1;
    }
    if (ctx == root_) {
        std::uint32_t sum = 0;
        if (RootUnmaskedSum(n, d, sum)) {
            maskedEnd_ = States(ctx) + kStateSize * n;
            maskedSum_ = sum;
            event_.scale = scale + sum;
            return;
        }
    }
    // Sums the frequencies of the first d unmasked states in array order
    // (after a halving removed a symbol here that a longer context still
    // holds, more than d are unmasked, and the ones past the d-th take no
    // part). Whether a state is masked follows no pattern a branch predictor
    // could learn, so a masked state adds zero (its mask byte, 0 or 1,
    // multiplies its frequency) rather than being skipped, and nothing is
    // stored per state: the decoder finds its symbol with a second scan that
    // usually stops halfway. Four states per step feed two independent sums,
    // as long as a step cannot pass the d-th unmasked state (no test is
    // needed for the first d / 4 steps, which cover no more than d states);
    // single states finish. The mask bytes' sum counts the unmasked states
    // so far.
    const std::uint32_t first = States(ctx);
    const std::uint8_t* const start = At(first);
    const std::uint8_t* const end = start + kStateSize * n;
    const std::uint8_t* q = start;
    std::uint32_t found = 0;
    std::uint32_t sum = 0;
    std::uint32_t sum2 = 0;
    const auto fourStates = [&] {
        const std::uint32_t m = mask_[q[0]];
        const std::uint32_t m2 = mask_[q[kStateSize]];
        const std::uint32_t m3 = mask_[q[2 * kStateSize]];
        const std::uint32_t m4 = mask_[q[3 * kStateSize]];
        sum += q[1] * m + q[2 * kStateSize + 1] * m3;
        sum2 += q[kStateSize + 1] * m2 + q[3 * kStateSize + 1] * m4;
        found += m + m2 + m3 + m4;
        q += 4 * kStateSize;
    };
    for (std::uint32_t steps = d / 4; steps != 0; --steps) fourStates();
    while (found + 4 <= d && end - q >= 4 * static_cast<std::ptrdiff_t>(kStateSize)) fourStates();
    for (; found != d && q != end; q += kStateSize) {
        const std::uint32_t m = mask_[q[0]];
        sum += q[1] * m;
        found += m;
    }
    if (found != d) throw ModelFault{};
    const std::uint32_t p = first + static_cast<std::uint32_t>(q - start);
    sum += sum2;
    maskedEnd_ = p;
    maskedSum_ = sum;
    event_.scale = scale + sum;
}

void Model::MaskedHit(std::uint32_t p, std::uint32_t high) {
    PrefetchSuccessor(p);
    event_.low = high - Freq(p);
    event_.high = high;
    SeeCell& cell = *see_;
    if (cell.shift < 7 && --cell.count == 0) {
        cell.summ = static_cast<std::uint16_t>(cell.summ + cell.summ);
        cell.count = static_cast<std::uint8_t>(3 << cell.shift);
        ++cell.shift;
    }
    foundState_ = p;
    SetFreq(p, Freq(p) + 4);
    SetFreqSum(minContext_, FreqSum(minContext_) + 4);
    if (minContext_ == root_) rootFreqs_ += 4;
    if (Freq(p) > kMaxFreq) HalveFrequencies(minContext_);
    UnmaskAll();
}

ZR_PPMD_OUT_OF_LINE void Model::MaskedEscape() {
    event_.low = maskedSum_;
    event_.high = event_.scale;
    // Every state up to the scan's end is masked now (the masked ones were
    // already).
    MaskStates(At(States(minContext_)), At(maskedEnd_));
    see_->summ = static_cast<std::uint16_t>(see_->summ + event_.scale);
    maskedCount_ = StateCount(minContext_);
    foundState_ = 0;
}

// ---------------------------------------------------------------- decoding

ZR_PPMD_HOT void Model::DecodeMasked(RangeDecoder& rc) {
    PrepareMasked();
    rc.ScaleRange(event_.scale);
    if (rc.CountBelow(maskedSum_))
        MaskedSymbol(rc.Count());
    else
        MaskedEscape();
}

// The count lies below the unmasked sum. A masked state adds nothing, so the
// sum first passes the count at an unmasked state, before the scan's end.
ZR_PPMD_OUT_OF_LINE void Model::MaskedSymbol(std::uint32_t count) {
    const std::uint32_t first = States(minContext_);
    const std::uint8_t* const start = At(first);
    const std::uint8_t* const end = At(maskedEnd_);
    // Two states per step and one test of the end: the state after an odd
    // end is still in the array (its last unit holds two states), and in a
    // sound model the sum cannot pass the count there.
    std::uint32_t high = 0;
    const std::uint8_t* q = start;
    for (; q < end; q += 2 * kStateSize) {
        high += q[1] * mask_[q[0]];
        if (high > count) break;
        high += q[kStateSize + 1] * mask_[q[kStateSize]];
        if (high > count) {
            q += kStateSize;
            break;
        }
    }
    if (q >= end) throw ModelFault{};
    MaskedHit(first + static_cast<std::uint32_t>(q - start), high);
}

bool Model::EscapeToSuffix() {
    for (int steps = 0;; ++steps) {
        if (steps > kMaxOrder + 1) throw ModelFault{};
        ++fallCount_;
        const std::uint32_t suffix = Suffix(minContext_);
        if (suffix == 0) return false;
        minContext_ = RealContext(suffix);
        if (StateCount(minContext_) != maskedCount_) return true;
    }
}

// The next symbol starts in ctx: ask for the word at offset 4 (the states
// of a multi-symbol context, the successor of a binary context's state) and
// for the suffix record (the binary probability needs its state count, an
// escape and the learning step go there next) while the coder normalises.
// Both hints are issued for every context, so no branch decides between
// them: whether the next context is binary is as unpredictable here as in
// the decoding step.
ZR_PPMD_HOT void Model::PrefetchContext(std::uint32_t ctx) const {
    Prefetch(Word4(ctx));
    Prefetch(Suffix(ctx));
}

// The states of ctx's suffix: the next masked scan after an escape, and the
// first record the learning step searches. The suffix record was asked for
// when ctx was entered, so it has usually arrived.
ZR_PPMD_HOT void Model::PrefetchSuffixStates(std::uint32_t ctx) const {
    std::uint32_t suffix = Suffix(ctx);
    if (!Valid(suffix)) suffix = 0;
    Prefetch(Word4(suffix));
}

// After the symbol of state fs: the context to go on in when the model can
// skip learning (nothing escaped, and fs already leads to a real context);
// 0 when it must learn.
ZR_PPMD_HOT std::uint32_t Model::NextContextWithoutLearning(std::uint32_t fs) const {
    if (fallCount_ != 0) return 0;
    const std::uint32_t successor = Successor(fs);
    if (successor == 0) return 0;
    // The checks of AnyContext and RealContext in one: a raw successor (no
    // states) goes to learning, a real one must have 1..256 states.
    if (!Valid(successor)) throw ModelFault{};
    const std::uint32_t n = StateCount(successor);
    if (n > 256) throw ModelFault{};
    return n != 0 ? successor : 0;
}

void Model::DecodeSymbols(RangeDecoder& coder, OutputWindow& out) ZR_PPMD_OWN_THIS {
    // The coder, the output position and the model's per-symbol state
    // (current context, found state, the binary contexts' last-hit flag)
    // live in locals for the whole loop: every frequency update is a byte
    // store into the model memory, which the compiler must assume could
    // change any object whose address it has seen, so members would be
    // stored and reloaded around each one. The members are brought up to
    // date only before the paths that use them (escapes and learning).
    RangeDecoder rc = coder;
    std::uint8_t* dst = out.data + out.used;
    std::uint8_t* dstEnd = out.data + out.capacity;
    std::uint32_t ctx = minContext_;
    std::uint32_t hit = previousHit_;
    for (;;) {
        const std::uint32_t top = ctx;
        std::uint32_t fs = 0;
        if (StateCount(ctx) == 1) {
            // The state's successor was asked for when ctx was entered.
            std::uint16_t& slot = BinaryProbability(ctx, hit);
            if (rc.DecodeBinary(slot)) [[likely]] {
                BinaryHit(ctx, slot);
                hit = 1;
                fs = OneState(ctx);
            } else {
                BinaryEscape(ctx, slot);
                hit = 0;
            }
        } else {
            const std::uint32_t scale = FreqSum(ctx);
            std::uint32_t p = States(ctx);
            // The first state is the likeliest: its successor is asked for
            // while the coder divides.
            PrefetchSuccessor(p);
            rc.ScaleRange(scale);
            std::uint32_t high = Freq(p);
            // A first state above the total could only end in a fault.
            if (high > scale) throw ModelFault{};
            if (rc.CountBelow(high)) {
                rc.Consume({0, high, scale});
                hit = 2 * high > scale;
                fs = FirstHit(ctx, p, high);
            } else {
                hit = 0;
                const std::uint32_t count = rc.Count();
                const std::uint32_t n = StateCount(ctx);
                for (std::uint32_t i = 1; i < n; ++i) {
                    p += kStateSize;
                    high += Freq(p);
                    if (high > count) {
                        fs = p;
                        break;
                    }
                }
                if (fs != 0) {
                    PrefetchSuccessor(fs);
                    rc.Consume({high - Freq(fs), high, scale});
                    fs = LaterHit(ctx, fs);
                } else {
                    rc.Consume({high, scale, scale});
                    FirstEscape(ctx);
                }
            }
        }
        if (fs == 0) [[unlikely]] {
            minContext_ = ctx;
            do {
                PrefetchSuffixStates(minContext_);
                rc.Normalise();
                if (!EscapeToSuffix()) {
                    coder = rc;
                    out.used = static_cast<std::uint32_t>(dst - out.data);
                    return;
                }
                DecodeMasked(rc);
                rc.Consume(event_);
            } while (foundState_ == 0);
            fs = foundState_;
            ctx = minContext_;
        }
        if (dst == dstEnd) [[unlikely]] {
            out.used = out.capacity;
            if (out.flush == nullptr || !out.flush(out, out.context)) throw ModelFault{};
            dst = out.data + out.used;
            dstEnd = out.data + out.capacity;
        }
        *dst++ = static_cast<std::uint8_t>(Symbol(fs));
        const std::uint32_t next = NextContextWithoutLearning(fs);
        if (next != 0) [[likely]] {
            ctx = next;
        } else {
            // Learning looks the symbol up in the suffix first.
            PrefetchSuffixStates(ctx);
            minContext_ = ctx;
            maxContext_ = top;
            foundState_ = fs;
            previousHit_ = hit;
            LearnSymbol();
            ctx = minContext_;
            hit = previousHit_;
        }
        PrefetchContext(ctx);
        rc.Normalise();
    }
}

// ---------------------------------------------------------------- encoding

void Model::EncodeBinary(int symbol) {
    const std::uint32_t ctx = minContext_;
    std::uint16_t& slot = BinaryProbability(ctx, previousHit_);
    const std::uint32_t p = slot;
    if (static_cast<int>(Symbol(OneState(ctx))) == symbol) {
        event_ = {0, p, kBinaryScale};
        BinaryHit(ctx, slot);
        previousHit_ = 1;
        foundState_ = OneState(ctx);
    } else {
        event_ = {p, kBinaryScale, kBinaryScale};
        BinaryEscape(ctx, slot);
        previousHit_ = 0;
        foundState_ = 0;
    }
}

void Model::EncodeFirst(int symbol) {
    const std::uint32_t ctx = minContext_;
    event_.scale = FreqSum(ctx);
    std::uint32_t p = States(ctx);
    std::uint32_t high = Freq(p);
    if (static_cast<int>(Symbol(p)) == symbol) {
        event_.low = 0;
        event_.high = high;
        previousHit_ = 2 * high > event_.scale;
        foundState_ = FirstHit(ctx, p, high);
        return;
    }
    previousHit_ = 0;
    const std::uint32_t n = StateCount(ctx);
    for (std::uint32_t i = 1; i < n; ++i) {
        p += kStateSize;
        high += Freq(p);
        if (static_cast<int>(Symbol(p)) == symbol) {
            event_.low = high - Freq(p);
            event_.high = high;
            foundState_ = LaterHit(ctx, p);
            return;
        }
    }
    event_.low = high;
    event_.high = event_.scale;
    FirstEscape(ctx);
    foundState_ = 0;
}

void Model::EncodeMasked(int symbol) {
    PrepareMasked();
    std::uint32_t high = 0;
    for (std::uint32_t p = States(minContext_); p != maskedEnd_; p += kStateSize) {
        if (mask_[Symbol(p)] == 0) continue;
        high += Freq(p);
        if (static_cast<int>(Symbol(p)) == symbol) {
            MaskedHit(p, high);
            return;
        }
    }
    MaskedEscape();
}

void Model::UpdateAfterSymbol() {
    const std::uint32_t next = NextContextWithoutLearning(foundState_);
    if (next != 0)
        minContext_ = maxContext_ = next;
    else
        LearnSymbol();
}

// ---------------------------------------------------------------- learning

void Model::LearnSymbol() ZR_PPMD_OWN_THIS {
    const std::uint32_t fsSymbol = Symbol(foundState_);
    const std::uint32_t fsFreq = Freq(foundState_);
    const std::uint32_t fsSuccessor = Successor(foundState_);

    // The symbol's state one order down gains a little too.
    std::uint32_t p = 0;
    const std::uint32_t suffix = Suffix(minContext_);
    if (fsFreq < 31 && suffix != 0) {
        RealContext(suffix);
        if (StateCount(suffix) != 1) {
            p = FindState(suffix, fsSymbol);
            const std::uint32_t first = States(suffix);
            if (p != first && Freq(p) >= Freq(p - kStateSize)) {
                if (suffix == root_) SwapRootPositions(p, p - kStateSize);
                SwapStates(p, p - kStateSize);
                p -= kStateSize;
            }
            if (Freq(p) < 108) {
                SetFreq(p, Freq(p) + 2);
                SetFreqSum(suffix, FreqSum(suffix) + 2);
                if (suffix == root_) rootFreqs_ += 2;
            }
        } else {
            p = OneState(suffix);
            if (Freq(p) < 32) SetFreq(p, Freq(p) + 1);
        }
    }

    if (fallCount_ == 0) {
        if (!BuildSuccessors(2, 0)) {
            Restart();
            return;
        }
        minContext_ = maxContext_ = RealContext(fsSuccessor);
        return;
    }

    --fallCount_;
    std::uint32_t successor;
    int mode;
    if (fallCount_ == 0) {
        successor = fsSuccessor;
        mode = 1;
        if (successor == 0) throw ModelFault{};
    } else {
        successor = mem_.TakeContextUnit();
        if (successor == 0) {
            Restart();
            return;
        }
        SetStateCount(successor, 0);
        mode = 0;
    }

    // Extend the history.
    if (StateCount(rawTail_) == 0) {
        SetSymbol(OneState(rawTail_), fsSymbol);
        SetSuccessor(OneState(rawTail_), successor);
    }

    // Add the symbol to every context that escaped to MinContext.
    const std::uint32_t ns = StateCount(minContext_);
    const std::uint32_t s0 = FreqSum(minContext_) - ns - (fsFreq - 1);
    std::uint32_t pc = maxContext_;
    for (int steps = 0; pc != minContext_; ++steps) {
        if (steps > kMaxOrder) throw ModelFault{};
        const std::uint32_t ns1 = StateCount(pc);
        if (ns1 != 1) {
            if (ns1 == 0 || ns1 >= 256) throw ModelFault{};
            if ((ns1 & 1) == 0) {
                const std::uint32_t grown = mem_.GrowStates(States(pc), ns1 / 2);
                if (grown == 0) {
                    Restart();
                    return;
                }
                SetStates(pc, grown);
            }
            const std::uint32_t sum = FreqSum(pc);
            SetFreqSum(pc, sum + (2 * ns1 < ns) + 2 * ((4 * ns1 <= ns) & (sum <= 8 * ns1)));
        } else {
            const std::uint32_t q = mem_.TakeUnits(1);
            if (q == 0) {
                Restart();
                return;
            }
            std::memcpy(base_ + q, base_ + OneState(pc), kStateSize);
            SetStates(pc, q);
            const std::uint32_t f = Freq(q);
            SetFreq(q, f < 30 ? 2 * f : 120);
            SetFreqSum(pc, Freq(q) + initEscape_ + (ns > 3));
        }
        const std::uint32_t sum = FreqSum(pc);
        std::uint32_t cf = 2 * fsFreq * (sum + 6);
        const std::uint32_t sf = s0 + sum;
        if (cf < 6 * sf) {
            cf = 1 + (cf > sf) + (cf >= 4 * sf);
            SetFreqSum(pc, sum + 3);
        } else {
            cf = 4 + (cf >= 9 * sf) + (cf >= 12 * sf) + (cf >= 15 * sf);
            SetFreqSum(pc, sum + cf);
        }
        const std::uint32_t added = States(pc) + kStateSize * ns1;
        SetSymbol(added, fsSymbol);
        SetFreq(added, cf);
        SetSuccessor(added, successor);
        SetStateCount(pc, ns1 + 1);
        pc = RealContext(Suffix(pc));
    }

    if (fsSuccessor != 0) {
        if (StateCount(AnyContext(fsSuccessor)) == 0 && !BuildSuccessors(mode, p)) {
            Restart();
            return;
        }
        minContext_ = RealContext(Successor(foundState_));
    } else {
        SetSuccessor(foundState_, successor);
        ++fallCount_;
    }
    maxContext_ = minContext_;
    rawTail_ = successor;
}

bool Model::BuildSuccessors(int mode, std::uint32_t p1) ZR_PPMD_OWN_THIS {
    const std::uint32_t up = AnyContext(Successor(foundState_));
    const std::uint32_t symbol = Symbol(foundState_);
    std::uint32_t pc = minContext_;
    std::uint32_t list[16];
    int listed = 0;

    bool walk = true;
    if (mode == 0) {
        list[listed++] = foundState_;
        if (Suffix(pc) == 0) walk = false;
    } else if (mode == 2) {
        pc = RealContext(Suffix(pc));
    }
    if (walk) {
        std::uint32_t p = 0;
        bool haveState = false;
        if (p1 != 0) {
            p = p1;
            pc = RealContext(Suffix(pc));
            haveState = true;
        }
        for (;;) {
            if (!haveState) {
                pc = RealContext(Suffix(pc));
                p = StateCount(pc) == 1 ? OneState(pc) : FindState(pc, symbol);
            }
            haveState = false;
            if (Successor(p) != up) {
                pc = RealContext(Successor(p));
                break;
            }
            if (listed == 16) throw ModelFault{};
            list[listed++] = p;
            if (Suffix(pc) == 0) break;
        }
    }

    // The new state: the symbol that followed in the history, with a
    // frequency inherited from the context one order down.
    const std::uint32_t u = OneState(up);
    std::uint32_t freq;
    if (StateCount(pc) != 1) {
        const std::uint32_t q = FindState(pc, Symbol(u));
        const std::int32_t cf = static_cast<std::int32_t>(Freq(q)) - 1;
        const std::int32_t s0 = static_cast<std::int32_t>(FreqSum(pc)) -
                                static_cast<std::int32_t>(StateCount(pc)) - cf;
        std::int32_t extra;
        if (2 * cf > s0) {
            if (s0 <= 0) throw ModelFault{};
            extra = (2 * cf + 3 * s0 - 1) / (2 * s0);
        } else {
            extra = 5 * cf > s0;
        }
        freq = 1 + static_cast<std::uint32_t>(extra);
    } else {
        freq = Freq(OneState(pc));
    }
    SetFreq(u, freq);
    std::uint8_t newState[kStateSize];
    std::memcpy(newState, base_ + u, kStateSize);

    while (listed > 0) {
        const std::uint32_t c = mem_.TakeContextUnit();
        if (c == 0) return false;
        SetStateCount(c, 1);
        SetSuffix(c, pc);
        std::memcpy(base_ + OneState(c), newState, kStateSize);
        SetSuccessor(list[--listed], c);
        pc = c;
    }
    if (fallCount_ == 0) {
        // The raw context itself becomes the binary context.
        SetStateCount(up, 1);
        SetSuffix(up, pc);
    }
    return true;
}

void Model::HalveFrequencies(std::uint32_t ctx) ZR_PPMD_OWN_THIS {
    const std::uint32_t oldCount = StateCount(ctx);
    const std::uint32_t stats = States(ctx);
    if (foundState_ < stats || foundState_ >= stats + kStateSize * oldCount ||
        (foundState_ - stats) % kStateSize != 0)
        throw ModelFault{};
    for (std::uint32_t p = foundState_; p != stats; p -= kStateSize) SwapStates(p, p - kStateSize);

    SetFreq(stats, Freq(stats) + 4);
    std::uint32_t sum = static_cast<std::uint16_t>(FreqSum(ctx) + 4);
    std::int32_t esc = static_cast<std::int32_t>(sum - Freq(stats));
    const std::uint32_t a = fallCount_ != 0;
    SetFreq(stats, (Freq(stats) + a) >> 1);
    sum = Freq(stats);
    for (std::uint32_t i = 1; i < oldCount; ++i) {
        const std::uint32_t p = stats + kStateSize * i;
        esc -= static_cast<std::int32_t>(Freq(p));
        const std::uint32_t f = (Freq(p) + a) >> 1;
        SetFreq(p, f);
        sum += f;
        if (f > Freq(p - kStateSize)) {
            std::uint8_t moving[kStateSize];
            std::memcpy(moving, base_ + p, kStateSize);
            std::uint32_t q = p;
            do {
                std::memcpy(base_ + q, base_ + q - kStateSize, kStateSize);
                q -= kStateSize;
            } while (q != stats && f > Freq(q - kStateSize));
            std::memcpy(base_ + q, moving, kStateSize);
        }
    }

    std::uint32_t count = oldCount;
    if (Freq(stats + kStateSize * (oldCount - 1)) == 0) {
        std::uint32_t zeros = 0;
        while (count > 1 && Freq(stats + kStateSize * (count - 1)) == 0) {
            ++zeros;
            --count;
        }
        esc += static_cast<std::int32_t>(zeros);
        SetStateCount(ctx, count);
        if (count == 1) {
            std::uint8_t t[kStateSize];
            std::memcpy(t, base_ + stats, kStateSize);
            do {
                t[1] = static_cast<std::uint8_t>(t[1] - (t[1] >> 1));
                esc >>= 1;
            } while (esc > 1);
            mem_.ReturnUnits(stats, (oldCount + 1) / 2);
            std::memcpy(base_ + OneState(ctx), t, kStateSize);
            foundState_ = OneState(ctx);
            if (ctx == root_) IndexRoot();
            return;
        }
    }
    SetFreqSum(ctx, sum + static_cast<std::uint32_t>(esc - (esc >> 1)));
    if ((count + 1) / 2 != (oldCount + 1) / 2)
        SetStates(ctx, mem_.ShrinkStates(stats, (oldCount + 1) / 2, (count + 1) / 2));
    foundState_ = States(ctx);
    if (ctx == root_) IndexRoot();
}

} // namespace zr::ppmd
