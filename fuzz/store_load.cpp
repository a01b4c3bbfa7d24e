// Property: loading any store image, or any resource block, either works or
// raises one of the system's errors; lookups then never fail, and the
// Unicode entries read as the run reads them (settings decoded, every name
// checked as UTF-8) never fail but with the system's errors.
#include <cstdint>
#include <string>
#include <vector>

#include "common/errors.hpp"
#include "common/stream.hpp"
#include "runtime/archive/name_check.hpp"
#include "runtime/archive/resource_store.hpp"
#include "runtime/run/run_messages.hpp"
#include "runtime/run/run_settings.hpp"
#include "runtime/run/settings_contract.hpp"

namespace {

std::string EntryText(const zr::ResourceStore& store, const char* name) {
    zr::MemoryStream dest;
    store.GetResource(name, dest);
    const auto& bytes = dest.data();
    return std::string(bytes.begin(), bytes.end());
}

// What a run does with the Unicode entries before the first write.
void ReadUnicodeEntries(const zr::ResourceStore& store) {
    try {
        (void)zr::DecodeRunSettings(zr::SplitSettingsText(EntryText(store, zr::kUnicodeSettingsEntry)));
    } catch (const zr::Error&) {
    }
    (void)zr::ParseRunMessages(EntryText(store, zr::kUnicodeMessagesEntry));
    for (const std::string& name : zr::SplitSettingsText(EntryText(store, zr::kUnicodeNamesEntry))) {
        try {
            for (const std::string& part : zr::StoredNameComponents(name, zr::kUtf8Names))
                if (part.empty() || part == "..") __builtin_trap();
        } catch (const zr::ECompressDataError&) {
        }
    }
}

} // namespace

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
    ReadUnicodeEntries(store);

    // The same bytes as a scrambled resource block.
    try {
        zr::MemoryStream block(bytes);
        auto image = zr::UnpackResourceBlock(block);
        store.LoadFromStream(*image);
        ReadUnicodeEntries(store);
    } catch (const zr::Error&) {
    }
    return 0;
}
