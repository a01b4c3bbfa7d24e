/*
 * Compares names byte by byte with a-z folded to upper case; when one name is a prefix of the
 * other the shorter sorts first, so "base" comes before "BASE2".
 */
#include "runtime/archive/resource_store_compare.hpp"

#include <algorithm>
#include <cstddef>

namespace zr {

int CompareNamesNoCase(const std::string& a, const std::string& b) {
    auto fold = [](unsigned char c) -> unsigned {
        return (c >= 'a' && c <= 'z') ? c - ('a' - 'A') : c;
    };
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned x = fold(static_cast<unsigned char>(a[i]));
        const unsigned y = fold(static_cast<unsigned char>(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

} // namespace zr
