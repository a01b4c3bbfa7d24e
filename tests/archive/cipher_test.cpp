/*
 * Checks the Blowfish routines and the MD5 text digest against known answers, then checks the
 * rules their callers depend on. Hex turns printed vectors into bytes and Str turns bytes into the
 * string form in which keys are passed. Both cipher calls work in place on a buffer, so a test
 * enciphers, compares, and deciphers the same buffer to get the plain text back. The remaining
 * cipher tests cover partial blocks, long and repeating keys, and switching between keys.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/codecs/blowfish.hpp"
#include "runtime/codecs/md5.hpp"

namespace {

std::vector<std::uint8_t> Hex(const std::string& h) {
    std::vector<std::uint8_t> out;
    // Takes two digits at a time, so "4EF9" gives 4E and F9. An odd last digit is dropped, and a
    // pair that does not start with a hex digit makes std::stoul throw.
    for (std::size_t i = 0; i + 1 < h.size(); i += 2) out.push_back(static_cast<std::uint8_t>(std::stoul(h.substr(i, 2), nullptr, 16)));
    return out;
}

// The range constructor keeps zero bytes. A key such as 3000000000000000 stays 8 bytes long, where
// a C string would end after the first.
std::string Str(const std::vector<std::uint8_t>& v) { return std::string(v.begin(), v.end()); }

// The published ECB test vectors (key, plain, cipher), 8-byte keys.
struct Vector {
    const char* key;
    const char* plain;
    const char* cipher;
};
const Vector kEcb[] = {
    {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
    {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
    {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
    {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
    {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
    {"1111111111111111", "0123456789ABCDEF", "7D0CC630AFDA1EC7"},
    {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
    {"7CA110454A1A6E57", "01A1D6D039776742", "59C68245EB05282B"},
    {"0131D9619DC1376E", "5CD54CA83DEF57DA", "B1B8CC0B250F09A0"},
};

// The published variable-key vectors: plain FEDCBA9876543210 under the
// first n bytes of F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677.
const char* const kVariableKey[] = {
    "F9AD597C49DB005E", "E91D21C1D961A6D6", "E9C2B70A1BC65CF3", "BE1E639408640F05", "B39E44481BDB1E6E",
    "9457AA83B1928C0D", "8BB77032F960629D", "E87A244E2CC85E82", "15750E7A4F4EC577", "122BA70B3AB64AE0",
    "3A833C9AFFC537F6", "9409DA87A90F6BF2", "884F80625060B8B4", "1F85031C19E11968", "79D9373A714CA34F",
    "93142887EE3BE15C", "03429E838CE2D14B", "A4299E27469FF67B", "AFD5AED1C1BC96A8", "10851C0E3858DA9F",
    "E6F51ED79B9DB21F", "64A6E14AFD36B46F", "80C7D7D45A5479AD", "05044B62FA52D080",
};

TEST(Blowfish, PublishedEcbVectorsBothWays) {
    for (const auto& v : kEcb) {
        auto buf = Hex(v.plain);
        zr::BlowfishEncipher(buf.data(), buf.size(), Str(Hex(v.key)));
        EXPECT_EQ(buf, Hex(v.cipher)) << v.key;
        zr::BlowfishDecipher(buf.data(), buf.size(), Str(Hex(v.key)));
        EXPECT_EQ(buf, Hex(v.plain)) << v.key;
    }
    const auto longKey = Hex("F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677");
    // Entry n - 1 of the table belongs to the key's first n bytes, so the loop bound must match
    // the table's 24 entries. The braces passed to Str build a vector from two iterators, not from
    // two byte values.
    for (std::size_t n = 1; n <= 24; ++n) {
        auto buf = Hex("FEDCBA9876543210");
        zr::BlowfishEncipher(buf.data(), buf.size(), Str({longKey.begin(), longKey.begin() + static_cast<long>(n)}));
        EXPECT_EQ(buf, Hex(kVariableKey[n - 1])) << "key length " << n;
    }
}

TEST(Blowfish, OnlyWholeBlocksAreTouched) {
    std::vector<std::uint8_t> plain(13);
    for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<std::uint8_t>(i * 7);
    // 12 and 13 round down to 8 bytes, and 7 rounds down to 0. With 7 the comparison therefore
    // starts at the beginning and the whole buffer must be unchanged.
    for (std::size_t n : {std::size_t{12}, std::size_t{13}, std::size_t{7}}) {
        auto buf = plain;
        zr::BlowfishEncipher(buf.data(), n, "key");
        EXPECT_EQ(std::vector<std::uint8_t>(buf.begin() + static_cast<long>(n / 8 * 8), buf.end()),
                  std::vector<std::uint8_t>(plain.begin() + static_cast<long>(n / 8 * 8), plain.end()));
        // Below 8 bytes nothing is enciphered, so expecting a difference would fail.
        if (n >= 8) {
            EXPECT_NE(std::vector<std::uint8_t>(buf.begin(), buf.begin() + 8),
                      std::vector<std::uint8_t>(plain.begin(), plain.begin() + 8));
        }
        zr::BlowfishDecipher(buf.data(), n, "key");
        EXPECT_EQ(buf, plain);
    }
}

TEST(Blowfish, KeysAreUsedUpTo72BytesWithoutA56ByteCap) {
    auto enc = [](const std::string& key) {
        std::vector<std::uint8_t> b(16, 0x5A);
        zr::BlowfishEncipher(b.data(), b.size(), key);
        return b;
    };
    // The 80 characters are all different, from '!' upward, so a key that wraps round early cannot
    // match a longer one by chance.
    std::string k80;
    for (int i = 0; i < 80; ++i) k80.push_back(static_cast<char>('!' + i));
    EXPECT_NE(enc(k80.substr(0, 56)), enc(k80.substr(0, 57)));
    // Blowfish mixes the key into 18 subkeys of 4 bytes, 72 bytes in all, repeating a shorter key
    // to fill them. With 71 bytes the last position wraps to '!', while with 72 it holds 'h', so
    // the results differ. Bytes 73 to 80 have no position left, which is why the full 80-byte key
    // gives the same result as its first 72.
    EXPECT_NE(enc(k80.substr(0, 71)), enc(k80.substr(0, 72)));
    EXPECT_EQ(enc(k80.substr(0, 72)), enc(k80));
    // A key is not its own repetition cut short: "ab" cycles as abab...
    EXPECT_EQ(enc("ab"), enc("abab"));
    // "abc" fills the subkeys as abcabc and "ab" as ababab, so they part at the third byte.
    EXPECT_NE(enc("ab"), enc("abc"));
}

TEST(Blowfish, CachedScheduleFollowsTheKey) {
    // Both buffers start out equal, so a difference after enciphering can come only from the key.
    std::vector<std::uint8_t> a(8, 1), b(8, 1);
    zr::BlowfishEncipher(a.data(), 8, "first");
    zr::BlowfishEncipher(b.data(), 8, "second");
    EXPECT_NE(a, b);
    // "second" was the last key used, so a schedule kept from that call would give wrong bytes
    // here. Getting the plain text back shows that going back to an earlier key works as well.
    zr::BlowfishDecipher(a.data(), 8, "first");
    EXPECT_EQ(a, std::vector<std::uint8_t>(8, 1));
}

TEST(Md5Text, Rfc1321Suite) {
    const std::pair<const char*, const char*> cases[] = {
        {"", "D41D8CD98F00B204E9800998ECF8427E"},
        {"a", "0CC175B9C0F1B6A831C399E269772661"},
        {"abc", "900150983CD24FB0D6963F7D28E17F72"},
        {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
        {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "D174AB98D277D9F5A5611C2C9F419D9F"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57EDF4A22BE3C955AC49DA2E2107B67A"},
    };
    for (const auto& [text, digest] : cases) EXPECT_EQ(zr::Md5Text(text), digest) << text;
    // The digest depends on letter case, so callers must pass the text exactly as it was first
    // hashed.
    EXPECT_NE(zr::Md5Text("secret"), zr::Md5Text("SECRET"));
    // 55, 56 and 64 bytes: the padding edges; and 8-bit text.
    EXPECT_EQ(zr::Md5Text(std::string(55, 'x')), "04364420E25C512FD958A70738AA8F72");
    // MD5 adds one marker byte and an 8-byte length. 55 + 1 + 8 = 64 just fits one block, 56
    // spills the length into a second, and 64 fills a block and leaves all the padding to the
    // next.
    EXPECT_EQ(zr::Md5Text(std::string(56, 'x')), "668A72D5BA17F08E62DABCAFAD6DB14B");
    EXPECT_EQ(zr::Md5Text(std::string(64, 'x')), "C1BB4F81D892B2D57947682AEB252456");
    // The escapes end at 'l' and 'v', which are not hex digits, so the text is the five bytes E9
    // 6C E8 76 65.
    EXPECT_EQ(zr::Md5Text("\xE9l\xE8ve"), "5E7C25D6191E338C75F86C0B79365FE1");
}

} // namespace
