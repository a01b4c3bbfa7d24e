#include "runtime/archive/archive_location.hpp"

#include <string>

#include "common/errors.hpp"
#include "runtime/archive/pe_image.hpp"

namespace zr {
namespace {

std::int64_t Abs64(std::int64_t v) { return v < 0 ? -v : v; }

constexpr const char* kHeadersCut = "the headers run past the end of the file";

[[noreturn]] void NotPe(const char* why) {
    throw Error(std::string("Not a 32-bit Windows executable: ") + why);
}

// The faults that keep a file's headers from being read as far as its
// file header.
void RequireFileHeader(const PeImage& pe) {
    switch (pe.Fault()) {
    case PeFault::DosHeaderCut:
    case PeFault::NtHeadersCut:
        NotPe(kHeadersCut);
    case PeFault::NoMzSignature:
        NotPe("no MZ header");
    case PeFault::NoPeSignature:
        NotPe("no PE signature");
    case PeFault::None:
    case PeFault::OptionalHeaderCut:
    case PeFault::SectionTableCut:
        break;
    }
}

// The end of the last section's raw data of a file: the runtime's sum over
// the mapped image, refused where the file could not be such an image.
std::int64_t LastSectionEnd(const PeImage& pe) {
    RequireFileHeader(pe);
    // Only the 32-bit form with its 16 data directories makes a
    // publication (a 64-bit image's optional header has 240 bytes).
    if (pe.OptionalHeaderSize() != kPe32OptionalHeaderSize)
        NotPe("the optional header is not the 224-byte 32-bit form");
    if (!pe.SectionTableRead()) NotPe(kHeadersCut);
    std::uint64_t end = 0;
    for (const PeSection& s : pe.Sections()) {
        const std::uint64_t sectionEnd = std::uint64_t{s.rawPointer} + s.rawSize;
        // The runtime forms this sum in 32 bits; an image where it wraps
        // would be read differently there.
        if (sectionEnd > 0xFFFFFFFFu) NotPe("a section ends beyond 4 GiB");
        if (sectionEnd > end) end = sectionEnd;
    }
    if (end > pe.FileSize()) NotPe("its sections run past the end of the file");
    if (end > 0x7FFFFFFF) NotPe("its sections end beyond 2 GiB");
    return static_cast<std::int64_t>(end);
}

CertificateTable SecurityDirectory(const PeImage& pe) {
    const PeDirectory d = pe.Directory(kPeDirectorySecurity);
    return {d.rva, d.size};
}

// The security directory of a file; its section table is not needed.
CertificateTable CertificateTableOf(const PeImage& pe) {
    RequireFileHeader(pe);
    if (!pe.OptionalHeaderRead()) NotPe(kHeadersCut);
    return SecurityDirectory(pe);
}

} // namespace

std::int32_t FindArchiveStart(const void* imageBase) {
    const PeImage pe = PeImage::Mapped(imageBase);
    std::uint32_t end = 0;
    for (const PeSection& s : pe.Sections()) {
        const std::uint32_t sectionEnd = s.rawPointer + s.rawSize;
        if (sectionEnd > end) end = sectionEnd;
    }
    return static_cast<std::int32_t>(end);
}

std::int64_t FindArchiveStartInFile(Stream& file) { return LastSectionEnd(PeImage(file)); }

std::int64_t FindArchiveStartInFile(const std::uint8_t* data, std::size_t size) {
    return LastSectionEnd(PeImage({data, size}));
}

CertificateTable FindCertificateTable(const void* imageBase) {
    return SecurityDirectory(PeImage::Mapped(imageBase));
}

CertificateTable FindCertificateTableInFile(Stream& file) { return CertificateTableOf(PeImage(file)); }

CertificateTable FindCertificateTableInFile(const std::uint8_t* data, std::size_t size) {
    return CertificateTableOf(PeImage({data, size}));
}

namespace {

// A certificate table that ends the file and starts at or after `start`.
bool EndsFileAfter(std::int64_t fileSize, std::int64_t start, CertificateTable c) {
    return c.size != 0 && std::int64_t{c.offset} + c.size == fileSize && c.offset >= start;
}

} // namespace

std::int64_t ArchiveLength(std::int64_t fileSize, std::int64_t archiveStart, CertificateTable certificate) {
    const std::int64_t start = Abs64(archiveStart);
    return (EndsFileAfter(fileSize, start, certificate) ? std::int64_t{certificate.offset} : fileSize) - start;
}

bool ArchiveLengthMatches(Stream& file, std::int64_t archiveStart, std::int64_t expected,
                          CertificateTable certificate) {
    const std::int64_t fileSize = file.size();
    const std::int64_t start = Abs64(archiveStart);
    const std::int64_t want = Abs64(expected);
    if (Abs64(fileSize - start) == want) return true;
    if (!EndsFileAfter(fileSize, start, certificate) || certificate.offset % 8 != 0) return false;
    const std::int64_t padding = std::int64_t{certificate.offset} - start - want;
    if (padding < 0 || padding >= 8) return false;
    // Signing pads with zeros; a byte of anything else was added.
    std::uint8_t bytes[8] = {};
    file.seek(start + want);
    file.read_exact(bytes, static_cast<std::size_t>(padding));
    for (std::int64_t i = 0; i < padding; ++i)
        if (bytes[i] != 0) return false;
    return true;
}

} // namespace zr
