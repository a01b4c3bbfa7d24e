#include "runtime/archive/block_reader.hpp"

#include <cstring>

#include "common/bytes.hpp"
#include "common/crc32.hpp"
#include "common/errors.hpp"
#include "runtime/codecs/blowfish.hpp"

namespace zr {

BlockReader::BlockReader(Stream& stream, DecompressorFactory decompressorClass,
                                               const std::string& cipherKey)
    : Stream_(stream), CipherKey(cipherKey) {
    const std::int64_t size = Stream_.size();
    std::int64_t pos = Stream_.position();
    if (pos < 0 || pos > size || size - pos < kBlockHeaderSize) throw ECompressDataError(kInvalidBlockMessage);

    std::uint8_t header[kBlockHeaderSize];
    Stream_.read_exact(header, sizeof header);
    if (!ChecksumMatches(crc32(header + 4, 5), load_le32(header))) throw ECompressDataError(kInvalidBlockMessage);
    PackMode_ = header[4];
    PayloadSize_ = load_le32(header + 5);
    pos += kBlockHeaderSize;
    if (static_cast<std::uint64_t>(PayloadSize_) > static_cast<std::uint64_t>(size - pos))
        throw ECompressDataError(kInvalidBlockMessage);

    if (PackMode_ != 0) {
        // A compressed block of a method nobody can decode is damaged data,
        // not something to copy out as if it were stored.
        if (!decompressorClass) throw ECompressDataError(kInvalidBlockMessage);
        Decompressor = decompressorClass(
            [this](void* destination, std::int32_t count) { return ReadRaw(destination, count); },
            PackMode_);
    }
    if (!CipherKey.empty()) Schedule = BlowfishSchedule::ForKey(CipherKey);
    Buffer = std::make_unique<std::uint8_t[]>(kChunkDataSize);
    Remaining = PayloadSize_;
    SkipRemainder = true;
}

BlockReader::~BlockReader() {
    Decompressor.reset();
    if (SkipRemainder) {
        try {
            Stream_.seek(Stream_.position() + Remaining);
        } catch (...) {
            // The stream's position after a block is undefined on failure;
            // a destructor must not raise.
        }
    }
}

std::uint32_t BlockReader::StoredContentSize() const noexcept {
    const std::uint32_t chunks = PayloadSize_ / (kChunkDataSize + 4);
    const std::uint32_t rest = PayloadSize_ % (kChunkDataSize + 4);
    return chunks * kChunkDataSize + (rest > 4 ? rest - 4 : 0);
}

void BlockReader::FillBuffer() {
    if (Remaining < 5) throw ECompressDataError(kInvalidBlockMessage);
    std::uint8_t crcBytes[4];
    Stream_.read_exact(crcBytes, 4);
    Remaining -= 4;
    const std::uint32_t n = Remaining < kChunkDataSize ? Remaining : kChunkDataSize;
    Stream_.read_exact(Buffer.get(), n);
    if (Schedule) Schedule->Decipher(Buffer.get(), n);
    Remaining -= n;
    BufferPos = 0;
    BufferCount = n;
    if (!ChecksumMatches(crc32(Buffer.get(), n), load_le32(crcBytes))) {
        BufferCount = 0;  // nothing of a bad chunk may be handed out
        throw ECompressDataError(kInvalidBlockMessage);
    }
}

std::uint32_t BlockReader::ReadRaw(void* destination, std::int32_t count) {
    auto* out = static_cast<std::uint8_t*>(destination);
    std::uint32_t delivered = 0;
    std::uint32_t wanted = count > 0 ? static_cast<std::uint32_t>(count) : 0;
    while (wanted > 0) {
        if (BufferCount == 0) {
            if (Remaining == 0) break;
            FillBuffer();
        }
        const std::uint32_t k = wanted < BufferCount ? wanted : BufferCount;
        std::memcpy(out, Buffer.get() + BufferPos, k);
        BufferPos += k;
        BufferCount -= k;
        out += k;
        wanted -= k;
        delivered += k;
    }
    return delivered;
}

void BlockReader::Read(void* destination, std::int32_t count) {
    if (count < 0) throw ECompressDataError(kInvalidBlockMessage);
    if (Decompressor) {
        Decompressor->Read(destination, count);
        return;
    }
    if (ReadRaw(destination, count) != static_cast<std::uint32_t>(count))
        throw ECompressDataError(kInvalidBlockMessage);
}

} // namespace zr
