#include "runtime/archive/group_decompressor.hpp"

#include "common/bytes.hpp"
#include "runtime/archive/invalid_block.hpp"
#include "runtime/archive/methods.hpp"

namespace zr {

void GroupDecompressor::ReadHeader() {
    if (headerRead_) return;
    std::uint8_t header[kGroupHeaderSize];
    if (readContent_(header, kGroupHeaderSize) != kGroupHeaderSize)
        throw InvalidBlockError(InvalidBlockCheck::GroupHeader);
    // A group inside a group would have no files of its own to name.
    if (header[0] != kMethodStore && header[0] != kMethodLzma && header[0] != kMethodPpmd)
        throw InvalidBlockError(InvalidBlockCheck::GroupHeader);
    innerMethod_ = header[0];
    total_ = load_le32(header + 1);
    if (innerMethod_ != kMethodStore)
        inner_ = DecompressorForMethod(innerMethod_)(readContent_, PackModeForMethod(innerMethod_));
    headerRead_ = true;
}

std::uint32_t GroupDecompressor::Total() {
    ReadHeader();
    return total_;
}

std::uint8_t GroupDecompressor::InnerMethod() {
    ReadHeader();
    return innerMethod_;
}

void GroupDecompressor::Read(void* destination, std::int32_t count) {
    ReadHeader();
    if (count < 0) throw InvalidBlockError(InvalidBlockCheck::NegativeCount);
    if (inner_) {
        inner_->Read(destination, count);
        return;
    }
    if (readContent_(destination, count) != static_cast<std::uint32_t>(count))
        throw InvalidBlockError(InvalidBlockCheck::ContentShort);
}

} // namespace zr
