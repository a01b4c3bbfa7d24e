// The resource section writer: the result read back by our own reader and,
// on the host, by objdump and wrestool.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "builder/package/default_icon.hpp"
#include "builder/package/pe_resources.hpp"
#include "builder/package/version_info.hpp"
#include "common/bytes.hpp"
#include "common/errors.hpp"
#include "common/stream.hpp"

namespace zr {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A small 32-bit GUI image: headers, one code section (a "ret"), and
// optionally a resource section last, as a linker would leave it.
Bytes MinimalPe(bool withResources = false) {
    // Headers and each section take 0x200 bytes of the file, giving 0x400 bytes without resources
    // and 0x600 with them. Several tests below patch fields at fixed offsets that follow from this
    // layout.
    const std::uint16_t sections = withResources ? 2 : 1;
    Bytes b(0x200 * (1 + sections), 0);
    b[0] = 'M';
    b[1] = 'Z';
    // The PE signature follows the 64-byte DOS header directly. That puts the COFF header at 0x44,
    // the optional header at 0x58 and the section table at 0x138.
    store_le32(&b[0x3C], 0x40);
    std::memcpy(&b[0x40], "PE\0\0", 4);
    const std::size_t coff = 0x44, opt = coff + 20;
    // 0x14C is the i386 machine type.
    store_le16(&b[coff], 0x14C);
    store_le16(&b[coff + 2], sections);
    // The optional header's size: 96 bytes of fields and 16 data directories of 8 bytes.
    store_le16(&b[coff + 16], 224);
    store_le16(&b[coff + 18], 0x102);
    // The PE32 magic; 64-bit images have 0x20B here.
    store_le16(&b[opt], 0x10B);
    store_le32(&b[opt + 16], 0x1000);          // entry point
    store_le32(&b[opt + 28], 0x400000);        // image base
    store_le32(&b[opt + 32], 0x1000);          // section alignment
    store_le32(&b[opt + 36], 0x200);           // file alignment
    store_le16(&b[opt + 40], 4);               // OS version
    store_le16(&b[opt + 48], 4);               // subsystem version
    // The size in memory: one 0x1000 page for the headers and one for each section.
    store_le32(&b[opt + 56], 0x1000 * (1 + sections));
    store_le32(&b[opt + 60], 0x200);           // size of headers
    store_le16(&b[opt + 68], 2);               // GUI
    // From here stack reserve and commit, then heap reserve and commit: 1 MiB and 4 KiB for each.
    store_le32(&b[opt + 72], 0x100000);
    store_le32(&b[opt + 76], 0x1000);
    store_le32(&b[opt + 80], 0x100000);
    store_le32(&b[opt + 84], 0x1000);
    store_le32(&b[opt + 92], 16);
    const std::size_t table = opt + 224;
    std::memcpy(&b[table], ".text", 5);
    // In order: VirtualSize, VirtualAddress, SizeOfRawData and PointerToRawData. The
    // characteristics at +36 mark code that can be executed and read.
    store_le32(&b[table + 8], 1);
    store_le32(&b[table + 12], 0x1000);
    store_le32(&b[table + 16], 0x200);
    store_le32(&b[table + 20], 0x200);
    store_le32(&b[table + 36], 0x60000020);
    b[0x200] = 0xC3;
    if (withResources) {
        const std::size_t h = table + 40;
        std::memcpy(&b[h], ".rsrc", 5);
        // A resource directory without entries is just its 16-byte header, here all zeros.
        store_le32(&b[h + 8], 16);
        store_le32(&b[h + 12], 0x2000);
        store_le32(&b[h + 16], 0x200);
        store_le32(&b[h + 20], 0x400);
        store_le32(&b[h + 36], 0x40000040);
        // Data directory 2, at 96 + 2 * 8, locates the resources and must agree with the section's
        // VirtualAddress.
        store_le32(&b[opt + 96 + 16], 0x2000);  // an empty resource directory
        store_le32(&b[opt + 96 + 20], 16);
    }
    return b;
}

PublicationResources SampleResources() {
    PublicationResources r;
    // 3000 bytes that repeat every 256. The wrestool test below expects this exact size in its
    // listing.
    for (int i = 0; i < 3000; ++i) r.package.push_back(static_cast<std::uint8_t>(i * 7));
    VersionFields f;
    f.description = "My Publication";
    f.company = "Éditions Zéro";  // non-ASCII goes through UTF-16
    f.email = "author@example.org";
    f.web = "https://example.org/";
    f.comments = "Thanks for reading";
    f.fileVersion = "2.5.0.7";
    f.originalFilename = "mypub.exe";
    // The icon is left unset, so the writer falls back on the built-in one.
    r.version = MakeVersionStrings(f);
    return r;
}

// The optional header starts 24 bytes after the PE offset: 4 for the signature and 20 for the COFF
// header. The field argument is an offset within it.
std::uint32_t Opt32(const Bytes& b, std::size_t field) { return load_le32(&b[load_le32(&b[0x3C]) + 24 + field]); }

TEST(PeResources, WriterGivesAValidLastSectionWithEveryResource) {
    // Both inputs must end with the same layout. Without resources a second section is added; with
    // them the old one is dropped and the new one takes its place, so the count is 2 and the
    // address 0x2000 either way.
    for (bool replacing : {false, true}) {
        SCOPED_TRACE(replacing ? "replacing a linker's resource section" : "adding a section");
        const Bytes in = MinimalPe(replacing);
        const PublicationResources r = SampleResources();
        const Bytes exe = WritePublicationResources(in, r);

        // Two sections, the new one last and ending the file.
        const std::size_t table = load_le32(&exe[0x3C]) + 24 + 224;
        EXPECT_EQ(load_le16(&exe[load_le32(&exe[0x3C]) + 6]), 2);
        const std::size_t rsrc = table + 40;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&exe[rsrc]), 5), ".rsrc");
        // The section's raw data ends exactly at the end of the file, with nothing after it.
        EXPECT_EQ(load_le32(&exe[rsrc + 20]) + load_le32(&exe[rsrc + 16]), exe.size());
        EXPECT_EQ(load_le32(&exe[rsrc + 12]), 0x2000u);
        EXPECT_EQ(Opt32(exe, 96 + 16), 0x2000u);  // resource directory
        // SizeOfImage is the section's address plus its VirtualSize rounded up to a page: a
        // VirtualSize of 0x1234 would give 0x2000 + 0x2000 = 0x4000.
        EXPECT_EQ(Opt32(exe, 56), 0x2000u + ((load_le32(&exe[rsrc + 8]) + 0xFFF) & ~0xFFFu));
        // The PE checksum leaves its own field out of the sum, so it can be recomputed over the
        // finished file and still match.
        EXPECT_EQ(Opt32(exe, 64), ComputePeChecksum(exe.data(), exe.size()));
        EXPECT_NE(Opt32(exe, 64), 0u);

        const auto all = ReadPeResources(exe.data(), exe.size());
        const PeResource* eng = FindPeResource(all, ResourceId::Number(kRtRcdata), ResourceId::Named("ENG"));
        ASSERT_NE(eng, nullptr);
        EXPECT_EQ(eng->data, r.package);
        const PeResource* group = FindPeResource(all, ResourceId::Number(kRtGroupIcon), ResourceId::Named("MAINICON"));
        ASSERT_NE(group, nullptr);
        // The group has a 6-byte header with the image count at 4, then 14-byte entries holding
        // the image size at +8 and the icon's resource number at +12. The second entry's number is
        // thus at 6 + 14 + 12 = 32.
        const std::uint16_t icons = load_le16(&group->data[4]);
        EXPECT_EQ(icons, 3);  // the built-in icon's sizes
        for (std::uint16_t i = 0; i < icons; ++i) {
            const std::uint16_t id = load_le16(&group->data[6 + 14 * i + 12]);
            const PeResource* icon = FindPeResource(all, ResourceId::Number(kRtIcon), ResourceId::Number(id));
            ASSERT_NE(icon, nullptr);
            // The size in the group entry must equal that of the icon resource it points to,
            // because the two are stored separately.
            EXPECT_EQ(icon->data.size(), load_le32(&group->data[6 + 14 * i + 8]));
        }
        const PeResource* manifest = FindPeResource(all, ResourceId::Number(kRtManifest), ResourceId::Number(1));
        ASSERT_NE(manifest, nullptr);
        const std::string text(manifest->data.begin(), manifest->data.end());
        EXPECT_NE(text.find("<description>Zerolith Compiled Publication</description>"), std::string::npos);
        EXPECT_NE(text.find("name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""), std::string::npos);
        const PeResource* version = FindPeResource(all, ResourceId::Number(kRtVersion), ResourceId::Number(1));
        ASSERT_NE(version, nullptr);
        // The strings must survive the whole trip from UTF-8 to UTF-16 and back, the accented
        // company name included.
        EXPECT_EQ(ReadVersionInfo(version->data), r.version);
    }
}

TEST(PeResources, VersionBlockFixedNumbersAndAuthorIcon) {
    const Bytes block = BuildVersionInfo({{"FileVersion", "2.5.0.7"}, {"ProductVersion", "3.2 beta"}});
    ASSERT_GE(block.size(), 40u + 52u);
    // VS_FIXEDFILEINFO follows the 6-byte node header and "VS_VERSION_INFO".
    const std::size_t fixed = 40;
    EXPECT_EQ(load_le32(&block[fixed]), 0xFEEF04BDu);
    // Each 32-bit half packs two parts, the first in the high word: 2.5 becomes 0x00020005 and 0.7
    // becomes 0x00000007.
    EXPECT_EQ(load_le32(&block[fixed + 8]), 0x00020005u);
    EXPECT_EQ(load_le32(&block[fixed + 12]), 0x00000007u);
    EXPECT_EQ(load_le32(&block[fixed + 16]), 0x00030002u);
    EXPECT_EQ(load_le32(&block[fixed + 20]), 0u);
    // The first word of the block is its total length in bytes.
    EXPECT_EQ(load_le16(&block[0]), block.size());

    // An author's one-image icon replaces the built-in one.
    Bytes ico = DefaultIconFile();
    // Lowering the count in the icon file's header keeps only the first image. Its entry still
    // holds a valid offset, since no bytes are moved; the other entries and images stay behind
    // unused.
    store_le16(&ico[4], 1);
    PublicationResources r = SampleResources();
    r.icon = ico;
    const Bytes exe = WritePublicationResources(MinimalPe(), r);
    const auto all = ReadPeResources(exe.data(), exe.size());
    const PeResource* group = FindPeResource(all, ResourceId::Number(kRtGroupIcon), ResourceId::Named("MAINICON"));
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(load_le16(&group->data[4]), 1);
}

TEST(PeResources, FaultsAreNamed) {
    const PublicationResources r = SampleResources();
    Bytes appended = MinimalPe();
    // One byte beyond the last section's raw data is enough for a refusal.
    appended.push_back(0);
    EXPECT_THROW(WritePublicationResources(appended, r), Error);
    Bytes notPe = MinimalPe();
    notPe[0x40] = 'X';
    EXPECT_THROW(WritePublicationResources(notPe, r), Error);
    Bytes pe64 = MinimalPe();
    store_le16(&pe64[0x44 + 20], 0x20B);
    EXPECT_THROW(WritePublicationResources(pe64, r), Error);
    Bytes signedPe = MinimalPe();
    // Data directory 4, at 96 + 4 * 8, is the certificate table of a signed file. The entry alone
    // triggers the refusal; no certificate bytes are added here.
    store_le32(&signedPe[0x44 + 20 + 96 + 32], 0x400);
    store_le32(&signedPe[0x44 + 20 + 96 + 36], 8);
    EXPECT_THROW(WritePublicationResources(signedPe, r), Error);
    PublicationResources badIcon = r;
    badIcon.icon = {0, 0, 1, 0, 1, 0};  // one image, no directory entry
    EXPECT_THROW(WritePublicationResources(MinimalPe(), badIcon), Error);
    PublicationResources badText = r;
    // 0xC3 begins a two-byte UTF-8 sequence that never ends, so the text cannot be converted to
    // UTF-16.
    badText.version.push_back({"Comments", std::string("\xC3", 1)});
    EXPECT_THROW(WritePublicationResources(MinimalPe(), badText), Error);

    // A damaged directory is refused by the reader, not followed.
    const Bytes exe = WritePublicationResources(MinimalPe(), r);
    // The file offset of the resource section, read from PointerToRawData in the second section
    // header. The root directory starts there.
    const std::size_t raw = load_le32(&exe[0x44 + 20 + 224 + 40 + 20]);
    Bytes loop = exe;
    // Offset 14 of a directory header is its count of entries with numeric ids.
    store_le16(&loop[raw + 14], 0xFFFF);  // more entries than the section holds
    EXPECT_THROW(ReadPeResources(loop.data(), loop.size()), Error);
    Bytes outside = exe;
    // The second half of the root's first entry. The top bit says it leads to a subdirectory, and
    // the low 31 bits place that far outside the section.
    store_le32(&outside[raw + 16 + 4], 0x80000000u | 0x7FFFFFF0u);
    EXPECT_THROW(ReadPeResources(outside.data(), outside.size()), Error);
}

// Header fields the writer lays the new section out by: a value it cannot
// use is refused with the field's name; the values small images really
// have are accepted and give an executable whose "ENG" reads back.
TEST(PeResources, WriterChecksTheHeaderFieldsItComputesWith) {
    // The offsets of MinimalPe's optional header and its two section headers. The stores below
    // rely on them, so they must change along with that layout.
    constexpr std::size_t opt = 0x44 + 20, text = opt + 224, rsrc = text + 40;
    struct Case {
        const char* what;
        bool withResources;
        // Some cases need several stores to leave a single fault: a FileAlignment of 0x20000 alone
        // would also exceed the SectionAlignment of 0x1000.
        std::vector<std::pair<std::size_t, std::uint32_t>> stores;  // (offset, 32-bit value)
        const char* message;  // expected in the error; nullptr: accepted
    };
    // The overflow cases turn on 32-bit sums. 0x1000 + 0xFFFFFFFE wraps to 0xFFE, which rounds up
    // to 0x1000, the address of .text itself. 0x200 + 0xFFFFFE00 wraps to 0. A .text of one byte
    // at 0x7FFFF000 puts the next section at 0x80000000; at 0x7FFFE000 the new section starts at
    // 0x7FFFF000 and its first page already reaches 2 GiB.
    const Case cases[] = {
        {"file alignment not a power of two (pads the file to 0.9 GB)", false, {{opt + 36, 0x33333400}},
         "FileAlignment 0x33333400 is not a power of two"},
        {"file alignment not a power of two (1.8 GB)", true, {{opt + 36, 0x37000200}}, "FileAlignment 0x37000200"},
        {"file alignment zero", false, {{opt + 36, 0}}, "FileAlignment 0x0"},
        {"file alignment below 512", false, {{opt + 36, 0x100}, {opt + 32, 0x100}}, "FileAlignment 0x100"},
        {"file alignment above 64 KiB", false, {{opt + 36, 0x20000}, {opt + 32, 0x20000}}, "FileAlignment 0x20000"},
        {"section alignment below the file alignment", false, {{opt + 32, 0x100}}, "SectionAlignment 0x100"},
        {"section alignment not a power of two", false, {{opt + 32, 0x1800}}, "SectionAlignment 0x1800"},
        {"section alignment zero", false, {{opt + 32, 0}}, "SectionAlignment 0x0"},
        {"headers larger than the file", false, {{opt + 60, 0x10000}}, "SizeOfHeaders 0x10000"},
        {".text VirtualSize wraps the new RVA onto .text", true, {{text + 8, 0xFFFFFFFE}},
         "VirtualAddress 0x1000 + VirtualSize 0xFFFFFFFE"},
        {".text VirtualSize 0xFFFFFFFF", false, {{text + 8, 0xFFFFFFFF}}, "VirtualSize 0xFFFFFFFF"},
        {".text VirtualAddress near 4 GiB", false, {{text + 12, 0xFFFFF000}}, "VirtualAddress 0xFFFFF000"},
        {".text SizeOfRawData wraps past its PointerToRawData", false, {{text + 16, 0xFFFFFE00}},
         "PointerToRawData 0x200 + SizeOfRawData 0xFFFFFE00"},
        {"new section would start at 2 GiB", false, {{text + 12, 0x7FFFF000}},
         "the resource section's VirtualAddress would be 0x80000000"},
        {"new section would end past 2 GiB", false, {{text + 12, 0x7FFFE000}}, "SizeOfImage would be"},
        {"SizeOfInitializedData would wrap", false, {{opt + 8, 0xFFFFF000}}, "SizeOfInitializedData 0xFFFFF000"},
        {".text data inside the resource section that is cut off", true, {{text + 20, 0x400}},
         "resource section (PointerToRawData 0x400) overlaps"},
        {"resource section data inside the headers", true, {{rsrc + 16, 0x500}, {rsrc + 20, 0x100}},
         "resource section (PointerToRawData 0x100) overlaps"},
        {"small image: section alignment equal to the file alignment", false, {{opt + 32, 0x200}}, nullptr},
        {"64 KiB alignments", true,
         {{opt + 32, 0x10000}, {opt + 36, 0x10000}, {text + 12, 0x10000}, {rsrc + 12, 0x20000},
          {opt + 96 + 16, 0x20000}},
         nullptr},
    };
    const PublicationResources r = SampleResources();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes in = MinimalPe(c.withResources);
        for (const auto& [offset, value] : c.stores) store_le32(&in[offset], value);
        // In the accepted 64 KiB case the raw data stays at 0x200 and 0x400, so file offsets that
        // are no multiple of FileAlignment are allowed in the input.
        if (c.message == nullptr) {
            const Bytes exe = WritePublicationResources(in, r);
            const auto all = ReadPeResources(exe.data(), exe.size());
            const PeResource* eng = FindPeResource(all, ResourceId::Number(kRtRcdata), ResourceId::Named("ENG"));
            ASSERT_NE(eng, nullptr);
            EXPECT_EQ(eng->data, r.package);
            continue;
        }
        try {
            WritePublicationResources(in, r);
            // Reached only when the writer returned normally; without it an accepted bad header
            // would pass unnoticed.
            ADD_FAILURE() << "accepted";
        } catch (const Error& e) {
            // A substring match, so the table can give just the field name and value that identify
            // the check. This tells the intended refusal from one for another reason.
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

#if defined(ZR_OBJDUMP) && defined(ZR_WRESTOOL)
// Returns what the command wrote to standard output, or an empty string when it could not be
// started. The exit status is dropped, so callers judge by the text and add 2>&1 to see error
// messages too.
std::string RunCommand(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    std::array<char, 4096> buf;
    std::size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
    pclose(p);
    return out;
}

TEST(PeResources, ObjdumpAndWrestoolReadTheResult) {
    if (std::string(ZR_OBJDUMP).empty() || std::string(ZR_WRESTOOL).empty())
        GTEST_SKIP() << "i686-w64-mingw32-objdump or wrestool not installed";
    const std::string path = std::string(ZR_BINARY_DIR) + "/package_test_resources.exe";
    const PublicationResources r = SampleResources();
    WriteWholeFile(path, WritePublicationResources(MinimalPe(), r));

    const std::string dump = RunCommand(std::string(ZR_OBJDUMP) + " -p " + path + " 2>&1");
    EXPECT_NE(dump.find("Entry 2 00002000"), std::string::npos) << dump;
    EXPECT_NE(dump.find("Resource Directory [.rsrc]"), std::string::npos);
    EXPECT_EQ(dump.find("rror"), std::string::npos) << dump;
    EXPECT_EQ(dump.find("arning"), std::string::npos) << dump;

    const std::string list = RunCommand(std::string(ZR_WRESTOOL) + " -l " + path + " 2>&1");
    EXPECT_NE(list.find("--type=14 --name='MAINICON' --language=1033"), std::string::npos) << list;
    EXPECT_NE(list.find("--type=10 --name='ENG' --language=1033 [type=rcdata offset="), std::string::npos) << list;
    EXPECT_NE(list.find("size=3000]"), std::string::npos) << list;
    EXPECT_NE(list.find("--type=16 --name=1 --language=1033"), std::string::npos) << list;
    EXPECT_NE(list.find("--type=24 --name=1 --language=1033"), std::string::npos) << list;

    // wrestool rebuilds the .ico from the group and its icons: byte for
    // byte the built-in icon file. It pads its output with the group's size
    // in bytes taken from a buffer of its own (zeros, or text of a resource
    // it read before), which are not the file's.
    const std::string ico = std::string(ZR_BINARY_DIR) + "/package_test_mainicon.ico";
    RunCommand(std::string(ZR_WRESTOOL) + " -x --type=14 --name=MAINICON -o " + ico + " " + path);
    const Bytes rebuilt = ReadWholeFile(ico), original = DefaultIconFile();
    ASSERT_GE(rebuilt.size(), original.size());
    EXPECT_TRUE(std::equal(original.begin(), original.end(), rebuilt.begin()));
    EXPECT_LE(rebuilt.size(), original.size() + 48);  // the pad: one 16-byte entry per icon
    if (!HasFailure()) {
        std::remove(ico.c_str());
        std::remove(path.c_str());
    }
}
#endif

} // namespace
} // namespace zr
