/*
 * Builds the byte images that the archive tests feed to the readers, at offsets the tests can work
 * out by hand. MakePe lays out a bare program file, and ArchiveWithTable joins an 18-byte header
 * from ArchiveHeader, the caller's blocks and a table block packed by the builder's own encoder.
 * SampleData supplies repeatable content for the encoders. PrintTo stands apart from these and
 * turns a check's number into a name for failure messages.
 */
#include "tests/archive/support.hpp"

#include <cstring>

#include "builder/archive/block_writer.hpp"
#include "builder/archive/lzma_encoder.hpp"
#include "common/bytes.hpp"

namespace zr::test {

std::vector<std::uint8_t> MakePe(const std::vector<Section>& sections, std::size_t overlay) {
    const std::uint32_t nt = 0x80;
    // 248 is the 4-byte signature, the 20-byte file header and the 224-byte optional header.
    // Without sections the headers end at 0x80 + 248 = 376; with two they end at 456.
    const std::uint32_t headersEnd = nt + 248 + static_cast<std::uint32_t>(sections.size()) * 40;
    std::uint32_t end = headersEnd;
    // The furthest end counts, not the last section's, so sections may come in any order. Gaps
    // between them stay zero.
    for (const auto& s : sections)
        if (s.pointer + s.size > end) end = s.pointer + s.size;
    std::vector<std::uint8_t> pe(end + overlay, 0);
    for (std::size_t i = end; i < pe.size(); ++i) pe[i] = 0xEE;
    pe[0] = 'M';
    pe[1] = 'Z';
    store_le32(&pe[0x3C], nt);
    std::memcpy(&pe[nt], "PE\0\0", 4);
    store_le16(&pe[nt + 4], 0x14C);  // i386
    store_le16(&pe[nt + 6], static_cast<std::uint16_t>(sections.size()));
    store_le16(&pe[nt + 20], 224);
    store_le16(&pe[nt + 22], 0x0102);
    store_le16(&pe[nt + 24], 0x10B);  // PE32
    for (std::size_t i = 0; i < sections.size(); ++i) {
        std::uint8_t* s = &pe[nt + 248 + i * 40];
        std::memcpy(s, ".sec", 4);
        // One digit, so the names read well for up to ten sections.
        s[4] = static_cast<std::uint8_t>('0' + i);
        store_le32(s + 16, sections[i].size);
        store_le32(s + 20, sections[i].pointer);
    }
    return pe;
}

// The 32-bit unsigned arithmetic wraps the same way on each platform, so a seed gives the same
// bytes everywhere.
std::vector<std::uint8_t> SampleData(std::size_t n, unsigned seed) {
    static const char* const kWords[] = {"<p>", "the ", "publication ", "</p>\n", "<a href=\"page.html\">",
                                         "link</a> ", "archive ", "of ", "pages ", "<div class=\"x\">"};
    std::vector<std::uint8_t> out;
    out.reserve(n);
    std::uint32_t x = seed * 2654435761u + 1;
    while (out.size() < n) {
        x = x * 1103515245u + 12345u;
        // The top four bits are zero in about one step of sixteen; the other steps append a word.
        if ((x >> 28) == 0) {
            out.push_back(static_cast<std::uint8_t>(x >> 16));  // a little noise
        } else {
            const char* w = kWords[(x >> 16) % 10];
            // The size is tested for each character, so the last word is cut and the result has
            // exactly `n` bytes.
            for (; *w && out.size() < n; ++w) out.push_back(static_cast<std::uint8_t>(*w));
        }
    }
    return out;
}

// The layout is one length byte, five signature bytes and three little-endian 32-bit numbers: 1 +
// 5 + 12 = 18. The sizes are taken as given, so a test can pass false ones.
std::vector<std::uint8_t> ArchiveHeader(std::int32_t tableBlockSize, std::int32_t tableSize,
                                        std::int32_t archiveSize, std::uint8_t lengthByte, const char* signature) {
    std::vector<std::uint8_t> h(18, 0);
    h[0] = lengthByte;
    // Copies five bytes whatever `lengthByte` says, so `signature` must have at least five
    // readable bytes.
    std::memcpy(&h[1], signature, 5);
    store_le32(&h[6], static_cast<std::uint32_t>(tableBlockSize));
    store_le32(&h[10], static_cast<std::uint32_t>(tableSize));
    store_le32(&h[14], static_cast<std::uint32_t>(archiveSize));
    return h;
}

std::vector<std::uint8_t> ArchiveWithTable(const std::vector<std::uint8_t>& blocks,
                                           const std::vector<std::uint8_t>& table, const std::string& key) {
    const auto content = LzmaEncodeContent(table.data(), table.size());
    std::vector<std::uint8_t> tableBlock;
    AppendBlock(tableBlock, 1, content.data(), content.size(), key);
    // The archive size counts the header, the blocks and the packed table.
    const auto archiveSize = static_cast<std::int32_t>(18 + blocks.size() + tableBlock.size());
    // The first size is that of the packed block, the second that of the unpacked table.
    auto out = ArchiveHeader(static_cast<std::int32_t>(tableBlock.size()), static_cast<std::int32_t>(table.size()),
                             archiveSize);
    out.insert(out.end(), blocks.begin(), blocks.end());
    out.insert(out.end(), tableBlock.begin(), tableBlock.end());
    return out;
}

} // namespace zr::test

// GoogleTest finds this function through the namespace of its argument. The names are looked up by
// position, so they must keep the order of the enumerators.
void zr::PrintTo(InvalidBlockCheck check, std::ostream* out) {
    static const char* const kNames[] = {"HeaderCut",     "HeaderCrc",  "PayloadCut",   "NoDecompressor",
                                         "ChunkCut",      "ChunkCrc",   "NegativeCount", "ContentShort",
                                         "TableSize",     "NegativeOffset", "BlockPastEnd", "SizeOverStored",
                                         "GroupPackMode", "GroupHeader", "GroupPastEnd", "GroupOverlap",
                                         "GroupTotal"};
    // A value past the end of the list is printed as its number instead of reading outside the
    // array.
    const auto i = static_cast<std::size_t>(check);
    *out << (i < sizeof kNames / sizeof kNames[0] ? kNames[i] : "check " + std::to_string(i));
}
