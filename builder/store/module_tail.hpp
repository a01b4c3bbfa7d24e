// The runtime module's tail: what follows the module's last section.
//
//   offset     size  field
//   0          23    record: "QZR", u32 block length N, u32 store image
//                    size, u32 CRC-32 of the store image, 8 zero bytes
//   23         N     resource block: the store image packed with QPacker
//                    ("AP32") and then scrambled
//   23 + N     4     N again, signed 32-bit little-endian
//
// The runtime reads only the last 4 bytes and the block before them; the
// record is for tools (zrsfx info, store-unpack). The runtime package
// (builder/package/package_writer.hpp) stores this tail unchanged after the module
// image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "builder/store/store_writer.hpp"

namespace zr {

inline constexpr std::size_t kModuleTailRecordSize = 23;

// The tail for `entries`: their store image, packed and scrambled, framed
// by the record and the length. Raises zr::Error as BuildStoreImage and
// QPackerPack do.
std::vector<std::uint8_t> BuildModuleTail(const std::vector<StoreEntry>& entries);

// The entries of a runtime module file (or a bare tail), read the way the
// runtime reads them: the last 4 bytes give N, the N bytes before them are
// unscrambled, unpacked and loaded. Entries come back in the store's sorted
// order. Raises the runtime's errors; a length that does not fit the file
// raises "Stream read error".
std::vector<StoreEntry> ReadModuleStore(const std::vector<std::uint8_t>& moduleFile);

} // namespace zr
