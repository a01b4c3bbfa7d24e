// The publication folder in the user's temporary folder: made so that no
// run ever writes through something that was there before (a link, a
// junction, a hard link, a folder another run made) or that was put in a
// folder's place meanwhile, and removed at the end, exactly what the run
// made, even when a console host, a browser's helper or a virus scanner
// still holds it for a moment; what cannot be removed stays recorded and
// is removed by the next run. Also the plain folder helpers of the
// browser's probe file. Windows only.
#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/win32_handle.hpp"
#include "runtime/run/run_record.hpp"
#include "runtime/run/win32_file.hpp"

namespace zr {

// How long the removal of a held folder is tried again, at most: a console
// host or a scanner lets go within a second or two.
inline constexpr DWORD kRemovalPatienceMs = 8000;

// The plain components of the folder name of the settings. Raises
// "Invalid HTML publication data." for a name that is not a path of plain
// folder names.
std::vector<std::string> NamedFolderParts(const std::string& name);

// A new folder in `parent` (trailing backslash) named `prefix` + 8
// hexadecimal digits from the system's secure random source; the name is
// one that this call created, never one that already existed. Returned
// with a trailing backslash.
std::string MakeUniqueFolder(const std::string& parent, const char* prefix);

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

class RunRecords;

// The folder that receives the publication, held while the run uses it:
// each of its folders is opened once and held without delete sharing, and
// every folder and file is made relative to the held folder it goes into
// (runtime/run/nt_files.hpp), so that a folder swapped for a link after it
// was opened is never written through. What the run makes is recorded
// (runtime/run/run_records.hpp) before and as it is made, and at the end
// exactly that is removed: a named folder's other content stays, and so
// does anything that another program put there.
class PublicationFolder {
public:
    // The publication's folder: `parts` (a named folder's plain names,
    // NamedFolderParts, claimed with RunRecords::ClaimNamedFolder), or a
    // new unique folder when `parts` is empty. Folders of a named path that
    // exist already are used as they are, unless one is a link or a file
    // (raises Error naming it).
    PublicationFolder(RunRecords& records, const std::vector<std::string>& parts);
    ~PublicationFolder();
    PublicationFolder(const PublicationFolder&) = delete;
    PublicationFolder& operator=(const PublicationFolder&) = delete;

    // The folder's path, with a trailing backslash, in the ANSI code page.
    const std::string& Path() const { return path_; }

    // Before the first write, for the stored names ("a\b.html"): nothing
    // that the run would make is there already. Anything at such a name (a
    // reader's file, a link) raises Error naming it, and is never touched.
    // The names are then recorded as what the run is about to make.
    void Prepare(const std::vector<std::string>& names);
    // Makes (and records) every folder the stored names need, parents
    // first, so that CreateFile only looks them up: after this, CreateFile
    // may be called from several threads at once.
    void MakeFolders(const std::vector<std::string>& names);
    // A new file at the stored name, its folders made as needed. Raises
    // Error naming the file when something took the name meanwhile, or
    // when the system refuses.
    std::unique_ptr<Win32FileStream> CreateFile(const std::string& name);
    // After the files are written: every held folder is still the folder
    // at its path. Raises Error naming the first that was replaced.
    void CheckInPlace();
    // Removes what the run made, the files first, each folder once empty,
    // trying again while another program holds an entry, for at most
    // `patienceMs`. Entries that are not what the run made (a link or file
    // put in their place, or anything inside a folder that was swapped) are
    // left alone. True when everything went: the run's record may go then
    // (RunRecordFile::Discard); else it stays for the next run's sweep.
    bool Remove(DWORD patienceMs = kRemovalPatienceMs);

private:
    struct Held;
    Held& FolderAt(const std::string& relative);
    void OpenOrMake(Held& held, HANDLE parent);
    HANDLE ParentHandle(const Held& held) const;
    void Record(const std::string& relative, std::wstring name, EntryKind kind, const FileIdentity& id);

    RunRecords& records_;
    std::string path_;          // ANSI, trailing backslash
    std::string relativeToTemp_;  // canonical, no trailing backslash
    std::vector<std::unique_ptr<Held>> held_;  // in the order they were opened
    std::map<std::string, Held*> inside_;      // those looked up by FolderAt, by Held::inside
    std::vector<MadeEntry> made_;              // in the order they were made, relative to the temporary folder
    std::vector<std::wstring> madeNames_;      // the last component of each, as it was made
    SRWLOCK madeLock_ = SRWLOCK_INIT;          // made_, madeNames_ and the record, for files made on workers
    bool removed_ = false;
};

} // namespace zr
