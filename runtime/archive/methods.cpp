// Method number -> decompressor factory: the one place where the reader
// learns a method. A number without a line here reads as a damaged block.
#include "runtime/archive/methods.hpp"

#include "runtime/archive/group_decompressor.hpp"
#include "runtime/archive/lzma_decompressor.hpp"
#include "runtime/archive/ppmd_block_decompressor.hpp"

namespace zr {

DecompressorFactory DecompressorForMethod(std::uint8_t method) {
    switch (method) {
    case kMethodLzma: return &CreateDecompressor<LzmaBlockDecompressor>;
    case kMethodPpmd: return &CreateDecompressor<PpmdBlockDecompressor>;
    case kMethodGroup: return &CreateDecompressor<GroupDecompressor>;
    default: return nullptr;
    }
}

} // namespace zr
