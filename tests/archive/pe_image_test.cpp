#include "runtime/archive/pe_image.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "common/bytes.hpp"
#include "common/stream.hpp"
#include "tests/archive/support.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;
using zr::PeFault;

constexpr std::size_t kNt = 0x80;  // MakePe's e_lfanew
constexpr std::size_t kOpt = kNt + 24;
constexpr std::size_t kTable = kOpt + 224;

// Two sections (raw data 0x400..0x600 and 0x600..0x700), the 16 data
// directories with a resource and a security entry.
Bytes SampleImage() {
    Bytes pe = zr::test::MakePe({{0x400, 0x200}, {0x600, 0x100}});
    zr::store_le32(&pe[kOpt + 32], 0x1000);  // SectionAlignment
    zr::store_le32(&pe[kOpt + 36], 0x200);   // FileAlignment
    zr::store_le32(&pe[kOpt + 56], 0x3000);  // SizeOfImage
    zr::store_le32(&pe[kOpt + 60], 0x400);   // SizeOfHeaders
    zr::store_le32(&pe[kOpt + 92], 16);      // NumberOfRvaAndSizes
    zr::store_le32(&pe[kOpt + 96 + 2 * 8], 0x2000);
    zr::store_le32(&pe[kOpt + 96 + 2 * 8 + 4], 0x100);
    zr::store_le32(&pe[kOpt + 96 + 4 * 8], 0x700);
    zr::store_le32(&pe[kOpt + 96 + 4 * 8 + 4], 0x10);
    zr::store_le32(&pe[kTable + 12], 0x1000);       // VirtualAddress
    zr::store_le32(&pe[kTable + 40 + 12], 0x2000);
    return pe;
}

const char* FaultName(PeFault f) {
    switch (f) {
    case PeFault::None: return "none";
    case PeFault::DosHeaderCut: return "DOS header cut";
    case PeFault::NoMzSignature: return "no MZ";
    case PeFault::NtHeadersCut: return "NT headers cut";
    case PeFault::NoPeSignature: return "no PE signature";
    case PeFault::OptionalHeaderCut: return "optional header cut";
    case PeFault::SectionTableCut: return "section table cut";
    }
    return "?";
}

// What a reader of the image finds wrong first: a header fault, a section
// whose data is not in the file, or no security directory.
std::string Shows(const zr::PeImage& pe) {
    if (pe.Fault() != PeFault::None) return FaultName(pe.Fault());
    const std::size_t outside = pe.FirstSectionOutsideFile();
    if (outside < pe.Sections().size()) return "section " + std::to_string(outside + 1) + " outside the file";
    if (pe.Directory(zr::kPeDirectorySecurity).size == 0) return "no security directory";
    return "well-formed";
}

TEST(PeImage, MalformedHeadersShowTheirFault) {
    struct Case {
        const char* what;
        std::function<void(Bytes&)> damage;
        const char* shows;
    };
    const Case cases[] = {
        {"untouched", [](Bytes&) {}, "well-formed"},
        {"shorter than the DOS header", [](Bytes& b) { b.resize(0x3F); }, "DOS header cut"},
        {"no MZ", [](Bytes& b) { b[0] = 'X'; }, "no MZ"},
        {"e_lfanew past the end", [](Bytes& b) { zr::store_le32(&b[0x3C], static_cast<std::uint32_t>(b.size() + 8)); },
         "NT headers cut"},
        {"e_lfanew 20 bytes before the end: no whole file header",
         [](Bytes& b) { zr::store_le32(&b[0x3C], static_cast<std::uint32_t>(b.size() - 20)); }, "NT headers cut"},
        // e_lfanew + 24 wraps to 8 in 32 bits: a sum checked against the
        // size would pass and read 4 GiB away.
        {"huge e_lfanew", [](Bytes& b) { zr::store_le32(&b[0x3C], 0xFFFFFFF0u); }, "NT headers cut"},
        {"no PE signature", [](Bytes& b) { b[kNt + 1] = 'X'; }, "no PE signature"},
        {"SizeOfOptionalHeader larger than the file", [](Bytes& b) { zr::store_le16(&b[kNt + 20], 0xFFFF); },
         "optional header cut"},
        {"section table cut in its second header", [](Bytes& b) { b.resize(kTable + 40 + 20); },
         "section table cut"},
        {"NumberOfSections beyond the file", [](Bytes& b) { zr::store_le16(&b[kNt + 6], 0xFFFF); },
         "section table cut"},
        {"data directory count below 5", [](Bytes& b) { zr::store_le32(&b[kOpt + 92], 4); },
         "no security directory"},
        // The optional header's size, not NumberOfRvaAndSizes, bounds the
        // entries: with 128 bytes, entry 4 would be the section table's.
        {"optional header too short for entry 4",
         [](Bytes& b) {
             b.erase(b.begin() + kOpt + 128, b.begin() + kTable);
             b.insert(b.end(), kTable - (kOpt + 128), 0);  // the sections' data stays where it was
             zr::store_le16(&b[kNt + 20], 128);
         },
         "no security directory"},
        {"second section's raw data runs past the end", [](Bytes& b) { zr::store_le32(&b[kTable + 40 + 16], 0x200); },
         "section 2 outside the file"},
        // 0x600 + 0xFFFFFC00 is 0x200 in 32 bits, inside the file.
        {"raw data whose end wraps 32 bits", [](Bytes& b) { zr::store_le32(&b[kTable + 40 + 16], 0xFFFFFC00u); },
         "section 2 outside the file"},
        {"PointerToRawData past the end", [](Bytes& b) { zr::store_le32(&b[kTable + 20], 0x10000); },
         "section 1 outside the file"},
        {"no raw data, PointerToRawData past the end",
         [](Bytes& b) {
             zr::store_le32(&b[kTable + 16], 0);
             zr::store_le32(&b[kTable + 20], 0x10000);
         },
         "well-formed"},
    };
    for (const Case& c : cases) {
        Bytes b = SampleImage();
        c.damage(b);
        EXPECT_EQ(Shows(zr::PeImage(b)), c.shows) << c.what;
        zr::MemoryStream stream(b);
        EXPECT_EQ(Shows(zr::PeImage(stream)), c.shows) << c.what << " (read through a stream)";
    }
}

TEST(PeImage, ReadsBackAWellFormedImage) {
    const Bytes b = SampleImage();
    zr::MemoryStream stream(b);
    for (const zr::PeImage& pe : {zr::PeImage(b), zr::PeImage(stream), zr::PeImage::Mapped(b.data())}) {
        ASSERT_EQ(pe.Fault(), PeFault::None);
        EXPECT_EQ(pe.NtHeadersOffset(), kNt);
        EXPECT_EQ(pe.Machine(), 0x14C);
        EXPECT_EQ(pe.OptionalHeaderSize(), 224);
        EXPECT_EQ(pe.Magic(), zr::kPe32Magic);
        EXPECT_EQ(pe.SectionAlignment(), 0x1000u);
        EXPECT_EQ(pe.FileAlignment(), 0x200u);
        EXPECT_EQ(pe.SizeOfImage(), 0x3000u);
        EXPECT_EQ(pe.SizeOfHeaders(), 0x400u);
        EXPECT_EQ(pe.ChecksumOffset(), kOpt + 64);
        EXPECT_EQ(pe.DataDirectoryCount(), 16u);
        EXPECT_EQ(pe.Directory(zr::kPeDirectoryResource).rva, 0x2000u);
        EXPECT_EQ(pe.Directory(zr::kPeDirectoryResource).size, 0x100u);
        EXPECT_EQ(pe.Directory(zr::kPeDirectorySecurity).rva, 0x700u);
        EXPECT_EQ(pe.Directory(16).size, 0u);  // past the count
        EXPECT_EQ(pe.DirectoryOffset(zr::kPeDirectorySecurity), kOpt + 96 + 32);
        EXPECT_EQ(pe.SectionTableOffset(), kTable);
        ASSERT_EQ(pe.Sections().size(), 2u);
        const zr::PeSection& second = pe.Sections()[1];
        EXPECT_EQ(second.name, ".sec1");
        EXPECT_EQ(second.virtualAddress, 0x2000u);
        EXPECT_EQ(second.rawPointer, 0x600u);
        EXPECT_EQ(second.rawSize, 0x100u);
        EXPECT_EQ(second.headerOffset, kTable + 40);
        std::uint64_t offset = 0, available = 0;
        ASSERT_TRUE(pe.FileOffsetOf(0x2010, offset, available));
        EXPECT_EQ(offset, 0x610u);
        EXPECT_EQ(available, 0xF0u);
        EXPECT_FALSE(pe.FileOffsetOf(0x2100, offset, available));  // past the raw data
    }
}

// The sum worked by hand over MakePe({}): 376 bytes whose only non-zero
// words are "MZ" 0x5A4D, e_lfanew 0x0080, "PE" 0x4550, the machine 0x014C,
// SizeOfOptionalHeader 0x00E0, the characteristics 0x0102 and the magic
// 0x010B, together 0xA456; plus the length, 0x178.
TEST(PeChecksum, MatchesTheSumWorkedByHandWholeOrInPieces) {
    const Bytes bare = zr::test::MakePe({});
    const std::uint64_t field = kOpt + 64;
    struct Case {
        const char* what;
        std::function<void(Bytes&)> change;
        std::uint32_t sum;
    };
    const Case cases[] = {
        {"as made", [](Bytes&) {}, 0xA456 + 0x178},
        {"the CheckSum field's own bytes count as zero", [&](Bytes& b) { zr::store_le32(&b[field], 0xFFFFFFFFu); },
         0xA456 + 0x178},
        // 0xA456 + 0x6000 = 0x10456: the carry folds back to 0x0457.
        {"a carry out of 16 bits", [](Bytes& b) { zr::store_le16(&b[0x100], 0x6000); }, 0x0457 + 0x178},
        {"an odd length: the last byte is a low byte", [](Bytes& b) { b.push_back(0x01); }, 0xA457 + 0x179},
    };
    for (const Case& c : cases) {
        Bytes b = bare;
        c.change(b);
        EXPECT_EQ(zr::PeChecksumOf(b, field), c.sum) << c.what;
        // Every split point, odd ones and those inside the field included.
        for (std::size_t split = 0; split <= b.size(); ++split) {
            zr::PeChecksum checksum(field);
            checksum.Add({b.data(), split});
            checksum.Add({b.data() + split, b.size() - split});
            ASSERT_EQ(checksum.Finish(), c.sum) << c.what << ", split at " << split;
        }
    }
}

} // namespace
