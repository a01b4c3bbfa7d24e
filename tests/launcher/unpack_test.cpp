// The launcher's unpacking code in-process: the stream reader's header
// checks and exact-count reads, and the module file it writes.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <optional>
#include <random>

#include "builder/package/package_writer.hpp"
#include "common/bytes.hpp"
#include "common/stream.hpp"
#include "launcher/branch_filter.hpp"
#include "launcher/lzma_stream_reader.hpp"
#include "launcher/runtime_package.hpp"
#include "tests/launcher/fixtures.hpp"

namespace zr::test {
namespace {

using launcher::RuntimeStreamReader;

Bytes CodeLike(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned r = rng() % 16;
        b[i] = r == 0 ? 0xE8 : static_cast<std::uint8_t>(r < 10 ? i % 13 : rng());
    }
    return b;
}

// Points the cursor at the package's stream header (offset 14), as the
// launcher does before the first Read.
void CursorAtStream(const Bytes& package) {
    launcher::SetResourceCursor(package.data(), static_cast<std::int32_t>(package.size()));
    launcher::ResourcePos = 14;
}

TEST(StreamReader, HeaderChecksComeBeforeAnyAllocation) {
    const Bytes good = BuildRuntimePackage(CodeLike(10000, 1), {});
    struct Case {
        const char* what;
        std::uint8_t properties;
        std::uint32_t dictionary;
        bool accepted;
    };
    const Case cases[] = {
        {"properties 225", 225, 0x10000, false},
        {"dictionary 0x2000001", 0x5D, 0x2000001, false},
        {"negative dictionary", 0x5D, 0x80000000u, false},
        {"dictionary exactly 32 MiB", 0x5D, 0x2000000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes p = good;
        p[14] = c.properties;
        store_le32(&p[15], c.dictionary);
        CursorAtStream(p);
        RuntimeStreamReader reader;
        Bytes out(100);
        EXPECT_EQ(reader.Read(out.data(), 100), c.accepted);
        if (c.accepted) {
            // The state area for lc 3, lp 0 is 16,080 bytes.
            EXPECT_EQ(launcher::StateAreaSize(3, 0), 16080u);
            EXPECT_EQ(reader.WorkMemorySize(), 33570512u);
        } else {
            EXPECT_EQ(reader.WorkMemory(), nullptr);
            EXPECT_EQ(reader.WorkMemorySize(), 0u);
        }
    }
    // Too few header bytes.
    Bytes shortHeader(good.begin(), good.begin() + 17);
    CursorAtStream(shortHeader);
    RuntimeStreamReader reader;
    std::uint8_t byte;
    EXPECT_FALSE(reader.Read(&byte, 1));
    EXPECT_EQ(reader.WorkMemory(), nullptr);
}

TEST(StreamReader, ExactCountsAndTheEndOfInput) {
    const Bytes image = CodeLike(150000, 2);
    const Bytes package = BuildRuntimePackage(image, {});
    CursorAtStream(package);
    RuntimeStreamReader reader;
    Bytes out(image.size());
    ASSERT_TRUE(reader.Read(out.data(), 0));  // sets up; 0 asked, 0 produced
    ASSERT_TRUE(reader.Read(out.data(), 1000));
    ASSERT_TRUE(reader.Read(out.data() + 1000, static_cast<std::uint32_t>(image.size() - 1000 - 10)));
    // Asking for more than is left: false, though what came was correct.
    Bytes rest(20, 0);
    EXPECT_FALSE(reader.Read(rest.data(), 20));
    EXPECT_TRUE(reader.EndOfInput());
    // The stream holds the image after the transform: undone, the bytes
    // read match it.
    out.resize(image.size() - 10);
    for (std::size_t i = 0; i < out.size(); i += 61441)
        launcher::UndoBranchFilter(out.data() + i, static_cast<std::uint32_t>(std::min<std::size_t>(61441, out.size() - i)));
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 61441, image.begin()));
    // Once the cursor has run dry it is never read again.
    launcher::ResourcePos = 14;
    std::uint8_t byte;
    EXPECT_FALSE(reader.Read(&byte, 1));
    EXPECT_EQ(launcher::ResourcePos, 14);
}

TEST(ResourceCursor, CopiesOnlyWhatIsThere) {
    const Bytes data = {1, 2, 3, 4, 5};
    launcher::SetResourceCursor(data.data(), 5);
    std::uint8_t buf[8] = {};
    EXPECT_EQ(launcher::ReadResourceBytes(buf, -1), 0);
    EXPECT_EQ(launcher::ReadResourceBytes(buf, 3), 3);
    EXPECT_EQ(launcher::ReadResourceBytes(buf, 8), 2);
    EXPECT_EQ(buf[1], 5);
    EXPECT_EQ(launcher::ReadResourceBytes(buf, 8), 0);
    launcher::ResourcePos = -4;
    EXPECT_EQ(launcher::ReadResourceBytes(buf, 1), 0);
}

// WritePackageToFile into a fresh file; the file's bytes, or nothing when
// the write reported failure.
std::optional<Bytes> Unpack(const Bytes& package, const std::string& path) {
    launcher::SetResourceCursor(package.data(), static_cast<std::int32_t>(package.size()));
    HANDLE f = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(f, INVALID_HANDLE_VALUE);
    const bool ok = launcher::WritePackageToFile(f);
    CloseHandle(f);
    Bytes written = ReadWholeFile(path);
    DeleteFileA(path.c_str());
    if (!ok) return std::nullopt;
    return written;
}

TEST(PackageToFile, ModuleFileIsImageThenTail) {
    const std::string path = CaseFolder("unpack") + "\\module.bin";
    struct Case {
        const char* what;
        std::size_t image, tail;
    };
    const Case cases[] = {
        {"four chunks and a tail, as shipped", 198144, 2271},
        {"unpacked length 0: the tail alone", 0, 300},
        {"exact multiple of the chunk size", 2 * 61441, 23},
        {"tail length 0", 7000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes image = CodeLike(c.image, 3), tail = CodeLike(c.tail, 4);
        Bytes module = image;
        module.insert(module.end(), tail.begin(), tail.end());
        const auto written = Unpack(BuildRuntimePackage(image, tail), path);
        ASSERT_TRUE(written.has_value());
        EXPECT_EQ(written->size(), module.size());
        EXPECT_EQ(*written, module);
    }
}

TEST(PackageToFile, DamagedPackagesFail) {
    const std::string path = CaseFolder("unpack-bad") + "\\module.bin";
    const Bytes good = BuildRuntimePackage(CodeLike(70000, 5), CodeLike(40, 6));
    struct Case {
        const char* what;
        void (*apply)(Bytes&);
    };
    const Case cases[] = {
        {"stream damaged", [](Bytes& b) { for (std::size_t i = 30; i < 90; ++i) b[i] = 0xFF; }},
        {"unpacked length beyond the stream", [](Bytes& b) { store_le32(&b[2], 0x01000000); }},
        {"tail longer than the package", [](Bytes& b) { store_le32(&b[6], static_cast<std::uint32_t>(b.size() + 1)); }},
        {"tail length with the top bit set", [](Bytes& b) { store_le32(&b[6], 0xFFFFFFF0u); }},
        {"package shorter than its header", [](Bytes& b) { b.resize(12); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bad = good;
        c.apply(bad);
        EXPECT_FALSE(Unpack(bad, path).has_value());
    }
    // With an unpacked length of 0 the stream reader is never consulted,
    // so not even a refused stream header matters.
    Bytes tailOnly = BuildRuntimePackage({}, CodeLike(40, 6));
    tailOnly[14] = 0xFF;
    const auto written = Unpack(tailOnly, path);
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(*written, CodeLike(40, 6));
    // The magic and the checksum are not the launcher's to check.
    Bytes unchecked = good;
    unchecked[0] = 'X';
    unchecked[11] ^= 0xFF;
    EXPECT_TRUE(Unpack(unchecked, path).has_value());
}

} // namespace
} // namespace zr::test
