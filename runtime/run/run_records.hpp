// The runs' records in the user's temporary folder (run_record.hpp says
// what a record holds): the folder "zerolith-runs" there, one record file per
// run, the session-wide guard under which a run claims its publication
// folder and sweeps what dead runs left, and this run's own claim. Windows
// only.
//
// The rules:
// - A run holds a mutex of its own ("Local\ZerolithSFX.Run." + 16 hex
//   digits) for its whole life; a record whose mutex is gone is a dead
//   run's. A mutex that cannot be asked about counts as held.
// - A claim is made under the guard ("Local\ZerolithSFX.Runs"): refused
//   when the folder is the folder of a running publication, or inside or
//   around one (by canonical path or by the identities of the folders). The
//   guard and the run's own mutex fail closed: a run that cannot have them
//   stops before it touches any folder.
// - The sweep, also under the guard, acts only on dead runs' records of
//   this temporary folder (JudgeRecord), and removes only the entries the
//   record lists that are still what the run made: the same kind and the
//   same identity, reached through folders that are the recorded ones.
//   An entry only planned (its identity never written) is left alone.
//   Records of other temporary folders are left where they are, for a run
//   that uses that folder again.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "common/win32_handle.hpp"
#include "runtime/run/run_record.hpp"

namespace zr {

// The canonical form of a path (run_record.hpp), in UTF-8.
std::string CanonicalPath(const std::wstring& path);
// UTF-8 both ways (the records' own texts; a run text goes through
// win::WideText).
std::wstring WideFromUtf8(const std::string& text);
std::string Utf8FromWide(const std::wstring& text);
// A name or path as canonical paths hold it: upper case, in UTF-8.
std::string FoldedName(const std::wstring& name);

// This run's record file, written as the run goes; deleted at its clean end.
class RunRecordFile {
public:
    // Writes the record's header (its lock, folders and module) at once.
    RunRecordFile(win::UniqueKernelHandle file, const RunRecord& record);
    ~RunRecordFile();
    RunRecordFile(const RunRecordFile&) = delete;
    RunRecordFile& operator=(const RunRecordFile&) = delete;

    // Before the entries are made: what the run is about to make.
    void Plan(const std::vector<MadeEntry>& entries);
    // An entry made, with its identity.
    void Made(const MadeEntry& entry);
    // The publication folder, once claimed, and its identity and those
    // above it, once it exists.
    void Folder(const std::string& canonicalFolder);
    void Chain(const std::vector<FileIdentity>& chain);
    // The clean end: the record goes. Without it the record stays for the
    // next run's sweep.
    void Discard() noexcept;

private:
    void Append(const std::string& text);

    win::UniqueKernelHandle file_;
};

enum class ClaimRefusal {
    None,
    SameFolder,  // a running publication uses this very folder
    Overlaps,    // a running publication's folder is inside or around it
};

class RunRecords {
public:
    // The temporary folder (TempFolder()) and its record folder, made when
    // missing, and this run's own mutex and record, which names the runtime
    // module's temporary file `moduleFile` so that a dead run's is removed
    // too. Raises Error when the record folder or the mutex cannot be had.
    explicit RunRecords(const std::string& moduleFile);
    ~RunRecords();
    RunRecords(const RunRecords&) = delete;
    RunRecords& operator=(const RunRecords&) = delete;

    const std::wstring& TempPath() const { return tempPath_; }
    const std::string& TempCanonical() const { return tempCanonical_; }
    HANDLE TempHandle() const { return temp_.get(); }

    // Removes what dead runs of this temporary folder left (the rules
    // above). Never raises.
    void SweepDeadRuns() noexcept;

    // Claims the named folder `parts` (plain names, inside the temporary
    // folder), which need not exist yet: None, or why it is refused. Raises
    // Error when the guard cannot be had.
    ClaimRefusal ClaimNamedFolder(const std::vector<std::string>& parts);
    // Makes and claims a new unique folder "zrs" + 8 hexadecimal digits;
    // `folder` receives its held handle and `name` its name.
    void ClaimUniqueFolder(win::UniqueKernelHandle& folder, std::string& name);

    // This run's record.
    RunRecordFile& Own() { return *own_; }
    // The clean end: this run's record goes, and the record folder with it
    // when no other run's record is left there.
    void Finish() noexcept;

private:
    class Guard;
    std::vector<FolderFootprint> RunningFootprints();

    win::UniqueKernelHandle lock_;
    std::unique_ptr<RunRecordFile> own_;
    std::wstring tempPath_;  // with a trailing backslash
    std::string tempCanonical_;
    win::UniqueKernelHandle temp_;
    win::UniqueKernelHandle records_;
};

// The name of the record folder in the temporary folder.
inline constexpr const wchar_t* kRecordsFolderName = L"zerolith-runs";

} // namespace zr
