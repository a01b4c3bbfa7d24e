// The comparison that orders and matches resource-store entry names: text
// in the current user's locale, ignoring letter case. The Win32 build asks
// the system (locale-aware); the host build folds ASCII letters only, which
// agrees with the system on ASCII names.
#pragma once

#include <string>

namespace zr {

// < 0, 0 or > 0 as `a` sorts before, equal to or after `b`.
int CompareNamesNoCase(const std::string& a, const std::string& b);

} // namespace zr
