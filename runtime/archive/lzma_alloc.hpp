// The LZMA SDK's allocator over the C heap, one for every caller of the
// SDK in the runtime and the builder (the launcher has its own, over page
// memory).
#pragma once

extern "C" {
#include "Types.h"
}

namespace zr {

ISzAlloc* LzmaHeapAlloc();

} // namespace zr
