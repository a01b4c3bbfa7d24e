#include "runtime/codecs/ppmd_model.hpp"

// The decoding loop's steps are small and run once per symbol: keep them in
// the loop.
#if defined(__GNUC__)
#define ZR_PPMD_HOT __attribute__((always_inline)) inline
#else
#define ZR_PPMD_HOT inline
#endif

namespace zr::ppmd {
namespace {

constexpr std::uint16_t kInitBinEscape[16] = {0x3CDD, 0x1F3F, 0x59BF, 0x48F3, 0x5FFB, 0x5545,
                                              0x63D1, 0x5D9D, 0x64A1, 0x5ABC, 0x6632, 0x6051,
                                              0x68F6, 0x549B, 0x6BCA, 0x3AB0};
constexpr std::uint8_t kEscapeInit[16] = {25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2};
constexpr std::uint32_t kMaxFreq = 124;
constexpr std::uint32_t kStateSize = 6;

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
    const std::uint32_t s = Load32(ctx + 4);
    if (!Valid(s)) throw ModelFault{};
    return s;
}

std::uint32_t Model::FindState(std::uint32_t ctx, std::uint32_t symbol) const {
    std::uint32_t p = States(ctx);
    const std::uint32_t end = p + kStateSize * StateCount(ctx);
    for (; p != end; p += kStateSize)
        if (Symbol(p) == symbol) return p;
    throw ModelFault{};
}

void Model::SwapStates(std::uint32_t a, std::uint32_t b) {
    std::uint8_t t[kStateSize];
    std::memcpy(t, base_ + a, kStateSize);
    std::memcpy(base_ + a, base_ + b, kStateSize);
    std::memcpy(base_ + b, t, kStateSize);
}

void Model::ClearMask() { std::memset(mask_, 0, sizeof mask_); }

// The found state's successor is where the model goes next (or what
// learning looks at first): ask for it while the coder works.
ZR_PPMD_HOT void Model::PrefetchSuccessor(std::uint32_t state) const {
#if defined(__GNUC__)
    const std::uint32_t successor = Load32(state + 2);
    if (Valid(successor)) __builtin_prefetch(base_ + successor);
#else
    (void)state;
#endif
}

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
        base_[s] = static_cast<std::uint8_t>(i);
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
        base_[OneState(c)] = 0;
        SetFreq(OneState(c), 1);
        s = OneState(c);
    }
    SetStateCount(rawTail_, 0);
    minContext_ = maxContext_ = Suffix(rawTail_);

    std::memcpy(binProb_, kInitial.binProb, sizeof binProb_);
    std::memcpy(seeCells_, kInitial.seeCells, sizeof seeCells_);
    fixedSee_.shift = 7;
    ClearMask();
    maskGeneration_ = 1;
}

void Model::Restart() {
    ++restarts_;
    ResetModel();
    maskGeneration_ = 0;
}

// ---------------------------------------------------------------- events

ZR_PPMD_HOT std::uint32_t Model::BinaryProbabilitySlot() {
    const std::uint32_t rs = OneState(minContext_);
    const std::uint32_t freq = Freq(rs);
    const std::uint32_t suffix = RealContext(Suffix(minContext_));
    if (freq == 0 || freq > 128) throw ModelFault{};
    return (freq - 1) * 16 + previousHit_ + kIndex.binSuffixColumn[StateCount(suffix) - 1];
}

ZR_PPMD_HOT void Model::BinaryHit(std::uint16_t& p) {
    const std::uint32_t rs = OneState(minContext_);
    PrefetchSuccessor(rs);
    foundState_ = rs;
    // Saturating at 128 without a branch: the limit is reached often
    // enough, at no predictable time, for a branch to mispredict.
    const std::uint32_t f = Freq(rs);
    SetFreq(rs, f + (f < 128));
    event_ = {0, p, kBinaryScale};
    p = static_cast<std::uint16_t>(p + 128 - ((p + 32) >> 7));
    previousHit_ = 1;
}

void Model::BinaryEscape(std::uint16_t& p) {
    event_ = {p, kBinaryScale, kBinaryScale};
    p = static_cast<std::uint16_t>(p - ((p + 32) >> 7));
    initEscape_ = kEscapeInit[p >> 10];
    maskedCount_ = 1;
    mask_[Symbol(OneState(minContext_))] = maskGeneration_;
    previousHit_ = 0;
    foundState_ = 0;
}

ZR_PPMD_HOT void Model::FirstHit(std::uint32_t ctx, std::uint32_t p) {
    const std::uint32_t f = Freq(p);
    PrefetchSuccessor(p);
    event_.low = 0;
    event_.high = f;
    previousHit_ = 2 * f > event_.scale;
    foundState_ = p;
    SetFreq(p, f + 4);
    SetFreqSum(ctx, FreqSum(ctx) + 4);
    if (f + 4 > kMaxFreq) HalveFrequencies(ctx);
}

void Model::LaterHit(std::uint32_t ctx, std::uint32_t p, std::uint32_t high) {
    PrefetchSuccessor(p);
    event_.low = high - Freq(p);
    event_.high = high;
    foundState_ = p;
    SetFreq(p, Freq(p) + 4);
    SetFreqSum(ctx, FreqSum(ctx) + 4);
    if (Freq(p) > Freq(p - kStateSize)) {
        SwapStates(p, p - kStateSize);
        foundState_ = p - kStateSize;
        if (Freq(foundState_) > kMaxFreq) HalveFrequencies(ctx);
    }
}

void Model::FirstEscape(std::uint32_t ctx, std::uint32_t total) {
    event_.low = total;
    event_.high = event_.scale;
    const std::uint32_t n = StateCount(ctx);
    maskedCount_ = n;
    std::uint32_t p = States(ctx);
    for (std::uint32_t i = 0; i < n; ++i, p += kStateSize) mask_[Symbol(p)] = maskGeneration_;
    foundState_ = 0;
}

void Model::PrepareMasked() {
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
    // Sums the frequencies of the d unmasked states, on local copies of the
    // base and the generation. Whether a state is masked follows no pattern
    // a branch predictor could learn, so a masked state adds zero rather than
    // being skipped, and nothing is stored per state: the decoder finds its
    // symbol with a second scan that usually stops halfway. Two states per
    // step keep two independent sums going. States after the d-th unmasked
    // one are all masked.
    const std::uint8_t* const base = base_;
    const std::uint8_t generation = maskGeneration_;
    std::uint32_t p = States(ctx);
    const std::uint32_t end = p + kStateSize * n;
    std::uint32_t found = 0;
    std::uint32_t sum = 0;
    std::uint32_t sum2 = 0;
    while (found + 1 < d && end - p >= 2 * kStateSize) {
        const std::uint32_t keep = mask_[base[p]] != generation;
        const std::uint32_t keep2 = mask_[base[p + kStateSize]] != generation;
        sum += base[p + 1] & (0u - keep);
        sum2 += base[p + kStateSize + 1] & (0u - keep2);
        found += keep + keep2;
        p += 2 * kStateSize;
    }
    while (found != d && p != end) {
        const std::uint32_t keep = mask_[base[p]] != generation;
        sum += base[p + 1] & (0u - keep);
        found += keep;
        p += kStateSize;
    }
    if (found != d) throw ModelFault{};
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
    if (Freq(p) > kMaxFreq) HalveFrequencies(minContext_);
    ++maskGeneration_;
}

void Model::MaskedEscape() {
    event_.low = maskedSum_;
    event_.high = event_.scale;
    // Every state up to the scan's end is masked now (the masked ones were
    // already).
    for (std::uint32_t p = States(minContext_); p != maskedEnd_; p += kStateSize)
        mask_[Symbol(p)] = maskGeneration_;
    see_->summ = static_cast<std::uint16_t>(see_->summ + event_.scale);
    maskedCount_ = StateCount(minContext_);
    foundState_ = 0;
}

// ---------------------------------------------------------------- decoding

ZR_PPMD_HOT void Model::DecodeBinary(RangeDecoder& rc) {
    std::uint16_t& p = binProb_[BinaryProbabilitySlot()];
    if (rc.BinaryCount() < p)
        BinaryHit(p);
    else
        BinaryEscape(p);
}

ZR_PPMD_HOT void Model::DecodeFirst(RangeDecoder& rc) {
    const std::uint32_t ctx = minContext_;
    event_.scale = FreqSum(ctx);
    const std::uint32_t count = rc.CountFor(event_.scale);
    std::uint32_t p = States(ctx);
    std::uint32_t high = Freq(p);
    if (count < high) {
        FirstHit(ctx, p);
        return;
    }
    previousHit_ = 0;
    const std::uint32_t n = StateCount(ctx);
    for (std::uint32_t i = 1; i < n; ++i) {
        p += kStateSize;
        high += Freq(p);
        if (high > count) {
            LaterHit(ctx, p, high);
            return;
        }
    }
    FirstEscape(ctx, high);
}

ZR_PPMD_HOT void Model::DecodeMasked(RangeDecoder& rc) {
    PrepareMasked();
    MaskedSymbol(rc.CountFor(event_.scale));
}

void Model::MaskedSymbol(std::uint32_t count) {
    if (count < maskedSum_) {
        // A masked state adds nothing, so the sum first passes the count at
        // an unmasked state, before the scan's end.
        const std::uint8_t generation = maskGeneration_;
        std::uint32_t high = 0;
        for (std::uint32_t p = States(minContext_); p != maskedEnd_; p += kStateSize) {
            high += Freq(p) & (0u - static_cast<std::uint32_t>(mask_[Symbol(p)] != generation));
            if (high > count) {
                MaskedHit(p, high);
                return;
            }
        }
        throw ModelFault{};
    }
    MaskedEscape();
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

// The next symbol starts in MinContext: ask for the word at offset 4 (the
// states of a multi-symbol context, the successor of a binary context's
// state) and for the suffix record (the binary probability needs its state
// count, an escape and the learning step go there next) while the coder
// normalises. Both hints are issued for every context, so no branch decides
// between them: whether the next context is binary is as unpredictable here
// as in the decoding step. An offset that is not inside the model memory
// hints at the null record instead.
ZR_PPMD_HOT void Model::PrefetchMinContext() const {
#if defined(__GNUC__)
    std::uint32_t target = Load32(minContext_ + 4);
    if (!Valid(target)) target = 0;
    __builtin_prefetch(base_ + target);
    std::uint32_t suffix = Load32(minContext_ + 8);
    if (!Valid(suffix)) suffix = 0;
    __builtin_prefetch(base_ + suffix);
#endif
}

// The states of MinContext's suffix: the next masked scan after an escape,
// and the first record the learning step searches. The suffix record was
// asked for when MinContext was entered, so it has usually arrived.
ZR_PPMD_HOT void Model::PrefetchSuffixStates() const {
#if defined(__GNUC__)
    std::uint32_t suffix = Load32(minContext_ + 8);
    if (!Valid(suffix)) suffix = 0;
    std::uint32_t target = Load32(suffix + 4);
    if (!Valid(target)) target = 0;
    __builtin_prefetch(base_ + target);
#endif
}

ZR_PPMD_HOT void Model::UpdateInline() {
    const std::uint32_t successor = Successor(foundState_);
    // The checks of AnyContext and RealContext in one: a raw successor (no
    // states) goes to learning, a real one must have 1..256 states.
    if (fallCount_ == 0 && successor != 0) {
        if (!Valid(successor)) throw ModelFault{};
        const std::uint32_t n = StateCount(successor);
        if (n != 0) {
            if (n > 256) throw ModelFault{};
            minContext_ = maxContext_ = successor;
            PrefetchMinContext();
            return;
        }
    }
    LearnSymbol();
    if (maskGeneration_ == 0) {
        maskGeneration_ = 1;
        ClearMask();
    }
    PrefetchMinContext();
}

void Model::UpdateAfterSymbol() { UpdateInline(); }

void Model::DecodeSymbols(RangeDecoder& coder, OutputWindow& out) {
    // The coder and the output position live in locals for the whole loop:
    // every frequency update is a byte store into the model memory, which
    // the compiler must assume could change any object whose address it
    // has seen, so members would be stored and reloaded around each one.
    // Only inlined code touches these locals, so they stay in registers.
    RangeDecoder rc = coder;
    std::uint8_t* data = out.data;
    std::uint32_t used = out.used;
    std::uint32_t capacity = out.capacity;
    for (;;) {
        if (StateCount(minContext_) == 1)
            DecodeBinary(rc);
        else
            DecodeFirst(rc);
        rc.Consume(event_);
        while (foundState_ == 0) {
            PrefetchSuffixStates();
            rc.Normalise();
            if (!EscapeToSuffix()) {
                coder = rc;
                out.used = used;
                return;
            }
            DecodeMasked(rc);
            rc.Consume(event_);
        }
        if (used == capacity) {
            out.used = used;
            if (out.flush == nullptr || !out.flush(out, out.context)) throw ModelFault{};
            data = out.data;
            used = out.used;
            capacity = out.capacity;
        }
        data[used++] = static_cast<std::uint8_t>(Symbol(foundState_));
        if (fallCount_ != 0) PrefetchSuffixStates();
        UpdateInline();
        rc.Normalise();
    }
}

// ---------------------------------------------------------------- encoding

void Model::EncodeBinary(int symbol) {
    std::uint16_t& p = binProb_[BinaryProbabilitySlot()];
    if (static_cast<int>(Symbol(OneState(minContext_))) == symbol)
        BinaryHit(p);
    else
        BinaryEscape(p);
}

void Model::EncodeFirst(int symbol) {
    const std::uint32_t ctx = minContext_;
    event_.scale = FreqSum(ctx);
    std::uint32_t p = States(ctx);
    std::uint32_t high = Freq(p);
    if (static_cast<int>(Symbol(p)) == symbol) {
        FirstHit(ctx, p);
        return;
    }
    previousHit_ = 0;
    const std::uint32_t n = StateCount(ctx);
    for (std::uint32_t i = 1; i < n; ++i) {
        p += kStateSize;
        high += Freq(p);
        if (static_cast<int>(Symbol(p)) == symbol) {
            LaterHit(ctx, p, high);
            return;
        }
    }
    FirstEscape(ctx, high);
}

void Model::EncodeMasked(int symbol) {
    PrepareMasked();
    std::uint32_t high = 0;
    for (std::uint32_t p = States(minContext_); p != maskedEnd_; p += kStateSize) {
        if (mask_[Symbol(p)] == maskGeneration_) continue;
        high += Freq(p);
        if (static_cast<int>(Symbol(p)) == symbol) {
            MaskedHit(p, high);
            return;
        }
    }
    MaskedEscape();
}

// ---------------------------------------------------------------- learning

void Model::LearnSymbol() {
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
                SwapStates(p, p - kStateSize);
                p -= kStateSize;
            }
            if (Freq(p) < 108) {
                SetFreq(p, Freq(p) + 2);
                SetFreqSum(suffix, FreqSum(suffix) + 2);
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
        base_[OneState(rawTail_)] = static_cast<std::uint8_t>(fsSymbol);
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
        base_[added] = static_cast<std::uint8_t>(fsSymbol);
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

bool Model::BuildSuccessors(int mode, std::uint32_t p1) {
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

void Model::HalveFrequencies(std::uint32_t ctx) {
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
            return;
        }
    }
    SetFreqSum(ctx, sum + static_cast<std::uint32_t>(esc - (esc >> 1)));
    if ((count + 1) / 2 != (oldCount + 1) / 2)
        SetStates(ctx, mem_.ShrinkStates(stats, (oldCount + 1) / 2, (count + 1) / 2));
    foundState_ = States(ctx);
}

} // namespace zr::ppmd
