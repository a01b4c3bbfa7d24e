// Method 3 of the archive: a group of files packed as one stream. The
// block's content (after the chunks' checks and deciphering) is
//   0  1  inner method: 0 stored, 1 LZMA, 2 PPMd (as for a single file)
//   1  4  total: the bytes the stream decodes to, unsigned
//   5  .. the inner method's content for those bytes; PPMd pieces are cut
//         every 65,536 bytes of the group's stream, as for one file
// The stream is the concatenation of the group's files. Each table entry
// of the group names the block (Offset), its place in the stream
// (Reserved) and its length (Size); the archive reader checks those
// against the total before it decodes anything (archive_reader.cpp).
#pragma once

#include <cstdint>
#include <memory>

#include "runtime/archive/decompressor.hpp"

namespace zr {

inline constexpr std::uint32_t kGroupHeaderSize = 5;

class GroupDecompressor final : public BlockDecompressor {
public:
    GroupDecompressor(BlockReadFunction readProc, std::uint8_t packMode)
        : BlockDecompressor(std::move(readProc), packMode) {}

    // The group header, read on first use: a cut header or an inner method
    // that is not 0, 1 or 2 raises InvalidBlockError (GroupHeader).
    std::uint32_t Total();
    std::uint8_t InnerMethod();
    // The next `count` bytes of the group's stream, or raises. The PPMd
    // inner method wants the stream in its 65,536-byte pieces.
    void Read(void* destination, std::int32_t count) override;
    // Groups are one stream each; nothing is ever restarted.
    void Reset() override {}

private:
    void ReadHeader();

    std::unique_ptr<BlockDecompressor> inner_;  // null for stored content
    bool headerRead_ = false;
    std::uint8_t innerMethod_ = 0;
    std::uint32_t total_ = 0;
};

} // namespace zr
