// Throughput of the QPacker packer (builder) and depacker (runtime) on a
// store-like mix of text, a flat-coloured picture and incompressible bytes.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "builder/store/qpacker_packer.hpp"
#include "runtime/codecs/qpacker.hpp"

namespace {

// Each round adds 479 bytes: 59 of text, 300 of picture and 120 of noise. For n = 16384 that takes
// 35 rounds, 16765 bytes, and the resize cuts the excess, so the result is exactly n long.
std::vector<std::uint8_t> StoreLike(std::size_t n) {
    std::vector<std::uint8_t> b;
    const std::string text = "Section 12. Before you go on, read these terms carefully.\r\n";
    std::uint32_t s = 1;
    while (b.size() < n) {
        b.insert(b.end(), text.begin(), text.end());
        // i / 60 goes from 0 to 4, giving five runs of 60 equal bytes, 0x40 to 0x44.
        for (int i = 0; i < 300; ++i) b.push_back(static_cast<std::uint8_t>(0x40 + (i / 60)));  // picture rows
        // s carries over between rounds, so the noise differs from one to the next; the top byte
        // is taken because the low bits of such a generator repeat after short periods.
        for (int i = 0; i < 120; ++i) b.push_back(static_cast<std::uint8_t>((s = s * 1103515245u + 12345u) >> 24));
    }
    b.resize(n);
    return b;
}

void BM_QPackerPack(benchmark::State& state) {
    const auto data = StoreLike(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(zr::QPackerPack(data));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void BM_QPackerSafeDepack(benchmark::State& state) {
    const auto data = StoreLike(static_cast<std::size_t>(state.range(0)));
    const auto image = zr::QPackerPack(data);
    // Allocated once, outside the loop, so its cost is not timed.
    std::vector<std::uint8_t> out(data.size());
    for (auto _ : state)
        benchmark::DoNotOptimize(zr::SafeDepack(image.data(), image.size(), out.data(), out.size()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

BENCHMARK(BM_QPackerPack)->Arg(16 << 10)->Arg(200 << 10);
BENCHMARK(BM_QPackerSafeDepack)->Arg(16 << 10)->Arg(200 << 10);

} // namespace

BENCHMARK_MAIN();
