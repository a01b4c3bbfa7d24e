#include "builder/settings/key_prefix.hpp"

#include <cstdio>

#include "common/errors.hpp"
#include "runtime/codecs/md5.hpp"

namespace zr {

namespace {
const char alphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
} // namespace

std::string DerivedKeyPrefix(const std::string& seed) {
    std::string prefix;
    for (unsigned round = 0; prefix.size() < 24; ++round) {
        const std::string text = std::to_string(round) + "\n" + seed;
        for (std::uint8_t b : Md5Digest(text.data(), text.size()))
            if (b < 248 && prefix.size() < 24) prefix += alphabet[b % 62];
    }
    return prefix;
}

std::string NewKeyPrefix(const std::optional<std::string>& pinned) {
    if (pinned) {
        // Tests pin the prefix to compare builds byte for byte. It must
        // look like a real one: an empty value would leave an unprotected
        // publication unenciphered, and a line break would shift every
        // settings line after it.
        const std::string& prefix = *pinned;
        if (prefix.empty() || prefix.size() > 64 || prefix.find_first_not_of(alphabet) != std::string::npos)
            throw Error("ZRSFX_TEST_KEY_PREFIX must be 1 to 64 letters and digits");
        std::fprintf(stderr,
                     "zrsfx: warning: key prefix taken from ZRSFX_TEST_KEY_PREFIX (for tests only)\n");
        return prefix;
    }
    std::string prefix;
    while (prefix.size() < 24) {
        unsigned char bytes[32];
        SecureRandomBytes(bytes, sizeof bytes);
        for (unsigned char b : bytes)
            if (b < 248 && prefix.size() < 24) prefix += alphabet[b % 62];  // 248 = 4 * 62: no bias
    }
    return prefix;
}

} // namespace zr
