/*
 * Checks that the bytes of a picture or document are in the expected format before they are used,
 * and throws an Error whose message begins with the caller's `what` when they are not. The three
 * checks are independent and differ in depth: a JPEG is decoded to its last row, a bitmap has only
 * its headers read, and rich text is judged by its first five bytes. The two picture checks also
 * return the size in pixels.
 */
#include "builder/picture_check.hpp"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>

#include "common/bytes.hpp"
#include "common/errors.hpp"

namespace zr {
namespace {

// libjpeg reports a fatal error through error_exit, which must not return;
// it jumps back to CheckJpeg with the message kept.
struct JpegError {
    // Must stay the first member: OnJpegError casts libjpeg's pointer to it back to the whole
    // JpegError.
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void OnJpegError(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<JpegError*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

void IgnoreJpegMessage(j_common_ptr, int) {}

} // namespace

PictureSize CheckJpeg(const std::vector<std::uint8_t>& bytes, const std::string& what) {
    if (bytes.empty()) throw Error(what + " is empty, not a JPEG picture");
    jpeg_decompress_struct cinfo;
    JpegError err;
    // Zeroing leaves the memory manager null, so the destroy call after a jump is valid even if
    // creating the decompressor failed.
    std::memset(&cinfo, 0, sizeof cinfo);
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = OnJpegError;
    // Warnings are dropped, so damage that libjpeg recovers from does not reject the picture.
    err.mgr.emit_message = IgnoreJpegMessage;
    err.message[0] = '\0';
    // Everything that must survive the jump lives outside this frame's
    // automatic variables changed after setjmp.
    static thread_local std::vector<std::uint8_t> row;
    // Returns 0 when armed and 1 after OnJpegError jumps here, so it must precede the first
    // libjpeg call that can fail.
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        throw Error(what + " is not a JPEG picture the splash window can show: " + err.message);
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, const_cast<unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&cinfo, TRUE);
    cinfo.scale_num = 1;
    cinfo.scale_denom = 1;
    cinfo.do_block_smoothing = TRUE;
    // A colour space libjpeg cannot convert to RGB, such as CMYK, ends in error_exit and is
    // rejected.
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    row.resize(static_cast<std::size_t>(cinfo.output_width) * cinfo.output_components);
    // Each row overwrites the last; decoding them all brings out fatal errors that lie beyond the
    // header.
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_read_scanlines(&cinfo, rows, 1);
    }
    PictureSize size{static_cast<int>(cinfo.output_width), static_cast<int>(cinfo.output_height)};
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return size;
}

PictureSize CheckBitmap(const std::vector<std::uint8_t>& bytes, const std::string& what) {
    const std::string bad = what + " is not a Windows bitmap (.bmp) file";
    ByteReader r(bytes.data(), bytes.size());
    std::uint8_t b, m;
    std::uint32_t fileSize, reserved, dataOffset, headerSize;
    if (!r.read_u8(b) || !r.read_u8(m) || b != 'B' || m != 'M') throw Error(bad);
    if (!r.read_u32le(fileSize) || !r.read_u32le(reserved) || !r.read_u32le(dataOffset) ||
        !r.read_u32le(headerSize))
        throw Error(bad + " (it is cut short)");
    std::int32_t width = 0, height = 0;
    std::uint16_t planes = 0, bits = 0;
    // The 12-byte header holds unsigned 16-bit sizes; those of 40 bytes or more hold signed 32-bit
    // ones.
    if (headerSize == 12) {
        std::uint16_t w, h;
        if (!r.read_u16le(w) || !r.read_u16le(h) || !r.read_u16le(planes) || !r.read_u16le(bits))
            throw Error(bad + " (it is cut short)");
        width = w;
        height = h;
    } else if (headerSize >= 40) {
        if (!r.read_i32le(width) || !r.read_i32le(height) || !r.read_u16le(planes) || !r.read_u16le(bits))
            throw Error(bad + " (it is cut short)");
    } else {
        throw Error(bad + " (unknown header)");
    }
    // A negative height marks rows stored top-down; callers get the positive value.
    if (height < 0) height = -height;
    if (width <= 0 || height <= 0 || planes != 1 ||
        (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32))
        throw Error(bad + " (unusable size or colour depth)");
    // Pixels must start after the 14-byte file header and the info header: at offset 54 or later
    // for a 40-byte one.
    if (dataOffset >= bytes.size() || dataOffset < 14 + headerSize) throw Error(bad + " (no pixel data)");
    return {width, height};
}

void CheckRichText(const std::vector<std::uint8_t>& bytes, const std::string& what) {
    static const char head[] = "{\\rtf";
    if (bytes.size() < 5 || std::memcmp(bytes.data(), head, 5) != 0)
        throw Error(what + " is not a Rich Text Format (.rtf) document");
}

} // namespace zr
