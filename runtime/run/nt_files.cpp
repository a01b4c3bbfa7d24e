#include "runtime/run/nt_files.hpp"

#include <winternl.h>

#include <vector>

namespace zr::win {

namespace {

#ifndef OBJ_CASE_INSENSITIVE
#define OBJ_CASE_INSENSITIVE 0x00000040L
#endif

// The listing's record (FileNamesInformation): not in the SDK's headers.
struct FileNamesRecord {
    ULONG nextEntryOffset;
    ULONG fileIndex;
    ULONG fileNameLength;
    WCHAR fileName[1];
};
constexpr int kFileNamesInformation = 12;

using NtQueryDirectoryFileFn = NTSTATUS(NTAPI*)(HANDLE, HANDLE, PVOID, PVOID, PIO_STATUS_BLOCK, PVOID, ULONG, int,
                                                BOOLEAN, PUNICODE_STRING, BOOLEAN);

// The system's code for a status; an entry already being deleted (the
// system maps it to "access denied") keeps a code of its own, since it is
// gone once its last holder lets go.
DWORD ErrorOf(NTSTATUS status) {
    constexpr NTSTATUS kDeletePending = static_cast<NTSTATUS>(0xC0000056L);
    if (status == kDeletePending) return ERROR_DELETE_PENDING;
    return status == 0 ? 0 : RtlNtStatusToDosError(status);
}

DWORD OpenIn(HANDLE parent, const std::wstring& name, ACCESS_MASK access, ULONG share, ULONG disposition,
             ULONG options, UniqueKernelHandle& out) {
    out.reset();
    if (name.empty() || name.size() > 32767) return ERROR_INVALID_NAME;
    UNICODE_STRING unicode;
    unicode.Buffer = const_cast<PWSTR>(name.c_str());
    unicode.Length = unicode.MaximumLength = static_cast<USHORT>(name.size() * sizeof(wchar_t));
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &unicode, OBJ_CASE_INSENSITIVE, parent, nullptr);
    IO_STATUS_BLOCK io{};
    HANDLE handle = nullptr;
    const NTSTATUS status = NtCreateFile(&handle, access | SYNCHRONIZE, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL,
                                         share, disposition,
                                         options | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_REPARSE_POINT, nullptr, 0);
    if (status != 0) return ErrorOf(status);
    out.reset(handle);
    return 0;
}

// Held folders: listed and added to by this run; listed, read and written
// by others (a scanner, the browser), never deleted or renamed by them. No
// delete access of its own: every other opener would then have to share
// it, and a listing does not. The run deletes a folder through a handle
// opened for that (OpenForDeleteIn).
constexpr ACCESS_MASK kFolderAccess =
    FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_READ_ATTRIBUTES;
constexpr ULONG kFolderShare = FILE_SHARE_READ | FILE_SHARE_WRITE;

} // namespace

bool FactsOf(HANDLE handle, EntryFacts& facts) {
    // The index and the attributes alone: GetFileInformationByHandle asks
    // for the volume's serial number too, which costs Wine a look at the
    // volume on every call (several times the rest, per file).
    IO_STATUS_BLOCK io{};
    FILE_INTERNAL_INFORMATION internal{};
    if (NtQueryInformationFile(handle, &io, &internal, sizeof internal, FileInternalInformation) != 0) return false;
    FILE_BASIC_INFORMATION basic{};
    if (NtQueryInformationFile(handle, &io, &basic, sizeof basic, FileBasicInformation) != 0) return false;
    facts.id.volume = 0;
    facts.id.index = static_cast<std::uint64_t>(internal.IndexNumber.QuadPart);
    facts.attributes = basic.FileAttributes;
    return true;
}

UniqueKernelHandle OpenFolderByPath(const std::wstring& path, DWORD& error) {
    HANDLE h = CreateFileW(path.c_str(), kFolderAccess, kFolderShare, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error = GetLastError();
        return UniqueKernelHandle();
    }
    error = 0;
    return UniqueKernelHandle(h);
}

DWORD CreateFolderIn(HANDLE parent, const std::wstring& name, UniqueKernelHandle& out) {
    return OpenIn(parent, name, kFolderAccess, kFolderShare, FILE_CREATE, FILE_DIRECTORY_FILE, out);
}

DWORD OpenFolderIn(HANDLE parent, const std::wstring& name, UniqueKernelHandle& out) {
    return OpenIn(parent, name, kFolderAccess, kFolderShare, FILE_OPEN, FILE_DIRECTORY_FILE, out);
}

DWORD CreateFileIn(HANDLE parent, const std::wstring& name, UniqueKernelHandle& out) {
    return OpenIn(parent, name, GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ, FILE_CREATE,
                  FILE_NON_DIRECTORY_FILE, out);
}

DWORD OpenFileForReadIn(HANDLE parent, const std::wstring& name, UniqueKernelHandle& out) {
    return OpenIn(parent, name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN,
                  FILE_NON_DIRECTORY_FILE, out);
}

DWORD OpenForDeleteIn(HANDLE parent, const std::wstring& name, UniqueKernelHandle& out) {
    return OpenIn(parent, name, DELETE | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  FILE_OPEN, 0, out);
}

DWORD DeleteOpened(HANDLE handle) {
    FILE_DISPOSITION_INFORMATION disposition{};
    disposition.DoDeleteFile = TRUE;
    IO_STATUS_BLOCK io{};
    return ErrorOf(NtSetInformationFile(handle, &io, &disposition, sizeof disposition, FileDispositionInformation));
}

std::vector<std::wstring> NamesIn(HANDLE folder) {
    static const auto query = reinterpret_cast<NtQueryDirectoryFileFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQueryDirectoryFile")));
    std::vector<std::wstring> names;
    if (!query) return names;
    std::vector<ULONG> buffer(16384);  // 64 KiB, aligned for the records
    BOOLEAN restart = TRUE;
    for (;;) {
        IO_STATUS_BLOCK io{};
        const NTSTATUS status = query(folder, nullptr, nullptr, nullptr, &io, buffer.data(),
                                      static_cast<ULONG>(buffer.size() * sizeof(ULONG)), kFileNamesInformation,
                                      FALSE, nullptr, restart);
        restart = FALSE;
        if (status != 0) break;  // no more files, or an error: what was listed stands
        const auto* at = reinterpret_cast<const unsigned char*>(buffer.data());
        for (;;) {
            const auto* record = reinterpret_cast<const FileNamesRecord*>(at);
            std::wstring name(record->fileName, record->fileNameLength / sizeof(WCHAR));
            if (name != L"." && name != L"..") names.push_back(std::move(name));
            if (record->nextEntryOffset == 0) break;
            at += record->nextEntryOffset;
        }
    }
    return names;
}

} // namespace zr::win
