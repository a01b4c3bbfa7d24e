#include "runtime/ui/jpeg_picture.hpp"

#include <csetjmp>
#include <cstdio>
#include <new>
#include <string>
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
    if (outcome == Outcome::TooLarge) throw EOutOfMemory();
    if (outcome == Outcome::DecoderError) throw Error(errors.message);
    // libjpeg gives red, green, blue; the picture holds blue, green, red.
    for (int y = 0; y < picture.height; ++y) {
        std::uint8_t* p = picture.Row(y);
        for (int x = 0; x < picture.width; ++x, p += 3) std::swap(p[0], p[2]);
    }
    return picture;
}

} // namespace zr
