/*
 * Checks a bitmap file held in memory and rebuilds its description in one uniform layout. The
 * parser works from the front of the file: signature, header, size and compression, masks or
 * colour table, then the extent of the pixels. Each stage establishes the bounds that the next one
 * reads within, so the order of the checks matters. Pixels are not copied; the result gives their
 * offset and length in the caller's data, which must therefore still be at hand when they are
 * drawn. The text function explains a refusal from the fields that parsing left behind.
 */
#include "runtime/ui/bitmap_file.hpp"

#include <algorithm>
#include <climits>

#include "common/bytes.hpp"
#include "runtime/ui/picture24.hpp"

namespace zr {

namespace {

constexpr std::size_t kFileHeaderSize = 14;
constexpr std::size_t kCoreHeaderSize = 12;  // the old header: 16-bit sizes, 3-byte colours
constexpr std::size_t kInfoHeaderSize = 40;  // and every later header, which begins like it
constexpr std::size_t kMasksSize = 12;

bool KnownDepth(int bits) noexcept {
    return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

// The depths (and row order) each compression is decoded at.
bool DecodableCompression(std::uint32_t compression, int bits, bool topDown) noexcept {
    switch (compression) {
    case kBitmapRgb:
        return KnownDepth(bits);
    case kBitmapRle8:
        return bits == 8 && !topDown;
    case kBitmapRle4:
        return bits == 4 && !topDown;
    case kBitmapBitFields:
        // Top-down rows are accepted here, unlike for the two run-length methods.
        return bits == 16 || bits == 32;
    default:  // JPEG or PNG inside, and the rest
        return false;
    }
}

std::string CompressionName(std::uint32_t compression) {
    switch (compression) {
    case kBitmapRle8:
        return "RLE8";
    case kBitmapRle4:
        return "RLE4";
    case kBitmapBitFields:
        return "bit-field";
    case 4:
        return "JPEG";
    case 5:
        return "PNG";
    default:
        return "method " + std::to_string(compression);
    }
}

} // namespace

BitmapFault ParseBitmapFile(const std::uint8_t* data, std::size_t size, BitmapFile& out) {
    // Resetting first keeps fields of an earlier file out of the result and out of the fault
    // message.
    out = BitmapFile{};
    if (!data || size < 2 || data[0] != 'B' || data[1] != 'M') return BitmapFault::NotBitmap;
    // These 26 bytes cover the two fields read next and keep the subtraction below from wrapping
    // round.
    if (size < kFileHeaderSize + kCoreHeaderSize) return BitmapFault::CutShort;
    const std::uint32_t bitsOffset = load_le32(data + 10);  // file header: where the pixels start
    const std::uint32_t headerSize = load_le32(data + 14);  // information header: its own size
    // From here on the whole stated header lies within the data, so the fields of either branch
    // can be read without further checks.
    if (headerSize > size - kFileHeaderSize) return BitmapFault::CutShort;

    std::int32_t width = 0, height = 0;
    std::uint16_t planes = 0;
    std::uint32_t sizeImage = 0, coloursUsed = 0;
    std::size_t entrySize = 4;
    if (headerSize == kCoreHeaderSize) {
        width = load_le16(data + 18);
        height = load_le16(data + 20);
        planes = load_le16(data + 22);
        out.bitsPerPixel = load_le16(data + 24);
        entrySize = 3;
    } else if (headerSize >= kInfoHeaderSize) {
        width = static_cast<std::int32_t>(load_le32(data + 18));
        height = static_cast<std::int32_t>(load_le32(data + 22));  // negative: rows stored top-down
        planes = load_le16(data + 26);
        out.bitsPerPixel = load_le16(data + 28);
        out.compression = load_le32(data + 30);
        sizeImage = load_le32(data + 34);  // bytes of pixel data; may be 0 when uncompressed
        coloursUsed = load_le32(data + 46);  // 0: as many as the depth indexes
    } else {
        // Sizes below 12 and from 13 to 39 end here.
        return BitmapFault::UnknownHeader;
    }
    const int bits = out.bitsPerPixel;
    out.topDown = height < 0;
    // INT32_MIN is refused because its positive counterpart does not fit in 32 bits, and the
    // height is negated just below.
    if (planes != 1 || width <= 0 || height == 0 || height == INT32_MIN) return BitmapFault::SizeOrDepth;
    out.width = width;
    out.height = height < 0 ? -height : height;
    // Tested apart so that an uncompressed file with an odd depth is reported by its depth; 8-bit
    // pixels with masks fall through to the compression fault.
    if (out.compression == kBitmapRgb && !KnownDepth(bits)) return BitmapFault::SizeOrDepth;
    if (!DecodableCompression(out.compression, bits, out.topDown)) return BitmapFault::Compression;
    // A result of zero bytes is taken as the sign that the picture is too large.
    if (Picture24Bytes(out.width, out.height) == 0) return BitmapFault::TooLarge;

    std::vector<std::uint8_t> info(kInfoHeaderSize, 0);
    std::size_t tableAt = kFileHeaderSize + headerSize;
    if (out.compression == kBitmapBitFields) {
        // The masks follow a 40-byte header, or sit inside a longer one.
        const std::size_t masksAt = headerSize == kInfoHeaderSize ? tableAt : kFileHeaderSize + kInfoHeaderSize;
        // The masks start at byte 54 in both cases. Behind a 40-byte header they lie outside it,
        // so the earliest place for pixels moves from 54 to 66; inside a longer header they are
        // already counted.
        if (headerSize == kInfoHeaderSize) tableAt += kMasksSize;
        if (kMasksSize > size - masksAt) return BitmapFault::CutShort;
        info.insert(info.end(), data + masksAt, data + masksAt + kMasksSize);
        coloursUsed = 0;
    } else if (bits <= 8) {
        const std::uint32_t colours = coloursUsed ? coloursUsed : 1u << bits;
        if (colours > (1u << bits)) return BitmapFault::ColourTable;
        // Dividing the room left avoids a product that could overflow. With a 40-byte header, 256
        // four-byte entries need a file of at least 54 + 1024 = 1078 bytes.
        if (colours > (size - std::min(size, tableAt)) / entrySize) return BitmapFault::ColourTable;
        for (std::uint32_t i = 0; i < colours; ++i) {
            const std::uint8_t* e = data + tableAt + i * entrySize;  // blue, green, red (, reserved)
            // Three-byte entries of the old header are widened to four, as the rebuilt 40-byte
            // header requires.
            info.insert(info.end(), {e[0], e[1], e[2], 0});
        }
        tableAt += colours * entrySize;
        coloursUsed = colours;
    } else {
        // Above 8 bits pixels hold colours, not indexes, so any table in the file is left out and
        // the count is set to none.
        coloursUsed = 0;
    }
    // A gap between table and pixels is allowed, an overlap is not. At least one byte of pixel
    // data remains after this test.
    if (bitsOffset < tableAt || bitsOffset >= size) return BitmapFault::NoPixelData;
    const std::size_t available = size - bitsOffset;
    if (out.compression == kBitmapRle8 || out.compression == kBitmapRle4) {
        // Runs are read up to the end of the data, never past the file.
        if (sizeImage == 0 || sizeImage > available) sizeImage = static_cast<std::uint32_t>(available);
        out.pixelsSize = sizeImage;
    } else {
        // Rows are padded to whole groups of 4 bytes: 5 pixels at 24 bits are 120 bits, (120 + 31)
        // / 32 = 4 groups, 16 bytes. The sum is done in 64 bits so that large sizes do not wrap.
        const std::uint64_t stride = ((static_cast<std::uint64_t>(out.width) * bits + 31) / 32) * 4;
        const std::uint64_t rows = stride * static_cast<std::uint64_t>(out.height);
        if (rows > available) return BitmapFault::CutShort;
        out.pixelsSize = static_cast<std::size_t>(rows);
        sizeImage = 0;
    }
    out.pixelsOffset = bitsOffset;

    store_le32(&info[0], static_cast<std::uint32_t>(kInfoHeaderSize));
    store_le32(&info[4], static_cast<std::uint32_t>(width));
    // The signed height is written, not out.height, because its minus sign is what tells the
    // system that the rows run top-down.
    store_le32(&info[8], static_cast<std::uint32_t>(height));
    store_le16(&info[12], 1);  // planes
    store_le16(&info[14], static_cast<std::uint16_t>(bits));
    store_le32(&info[16], out.compression);
    store_le32(&info[20], sizeImage);
    store_le32(&info[32], coloursUsed);  // resolution (24, 28) and important colours (36) stay 0
    // Handed over last, so a refused file leaves info empty.
    out.info = std::move(info);
    return BitmapFault::None;
}

std::string BitmapFaultText(BitmapFault fault, const BitmapFile& file) {
    switch (fault) {
    case BitmapFault::None:
    case BitmapFault::NotBitmap:
        return std::string();
    case BitmapFault::CutShort:
        return "it is cut short";
    case BitmapFault::UnknownHeader:
        return "unknown header";
    case BitmapFault::SizeOrDepth:
        return "unusable size or colour depth";
    case BitmapFault::Compression: {
        std::string text = CompressionName(file.compression);
        text += " compression at ";
        text += std::to_string(file.bitsPerPixel);
        text += " bits per pixel";
        // Row order is named because it can be the sole cause: RLE8 at 8 bits is accepted
        // bottom-up and refused top-down.
        if (file.topDown) text += ", rows top-down,";
        text += " is not one the windows can show";
        return text;
    }
    case BitmapFault::TooLarge:
        return "too large to hold in memory";
    case BitmapFault::ColourTable:
        return "its colour table holds more colours than its depth allows or than the file holds";
    case BitmapFault::NoPixelData:
        return "no pixel data";
    }
    return std::string();
}

} // namespace zr
