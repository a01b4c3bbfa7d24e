// The x86 branch transform of the runtime package, decoding direction.
// Portable (no system headers) so the host tests can check it.
#pragma once

#include <stdint.h>

namespace zr::launcher {

// The image is filtered in chunks of this size; positions count from the
// start of each chunk.
inline constexpr uint32_t kChunkSize = 61441;

// Undoes the branch transform in place on one decoded chunk: every E8/E9
// opcode with four operand bytes inside the chunk has (position + 5)
// subtracted from its little-endian operand; the operand bytes are skipped.
void UndoBranchFilter(uint8_t* buffer, uint32_t length);

} // namespace zr::launcher
