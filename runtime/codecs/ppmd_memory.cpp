#include "runtime/codecs/ppmd_memory.hpp"

#include <cstdlib>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace zr::ppmd {

ModelMemory::~ModelMemory() { Close(); }

// The model follows records all over its memory, one cache miss after
// another, and with 4 KiB pages most of those misses also miss the address
// translation caches. Where the system offers pages of 2 MiB on request
// (Linux's transparent huge pages), the memory is aligned to them and asks
// for them: a 16 MiB model then takes eight translations instead of 4,096.
// The slack past the last whole huge page stays on ordinary pages, so that
// clearing it does not make a further 2 MiB resident. Elsewhere it is an
// ordinary allocation. Either way free() releases it.
std::uint8_t* ModelMemory::Allocate(std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::size_t kHugePage = std::size_t{1} << 21;
    const std::size_t rounded = (bytes + kHugePage - 1) & ~(kHugePage - 1);
    void* p = std::aligned_alloc(kHugePage, rounded);
    const std::size_t whole = bytes & ~(kHugePage - 1);
    if (p != nullptr && whole != 0) madvise(p, whole, MADV_HUGEPAGE); // only a hint: failure changes nothing
    return static_cast<std::uint8_t*>(p);
#else
    return static_cast<std::uint8_t*>(std::malloc(bytes));
#endif
}

bool ModelMemory::Open(std::uint32_t mib) {
    if (mib == 0 || mib > 256) return false;
    const std::uint32_t size = mib << 20;
    if (buffer_ != nullptr && size_ == size) return true;
    Close();
    // Not zero-filled: the model writes every record before it reads it (a
    // restart on exhausted memory already rebuilds the model in used memory),
    // so clearing megabytes for each stream would only cost time. Pages the
    // model never touches stay unmapped. The null record and the slack are
    // cleared, so that a damaged offset that lands there reads the same
    // bytes on every run.
    const std::size_t total = std::size_t{size} + kOrigin + kSlack;
    buffer_ = Allocate(total);
    if (buffer_ == nullptr) return false;
    std::memset(buffer_, 0, kOrigin);
    std::memset(buffer_ + kOrigin + size, 0, kSlack);
    size_ = size;
    Init();
    return true;
}

void ModelMemory::Close() {
    std::free(buffer_);
    buffer_ = nullptr;
    size_ = 0;
}

void ModelMemory::Init() {
    for (auto& head : freeList_) head = 0;
    reserveStart_ = kOrigin;
    lowUnit_ = kOrigin + kReserveBytes;
    highUnit_ = kOrigin + kUnitSize * (size_ / kUnitSize);
}

void ModelMemory::SplitFreeBlock(std::uint32_t block, int fromClass, int toClass) {
    std::uint32_t rest = kClasses.unitsOfClass[fromClass] - kClasses.unitsOfClass[toClass];
    std::uint32_t p = block + kUnitSize * kClasses.unitsOfClass[toClass];
    const int k = kClasses.classOfUnits[rest];
    if (kClasses.unitsOfClass[k] != rest) {
        // Not a class size: the largest class below it, then what is left.
        Push(k - 1, p);
        p += kUnitSize * kClasses.unitsOfClass[k - 1];
        rest -= kClasses.unitsOfClass[k - 1];
    }
    Push(kClasses.classOfUnits[rest], p);
}

// No free block of the class and no room between the ends: the reserve goes
// to the free lists (once per reset), and a larger free block is split.
std::uint32_t ModelMemory::TakeUnitsExhausted(int cls) {
    if (reserveStart_ != 0) {
        // Ascending order, so that the highest block ends up at the head.
        for (std::uint32_t i = 0; i < 128; ++i)
            Push(kClassCount - 1, reserveStart_ + i * kMaxUnits * kUnitSize);
        reserveStart_ = 0;
    }
    for (int i = cls + 1; i < kClassCount; ++i) {
        if (freeList_[i] != 0) {
            const std::uint32_t block = Pop(i);
            SplitFreeBlock(block, i, cls);
            return block;
        }
    }
    return 0;
}

std::uint32_t ModelMemory::GrowStates(std::uint32_t block, std::uint32_t oldUnits) {
    if (oldUnits == 0 || oldUnits >= kMaxUnits) throw ModelFault{};
    const int oldClass = kClasses.classOfUnits[oldUnits];
    if (oldClass == kClasses.classOfUnits[oldUnits + 1]) return block;
    const std::uint32_t grown = TakeUnits(oldUnits + 1);
    if (grown == 0) return 0;
    std::memmove(buffer_ + grown, buffer_ + block, kUnitSize * kClasses.unitsOfClass[oldClass]);
    Push(oldClass, block);
    return grown;
}

std::uint32_t ModelMemory::ShrinkStates(std::uint32_t block, std::uint32_t oldUnits,
                                        std::uint32_t newUnits) {
    if (newUnits == 0 || newUnits > oldUnits || oldUnits > kMaxUnits) throw ModelFault{};
    const int oldClass = kClasses.classOfUnits[oldUnits];
    const int newClass = kClasses.classOfUnits[newUnits];
    if (oldClass == newClass) return block;
    if (freeList_[newClass] != 0) {
        const std::uint32_t moved = Pop(newClass);
        std::memmove(buffer_ + moved, buffer_ + block, kUnitSize * newUnits);
        Push(oldClass, block);
        return moved;
    }
    SplitFreeBlock(block, oldClass, newClass);
    return block;
}

void ModelMemory::ReturnUnits(std::uint32_t block, std::uint32_t units) {
    if (units == 0 || units > kMaxUnits) throw ModelFault{};
    Push(kClasses.classOfUnits[units], block);
}

} // namespace zr::ppmd
