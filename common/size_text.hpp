// Byte counts as people read them in messages: "740 KB", "12.3 MB",
// "3.9 GB".
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace zr {

inline std::string SizeText(std::uint64_t bytes) {
    constexpr std::uint64_t kMiB = 1024 * 1024;
    char text[40];
    if (bytes < kMiB) {
        std::snprintf(text, sizeof text, "%u KB", static_cast<unsigned>((bytes + 1023) / 1024));
        return text;
    }
    // One decimal, truncated, in the largest unit that keeps the number
    // under 1024.
    const char* const units[] = {"MB", "GB", "TB"};
    std::uint64_t unit = kMiB;
    int u = 0;
    while (u < 2 && bytes / unit >= 1024) {
        unit *= 1024;
        ++u;
    }
    std::snprintf(text, sizeof text, "%llu.%u %s", static_cast<unsigned long long>(bytes / unit),
                  static_cast<unsigned>(bytes % unit * 10 / unit), units[u]);
    return text;
}

} // namespace zr
