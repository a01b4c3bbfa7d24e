// The one refusal of a damaged, cut-off or wrongly keyed data block, and of
// an archive header or file table entry that points at no block that could
// be read: ECompressDataError with kInvalidBlockMessage, the same message
// whichever check refused the data. The error is an InvalidBlockError that
// also names that check (InvalidBlockCheck), so tests and tools can tell
// the checks apart; the run shows only the message.
#pragma once

#include <cstdint>

#include "common/errors.hpp"

namespace zr {

// The one message of a damaged, truncated or wrongly keyed block.
inline constexpr const char* kInvalidBlockMessage = "Invalid data block; this publication is corrupted";

// Which check refused the data.
enum class InvalidBlockCheck : std::uint8_t {
    // The block reader's (block_reader.cpp):
    HeaderCut,       // fewer than 9 bytes left for the block header
    HeaderCrc,       // the header's CRC does not match its PackMode and PayloadSize
    PayloadCut,      // PayloadSize runs past the end of the stream
    NoDecompressor,  // a PackMode other than 0, and no decompressor for the entry's method
    ChunkCut,        // fewer than 5 payload bytes left where a chunk must start
    ChunkCrc,        // a chunk's CRC does not match its data (after deciphering)
    NegativeCount,   // a read of a negative count
    ContentShort,    // a stored block's content ends before the count asked
    // The archive reader's (archive_reader.cpp), before a block is read:
    TableSize,       // the header's table size is negative or over kMaxTableSize
    NegativeOffset,  // a file entry's Offset is negative
    BlockPastEnd,    // the archive start is negative or the block would start past the stream's end
    SizeOverStored,  // an entry's Size is more than its stored block can deliver
    // A group's (method 3), checked against its header before decoding:
    GroupPackMode,   // a group entry's block is not a group block (PackMode 3)
    GroupHeader,     // the group header is cut short or names no inner method
    GroupPastEnd,    // an entry's place (Reserved, Size) runs past the group's total
    GroupOverlap,    // two entries' places overlap without being the same place
    GroupTotal,      // the entries leave part of the total unclaimed, or stored content is shorter
};

class InvalidBlockError : public ECompressDataError {
public:
    explicit InvalidBlockError(InvalidBlockCheck check) : ECompressDataError(kInvalidBlockMessage), check_(check) {}
    InvalidBlockCheck check() const noexcept { return check_; }

private:
    InvalidBlockCheck check_;
};

} // namespace zr
