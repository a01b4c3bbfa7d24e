#include "launcher/branch_filter.hpp"

namespace zr::launcher {

void UndoBranchFilter(uint8_t* buffer, uint32_t length) {
    if (length < 5) {
        return;
    }
    // An opcode in the last four bytes has no whole operand in this chunk
    // and is never converted.
    uint32_t i = 0;
    while (i < length - 4) {
        const uint8_t op = buffer[i];
        if (op == 0xE8 || op == 0xE9) {
            uint8_t* operand = buffer + i + 1;
            uint32_t value = uint32_t(operand[0]) | uint32_t(operand[1]) << 8 | uint32_t(operand[2]) << 16 |
                             uint32_t(operand[3]) << 24;
            value -= i + 5;  // wraps for backward branches
            operand[0] = uint8_t(value);
            operand[1] = uint8_t(value >> 8);
            operand[2] = uint8_t(value >> 16);
            operand[3] = uint8_t(value >> 24);
            i += 5;
        } else {
            ++i;
        }
    }
}

} // namespace zr::launcher
