#include "runtime/archive/resource_store_compare.hpp"

#include <windows.h>

#include <climits>

namespace zr {

int CompareNamesNoCase(const std::string& a, const std::string& b) {
    // Store names are short; longer texts than an int can count never occur,
    // but clamp rather than pass a wrapped length to the system.
    const int la = a.size() > INT_MAX ? INT_MAX : static_cast<int>(a.size());
    const int lb = b.size() > INT_MAX ? INT_MAX : static_cast<int>(b.size());
    const int r = CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a.data(), la, b.data(), lb);
    // 0 means the call failed (it does not for valid arguments): fall back to
    // a plain byte order so the sort stays consistent.
    if (r == 0) return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
    return r - CSTR_EQUAL;
}

} // namespace zr
