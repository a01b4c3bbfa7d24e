// Reading a publication executable back for `zrsfx info` and for the key
// that list/extract/verify need: the runtime package "ENG", the runtime
// module's store, its settings lines and its run's texts, the version block
// and the archive, each with the runtime's own readers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "builder/store/store_writer.hpp"
#include "runtime/archive/archive_location.hpp"
#include "runtime/run/run_messages.hpp"
#include "runtime/run/settings_contract.hpp"

namespace zr {

struct PublicationInfo {
    std::string path;
    std::int64_t fileSize = 0;

    // Runtime package ("ENG").
    std::uint32_t packageSize = 0;
    std::uint32_t moduleSize = 0;  // image + tail, as the launcher writes it
    std::uint32_t tailSize = 0;
    std::uint32_t checksum = 0;
    bool hasPackage = false;       // the executable has a resource ENG (readable or not)
    std::string packageError;      // empty: unpacked and checksum valid
    CertificateTable moduleCertificate;  // the runtime module's own signature; size 0: not signed

    std::vector<StoreEntry> store;  // the runtime module's resource store
    std::vector<std::string> lines; // "BASE", 8-bit
    RunMessages messages;           // "MESSAGES" (its UTF-8 form where there is one) as the runtime reads it (built-in texts without it)
    std::string codepage;           // "CODEPAGE"; empty when the publication records none
    // The Unicode entries (settings_contract.hpp), UTF-8; empty when the
    // publication has none (built before them).
    std::vector<std::string> unicodeLines;  // kUnicodeSettingsEntry
    std::vector<std::string> unicodeNames;  // kUnicodeNamesEntry, by file table index
    bool unicodeMessages = false;           // kUnicodeMessagesEntry is there
    std::vector<std::pair<std::string, std::string>> version;
    bool hasIcon = false;

    bool hasArchive = false;         // the archive's signature at archive_start
    std::int64_t archiveStart = 0;
    std::int64_t archiveLength = 0;  // up to the certificate table when one ends the file, else file size - start
    CertificateTable certificate;     // the security directory; size 0: not signed
    std::optional<bool> lengthOk;    // the runtime's length check; none when its line is "*" or unreadable
    bool enciphered = false;          // the key prefix line or a password makes a key
    bool passwordSet = false;        // the password prompt and digest lines
    std::optional<bool> passwordOk;  // when a password was given
    std::string archiveError;        // empty: the table was read
    struct File {
        std::string name;  // 8-bit stored name
        std::uint32_t size = 0;
        std::uint8_t method = 0;
        std::int32_t offset = 0;
        std::int32_t reserved = 0;
    };
    std::vector<File> files;

    // Why the publication would not run as built, or the check asked for
    // failed: a missing or damaged runtime package, a missing or unreadable
    // archive, a length the runtime would refuse, a wrong password. Empty:
    // sound (a file table left unread for want of a password is no fault).
    std::vector<std::string> problems;
};

// Never raises for a damaged part: each part's fault is recorded in its
// error text and in `problems`. Raises zr::Error when the file cannot be
// read at all, and "PATH is not a Zerolith publication: ..." when it is not
// a 32-bit PE, or is one with neither a resource ENG nor the archive's
// signature after its last section (any other program). `password8` is
// 8-bit text in the publication's code page.
PublicationInfo ReadPublicationInfo(const std::string& path, const std::optional<std::string>& password8);

// Where an entry's bytes are: its block's offset, and for a file of a
// group (method 3) its place in the group's stream (its Reserved field).
struct ContentPlace {
    std::int32_t offset = 0;
    std::int64_t inGroup = -1;  // -1: the block is the file's own
    bool operator<(const ContentPlace& o) const {
        return offset != o.offset ? offset < o.offset : inGroup < o.inGroup;
    }
};
ContentPlace PlaceOf(std::int32_t offset, std::uint8_t method, std::int32_t reserved);

// Which entries of an archive's table have their bytes where another entry
// has them too (identical files stored once: the same block, or the same
// place in one group), from their places in table order.
struct BlockSharing {
    std::vector<bool> shared;          // one per entry
    std::uint32_t blocks = 0;          // distinct places: distinct contents
    std::uint32_t sharedEntries = 0;  // entries with `shared` set
    std::uint32_t groups = 0;          // distinct blocks of groups
};
BlockSharing FindBlockSharing(const std::vector<ContentPlace>& places);

// The settings lines of a publication executable ("BASE" of the runtime
// module inside "ENG"); raises the readers' errors.
std::vector<std::string> ReadPublicationSettings(const std::string& path);

// The runtime's length check on a publication file, for `zrsfx verify`:
// none when the file has no runtime package (a bare archive) or its
// settings skip the check ("*"); otherwise both lengths and the verdict.
// Raises the readers' errors for a package or settings that cannot be
// read, and the conversion error for an archive length line that is not a
// number.
struct ArchiveLengthCheck {
    std::int64_t expected = 0;  // the archive length line
    std::int64_t actual = 0;    // ArchiveLength
    bool matches = false;
};
std::optional<ArchiveLengthCheck> CheckPublicationLength(const std::string& path);

// The code page a publication records (kCodePageEntry), or empty: none
// recorded, or no runtime package to read it from. Never raises for a
// damaged package; raises only when the file cannot be read.
std::string RecordedCodePage(const std::string& path);

// The UTF-8 names of a publication's files by file table index
// (kUnicodeNamesEntry), or none: the publication has no Unicode entries, or
// no runtime package to read them from. A publication with them takes its
// password in UTF-8. Never raises for a damaged package; raises only when
// the file cannot be read.
std::optional<std::vector<std::string>> RecordedUnicodeNames(const std::string& path);

// The archive key the runtime builds: the key prefix line followed by the
// password (8-bit). Raises zr::Error "wrong password" when the publication
// holds a digest that the password does not match, and when it asks for a
// password and none is given.
std::string PublicationKey(const std::vector<std::string>& lines, const std::optional<std::string>& password8);

} // namespace zr
