// Names that Windows opens as devices whatever the folder and the extension
// ("nul.txt", "COM1 .log"): the part before the first dot, trailing spaces
// dropped, compared without case. The superscript digits are bytes B9, B2
// and B3 of the Western code page, which Windows takes as device numbers
// too. One list for every check that turns a name into a path.
#pragma once

#include <string>
#include <string_view>

namespace zr {

inline bool IsDeviceName(std::string_view name) {
    name = name.substr(0, name.find('.'));
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    std::string base(name);
    for (char& c : base)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    for (const char* fixed : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "CLOCK$"})
        if (base == fixed) return true;
    if (base.size() != 4 || (base.compare(0, 3, "COM") != 0 && base.compare(0, 3, "LPT") != 0)) return false;
    const auto d = static_cast<unsigned char>(base[3]);
    return (d >= '0' && d <= '9') || d == 0xB9 || d == 0xB2 || d == 0xB3;
}

} // namespace zr
