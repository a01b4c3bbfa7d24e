// PPMd variant G stream decoding: one stream (header word, range-coded body)
// into a buffer or a sink, with the module-wide model memory reused between
// streams.
#pragma once

#include <cstdint>

namespace zr {

// Decodes one PPMd stream (the 4-byte header word, then the body) into
// `output`. Returns the number of bytes written; 0 when the header is
// rejected (variant other than 6, order 1), the model memory cannot be
// obtained, the stream is damaged or would produce more than `capacity`.
// Threads may call it at the same time: each stream is decoded by a
// decoder no other thread is using (the module-wide one when it is free).
[[nodiscard]] std::uint32_t DecodePpmStream(const std::uint8_t* input, std::uint32_t inputLength,
                              std::uint8_t* output, std::uint32_t capacity);

// The same for a stream of unknown decoded length: the decoded bytes go to
// `sink` in pieces of up to `window` bytes. The stream must fill the input
// exactly: one cut short or followed by other bytes is damaged. False on any
// failure (also when the sink returns false). `produced` receives the
// decoded length.
using PpmSink = bool (*)(const std::uint8_t* data, std::uint32_t length, void* context);
[[nodiscard]] bool DecodePpmStreamTo(const std::uint8_t* input, std::uint32_t inputLength, PpmSink sink,
                       void* context, std::uint64_t& produced);

namespace ppmd {
class ModelMemory;
class Model;

// A decoder with its own model and model memory, for callers that decode on
// several threads at once (the builder's checks). The runtime uses the
// module-wide one behind DecodePpmStream.
class StreamDecoder {
public:
    StreamDecoder();
    ~StreamDecoder();
    StreamDecoder(const StreamDecoder&) = delete;
    StreamDecoder& operator=(const StreamDecoder&) = delete;

    [[nodiscard]] std::uint32_t Decode(const std::uint8_t* input, std::uint32_t inputLength, std::uint8_t* output,
                         std::uint32_t capacity);

private:
    friend struct DecoderAccess;
    ModelMemory* memory_;
    Model* model_;
    std::uint32_t restarts_ = 0;
};

// The decoder's module-wide model memory: a held memory of the same size is
// reused, any other is released first.
[[nodiscard]] bool OpenModelMemory(std::uint32_t mib);
void CloseModelMemory();
// How often the model restarted on exhausted memory in the last stream that
// was decoded (diagnostics and tests).
std::uint32_t LastStreamRestarts();
// Frees the decoders (and their model memory) that DecodePpmStream made
// for streams decoded at the same time on several threads; called when
// that decoding is over. The module-wide decoder stays.
void ReleaseSpareDecoders();
} // namespace ppmd

} // namespace zr
