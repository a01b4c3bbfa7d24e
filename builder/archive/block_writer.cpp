/*
 * Lays out one archive block piece by piece, header first and then each chunk, and hands every
 * piece to a sink. AppendBlock, WriteBlock and BlockMatches differ only in that sink: it appends
 * to a vector, writes to a stream, or compares with what a stream holds. Because they share
 * EmitBlock, a change to the layout reaches writing and comparing together.
 */
#include "builder/archive/block_writer.hpp"

#include <cstring>
#include <limits>

#include "common/bytes.hpp"
#include "common/crc32.hpp"
#include "common/errors.hpp"
#include "runtime/archive/block_reader.hpp"
#include "runtime/codecs/blowfish.hpp"

namespace zr {

std::uint64_t BlockSizeFor(std::uint64_t contentSize) noexcept {
    // Rounds up: 32,769 bytes make 2 chunks and a block of 9 + 32,769 + 8 = 32,786 bytes. Empty
    // content makes no chunk, so its block is the header alone.
    const std::uint64_t chunks = (contentSize + kChunkDataSize - 1) / kChunkDataSize;
    return kBlockHeaderSize + contentSize + 4 * chunks;
}

namespace {

template <class Sink>
void EmitBlock(Sink&& sink, std::uint8_t packMode, const std::uint8_t* content, std::size_t size,
               const std::string& key) {
    // The payload includes the chunk CRCs, so the limit is met a little below 4 GiB of content.
    // The check comes before the first sink call, so a refused block emits nothing.
    const std::uint64_t payload = BlockSizeFor(size) - kBlockHeaderSize;
    if (payload > std::numeric_limits<std::uint32_t>::max())
        throw Error("A file is too large for an archive block (payload over 4 GiB)");

    std::uint8_t header[kBlockHeaderSize];
    header[4] = packMode;
    store_le32(header + 5, static_cast<std::uint32_t>(payload));
    // Covers bytes 4 to 8, so both fields must be stored first.
    store_le32(header, crc32(header + 4, 5));
    sink(header, sizeof header);

    const auto schedule = key.empty() ? nullptr : BlowfishSchedule::ForKey(key);
    std::vector<std::uint8_t> chunk(4 + kChunkDataSize);
    for (std::size_t done = 0; done < size;) {
        const std::size_t n = size - done < kChunkDataSize ? size - done : kChunkDataSize;
        // The CRC is taken before enciphering, which works on the copy and leaves the caller's
        // content unchanged.
        store_le32(chunk.data(), crc32(content + done, n));
        std::memcpy(chunk.data() + 4, content + done, n);
        if (schedule) schedule->Encipher(chunk.data() + 4, n);
        sink(chunk.data(), 4 + n);
        done += n;
    }
}

} // namespace

void AppendBlock(std::vector<std::uint8_t>& out, std::uint8_t packMode, const std::uint8_t* content,
                 std::size_t size, const std::string& key) {
    out.reserve(out.size() + static_cast<std::size_t>(BlockSizeFor(size)));
    EmitBlock([&out](const std::uint8_t* p, std::size_t n) { out.insert(out.end(), p, p + n); }, packMode,
              content, size, key);
}

void WriteBlock(Stream& out, std::uint8_t packMode, const std::uint8_t* content, std::size_t size,
                const std::string& key) {
    EmitBlock([&out](const std::uint8_t* p, std::size_t n) { out.write_exact(p, n); }, packMode, content, size,
              key);
}

bool BlockMatches(Stream& in, std::uint8_t packMode, const std::uint8_t* content, std::size_t size,
                  const std::string& key) {
    bool same = true;
    std::vector<std::uint8_t> earlier(4 + kChunkDataSize);
    EmitBlock(
        [&](const std::uint8_t* p, std::size_t n) {
            // After the first difference or short read nothing more is read, though EmitBlock
            // still runs through the remaining content.
            if (same) same = in.read(earlier.data(), n) == n && std::memcmp(earlier.data(), p, n) == 0;
        },
        packMode, content, size, key);
    return same;
}

} // namespace zr
