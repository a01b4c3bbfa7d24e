// Checks of the files an author names for the store entries, so that a
// picture the runtime could not show is refused when the publication is
// built rather than when it runs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zr {

struct PictureSize {
    int width = 0;
    int height = 0;
};

// Refuses the kinds of JPEG file the runtime's Windows decoder cannot show
// (JpegKindFault: arithmetic coding, lossless, hierarchical, other than 8
// bits per sample, CMYK), then decodes the whole file with the splash
// window's own decoder (DecodeJpeg); raises zr::Error naming `what` with
// the reason or the decoder's message.
PictureSize CheckJpeg(const std::vector<std::uint8_t>& bytes, const std::string& what);

// A Windows bitmap file the windows can show, by the runtime's own reader
// (ParseBitmapFile): headers, depth, compression, colour table and pixel
// data inside the file. Raises zr::Error naming `what` and the reason.
PictureSize CheckBitmap(const std::vector<std::uint8_t>& bytes, const std::string& what);

// A Rich Text Format document (begins with "{\rtf"). Raises zr::Error.
void CheckRichText(const std::vector<std::uint8_t>& bytes, const std::string& what);

} // namespace zr
