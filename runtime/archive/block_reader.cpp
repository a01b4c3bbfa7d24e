#include "runtime/archive/block_reader.hpp"

#include <cstring>

#include "common/bytes.hpp"
#include "common/crc32.hpp"
#include "common/errors.hpp"
#include "runtime/archive/methods.hpp"
#include "runtime/codecs/blowfish.hpp"

namespace zr {

BlockReader::BlockReader(Stream& stream, DecompressorFactory decompressorClass, const std::string& cipherKey)
    : stream_(stream), cipherKey_(cipherKey) {
    const std::int64_t size = stream_.size();
    std::int64_t pos = stream_.position();
    if (pos < 0 || pos > size || size - pos < kBlockHeaderSize) throw InvalidBlockError(InvalidBlockCheck::HeaderCut);

    std::uint8_t header[kBlockHeaderSize];
    stream_.read_exact(header, sizeof header);
    if (!ChecksumMatches(crc32(header + 4, 5), load_le32(header)))
        throw InvalidBlockError(InvalidBlockCheck::HeaderCrc);
    packMode_ = header[4];
    payloadSize_ = load_le32(header + 5);
    pos += kBlockHeaderSize;
    if (static_cast<std::uint64_t>(payloadSize_) > static_cast<std::uint64_t>(size - pos))
        throw InvalidBlockError(InvalidBlockCheck::PayloadCut);

    if (packMode_ != kPackModeStored) {
        // A compressed block of a method nobody can decode is damaged data,
        // not something to copy out as if it were stored.
        if (!decompressorClass) throw InvalidBlockError(InvalidBlockCheck::NoDecompressor);
        decompressor_ = decompressorClass(
            [this](void* destination, std::int32_t count) { return ReadRaw(destination, count); },
            packMode_);
    }
    if (!cipherKey_.empty()) schedule_ = BlowfishSchedule::ForKey(cipherKey_);
    buffer_ = std::make_unique<std::uint8_t[]>(kChunkDataSize);
    remaining_ = payloadSize_;
    skipRemainder_ = true;
}

BlockReader::~BlockReader() {
    // The decompressor goes first because its callback points into this reader.
    decompressor_.reset();
    if (skipRemainder_) {
        try {
            stream_.seek(stream_.position() + remaining_);
        } catch (...) {
            // The stream's position after a block is undefined on failure;
            // a destructor must not raise.
        }
    }
}

std::uint32_t BlockReader::StoredContentSize() const noexcept {
    // A full chunk takes 32,772 payload bytes. A payload of 40,000 is one full chunk and 7,228
    // more, so 32,768 + 7,224 = 39,992; a rest of 4 or less holds no data.
    const std::uint32_t chunks = payloadSize_ / (kChunkDataSize + 4);
    const std::uint32_t rest = payloadSize_ % (kChunkDataSize + 4);
    return chunks * kChunkDataSize + (rest > 4 ? rest - 4 : 0);
}

void BlockReader::FillBuffer() {
    if (remaining_ < 5) throw InvalidBlockError(InvalidBlockCheck::ChunkCut);
    std::uint8_t crcBytes[4];
    stream_.read_exact(crcBytes, 4);
    remaining_ -= 4;
    const std::uint32_t n = remaining_ < kChunkDataSize ? remaining_ : kChunkDataSize;
    stream_.read_exact(buffer_.get(), n);
    if (schedule_) schedule_->Decipher(buffer_.get(), n);
    remaining_ -= n;
    bufferPos_ = 0;
    bufferCount_ = n;
    if (!ChecksumMatches(crc32(buffer_.get(), n), load_le32(crcBytes))) {
        bufferCount_ = 0;  // nothing of a bad chunk may be handed out
        throw InvalidBlockError(InvalidBlockCheck::ChunkCrc);
    }
}

std::uint32_t BlockReader::ReadRaw(void* destination, std::int32_t count) {
    auto* out = static_cast<std::uint8_t*>(destination);
    std::uint32_t delivered = 0;
    std::uint32_t wanted = count > 0 ? static_cast<std::uint32_t>(count) : 0;
    while (wanted > 0) {
        if (bufferCount_ == 0) {
            if (remaining_ == 0) break;
            FillBuffer();
        }
        const std::uint32_t k = wanted < bufferCount_ ? wanted : bufferCount_;
        std::memcpy(out, buffer_.get() + bufferPos_, k);
        bufferPos_ += k;
        bufferCount_ -= k;
        out += k;
        wanted -= k;
        delivered += k;
    }
    return delivered;
}

void BlockReader::Read(void* destination, std::int32_t count) {
    if (count < 0) throw InvalidBlockError(InvalidBlockCheck::NegativeCount);
    if (decompressor_) {
        decompressor_->Read(destination, count);
        return;
    }
    if (ReadRaw(destination, count) != static_cast<std::uint32_t>(count))
        throw InvalidBlockError(InvalidBlockCheck::ContentShort);
}

} // namespace zr
