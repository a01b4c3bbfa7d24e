// PPMd variant G throughput (host, Google Benchmark): one long stream,
// method-2 content read piece by piece as the archive reader does (each
// 64 KiB piece is a stream of its own with a fresh model), and many small
// streams (a stream's start cost). The text is the file named by
// ZR_BENCH_TEXT, or the licences under /usr/share.
#include "builder/archive/ppmd_encoder.hpp"
#include "common/stream.hpp"
#include "runtime/archive/ppmd_block_decompressor.hpp"
#include "runtime/codecs/ppmd_decompressor.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

const Bytes& Text() {
    static const Bytes text = [] {
        Bytes t;
        if (const char* path = std::getenv("ZR_BENCH_TEXT")) return zr::ReadWholeFile(path);
        for (const auto& e : std::filesystem::directory_iterator("/usr/share/common-licenses")) {
            if (!e.is_regular_file()) continue;
            const Bytes part = zr::ReadWholeFile(e.path().string());
            t.insert(t.end(), part.begin(), part.end());
        }
        while (!t.empty() && t.size() < (4u << 20)) t.insert(t.end(), t.begin(), t.end());
        return t;
    }();
    return text;
}

void BM_DecodeStream(benchmark::State& state) {
    const Bytes& text = Text();
    const auto order = static_cast<int>(state.range(0));
    const Bytes stream = *zr::EncodePpmStream(text.data(), text.size(), order, 16);
    Bytes out(text.size());
    for (auto _ : state) {
        const std::uint32_t n = zr::DecodePpmStream(stream.data(), static_cast<std::uint32_t>(stream.size()),
                                                    out.data(), static_cast<std::uint32_t>(out.size()));
        if (n != text.size()) state.SkipWithError("decoded length differs");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_DecodeStream)->Arg(4)->Arg(6)->Arg(16)->Unit(benchmark::kMillisecond);

void BM_DecodePieces(benchmark::State& state) {
    const Bytes& text = Text();
    const auto content = zr::EncodePpmContent(text.data(), text.size(), 6, 16);
    if (!content) {
        state.SkipWithError("the text does not fit method 2");
        return;
    }
    Bytes piece(zr::kPpmPieceSize);
    for (auto _ : state) {
        std::size_t at = 0;
        zr::PpmdBlockDecompressor d(
            [&](void* dest, std::int32_t count) -> std::uint32_t {
                const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(count), content->size() - at);
                std::memcpy(dest, content->data() + at, n);
                at += n;
                return static_cast<std::uint32_t>(n);
            },
            2);
        for (std::size_t left = text.size(); left > 0;) {
            const std::size_t n = std::min(left, zr::kPpmPieceSize);
            d.Read(piece.data(), static_cast<std::int32_t>(n));
            left -= n;
        }
        benchmark::DoNotOptimize(piece.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_DecodePieces)->Unit(benchmark::kMillisecond);

// A stream's start cost: 1,000 streams of 10 KiB each (every one with a
// fresh model, at the 2 MiB that publications use), as the files of a
// publication of small pages are.
void BM_DecodeSmallStreams(benchmark::State& state) {
    const Bytes& text = Text();
    constexpr std::size_t kPiece = 10240;
    std::vector<Bytes> streams;
    for (std::size_t at = 0; at + kPiece <= text.size() && streams.size() < 1000; at += kPiece)
        streams.push_back(*zr::EncodePpmStream(text.data() + at, kPiece, 6, 2));
    Bytes out(kPiece);
    for (auto _ : state) {
        for (const Bytes& s : streams) {
            const std::uint32_t n = zr::DecodePpmStream(s.data(), static_cast<std::uint32_t>(s.size()), out.data(),
                                                        static_cast<std::uint32_t>(out.size()));
            if (n != kPiece) state.SkipWithError("decoded length differs");
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * streams.size()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * streams.size() * kPiece));
}
BENCHMARK(BM_DecodeSmallStreams)->Unit(benchmark::kMillisecond);

void BM_EncodeStream(benchmark::State& state) {
    const Bytes& text = Text();
    for (auto _ : state) {
        auto s = zr::EncodePpmStream(text.data(), text.size(), 6, 16);
        benchmark::DoNotOptimize(s->data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_EncodeStream)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
