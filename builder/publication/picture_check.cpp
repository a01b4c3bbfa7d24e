#include "builder/publication/picture_check.hpp"

#include <cstring>

#include "common/errors.hpp"
#include "runtime/ui/bitmap_file.hpp"
#include "runtime/ui/jpeg_picture.hpp"

namespace zr {

PictureSize CheckJpeg(const std::vector<std::uint8_t>& bytes, const std::string& what) {
    if (bytes.empty()) throw Error(what + " is empty, not a JPEG picture");
    std::string bad = what;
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
    const BitmapFault fault = ParseBitmapFile(bytes.data(), bytes.size(), file);
    if (fault == BitmapFault::None) return {file.width, file.height};
    std::string bad = what;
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
    if (bytes.size() < 5 || std::memcmp(bytes.data(), head, 5) != 0)
        throw Error(what + " is not a Rich Text Format (.rtf) document");
}

} // namespace zr
