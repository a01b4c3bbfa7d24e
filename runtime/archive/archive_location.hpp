// Where the publication archive lies in its executable, and whether it is
// whole there. The archive starts at the end of the raw data of the PE
// image's last section; signing the executable appends a certificate table
// (placed by the security directory) after it. These functions read only
// the PE headers and, for the length check, at most 7 padding bytes; they
// know nothing of the archive's own format (archive_reader.hpp).
//
// Guarantees: over a mapped image the headers are trusted, as the loader
// has already checked them; over a file's bytes every header read is
// bounds-checked and a file that cannot be a 32-bit image raises zr::Error
// "Not a 32-bit Windows executable: <why>". The length check never raises
// for a stream it can read.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/stream.hpp"

namespace zr {

// The first byte after the raw data of the last section (the maximum of
// PointerToRawData + SizeOfRawData over the section table, which follows
// the optional header at its SizeOfOptionalHeader) of a PE image mapped by
// the system at `imageBase`. Trusts the headers, as the loader already has.
std::int32_t FindArchiveStart(const void* imageBase);

// The same over a PE file's bytes, for tools that read arbitrary files:
// every header read is bounds-checked, the "MZ"/"PE\0\0" signatures and the
// 224-byte optional header of a 32-bit image are required, and the end must
// lie within the file. Raises Error naming what is wrong.
std::int64_t FindArchiveStartInFile(Stream& file);
std::int64_t FindArchiveStartInFile(const std::uint8_t* data, std::size_t size);

// The certificate table that signing a PE appends, where the security
// directory of its optional header (data directory 4) places it: a file
// offset and a size, both 0 for an unsigned file.
struct CertificateTable {
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
};

// The security directory of the PE image mapped at `imageBase` (headers
// trusted, as in FindArchiveStart), and of a PE file's bytes (every read
// bounds-checked; the same Error as FindArchiveStartInFile).
CertificateTable FindCertificateTable(const void* imageBase);
CertificateTable FindCertificateTableInFile(Stream& file);
CertificateTable FindCertificateTableInFile(const std::uint8_t* data, std::size_t size);

// The archive's length as the length check counts it: from the archive
// start to the file's end, or to the certificate table when one ends the
// file after the start (signing appends it after the archive).
std::int64_t ArchiveLength(std::int64_t fileSize, std::int64_t archiveStart, CertificateTable certificate);

// The length check of a run: true when the bytes from the archive start
// (its absolute value) to the end of `file` are the `expected` ones
// (absolute values compared), or when a certificate table ends the file and
// starts right after those bytes, at the next multiple of 8, with only
// zeros between (signing pads the file so). Any other byte after the
// archive makes it false. Reads the padding, at most 7 bytes.
[[nodiscard]] bool ArchiveLengthMatches(Stream& file, std::int64_t archiveStart, std::int64_t expected,
                          CertificateTable certificate);

} // namespace zr
