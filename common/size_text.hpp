// Byte counts as people read them in messages: "740 KB", "12.3 MB",
// "3.9 GB".
#pragma once

#include <cstdint>
#include <string>

namespace zr {

inline std::string SizeText(std::uint64_t bytes) {
    constexpr std::uint64_t kMiB = 1024 * 1024;
    // Built from std::to_string, not a printf format: the runtime module
    // carries no printf.
    if (bytes < kMiB) return std::to_string((bytes + 1023) / 1024) + " KB";
    // One decimal, truncated, in the largest unit that keeps the number
    // under 1024.
    const char* const units[] = {"MB", "GB", "TB"};
    std::uint64_t unit = kMiB;
    int u = 0;
    while (u < 2 && bytes / unit >= 1024) {
        unit *= 1024;
        ++u;
    }
    std::string text = std::to_string(bytes / unit);
    text += '.';
    text += static_cast<char>('0' + bytes % unit * 10 / unit);
    text += ' ';
    text += units[u];
    return text;
}

} // namespace zr
