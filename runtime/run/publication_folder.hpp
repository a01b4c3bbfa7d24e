// The publication folder in the user's temporary folder: made so that no
// run ever writes through something that was there before (a link, a
// junction, a hard link, a folder another run made), known to every other
// run while in use, and removed at the end even when a console host, a
// browser's helper or a virus scanner still holds it for a moment; what
// cannot be removed is recorded and removed by the next run. Windows only.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "common/win32_handle.hpp"
#include "runtime/run/win32_file.hpp"

namespace zr {

// How long the removal of a held folder is tried again, at most: a console
// host or a scanner lets go within a second or two.
inline constexpr DWORD kRemovalPatienceMs = 8000;

// The registry value (under HKEY_CURRENT_USER\SOFTWARE\ZRSFXViewer) that
// lists the publication folders a run could not remove.
inline constexpr const char* kLeftoversValue = "PendingRemoval";

// The folder of settings line 8: the temporary folder + the name's plain
// components, with a trailing backslash. Raises "Invalid HTML publication
// data." for a name that is not a path of plain folder names.
std::string NamedFolderPath(const std::string& name);

// A new folder in `parent` (trailing backslash) named `prefix` + 8
// hexadecimal digits from the system's secure random source; the name is
// one that this call created, never one that already existed. Returned
// with a trailing backslash.
std::string MakeUniqueFolder(const std::string& parent, const char* prefix);

// The folder that receives the publication, with a trailing backslash: a
// new unique "zrs" folder when `name` (settings line 8) is empty, else
// NamedFolderPath(name), made as real folders (MakeRealFolders).
std::string MakePublicationFolder(const std::string& name);

// Makes every folder of `relative` ("a\b" or "a/b", no trailing separator needed)
// inside the real folder `base` (trailing backslash). A link or junction
// met on the way is removed itself, never entered, and a real folder made
// in its place; one that cannot be removed raises zr::Error naming it, and
// nothing is written below it.
void MakeRealFolders(const std::string& base, const std::string& relative);

// A new file at `path`, open for writing. Whatever had that name (a file,
// a hard link to a file elsewhere, a symbolic link) is removed first, the
// entry itself and never what it points to, and the file is created as new,
// so a link that appears in between makes the creation fail instead of
// being written through.
std::unique_ptr<Win32FileStream> CreateFreshFile(const std::string& path);

// Removes the folder and everything in it, clearing read-only attributes.
// Links (junctions, symbolic links) are removed themselves; what they
// point to is never entered. True when everything went. `lastError`, when
// given, receives the system's code of the last failure.
bool RemoveFolder(const std::string& path, DWORD* lastError = nullptr);

struct RemovalOutcome {
    bool removed = false;
    DWORD waitedMs = 0;  // time spent waiting for holders to let go
};

// RemoveFolder, tried again with growing pauses while what fails is held
// (sharing violation, access denied, folder not empty), for at most
// `patienceMs`. The thread's windows are serviced while it waits. A folder
// that is not there counts as removed.
RemovalOutcome RemoveFolderPatiently(const std::string& path, DWORD patienceMs = kRemovalPatienceMs);

// The end of a publication folder: removed patiently; what is still there
// afterwards is recorded for the next run. Parents of a named folder path
// ("Vendor\Guide") that are left empty go too. Returns the outcome.
RemovalOutcome RemovePublicationFolder(const std::string& path);

// Removes the folders that earlier runs recorded and that are safe to
// remove: directly inside the current temporary folder by a path of plain
// names, reached through no link, and used by no running publication.
// What still cannot go stays recorded. Never raises.
void RemoveRecordedLeftovers() noexcept;

// A publication folder in use by this run, known to every other run of
// any publication of this user's session through a named mutex derived
// from the folder's path.
class FolderLock {
public:
    // The lock, or nothing when another run holds the folder.
    static std::optional<FolderLock> Take(const std::string& folder);
    FolderLock(FolderLock&&) noexcept = default;
    FolderLock& operator=(FolderLock&&) noexcept = default;

private:
    explicit FolderLock(win::UniqueKernelHandle mutex) noexcept : mutex_(std::move(mutex)) {}
    win::UniqueKernelHandle mutex_;
};

// The mutex name for a folder: "Local\ZerolithSFX.Folder." + 16 hex digits
// of a hash of the path in upper case (so "C:\X\" and "c:\x" agree).
std::string FolderLockName(const std::string& folder);

} // namespace zr
