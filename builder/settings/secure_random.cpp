// The system's secure random source on POSIX systems: getrandom(2), with
// /dev/urandom where the call is missing.
#include "builder/settings/key_prefix.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/random.h>

#include "common/errors.hpp"

namespace zr {

void SecureRandomBytes(void* buffer, std::size_t n) {
    auto* out = static_cast<unsigned char*>(buffer);
    while (n > 0) {
        const ssize_t got = getrandom(out, n, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            break;
        }
        out += got;
        n -= static_cast<std::size_t>(got);
    }
    if (n == 0) return;
    std::FILE* f = std::fopen("/dev/urandom", "rb");
    const bool ok = f && std::fread(out, 1, n, f) == n;
    if (f) std::fclose(f);
    if (!ok) throw Error("the system's secure random source is not available");
}

} // namespace zr
