// Fixtures for the window tests: settings files, bitmap files, and the
// showwindow program run and read back.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace zr::test {

// A 24-bit Windows bitmap file (MakeBitmap, tests/support/bitmap_fixture.hpp);
// colour(x, y) gives 0x00RRGGBB, y from the top.
std::vector<std::uint8_t> MakeBmp24(int width, int height, const std::function<std::uint32_t(int, int)>& colour,
                                    bool topDown = false);
// An 8-bit palette bitmap file, bottom-up; index(x, y) picks from `palette`.
std::vector<std::uint8_t> MakeBmp8(int width, int height, const std::vector<std::uint32_t>& palette,
                                   const std::function<int(int, int)>& index);

} // namespace zr::test
