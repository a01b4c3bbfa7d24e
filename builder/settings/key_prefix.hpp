// The key prefix of settings line 21: the random part of the archive's
// key, fresh for every build, so that two publications with the same
// password are enciphered with different keys.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace zr {

// A fresh key prefix: 24 characters of [0-9A-Za-z] from the system's secure
// random source. For tests only, `pinned` (which zrsfx takes from the
// environment variable ZRSFX_TEST_KEY_PREFIX) replaces it: it must be 1 to
// 64 letters and digits, else zr::Error is raised naming the variable, and
// a warning that says so goes to stderr.
std::string NewKeyPrefix(const std::optional<std::string>& pinned = std::nullopt);
// A reproducible build's key prefix: 24 characters of [0-9A-Za-z] derived
// from `seed` (a text that describes every input of the build), so that the
// same inputs give the same prefix and so the same bytes.
std::string DerivedKeyPrefix(const std::string& seed);
// The system's secure random bytes; raises zr::Error when none are available
// (secure_random.cpp, or secure_random_win32.cpp in the Windows build).
void SecureRandomBytes(void* buffer, std::size_t n);

} // namespace zr
