// The runtime module's resource store: named byte entries (the settings
// "BASE", "KIOSK", "MESSAGES", the pictures "MAINBMP" and "SPLASH", the
// document "RICH") carried at the end of the module's file as one
// scrambled, packed block: the N bytes before the file's last 4, which hold
// N. UnpackResourceBlock turns that block into the store image that
// LoadFromStream reads; entries are then copied out by name.
//
// The store image (little-endian): 8 signature bytes 01..08, a signed 32-bit
// entry count, then per entry a 16-bit name length, the name (8-bit text),
// a 32-bit data length and the data. Bytes after the last entry are ignored.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/stream.hpp"

namespace zr {

inline constexpr std::array<std::uint8_t, 8> kStoreSignature = {1, 2, 3, 4, 5, 6, 7, 8};

// Undoes the scrambler (see scramble_constants.hpp) over the whole of
// `source` from position 0, writing to `dest`; both end at position 0.
void UnscrambleBlock(Stream& source, Stream& dest, std::uint16_t key);
// The same with the format's start key.
void UnscrambleBlock(Stream& source, Stream& dest);

// Unscrambles and unpacks a resource block into a new stream holding the
// store image, positioned at 0. Raises the QPacker errors ("Data not packed
// with QPacker", "QPacker: Out of memory", "Decompression error").
std::unique_ptr<MemoryStream> UnpackResourceBlock(Stream& block);

class ResourceStore {
public:
    ResourceStore() = default;
    ResourceStore(const ResourceStore&) = delete;
    ResourceStore& operator=(const ResourceStore&) = delete;

    // Loads the store image held in `stream` (from its start), replacing the
    // earlier content. A wrong signature raises ECorruptFile "A corrupted
    // resource has been found" and leaves the earlier content; an image that
    // ends inside an entry raises "Stream read error" and keeps the entries
    // read before it.
    void LoadFromStream(Stream& stream);

    // Raises ECorruptFile unless the stream starts with the signature;
    // leaves the position at 8.
    void CheckSignature(Stream& stream) const;

    // Reads the entries of a checked image (see LoadFromStream).
    void LoadEntries(Stream& stream);

    // Appends a copy of the entry's bytes to `dest` at its position and sets
    // the position to 0. An empty name does nothing at all; an unknown name
    // only sets the position to 0. Never raises for a missing entry.
    void GetResource(const std::string& name, Stream& dest) const;

    void Clear() noexcept { entries_.clear(); }

    // Read-only views, for tools: the entries in their sorted order.
    std::size_t Count() const noexcept { return entries_.size(); }
    const std::string& Name(std::size_t index) const { return entries_.at(index).name; }
    const std::vector<std::uint8_t>& Data(std::size_t index) const { return entries_.at(index).data; }

private:
    struct Entry {
        std::string name;
        std::vector<std::uint8_t> data;
    };
    // Sorted by CompareNamesNoCase; never two names that compare equal.
    std::vector<Entry> entries_;
};

} // namespace zr
