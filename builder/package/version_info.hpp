// The version-information resource of a publication: the author's entries
// as the usual key/value strings, the VS_VERSIONINFO block written from
// them (UTF-16 strings, translation 0409/1200), and its string table read
// back.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zr {

// (key, value) pairs of the version block's string table, UTF-8, in order.
using VersionStrings = std::vector<std::pair<std::string, std::string>>;

// The author's entries; empty versions become "1.0.0.0".
struct VersionFields {
    std::string description;       // FileDescription
    std::string company;           // CompanyName
    std::string email;             // Email
    std::string web;               // Web
    std::string comments;          // Comments
    std::string copyright;         // LegalCopyright
    std::string productName;      // ProductName
    std::string fileVersion;      // FileVersion, "a.b.c.d"
    std::string productVersion;   // ProductVersion
    std::string originalFilename; // OriginalFilename and InternalName
};
// The usual keys in the usual order: CompanyName, FileDescription,
// FileVersion, InternalName, LegalCopyright, OriginalFilename, ProductName,
// ProductVersion, Comments, Email, Web.
VersionStrings MakeVersionStrings(const VersionFields& fields);

// The version-information resource. Numbers are taken from "FileVersion"
// and "ProductVersion" ("1.2.3.4"; missing parts are 0).
std::vector<std::uint8_t> BuildVersionInfo(const VersionStrings& strings);
// The string table back (for `zrsfx info` and tests); raises on a damaged block.
VersionStrings ReadVersionInfo(const std::vector<std::uint8_t>& block);

} // namespace zr
