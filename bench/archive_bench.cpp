// Microbenchmarks of the archive reader: chunk deciphering, stored and LZMA
// extraction from memory, with and without a key.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "builder/archive/archive_writer.hpp"
#include "builder/archive/method_encoders.hpp"
#include "runtime/archive/archive_reader.hpp"
#include "runtime/codecs/blowfish.hpp"

namespace {

// A linear congruential generator with a fixed seed picks the words, so each run measures the same
// text. The copying loop may stop inside a word at n bytes, yet the byte added after it can make
// the result n + 1 long, so callers take the length from the vector.
std::vector<std::uint8_t> Text(std::size_t n) {
    static const char* const kWords[] = {"<p>", "page ", "archive ", "text ", "</p>\n", "<a href=\"x.html\">", "link</a> "};
    std::vector<std::uint8_t> out;
    std::uint32_t x = 12345;
    while (out.size() < n) {
        x = x * 1103515245u + 12345u;
        for (const char* w = kWords[(x >> 16) % 7]; *w && out.size() < n; ++w) out.push_back(static_cast<std::uint8_t>(*w));
        // True for 20 of the 256 values of the top byte, about one word in thirteen: a stray byte
        // that breaks up the repeats.
        if ((x >> 24) < 20) out.push_back(static_cast<std::uint8_t>(x >> 8));
    }
    return out;
}

const std::string kKey = "0123456789abcdefghijklmnopqrstuvwxyz0123456789abcdefghijklmnopqrstuvwxyz";

void BM_BlowfishDecipherChunk(benchmark::State& state) {
    std::vector<std::uint8_t> chunk(32768, 0x41);
    for (auto _ : state) {
        zr::BlowfishDecipher(chunk.data(), chunk.size(), kKey);
        benchmark::DoNotOptimize(chunk.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 32768);
}
BENCHMARK(BM_BlowfishDecipherChunk);

void BM_Extract(benchmark::State& state) {
    const auto method = static_cast<std::uint8_t>(state.range(0));
    const std::string key = state.range(1) ? kKey : "";
    const auto data = Text(4 << 20);
    const auto archive = zr::AssembleArchive({zr::EncodeEntry("a.html", method, data)}, key);
    for (auto _ : state) {
        // Stream and reader are made anew in each round, so opening the archive is timed along
        // with unpacking; encoding stays outside the loop.
        zr::MemoryStream in(archive);
        zr::ArchiveReader reader(in, 0);
        reader.cipherKey = key;
        zr::MemoryStream out;
        reader.ExtractFile(0, out);
        benchmark::DoNotOptimize(out.data().data());
    }
    // Counts unpacked bytes, so stored and LZMA rates compare directly.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(data.size()));
}
BENCHMARK(BM_Extract)->Args({0, 0})->Args({0, 1})->Args({1, 0})->Args({1, 1})->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
