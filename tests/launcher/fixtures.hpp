// Publication executables and private folders for the launcher's tests.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zr::test {

using Bytes = std::vector<std::uint8_t>;

// A build-tree binary's bytes.
Bytes ReadBinary(const std::string& name);
// A fresh, empty folder <build>/launcher-test/<name> (Windows path).
std::string CaseFolder(const std::string& name);
// The names in a folder ("." and ".." left out).
std::vector<std::string> FolderEntries(const std::string& folder);
std::string ReadText(const std::string& path);

// launcher.exe with the given package as "ENG" (none: no "ENG" at all),
// written to folder\name; returns the path.
std::string WritePublication(const std::string& folder, const std::optional<Bytes>& package,
                             const std::string& name = "publication.exe");

// A package of the stand-in runtime module with a small tail.
Bytes TestRuntimePackage();

} // namespace zr::test
