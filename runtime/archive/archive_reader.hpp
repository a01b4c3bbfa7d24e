// The publication archive appended to the executable after the raw data of
// its last section: an 18-byte header ("ZRPCF" signature, table block size,
// table size, archive size), one data block per file, and the file table's
// block last. ArchiveReader reads it from a borrowed stream.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "common/stream.hpp"
#include "runtime/archive/decompressor.hpp"
#include "runtime/archive/file_table.hpp"

namespace zr {

constexpr std::uint32_t kArchiveHeaderSize = 18;
// The header's first bytes: the length-prefixed signature "ZRPCF".
inline constexpr std::uint8_t kArchiveSignature[6] = {5, 'Z', 'R', 'P', 'C', 'F'};
constexpr std::uint32_t kExtractPieceSize = 65536;
// The largest unpacked table accepted (262,144 entries): the table is held
// in memory whole, so its declared size must not be able to exhaust the
// 32-bit address space.
constexpr std::uint32_t kMaxTableSize = kFileTableEntrySize * 262144;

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

// Whether the archive signature stands at `start` of `stream` (false when
// the stream ends first).
bool HasArchiveSignature(Stream& stream, std::int64_t start);

class ArchiveReader {
public:
    // Stores both; reads nothing.
    ArchiveReader(Stream& stream, std::int32_t archiveStart);
    virtual ~ArchiveReader();
    ArchiveReader(const ArchiveReader&) = delete;
    ArchiveReader& operator=(const ArchiveReader&) = delete;

    // These load the file table on first use (and retry after a failure).
    std::int32_t FileCount();
    bool HasFiles();
    // The stored name; an index outside the table raises ListIndexError.
    std::string FileName(std::int32_t index);
    // The whole entry (size, method, offset), for tools.
    const FileTableEntry& Entry(std::int32_t index);
    // Unpacks entry `index` into `destination`; a file stream is given its
    // final size first. Progress is reported through OnProgress.
    void ExtractFile(std::int32_t index, Stream& destination);

    // Key of the enciphered chunks; empty for a plain archive.
    std::string cipherKey;
    // (text, percent): text is always empty, percent 0..100 of the file.
    std::function<void(const std::string& text, std::int32_t percent)> OnProgress;

private:
    void LoadFileTable();
    void ExtractBlock(Stream& destination, std::int64_t offset, std::uint32_t size, bool reportProgress,
                      std::uint8_t method);
    FileTableEntry& At(std::int32_t index);

    Stream& stream_;
    FileList files_;
    bool tableLoaded_ = false;
    std::int32_t archiveStart_;
};

// The bytes that extracting every entry writes: each Size taken as the
// unsigned count that extraction uses. Entries may share one block, so
// this can far exceed the archive's own size.
std::uint64_t TotalUnpackedSize(ArchiveReader& archive);

} // namespace zr
