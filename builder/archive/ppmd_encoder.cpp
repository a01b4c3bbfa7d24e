/*
 * Compresses content with PPMd. EncodePpmContent cuts the input into pieces, and EncodePpmStream
 * codes each one with a fresh model, so no piece depends on another. For every symbol the model
 * yields coding events, which RangeEncoder turns into bytes. Each finished piece is decoded again
 * and compared with its input before it is added to the content.
 */
#include "builder/archive/ppmd_encoder.hpp"

#include "common/bytes.hpp"
#include "common/errors.hpp"
#include "runtime/codecs/ppmd_decompressor.hpp"
#include "runtime/codecs/ppmd_memory.hpp"
#include "runtime/codecs/ppmd_model.hpp"
#include "runtime/codecs/ppmd_range.hpp"

#include <algorithm>
#include <string>

namespace zr {
namespace {

using ppmd::CodingEvent;
using ppmd::kRangeBot;
using ppmd::kRangeTop;

// The carry-less range encoder that the decoder's arithmetic undoes.
class RangeEncoder {
public:
    // Keeps a reference, so `out` must outlive the encoder; bytes go after whatever it already
    // holds.
    explicit RangeEncoder(std::vector<std::uint8_t>& out) : out_(out) {}

    void Encode(const CodingEvent& e) {
        // The interval must be non-empty and lie within the scale. A scale above range_ would make
        // the division give 0 and lose the interval.
        if (e.low >= e.high || e.high > e.scale || e.scale > range_) throw ppmd::ModelFault{};
        // The division comes first, so the products fit 32 bits. With the initial range
        // 0xFFFFFFFF, scale 4, low 1 and high 3, the unit is 0x3FFFFFFF, low_ rises by that much
        // and range_ becomes 0x7FFFFFFE.
        range_ /= e.scale;
        low_ += range_ * e.low;
        range_ *= e.high - e.low;
    }

    void Normalise() {
        for (;;) {
            // Below kRangeTop both ends of the interval agree in the leading byte, so that byte is
            // settled and can be written.
            if ((low_ ^ (low_ + range_)) >= kRangeTop) {
                if (range_ >= kRangeBot) return;
                // The ends still differ but the range has become too small. Cutting it back to the
                // next multiple of kRangeBot means no later addition can carry into bytes already
                // written.
                range_ = (0u - low_) & (kRangeBot - 1);
            }
            out_.push_back(static_cast<std::uint8_t>(low_ >> 24));
            range_ <<= 8;
            low_ <<= 8;
        }
    }

    void Flush() {
        for (int i = 0; i < 4; ++i) {
            out_.push_back(static_cast<std::uint8_t>(low_ >> 24));
            low_ <<= 8;
        }
    }

private:
    std::vector<std::uint8_t>& out_;
    std::uint32_t low_ = 0;
    std::uint32_t range_ = 0xFFFFFFFFu;
};

// Codes one symbol, or with -1 the end: escapes down to and out of the root.
void EncodeOne(ppmd::Model& model, RangeEncoder& rc, int symbol) {
    if (model.MinContextIsBinary())
        model.EncodeBinary(symbol);
    else
        model.EncodeFirst(symbol);
    rc.Encode(model.Event());
    // No found state means that the event just coded was an escape. The symbol is then tried in
    // the next shorter context, and the range is normalised first so that it is wide enough for
    // another event.
    while (model.FoundState() == 0) {
        rc.Normalise();
        if (!model.EscapeToSuffix()) {
            // Every symbol stays in the root, so only the end gets here.
            if (symbol >= 0) throw ppmd::ModelFault{};
            return;
        }
        model.EncodeMasked(symbol);
        rc.Encode(model.Event());
    }
    // Updating only after the symbol is coded keeps the model in the state the decoder will have
    // at the same point.
    model.UpdateAfterSymbol();
    rc.Normalise();
}

} // namespace

std::optional<std::vector<std::uint8_t>> EncodePpmStream(const std::uint8_t* data, std::size_t length,
                                                         int order, int memoryMiB, std::size_t limit) {
    if (order < ppmd::kMinOrder || order > ppmd::kMaxOrder)
        throw Error("PPMd order must be 2 to 16, not " + std::to_string(order));
    if (memoryMiB < 1 || memoryMiB > 256)
        throw Error("PPMd memory must be 1 to 256 MiB, not " + std::to_string(memoryMiB));

    ppmd::ModelMemory memory;
    if (!memory.Open(static_cast<std::uint32_t>(memoryMiB))) throw OutOfMemoryError();
    ppmd::Model model(memory);
    model.SetMaxOrder(order);

    std::vector<std::uint8_t> out;
    // SIZE_MAX stands for no limit and is handled apart, because adding 8 to it would wrap around.
    out.reserve(std::min<std::size_t>(length / 2 + 64, limit == SIZE_MAX ? length + 64 : limit + 8));
    // The header word goes in first and so counts towards `limit`.
    append_le32(out, ppmd::PpmHeaderWord(order, memoryMiB));
    RangeEncoder rc(out);
    try {
        model.ResetModel();
        for (std::size_t i = 0; i < length; ++i) {
            EncodeOne(model, rc, data[i]);
            // Stops as soon as the stream is too long, without coding the rest of the input.
            if (out.size() > limit) return std::nullopt;
        }
        EncodeOne(model, rc, -1);
        rc.Flush();
    } catch (const ppmd::ModelFault&) {
        throw ECompressInternalError("PPMd encoder: the model rejected its own state");
    }
    // Needed again because the end mark and Flush add bytes after the last check in the loop.
    if (out.size() > limit) return std::nullopt;
    return out;
}

std::optional<std::vector<std::uint8_t>> EncodePpmContent(const std::uint8_t* data, std::size_t length,
                                                          int order, int memoryMiB) {
    std::vector<std::uint8_t> content;
    std::vector<std::uint8_t> check;
    ppmd::StreamDecoder decoder; // own model: encoders may run on several threads
    // Empty input skips the loop and gives empty content, not a missing result.
    for (std::size_t at = 0; at < length; at += kPpmPieceSize) {
        const std::size_t piece = std::min(kPpmPieceSize, length - at);
        const bool last = at + piece == length;
        // The piece's own size is the limit, so its stream always fits a field of `piece` bytes.
        auto stream = EncodePpmStream(data + at, piece, order, memoryMiB, piece);
        if (!stream) return std::nullopt;

        // The reader hands the decoder exactly `piece` bytes, zero-filled
        // past the end of the block: check the piece the way it will be read.
        std::vector<std::uint8_t> field(*stream);
        field.resize(piece, 0);
        check.assign(piece, 0);
        const std::uint32_t produced = decoder.Decode(field.data(), static_cast<std::uint32_t>(piece),
                                                       check.data(), static_cast<std::uint32_t>(piece));
        if (produced != piece || !std::equal(check.begin(), check.end(), data + at))
            throw ECompressInternalError("PPMd encoder: a piece does not decode to its input");

        append_le32(content, static_cast<std::uint32_t>(piece));
        // Only the last piece may be shortened: a stream ending in 7A 00 00 is stored up to the
        // 7A. Earlier pieces keep their full field, so the next length word always follows at a
        // distance of `piece` bytes.
        if (last) {
            // Missing bytes at the end of the block read as zero.
            while (!stream->empty() && stream->back() == 0) stream->pop_back();
            content.insert(content.end(), stream->begin(), stream->end());
        } else {
            content.insert(content.end(), field.begin(), field.end());
        }
    }
    return content;
}

} // namespace zr
