// Files and folders made, opened and deleted relative to a folder handle
// that the run holds, never by a path that could change under it: a
// folder swapped for a link after it was opened is not written through,
// since the name is looked up in the folder the handle is for. No call
// here follows a link it meets as the entry itself (the entry is opened
// as a reparse point where the system reports one). Windows only.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "common/win32_handle.hpp"
#include "runtime/run/run_record.hpp"

namespace zr::win {

// What the system says of an entry: its identity and its attributes. The
// identity is the entry's index on its volume; every entry of a run lies
// in its temporary folder's volume, so the volume is not asked (its serial
// number stays 0).
struct EntryFacts {
    FileIdentity id;
    DWORD attributes = 0;

    bool IsFolder() const { return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }
    bool IsLink() const { return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }
};

// The facts of an open handle; false when the system gives none.
bool FactsOf(HANDLE handle, EntryFacts& facts);

// A folder opened by its full path, held for listing, creating in it and
// deleting it; others may read and write it but not delete or rename it.
// Null, with the system's error code, when it cannot be opened.
UniqueKernelHandle OpenFolderByPath(const std::wstring& path, DWORD& error);

// Relative to `parent` (a held folder), one name without separators. Each
// returns the system's error code (0 for success) and, on success, the
// open handle. A name looked up is matched without regard to letter case,
// as Windows opens files.
//   CreateFolderIn: a new folder; fails when anything has the name.
//   OpenFolderIn: an existing folder, held like OpenFolderByPath.
//   CreateFileIn: a new file open for reading and writing; fails when
//     anything has the name.
//   OpenFileForReadIn: an existing file, for reading; others may do anything.
//   OpenForDeleteIn: an existing entry, for DeleteOpened.
DWORD CreateFolderIn(HANDLE parent, const std::wstring& name, UniqueKernelHandle& out);
DWORD OpenFolderIn(HANDLE parent, const std::wstring& name, UniqueKernelHandle& out);
DWORD CreateFileIn(HANDLE parent, const std::wstring& name, UniqueKernelHandle& out);
DWORD OpenFileForReadIn(HANDLE parent, const std::wstring& name, UniqueKernelHandle& out);
DWORD OpenForDeleteIn(HANDLE parent, const std::wstring& name, UniqueKernelHandle& out);

// Marks the entry of an open handle (opened with delete access) for
// deletion; it goes when the handle is closed. The system's error code, 0
// for success (a folder that is not empty fails).
DWORD DeleteOpened(HANDLE handle);

// The names in a held folder (without "." and ".."), as the system lists
// them; empty when it cannot be listed.
std::vector<std::wstring> NamesIn(HANDLE folder);

} // namespace zr::win
