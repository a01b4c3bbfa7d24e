#include "builder/package/branch_filter.hpp"

#include <algorithm>

#include "common/bytes.hpp"

namespace zr {
namespace {

template <bool Encode>
void FilterChunk(std::uint8_t* data, std::size_t length) {
    if (length < 5) return;
    std::size_t i = 0;
    while (i < length - 4) {
        if (data[i] == 0xE8 || data[i] == 0xE9) {
            const std::uint32_t position = static_cast<std::uint32_t>(i + 5);
            const std::uint32_t operand = load_le32(data + i + 1);
            store_le32(data + i + 1, Encode ? operand + position : operand - position);
            i += 5;
        } else {
            ++i;
        }
    }
}

template <bool Encode>
void FilterImage(std::vector<std::uint8_t>& image) {
    for (std::size_t start = 0; start < image.size(); start += kBranchFilterChunkSize) {
        const std::size_t n = std::min(kBranchFilterChunkSize, image.size() - start);
        FilterChunk<Encode>(image.data() + start, n);
    }
}

} // namespace

void BranchFilterEncodeChunk(std::uint8_t* data, std::size_t length) { FilterChunk<true>(data, length); }
void BranchFilterDecodeChunk(std::uint8_t* data, std::size_t length) { FilterChunk<false>(data, length); }
void BranchFilterEncodeImage(std::vector<std::uint8_t>& image) { FilterImage<true>(image); }
void BranchFilterDecodeImage(std::vector<std::uint8_t>& image) { FilterImage<false>(image); }

} // namespace zr
