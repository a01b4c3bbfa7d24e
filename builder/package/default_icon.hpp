// The icon a publication gets when its author gives none: a .ico file made
// in code (16x16, 32x32 and 48x48, 32 bits with alpha), a white "Z" on a blue
// rounded square.
#pragma once

#include <cstdint>
#include <vector>

namespace zr {

std::vector<std::uint8_t> DefaultIconFile();

} // namespace zr
