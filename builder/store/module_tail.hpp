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
//
// A signed module: the signature covers the tail too (a signer hashes
// what follows the sections), so the settings cannot be altered without
// breaking it. Signing appends a certificate table after the tail, at a
// multiple of 8; AlignModuleTail puts up to 7 zero bytes between the
// record and the block so that the tail already ends there and the signer
// adds no padding. The store then ends where the certificate table starts
// (the security directory says where), and the runtime reads the 4 bytes
// before it.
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

// Makes `imageSize` + the tail's size a multiple of 8 by inserting zero
// bytes after the record (the runtime never reads there).
void AlignModuleTail(std::vector<std::uint8_t>& tail, std::size_t imageSize);

// Where the resource block of a module file of `fileSize` bytes ends: at
// the certificate table when one ends the file, else at the file's end.
std::int64_t ModuleStoreEnd(std::int64_t fileSize, std::uint32_t certificateOffset, std::uint32_t certificateSize);

// The entries of a runtime module file (or a bare tail), read the way the
// runtime reads them: the last 4 bytes give N, the N bytes before them are
// unscrambled, unpacked and loaded. Entries come back in the store's sorted
// order; a signed module's store ends at its certificate table. Raises the
// runtime's errors; a length that does not fit the file
// raises "Stream read error".
std::vector<StoreEntry> ReadModuleStore(const std::vector<std::uint8_t>& moduleFile);

} // namespace zr
