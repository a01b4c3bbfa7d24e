// The layout of a 32-bit PE file, read the one way the runtime, the builder
// and `zrsfx info` share: the DOS header's e_lfanew, the "PE\0\0"
// signature, the file header, the optional header, and the section table
// where SizeOfOptionalHeader places it. Every bound is a comparison of the
// bytes that remain; faults are values, worded by each caller in its own
// terms. Also the header checksum, over a file given whole or in pieces.
//
//   const PeImage pe(bytes);                       // or PeImage(stream), PeImage::Mapped(base)
//   if (pe.Fault() != PeFault::None) ...           // the first thing missing
//   for (const PeSection& s : pe.Sections()) ...   // as the table lists them
//   const PeDirectory security = pe.Directory(kPeDirectorySecurity);
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace zr {

class Stream;

inline constexpr std::uint32_t kPeDosHeaderSize = 64;
inline constexpr std::uint32_t kPeNewHeaderOffset = 0x3C;  // e_lfanew
// "PE\0\0" and the file header.
inline constexpr std::uint32_t kPeNtHeadersSize = 4 + 20;
inline constexpr std::uint32_t kPeSectionHeaderSize = 40;
inline constexpr std::uint16_t kPe32Magic = 0x10B;
// The optional header of a 32-bit image with all 16 data directories.
inline constexpr std::uint16_t kPe32OptionalHeaderSize = 224;

// Fields of the NT headers, from the signature.
inline constexpr std::uint32_t kPeMachine = 4;
inline constexpr std::uint32_t kPeNumberOfSections = 6;
inline constexpr std::uint32_t kPeSizeOfOptionalHeader = 20;

// Fields of the 32-bit optional header, from its start.
inline constexpr std::uint32_t kPeOptMagic = 0;
inline constexpr std::uint32_t kPeOptSizeOfInitializedData = 8;
inline constexpr std::uint32_t kPeOptSectionAlignment = 32;
inline constexpr std::uint32_t kPeOptFileAlignment = 36;
inline constexpr std::uint32_t kPeOptSizeOfImage = 56;
inline constexpr std::uint32_t kPeOptSizeOfHeaders = 60;
inline constexpr std::uint32_t kPeOptCheckSum = 64;
inline constexpr std::uint32_t kPeOptNumberOfRvaAndSizes = 92;
inline constexpr std::uint32_t kPeOptDataDirectory = 96;  // 8 bytes each: RVA, size

inline constexpr std::uint32_t kPeDirectoryResource = 2;
// Its "RVA" is a file offset: the certificate table that signing appends.
inline constexpr std::uint32_t kPeDirectorySecurity = 4;

// What stopped the reading of the headers; each needs the ones before.
enum class PeFault : std::uint8_t {
    None,
    DosHeaderCut,       // fewer than the DOS header's 64 bytes
    NoMzSignature,      // the file does not start with "MZ"
    NtHeadersCut,       // e_lfanew leaves no room for the signature and file header
    NoPeSignature,      // no "PE\0\0" where e_lfanew points
    OptionalHeaderCut,  // SizeOfOptionalHeader runs past the end
    SectionTableCut,    // NumberOfSections headers run past the end
};

struct PeSection {
    std::string name;                 // up to 8 bytes, to the first NUL
    std::uint32_t virtualSize = 0;
    std::uint32_t virtualAddress = 0;
    std::uint32_t rawSize = 0;        // SizeOfRawData
    std::uint32_t rawPointer = 0;     // PointerToRawData
    std::uint64_t headerOffset = 0;   // file offset of its 40-byte header
};

struct PeDirectory {
    std::uint32_t rva = 0;
    std::uint32_t size = 0;
};

// The headers of one file, copied out when it is constructed: it keeps no
// reference to the bytes it was read from.
class PeImage {
public:
    // Over a file's bytes (all of them, or at least as far as its section
    // table ends; the section checks take `file.size()` for the file's).
    explicit PeImage(std::span<const std::uint8_t> file);
    // Over a file read through a stream: reads only the headers. Stream
    // errors propagate.
    explicit PeImage(Stream& file);
    // Over an image the system loader has mapped at `imageBase`: its
    // header fields are trusted as far as to say where the section table
    // ends, since the loader has checked that much.
    static PeImage Mapped(const void* imageBase);

    PeFault Fault() const noexcept { return fault_; }
    // How far the reading went: the file header (machine, counts), the
    // optional header, the section table (no fault at all).
    bool FileHeaderRead() const noexcept { return fault_ == PeFault::None || fault_ >= PeFault::OptionalHeaderCut; }
    bool OptionalHeaderRead() const noexcept { return fault_ == PeFault::None || fault_ == PeFault::SectionTableCut; }
    bool SectionTableRead() const noexcept { return fault_ == PeFault::None; }

    std::uint64_t FileSize() const noexcept { return fileSize_; }
    std::uint32_t NtHeadersOffset() const noexcept { return ntOffset_; }  // e_lfanew
    std::uint16_t Machine() const noexcept { return machine_; }
    std::uint16_t SectionCount() const noexcept { return sectionCount_; }
    std::uint16_t OptionalHeaderSize() const noexcept { return optionalSize_; }
    std::uint64_t OptionalHeaderOffset() const noexcept { return std::uint64_t{ntOffset_} + kPeNtHeadersSize; }
    std::uint64_t SectionTableOffset() const noexcept { return OptionalHeaderOffset() + optionalSize_; }

    // Whether the optional header holds the `n` bytes at `field` (the
    // accessors below read 0 for a field it does not hold).
    bool Holds(std::uint32_t field, std::uint32_t n) const noexcept {
        return field <= optional_.size() && n <= optional_.size() - field;
    }
    std::uint16_t Optional16(std::uint32_t field) const noexcept;
    std::uint32_t Optional32(std::uint32_t field) const noexcept;

    std::uint16_t Magic() const noexcept { return Optional16(kPeOptMagic); }
    std::uint32_t SizeOfInitializedData() const noexcept { return Optional32(kPeOptSizeOfInitializedData); }
    std::uint32_t SectionAlignment() const noexcept { return Optional32(kPeOptSectionAlignment); }
    std::uint32_t FileAlignment() const noexcept { return Optional32(kPeOptFileAlignment); }
    std::uint32_t SizeOfImage() const noexcept { return Optional32(kPeOptSizeOfImage); }
    std::uint32_t SizeOfHeaders() const noexcept { return Optional32(kPeOptSizeOfHeaders); }
    std::uint32_t CheckSum() const noexcept { return Optional32(kPeOptCheckSum); }
    // NumberOfRvaAndSizes as stored (it may claim more than the header holds).
    std::uint32_t DataDirectoryCount() const noexcept { return Optional32(kPeOptNumberOfRvaAndSizes); }

    // File offsets of fields, for writers.
    std::uint64_t FieldOffset(std::uint32_t field) const noexcept { return OptionalHeaderOffset() + field; }
    std::uint64_t ChecksumOffset() const noexcept { return FieldOffset(kPeOptCheckSum); }
    std::uint64_t DirectoryOffset(std::uint32_t index) const noexcept {
        return FieldOffset(kPeOptDataDirectory) + std::uint64_t{index} * 8;
    }

    // Data directory `index`; {0, 0} when NumberOfRvaAndSizes does not
    // count it or the optional header ends before its entry.
    PeDirectory Directory(std::uint32_t index) const noexcept;

    const std::vector<PeSection>& Sections() const noexcept { return sections_; }
    // The first section whose raw data (when it has any) runs past the
    // file's end, or Sections().size() when none does.
    std::size_t FirstSectionOutsideFile() const noexcept;
    // The file offset of `rva` in the first section whose raw data holds
    // it, and how many of that data's bytes follow it.
    bool FileOffsetOf(std::uint32_t rva, std::uint64_t& offset, std::uint64_t& available) const noexcept;

private:
    // `file`'s first bytes: at least the DOS header's, unless the file is shorter.
    bool ReadDosHeader(std::span<const std::uint8_t> file);
    // The bytes from e_lfanew on, as far as the file holds them or the
    // section table needs them.
    void ReadNtHeaders(std::span<const std::uint8_t> nt);

    PeFault fault_ = PeFault::DosHeaderCut;
    std::uint64_t fileSize_ = 0;
    std::uint32_t ntOffset_ = 0;
    std::uint16_t machine_ = 0;
    std::uint16_t sectionCount_ = 0;
    std::uint16_t optionalSize_ = 0;
    std::vector<std::uint8_t> optional_;
    std::vector<PeSection> sections_;
};

// The header checksum as the system's image help computes it: the file's
// 16-bit little-endian words added with the carry folded back, the
// CheckSum field's four bytes counted as zero, plus the file's length.
// Fed the file in order, in pieces of any size.
class PeChecksum {
public:
    explicit PeChecksum(std::uint64_t checksumOffset) noexcept : field_(checksumOffset) {}
    void Add(std::span<const std::uint8_t> piece) noexcept;
    std::uint32_t Finish() const noexcept;

private:
    void AddBytes(const std::uint8_t* p, std::size_t n) noexcept;

    std::uint64_t field_;
    std::uint64_t position_ = 0;
    std::uint64_t sum_ = 0;
};

// The same over a whole file.
std::uint32_t PeChecksumOf(std::span<const std::uint8_t> file, std::uint64_t checksumOffset) noexcept;

} // namespace zr
