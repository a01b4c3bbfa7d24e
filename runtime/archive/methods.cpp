// Method number -> decompressor class. Every method lives on its own line.
#include "runtime/archive/archive_reader.hpp"
#include "runtime/archive/lzma_decompressor.hpp"
#include "runtime/codecs/ppmd_decompressor.hpp"

namespace zr {

TDecompressorClass DecompressorClassForMethod(std::uint8_t method) {
    switch (method) {
    case 1: return &CreateDecompressor<TLZMADecompressor>;
    case 2: return &CreateDecompressor<TPPMDecompressor>;
    default: return nullptr;
    }
}

} // namespace zr
