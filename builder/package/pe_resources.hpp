// The resource section of a publication executable, and reading resources
// back out of any 32-bit PE file.
//
// Use by `zrsfx build`:
//
//   PublicationResources r;
//   r.package = BuildRuntimePackage(image, tail);      // "ENG"
//   r.icon = ReadWholeFile(settings.icon);             // .ico bytes; empty: the built-in icon
//   r.version = MakeVersionStrings(fields);            // or any key/value list (version_info.hpp)
//   std::vector<uint8_t> exe = WritePublicationResources(ReadWholeFile("launcher.exe"), r);
//   exe.insert(exe.end(), archive.begin(), archive.end());
//   UpdatePeChecksum(exe);                             // the checksum covers the whole file
//
// WritePublicationResources gives the executable a new last section ".rsrc"
// holding "ENG" (RCDATA), the icon group "MAINICON" with its icons, the
// version information (id 1) and the manifest (id 1); it updates the
// section table, SizeOfImage, the resource data directory and the header
// checksum, and nothing follows the new section. All resources are in
// language 0x0409. Faults (not a 32-bit PE, data after the last section,
// no room for one more section header, a signed file, a bad .ico, an
// alignment that is not a power of two in the usual range, a section or a
// result whose addresses would pass 2 GiB) raise zr::Error naming the
// problem and the header field at fault.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "builder/package/version_info.hpp"

namespace zr {

// Standard resource type numbers.
inline constexpr std::uint16_t kRtIcon = 3;
inline constexpr std::uint16_t kRtRcdata = 10;
inline constexpr std::uint16_t kRtGroupIcon = 14;
inline constexpr std::uint16_t kRtVersion = 16;
inline constexpr std::uint16_t kRtManifest = 24;
inline constexpr std::uint16_t kResourceLanguage = 0x0409;

// A resource type or name: a number, or a name (stored upper-case).
struct ResourceId {
    std::uint16_t id = 0;
    std::string name;  // non-empty: a named entry

    static ResourceId Number(std::uint16_t n) { return {n, {}}; }
    static ResourceId Named(std::string s);
    bool operator==(const ResourceId&) const = default;
    std::string ToString() const;  // "10" or "ENG"
};

struct PeResource {
    ResourceId type;
    ResourceId name;
    std::uint16_t language = kResourceLanguage;
    std::vector<std::uint8_t> data;
};

struct PublicationResources {
    std::vector<std::uint8_t> package;  // "ENG"
    std::vector<std::uint8_t> icon;     // .ico file; empty: DefaultIconFile()
    VersionStrings version;             // FileVersion/ProductVersion also fill the fixed numbers
};

inline constexpr const char* kManifestDescription = "Zerolith Compiled Publication";
// The application manifest: common controls 6, runs as the invoker.
std::string PublicationManifest();

// Texts in resources are UTF-16: the directory's names and the version
// block's strings. Text that is not UTF-8 raises Error; read back, a lone
// surrogate becomes U+FFFD.
std::u16string Utf16FromUtf8(const std::string& s);
std::string Utf8FromUtf16(const std::u16string& s);

// The icon resources of a .ico file: icons numbered from `firstId` and the
// group that lists them, named `groupName`.
std::vector<PeResource> IconResources(const std::vector<std::uint8_t>& ico, const std::string& groupName,
                                      std::uint16_t firstId = 1);

// Replaces the file's resources with `resources` (see the file comment).
std::vector<std::uint8_t> ReplaceResourceSection(const std::vector<std::uint8_t>& exe,
                                                 const std::vector<PeResource>& resources);
std::vector<std::uint8_t> WritePublicationResources(const std::vector<std::uint8_t>& launcherExe,
                                                    const PublicationResources& resources);

// Every resource of a PE file, in directory order. Every offset is checked;
// raises zr::Error on a damaged file. A file without resources gives none.
std::vector<PeResource> ReadPeResources(const std::uint8_t* data, std::size_t size);
const PeResource* FindPeResource(const std::vector<PeResource>& all, const ResourceId& type,
                                 const ResourceId& name);

// The header checksum over the whole file (PeChecksum of pe_image.hpp),
// and writing it into the file; both raise as ReadPeResources does.
std::uint32_t ComputePeChecksum(const std::uint8_t* data, std::size_t size);
void UpdatePeChecksum(std::vector<std::uint8_t>& file);

} // namespace zr
