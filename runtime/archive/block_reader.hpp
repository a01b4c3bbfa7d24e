// Reads one data block of the archive: a 9-byte header (CRC, PackMode,
// PayloadSize) and a payload of chunks, each a CRC-32 of its plain data
// followed by up to 32,768 data bytes, enciphered when a key is set. The
// chunk data is handed out as stored bytes or fed to a decompressor.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/stream.hpp"
#include "runtime/archive/decompressor.hpp"
#include "runtime/archive/invalid_block.hpp"

namespace zr {

class BlowfishSchedule;

constexpr std::uint32_t kBlockHeaderSize = 9;
constexpr std::uint32_t kChunkDataSize = 32768;

class BlockReader {
public:
    // `stream` (borrowed) stands at the block's first byte. Reads and checks
    // the header; a non-zero PackMode has `decompressorClass` make the
    // block's decompressor, and is refused as a damaged block when that is
    // null. PackMode 0 reads the block as stored whatever the factory.
    // A damaged or cut-off header raises InvalidBlockError (an
    // ECompressDataError with kInvalidBlockMessage), as do the reads below
    // for damaged, cut-off or wrongly keyed chunks; its check() names the
    // check that failed.
    BlockReader(Stream& stream, DecompressorFactory decompressorClass, const std::string& cipherKey);
    // Moves the stream past the unread rest of the payload.
    virtual ~BlockReader();
    BlockReader(const BlockReader&) = delete;
    BlockReader& operator=(const BlockReader&) = delete;

    // Exactly `count` bytes of the block's content, or raises.
    void Read(void* destination, std::int32_t count);
    // Up to `count` bytes of chunk data; fewer only when the payload is used up.
    [[nodiscard]] std::uint32_t ReadRaw(void* destination, std::int32_t count);

    std::uint8_t PackMode() const noexcept { return packMode_; }
    // The block's decompressor, made by the factory given; null when stored.
    BlockDecompressor* Decompressor() const noexcept { return decompressor_.get(); }
    std::uint32_t PayloadSize() const noexcept { return payloadSize_; }
    // The largest content a stored block can deliver: its payload without
    // the chunk CRCs.
    std::uint32_t StoredContentSize() const noexcept;

private:
    void FillBuffer();

    std::unique_ptr<BlockDecompressor> decompressor_;  // null for a stored block
    Stream& stream_;
    std::uint32_t remaining_ = 0;  // payload bytes not yet read from the stream
    std::string cipherKey_;
    std::shared_ptr<const BlowfishSchedule> schedule_;  // null without a key
    bool skipRemainder_ = false;   // the destructor moves past the payload's unread rest
    std::uint32_t bufferPos_ = 0;  // the current chunk's data: next byte, bytes left
    std::uint32_t bufferCount_ = 0;
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::uint8_t packMode_ = 0;
    std::uint32_t payloadSize_ = 0;
};

} // namespace zr
