#include "builder/store/store_writer.hpp"

#include "common/bytes.hpp"
#include "common/errors.hpp"
#include "runtime/archive/resource_store.hpp"
#include "runtime/archive/resource_store_compare.hpp"

namespace zr {

std::vector<std::uint8_t> BuildStoreImage(const std::vector<StoreEntry>& entries) {
    if (entries.size() > 0x7FFFFFFFu) throw Error("Too many resource entries");
    std::vector<std::uint8_t> image(kStoreSignature.begin(), kStoreSignature.end());
    append_le32(image, static_cast<std::uint32_t>(entries.size()));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const StoreEntry& e = entries[i];
        if (e.name.empty()) throw Error("A resource entry needs a name");
        if (e.name.size() > 0xFFFFu) throw Error("Resource name too long: \"" + e.name.substr(0, 40) + "...\"");
        if (e.data.size() > 0xFFFFFFFFu) throw Error("Resource \"" + e.name + "\" is too large");
        for (std::size_t j = 0; j < i; ++j)
            if (CompareNamesNoCase(entries[j].name, e.name) == 0)
                throw Error("Duplicate resource name \"" + e.name + "\"");
        append_le16(image, static_cast<std::uint16_t>(e.name.size()));
        image.insert(image.end(), e.name.begin(), e.name.end());
        append_le32(image, static_cast<std::uint32_t>(e.data.size()));
        image.insert(image.end(), e.data.begin(), e.data.end());
    }
    return image;
}

} // namespace zr
