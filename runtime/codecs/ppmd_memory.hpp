// The model memory of the PPMd decoder and encoder: one block
// managed in 12-byte units. State arrays are taken from the low end, context
// records from the high end, freed blocks go onto one free list per size
// class and are never merged. The first 196,608 bytes are held back as a
// reserve that is released at the first exhaustion after each reset.
//
// Every record is addressed by a 32-bit offset into the buffer, so the layout
// is the same in the 32-bit and the 64-bit build. Offset 0 is the null
// record: the model memory itself starts at kOrigin, and a slack area after
// its end keeps a record or state array that starts inside the block inside
// the buffer even when a damaged offset points near the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zr::ppmd {

inline constexpr std::uint32_t kUnitSize = 12;
inline constexpr int kClassCount = 38;
inline constexpr std::uint32_t kMaxUnits = 128;
inline constexpr std::uint32_t kReserveBytes = 128 * 128 * kUnitSize; // 196,608
inline constexpr std::uint32_t kOrigin = kUnitSize;
inline constexpr std::uint32_t kSlack = kMaxUnits * kUnitSize + 2 * kUnitSize;

// Raised by the model and the allocator when a record offset or a count read
// from the model memory is impossible. A sound model never raises it; it
// stops a damaged one before it reads or writes outside its buffer.
struct ModelFault {};

// Size classes: 1-4 in steps of 1, 6-12 in steps of 2, 15-24 in steps of 3,
// 28-128 in steps of 4.
struct UnitClasses {
    std::uint8_t unitsOfClass[kClassCount];
    std::uint8_t classOfUnits[kMaxUnits + 1]; // index 1..128

    constexpr UnitClasses() : unitsOfClass{}, classOfUnits{} {
        int units = 0;
        for (int c = 0; c < kClassCount; ++c) {
            units += c < 4 ? 1 : c < 8 ? 2 : c < 12 ? 3 : 4;
            unitsOfClass[c] = static_cast<std::uint8_t>(units);
        }
        int c = 0;
        for (int n = 1; n <= static_cast<int>(kMaxUnits); ++n) {
            while (unitsOfClass[c] < n) ++c;
            classOfUnits[n] = static_cast<std::uint8_t>(c);
        }
    }
};
inline constexpr UnitClasses kClasses{};

class ModelMemory {
public:
    ModelMemory() = default;
    ~ModelMemory();
    ModelMemory(const ModelMemory&) = delete;
    ModelMemory& operator=(const ModelMemory&) = delete;

    // Holds a model memory of mib MiB, its bytes left as they are (the null
    // record and the slack are zero). A held memory of exactly that size is
    // kept, so a decoder that reuses it pays for the allocation once; false
    // when it cannot be obtained.
    [[nodiscard]] bool Open(std::uint32_t mib);
    void Close();
    bool IsOpen() const { return buffer_ != nullptr; }

    std::uint8_t* Base() const { return buffer_; }
    std::uint32_t Size() const { return size_; }
    // True when off lies inside the model memory (null is not).
    bool Valid(std::uint32_t off) const { return off - kOrigin < size_; }

    // Forgets every allocation: empty free lists, reserve restored.
    void Init();
    // Blocks of the size class for n units (1..128); 0 when none is left.
    // The common cases (a free block of the class, or room at the low end)
    // are inline: the model allocates for most symbols it learns.
    std::uint32_t TakeUnits(std::uint32_t n) {
        if (n == 0 || n > kMaxUnits) throw ModelFault{};
        const int cls = kClasses.classOfUnits[n];
        if (freeList_[cls] != 0) return Pop(cls);
        const std::uint32_t bytes = kUnitSize * kClasses.unitsOfClass[cls];
        if (highUnit_ - lowUnit_ >= bytes) {
            const std::uint32_t block = lowUnit_;
            lowUnit_ += bytes;
            return block;
        }
        return TakeUnitsExhausted(cls);
    }
    std::uint32_t TakeContextUnit() {
        if (highUnit_ != lowUnit_) {
            highUnit_ -= kUnitSize;
            return highUnit_;
        }
        return TakeUnits(1);
    }
    // Makes room for one more unit; the old block stays allocated on failure.
    std::uint32_t GrowStates(std::uint32_t block, std::uint32_t oldUnits);
    std::uint32_t ShrinkStates(std::uint32_t block, std::uint32_t oldUnits, std::uint32_t newUnits);
    void ReturnUnits(std::uint32_t block, std::uint32_t units);

    // Read-only views, for tests.
    std::uint32_t LowUnit() const { return lowUnit_; }
    std::uint32_t HighUnit() const { return highUnit_; }
    std::uint32_t ReserveStart() const { return reserveStart_; }
    std::uint32_t FreeHead(int cls) const { return freeList_[cls]; }
    std::uint32_t FreeLink(std::uint32_t block) const { return Load32(block); }

private:
    std::uint32_t Load32(std::uint32_t off) const {
        std::uint32_t v;
        std::memcpy(&v, buffer_ + off, 4);
        return v;
    }
    void Store32(std::uint32_t off, std::uint32_t v) { std::memcpy(buffer_ + off, &v, 4); }
    void Push(int cls, std::uint32_t block) {
        Store32(block, freeList_[cls]);
        freeList_[cls] = block;
    }
    static std::uint8_t* Allocate(std::size_t bytes);
    std::uint32_t Pop(int cls) {
        const std::uint32_t block = freeList_[cls];
        const std::uint32_t next = Load32(block);
        if (next != 0 && !Valid(next)) throw ModelFault{};
        freeList_[cls] = next;
        return block;
    }
    std::uint32_t TakeUnitsExhausted(int cls);
    void SplitFreeBlock(std::uint32_t block, int fromClass, int toClass);

    std::uint8_t* buffer_ = nullptr;
    std::uint32_t size_ = 0;
    std::uint32_t lowUnit_ = 0;
    std::uint32_t highUnit_ = 0;
    std::uint32_t reserveStart_ = 0;
    std::uint32_t freeList_[kClassCount] = {};
};

} // namespace zr::ppmd
