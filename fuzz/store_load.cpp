// Property: loading any store image, or any resource block, either works or
// raises one of the system's errors; lookups then never fail.
#include <cstdint>
#include <string>
#include <vector>

#include "common/errors.hpp"
#include "common/stream.hpp"
#include "runtime/archive/resource_store.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> bytes(data, data + size);
    zr::ResourceStore store;
    try {
        zr::MemoryStream image(bytes);
        store.LoadFromStream(image);
    } catch (const zr::Error&) {
    }
    for (std::size_t i = 0; i < store.Count(); ++i) {
        zr::MemoryStream dest;
        store.GetResource(store.Name(i), dest);
    }
    for (const char* name : {"BASE", "base", "KIOSK", "SPLASH", ""}) {
        zr::MemoryStream dest;
        store.GetResource(name, dest);
    }

    // The same bytes as a scrambled resource block.
    try {
        zr::MemoryStream block(bytes);
        auto image = zr::UnpackResourceBlock(block);
        store.LoadFromStream(*image);
    } catch (const zr::Error&) {
    }
    return 0;
}
