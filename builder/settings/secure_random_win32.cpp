// The system's secure random source on Windows: BCryptGenRandom with the
// system-preferred generator.
#include "builder/settings/key_prefix.hpp"

#include <windows.h>
#include <bcrypt.h>

#include "common/errors.hpp"

namespace zr {

void SecureRandomBytes(void* buffer, std::size_t n) {
    const NTSTATUS status = BCryptGenRandom(nullptr, static_cast<PUCHAR>(buffer),
                                            static_cast<ULONG>(n), BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status < 0) throw Error("the system's secure random source is not available");
}

} // namespace zr
