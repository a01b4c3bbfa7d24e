/*
 * Checks the bytes of a picture or document before they are stored and throws an Error naming the
 * file when they do not fit. The picture checks pass the bytes to the runtime's own readers and
 * return the size those report. PictureFormatOf only improves the message, by telling an author
 * which other format the file seems to have.
 */
#include "builder/publication/picture_check.hpp"

#include <cstring>

#include "common/errors.hpp"
#include "runtime/ui/bitmap_file.hpp"
#include "runtime/ui/jpeg_picture.hpp"

namespace zr {

namespace {

// The picture format a file's first bytes show, for a file that is not
// the one asked for; empty when they show none of the usual ones.
std::string PictureFormatOf(const std::vector<std::uint8_t>& b) {
    const auto starts = [&b](const char* magic, std::size_t n) {
        // The length is passed in because some signatures contain zero bytes, where strlen would
        // stop early. The size test keeps memcmp inside a short or empty file.
        return b.size() >= n && std::memcmp(b.data(), magic, n) == 0;
    };
    if (starts("\x89PNG", 4)) return "a PNG picture";
    if (starts("GIF8", 4)) return "a GIF picture";
    if (starts("BM", 2)) return "a Windows bitmap";
    // RIFF is a container shared with other formats such as WAV, so the name at offset 8 decides,
    // which takes 12 bytes.
    if (starts("RIFF", 4) && b.size() >= 12 && std::memcmp(b.data() + 8, "WEBP", 4) == 0) return "a WebP picture";
    if (starts("II*\0", 4) || starts("MM\0*", 4)) return "a TIFF picture";
    if (starts("\0\0\1\0", 4)) return "a Windows icon";
    if (starts("\xFF\xD8", 2)) return "a JPEG picture";
    return {};
}

} // namespace

PictureSize CheckJpeg(const std::vector<std::uint8_t>& bytes, const std::string& what) {
    if (bytes.empty()) throw Error(what + " is empty, not a JPEG picture");
    std::string bad = what;
    // A file with a JPEG signature or an unknown one goes on, and the checks below give the
    // reason.
    if (const std::string format = PictureFormatOf(bytes); !format.empty() && format != "a JPEG picture")
        throw Error(what + " is " + format + ", not a JPEG picture; save it as a baseline JPEG (.jpg)");
    bad += " is not a JPEG picture the splash window can show: ";
    // Kinds the runtime's Windows decoder cannot show are refused by their
    // frame header, also where this build's decoder (libjpeg) reads them.
    const std::string fault = JpegKindFault(ReadJpegKind(bytes.data(), bytes.size()));
    if (!fault.empty()) {
        bad += fault;
        throw Error(bad);
    }
    Picture24 picture;
    try {
        picture = DecodeJpeg(bytes);
    } catch (const OutOfMemoryError&) {
        bad += "it is too large to hold in memory";
        throw Error(bad);
    } catch (const Error& e) {
        bad += e.message();
        throw Error(bad);
    }
    return {picture.width, picture.height};
}

PictureSize CheckBitmap(const std::vector<std::uint8_t>& bytes, const std::string& what) {
    BitmapFile file;
    // Parsing comes first here; the signature is looked at only after a fault, to choose between
    // the two messages.
    const BitmapFault fault = ParseBitmapFile(bytes.data(), bytes.size(), file);
    if (fault == BitmapFault::None) return {file.width, file.height};
    std::string bad = what;
    if (const std::string format = PictureFormatOf(bytes); !format.empty() && format != "a Windows bitmap")
        throw Error(what + " is " + format + ", not a Windows bitmap; save it as a 24-bit .bmp file");
    bad += " is not a Windows bitmap (.bmp) file";
    const std::string reason = BitmapFaultText(fault, file);
    if (!reason.empty()) {
        bad += " (";
        bad += reason;
        bad += ")";
    }
    throw Error(bad);
}

void CheckRichText(const std::vector<std::uint8_t>& bytes, const std::string& what) {
    static const char head[] = "{\\rtf";
    // `head` has 6 bytes with its closing zero, so only the first 5 are compared. Anything before
    // the brace, even a space, is refused.
    if (bytes.size() < 5 || std::memcmp(bytes.data(), head, 5) != 0)
        throw Error(what + " is not a Rich Text Format (.rtf) document");
}

} // namespace zr
