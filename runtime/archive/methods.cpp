// Method number -> decompressor factory: the one place where the reader
// learns a method. A number without a line here reads as a damaged block.
#include "runtime/archive/archive_reader.hpp"
#include "runtime/archive/lzma_decompressor.hpp"
#include "runtime/archive/ppmd_block_decompressor.hpp"

namespace zr {

DecompressorFactory DecompressorForMethod(std::uint8_t method) {
    switch (method) {
    case 1: return &CreateDecompressor<LzmaBlockDecompressor>;
    case 2: return &CreateDecompressor<PpmdBlockDecompressor>;
    default: return nullptr;
    }
}

} // namespace zr
