// Method number -> decompressor class. Every method lives on its own line.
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
