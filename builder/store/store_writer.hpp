// Writes the store image that runtime/archive/resource_store.hpp's ResourceStore loads:
// the signature 01..08, a 32-bit entry count, then per entry a 16-bit name
// length, the name, a 32-bit data length and the data.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zr {

// One named entry of the resource store ("BASE", "KIOSK", "MAINBMP",
// "SPLASH", "RICH", ...). Names are 8-bit text of the ANSI code page.
struct StoreEntry {
    std::string name;
    std::vector<std::uint8_t> data;
};

// The store image of `entries`, in the given order. Raises zr::Error for an
// empty name, a name over 65,535 bytes, data of 4 GiB or more, or two names
// that the runtime would treat as one (it compares ignoring case and keeps
// only the first).
std::vector<std::uint8_t> BuildStoreImage(const std::vector<StoreEntry>& entries);

} // namespace zr
