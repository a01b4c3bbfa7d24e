#include "runtime/ui/jpeg_picture.hpp"

#include <string>

#include "common/bytes.hpp"

namespace zr {

JpegKind ReadJpegKind(const std::uint8_t* data, std::size_t size) noexcept {
    JpegKind kind;
    if (!data || size < 2 || data[0] != 0xFF || data[1] != 0xD8) return kind;
    ByteReader in(data + 2, size - 2);
    for (;;) {
        // A marker is 0xFF and a code; stray bytes before it are passed
        // over, as decoders do, and so are 0xFF fill bytes.
        std::uint8_t code = 0;
        do {
            if (!in.read_u8(code)) return kind;
        } while (code != 0xFF);
        do {
            if (!in.read_u8(code)) return kind;
        } while (code == 0xFF);
        if (code == 0x00) continue;  // not a marker
        if (code == 0x01 || (code >= 0xD0 && code <= 0xD8)) continue;  // TEM, RSTn, SOI: no segment
        if (code == 0xD9 || code == 0xDA) return kind;  // EOI, or a scan before any frame header
        std::uint8_t high = 0;
        std::uint8_t low = 0;
        if (!in.read_u8(high) || !in.read_u8(low)) return kind;
        const std::size_t length = static_cast<std::size_t>(high << 8 | low);  // counts its own two bytes
        if (length < 2 || length - 2 > in.remaining()) return kind;
        // SOF0-SOF15 except DHT (C4), JPG (C8) and DAC (CC).
        const bool frame = code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
        if (!frame) {
            if (!in.skip(length - 2)) return kind;
            continue;
        }
        if (length < 2 + 6) return kind;
        const std::uint8_t* f = in.current();
        kind.process = code - 0xC0;
        kind.precision = f[0];           // P
        kind.height = f[1] << 8 | f[2];  // Y
        kind.width = f[3] << 8 | f[4];   // X
        kind.components = f[5];          // Nf
        kind.framed = true;
        return kind;
    }
}

std::string JpegKindFault(const JpegKind& kind) {
    if (!kind.framed) return {};
    const int n = kind.process;
    if (n == 5 || n == 6 || n == 7 || n == 13 || n == 14 || n == 15)
        return "it is a hierarchical JPEG, which the Windows JPEG decoder cannot read";
    if (n == 3 || n == 11) return "it is a lossless JPEG, which the Windows JPEG decoder cannot read";
    if (n == 9 || n == 10)
        return "it is arithmetic-coded, which the Windows JPEG decoder cannot read; save it with Huffman coding "
               "(baseline or progressive)";
    std::string fault;
    if (kind.precision != 8) {
        fault = "it has ";
        fault += std::to_string(kind.precision);
        fault += " bits per sample; the Windows JPEG decoder reads 8";
    } else if (kind.components == 4) {
        fault = "it is a CMYK picture; the splash window shows colour (RGB) and greyscale pictures";
    } else if (kind.components != 1 && kind.components != 3) {
        fault = "it has ";
        fault += std::to_string(kind.components);
        fault += " colour components; the splash window shows colour and greyscale pictures";
    }
    return fault;
}

} // namespace zr

// The Windows build decodes with the system's decoder instead
// (jpeg_picture_system.cpp).
#ifndef _WIN32

#include <csetjmp>
#include <cstdio>
#include <new>
#include <utility>

// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>
#include <jerror.h>

#include "common/errors.hpp"

namespace zr {

namespace {

// libjpeg reports fatal errors through error_exit, which must not return;
// it jumps back into DecodeInto with the formatted message. No object with
// a destructor lives in DecodeInto's frame, so the jump skips nothing.
struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

extern "C" void OnFatalError(j_common_ptr cinfo) {
    auto* manager = reinterpret_cast<ErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, manager->message);
    std::longjmp(manager->jump, 1);
}

// Warnings and trace messages are not printed anywhere.
extern "C" void OnOutputMessage(j_common_ptr) {}

enum class Outcome { Done, DecoderError, TooLarge };

Outcome DecodeInto(jpeg_decompress_struct* cinfo, ErrorManager* errors, const std::uint8_t* data,
                   std::size_t size, Picture24* out) {
    if (setjmp(errors->jump)) return Outcome::DecoderError;
    jpeg_create_decompress(cinfo);
    jpeg_mem_src(cinfo, const_cast<unsigned char*>(data), static_cast<unsigned long>(size));
    jpeg_read_header(cinfo, TRUE);
    cinfo->out_color_space = JCS_RGB;
    cinfo->scale_num = 1;
    cinfo->scale_denom = 1;
    cinfo->do_block_smoothing = TRUE;
    jpeg_start_decompress(cinfo);
    if (cinfo->output_components != 3) {
        // Only RGB output is asked for; anything else is a decoder fault.
        cinfo->err->msg_code = JERR_CONVERSION_NOTIMPL;
        (*cinfo->err->error_exit)(reinterpret_cast<j_common_ptr>(cinfo));
    }
    const int width = static_cast<int>(cinfo->output_width);
    const int height = static_cast<int>(cinfo->output_height);
    const std::size_t bytes = Picture24Bytes(width, height);
    if (bytes == 0) return Outcome::TooLarge;
    try {
        out->pixels.assign(bytes, 0);
    } catch (const std::bad_alloc&) {
        return Outcome::TooLarge;
    }
    out->width = width;
    out->height = height;
    while (cinfo->output_scanline < cinfo->output_height) {
        JSAMPROW row = out->Row(static_cast<int>(cinfo->output_scanline));
        jpeg_read_scanlines(cinfo, &row, 1);
    }
    jpeg_finish_decompress(cinfo);
    return Outcome::Done;
}

} // namespace

Picture24 DecodeJpeg(const std::uint8_t* data, std::size_t size) {
    static const std::uint8_t kNothing = 0;
    if (!data) data = &kNothing;
    Picture24 picture;
    jpeg_decompress_struct cinfo{};
    ErrorManager errors{};
    cinfo.err = jpeg_std_error(&errors.pub);
    errors.pub.error_exit = OnFatalError;
    errors.pub.output_message = OnOutputMessage;
    const Outcome outcome = DecodeInto(&cinfo, &errors, data, size, &picture);
    jpeg_destroy_decompress(&cinfo);
    if (outcome == Outcome::TooLarge) throw OutOfMemoryError();
    if (outcome == Outcome::DecoderError) throw Error(errors.message);
    // libjpeg gives red, green, blue; the picture holds blue, green, red.
    for (int y = 0; y < picture.height; ++y) {
        std::uint8_t* p = picture.Row(y);
        for (int x = 0; x < picture.width; ++x, p += 3) std::swap(p[0], p[2]);
    }
    return picture;
}

} // namespace zr

#endif // _WIN32
