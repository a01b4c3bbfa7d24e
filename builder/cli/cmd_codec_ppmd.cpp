// zrsfx codec ppmd-encode / ppmd-decode: raw PPMd variant G streams (the
// 4-byte header word, then the body), for tests, diagnostics and benchmarks.
#include <cstdio>
#include <memory>
#include <string>

#include "builder/archive/ppmd_encoder.hpp"
#include "builder/cli/command.hpp"
#include "builder/output/output_file.hpp"
#include "common/errors.hpp"
#include "common/stream.hpp"
#include "runtime/codecs/ppmd_decompressor.hpp"

namespace {

// Wraps the PPMd encoder and decoder in two subcommands that work from file to file. Both read
// their whole input into memory first. Encoding builds the complete stream before the output is
// written, while decoding pushes its bytes through WriteToStream into the open output file as they
// are produced. The order and memory options exist for encoding alone.
struct EncodeOptions {
    std::string in, out;
    int order = zr::kPpmDefaultOrder;
    int memory = zr::kPpmDefaultMemoryMiB;
};

struct DecodeOptions {
    std::string in, out;
};

// The decoder hands the untyped context back with each piece, and it must be a zr::Stream pointer
// for this cast to hold. A failed write is not reported by the return value, which is true
// whenever write_exact returns.
bool WriteToStream(const std::uint8_t* data, std::uint32_t length, void* context) {
    static_cast<zr::Stream*>(context)->write_exact(data, length);
    return true;
}

void SetupPpmd(CLI::App& app) {
    CLI::App& codec = zr::cli::CodecGroup(app);

    auto enc = std::make_shared<EncodeOptions>();
    CLI::App* encode = codec.add_subcommand("ppmd-encode", "Encode a file as a raw PPMd variant G stream");
    // The range is checked during parsing and includes both ends, so the callback sees an order
    // from 2 to 16 or does not run.
    encode->add_option("--order", enc->order, "Model order, 2 to 16")
        ->check(CLI::Range(2, 16))->capture_default_str();
    encode->add_option("--mem", enc->memory, "Model memory in MiB, 1 to 256")
        ->check(CLI::Range(1, 256))->capture_default_str();
    encode->add_option("IN", enc->in, "File to encode")->required();
    encode->add_option("OUT", enc->out, "Stream to write")->required();
    encode->callback([enc] {
        const auto data = zr::ReadWholeFile(enc->in);
        const auto stream = zr::EncodePpmStream(data.data(), data.size(), enc->order, enc->memory);
        zr::WriteOutputFile(enc->out, *stream);
    });

    auto dec = std::make_shared<DecodeOptions>();
    CLI::App* decode = codec.add_subcommand("ppmd-decode", "Decode a raw PPMd variant G stream");
    decode->add_option("IN", dec->in, "Stream to decode")->required();
    decode->add_option("OUT", dec->out, "File to write")->required();
    decode->callback([dec] {
        const auto data = zr::ReadWholeFile(dec->in);
        // The decoder takes a 32-bit length. Without this test a file of 4294967296 bytes would be
        // cast to length 0; one of 4294967295 bytes still passes.
        if (data.size() > 0xFFFFFFFFu) throw zr::Error("Error while decompressing data (from P format)");
        // A damaged stream raises inside, so no half-written output is left.
        zr::WriteOutputFile(dec->out, [&data](zr::FileStream& out) {
            // The decoder's signature requires this output argument; the command makes no use of
            // the count.
            std::uint64_t produced = 0;
            if (!zr::DecodePpmStreamTo(data.data(), static_cast<std::uint32_t>(data.size()), WriteToStream, &out,
                                       produced))
                throw zr::Error("Error while decompressing data (from P format)");
        });
    });
}

} // namespace

void zr::cli::AddPpmdCommands(CLI::App& app) { SetupPpmd(app); }
