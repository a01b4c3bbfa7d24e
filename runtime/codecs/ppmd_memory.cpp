#include "runtime/codecs/ppmd_memory.hpp"

#include <cstdlib>

namespace zr::ppmd {

ModelMemory::~ModelMemory() { Close(); }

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
    buffer_ = static_cast<std::uint8_t*>(std::malloc(total));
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

std::uint32_t ModelMemory::Pop(int cls) {
    const std::uint32_t block = freeList_[cls];
    const std::uint32_t next = Load32(block);
    if (next != 0 && !Valid(next)) throw ModelFault{};
    freeList_[cls] = next;
    return block;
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

std::uint32_t ModelMemory::TakeUnits(std::uint32_t n) {
    if (n == 0 || n > kMaxUnits) throw ModelFault{};
    const int cls = kClasses.classOfUnits[n];
    if (freeList_[cls] != 0) return Pop(cls);
    const std::uint32_t bytes = kUnitSize * kClasses.unitsOfClass[cls];
    if (highUnit_ - lowUnit_ >= bytes) {
        const std::uint32_t block = lowUnit_;
        lowUnit_ += bytes;
        return block;
    }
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

std::uint32_t ModelMemory::TakeContextUnit() {
    if (highUnit_ != lowUnit_) {
        highUnit_ -= kUnitSize;
        return highUnit_;
    }
    return TakeUnits(1);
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
