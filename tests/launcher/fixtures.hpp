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
// The same read in their wide form, for folders whose names the ANSI code
// page cannot write.
std::vector<std::wstring> FolderEntries(const std::wstring& folder);
// Cyrillic, Chinese and Korean letters together: no ANSI code page writes
// them all, so the ANSI functions give this name with '?' in their place.
inline constexpr const wchar_t* kNonAnsiName = L"Временная-临时-임시";

// ANSI-code-page text (a case folder's path) in UTF-16, and back (empty
// when a character has no exact counterpart).
std::wstring Wide(const std::string& text);
std::string Ansi(const std::wstring& text);
// Makes every missing folder along `path`; false when one cannot be made.
bool CreateFolders(const std::wstring& path);
std::string ReadText(const std::string& path);

// launcher.exe with the given package as "ENG" (none: no "ENG" at all),
// written to folder\name; returns the path.
std::string WritePublication(const std::string& folder, const std::optional<Bytes>& package,
                             const std::string& name = "publication.exe");

// A package of the stand-in runtime module with a small tail.
Bytes TestRuntimePackage();

} // namespace zr::test
