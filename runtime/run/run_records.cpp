#include "runtime/run/run_records.hpp"

#include "common/system_text.hpp"

#include <ntsecapi.h>

#include <algorithm>
#include <map>

#include "common/errors.hpp"
#include "common/hex_text.hpp"
#include "common/system_error.hpp"
#include "runtime/run/nt_files.hpp"
#include "runtime/run/win32_file.hpp"
#include "runtime/ui/window_base.hpp"

namespace zr {

namespace {

constexpr const char* kGuardName = "Local\\ZerolithSFX.Runs";
constexpr const char* kRunLockPrefix = "Local\\ZerolithSFX.Run.";
constexpr const wchar_t* kRecordSuffix = L".run";
// A record is a few lines and one line per entry: anything larger is no record.
constexpr std::uint64_t kMaxRecordBytes = 64u << 20;
// How long a run waits for another run's claim or sweep.
constexpr DWORD kGuardPatienceMs = 30000;

std::uint64_t SecureRandom64() {
    std::uint64_t value = 0;
    if (!RtlGenRandom(&value, sizeof value)) throw win::SystemCallErrorOf(ERROR_GEN_FAILURE);
    return value;
}

std::string CannotUseRecords(DWORD code) {
    return "The publication cannot be opened: its records in the temporary folder cannot be used. " +
           win::SystemErrorText(code);
}

Error LockUnavailable() {
    return Error(
        "The publication cannot be opened: the lock that keeps two publications out of each other's folders cannot "
        "be had, so its folder is left alone.");
}

bool IsRunning(const std::string& lock) {
    win::UniqueKernelHandle mutex(OpenMutexA(SYNCHRONIZE, FALSE, lock.c_str()));
    if (mutex) return true;
    // Only "no such object" says the run is over; anything else (an object
    // of another type under the name, access refused) counts as running.
    return GetLastError() != ERROR_FILE_NOT_FOUND;
}

std::string ReadAll(HANDLE file) {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file, &size) || size.QuadPart < 0 || static_cast<std::uint64_t>(size.QuadPart) > kMaxRecordBytes)
        return std::string();
    std::string text(static_cast<std::size_t>(size.QuadPart), '\0');
    DWORD got = 0;
    if (!text.empty() && (!ReadFile(file, text.data(), static_cast<DWORD>(text.size()), &got, nullptr) || got != text.size()))
        return std::string();
    return text;
}

struct RecordOnDisk {
    std::wstring name;
    RunRecord record;
};

std::vector<RecordOnDisk> ReadRecords(HANDLE folder, std::vector<std::wstring>* unreadable = nullptr) {
    std::vector<RecordOnDisk> records;
    for (const std::wstring& name : win::NamesIn(folder)) {
        if (name.size() <= 4 || name.compare(name.size() - 4, 4, kRecordSuffix) != 0) continue;
        win::UniqueKernelHandle file;
        if (win::OpenFileForReadIn(folder, name, file) != 0) {
            if (unreadable) unreadable->push_back(name);
            continue;
        }
        std::optional<RunRecord> record = ParseRunRecord(ReadAll(file.get()));
        if (record)
            records.push_back({name, std::move(*record)});
        else if (unreadable)
            unreadable->push_back(name);
    }
    return records;
}

void DeleteIn(HANDLE folder, const std::wstring& name) noexcept {
    win::UniqueKernelHandle entry;
    if (win::OpenForDeleteIn(folder, name, entry) == 0) win::DeleteOpened(entry.get());
}

// The dead run's entries, removed as far as each is still what it made:
// walked from the temporary folder through real folders only, each entry of
// the same kind and identity as recorded. True when nothing of them is left.
class Sweeper {
public:
    Sweeper(HANDLE temp, const RunRecord& record) : temp_(temp), record_(record) {}

    bool Run() {
        const std::string folderRelative = FolderRelativeToTemp(record_);
        std::vector<MadeEntry> entries = record_.Entries();
        bool clean = true;
        for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
            const MadeEntry& entry = *it;
            if (!EntryBelongsToFolder(entry.relative, folderRelative)) continue;  // never what it does not describe
            if (!RemoveEntry(entry)) clean = false;
        }
        return clean;
    }

private:
    // The held folder at `relative` ("" is the temporary folder), reached
    // through real folders, each a recorded one where the record knows it.
    HANDLE Folder(const std::string& relative) {
        if (relative.empty()) return temp_;
        auto found = open_.find(relative);
        if (found != open_.end()) return found->second.get();
        const std::size_t cut = relative.rfind('\\');
        HANDLE parent = Folder(cut == std::string::npos ? std::string() : relative.substr(0, cut));
        if (!parent) return nullptr;
        win::UniqueKernelHandle handle;
        const std::string name = cut == std::string::npos ? relative : relative.substr(cut + 1);
        const std::wstring* actual = ActualName(parent, cut == std::string::npos ? std::string() : relative.substr(0, cut), name);
        if (!actual || win::OpenFolderIn(parent, *actual, handle) != 0) return nullptr;
        win::EntryFacts facts;
        if (!win::FactsOf(handle.get(), facts) || !facts.IsFolder() || facts.IsLink()) return nullptr;
        const FileIdentity* expected = IdentityOf(relative, EntryKind::Folder);
        if (expected && *expected != facts.id) return nullptr;
        return open_.emplace(relative, std::move(handle)).first->second.get();
    }

    const FileIdentity* IdentityOf(const std::string& relative, EntryKind kind) const {
        for (const MadeEntry& e : record_.made)
            if (e.kind == kind && e.relative == relative && e.id.Known()) return &e.id;
        if (kind == EntryKind::Folder && relative + "\\" == record_.folder.substr(record_.temp.size()) &&
            !record_.chain.empty() && record_.chain.front().Known())
            return &record_.chain.front();
        return nullptr;
    }

    // True when the entry is gone (or was never there).
    bool RemoveEntry(const MadeEntry& entry) {
        const std::size_t cut = entry.relative.rfind('\\');
        const std::string parentPath = cut == std::string::npos ? std::string() : entry.relative.substr(0, cut);
        const std::string name = cut == std::string::npos ? entry.relative : entry.relative.substr(cut + 1);
        HANDLE parent = Folder(parentPath);
        if (!parent) return !ParentMayExist(parentPath);
        open_.erase(entry.relative);  // a folder is deleted through a handle of its own
        const std::wstring* actual = ActualName(parent, parentPath, name);
        if (!actual) return true;  // not there
        win::UniqueKernelHandle handle;
        const DWORD code = win::OpenForDeleteIn(parent, *actual, handle);
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return true;
        if (code != 0) return false;
        // Only planned: its identity is unknown, so nothing says it is the
        // run's. It stays.
        if (!entry.id.Known()) return false;
        win::EntryFacts facts;
        if (!win::FactsOf(handle.get(), facts) || facts.IsLink() || facts.id != entry.id ||
            facts.IsFolder() != (entry.kind == EntryKind::Folder))
            return false;
        return win::DeleteOpened(handle.get()) == 0;
    }

    // A parent that could not be opened: gone (then so is the entry), or
    // not the recorded folder (then the entry is left as it is).
    bool ParentMayExist(const std::string& parentPath) const {
        std::wstring path = WideFromUtf8(record_.temp + parentPath);
        return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
    }

    // The name of the entry `folded` in the folder, as the folder holds it:
    // the record's names are folded, and looking a name up in another
    // letter case costs, under Wine, a scan of the whole folder. Each folder
    // is listed once.
    const std::wstring* ActualName(HANDLE folder, const std::string& folderPath, const std::string& folded) {
        auto listed = names_.find(folderPath);
        if (listed == names_.end()) {
            std::map<std::string, std::wstring>& names = names_[folderPath];
            for (const std::wstring& n : win::NamesIn(folder)) names.emplace(FoldedName(n), n);
            listed = names_.find(folderPath);
        }
        const auto found = listed->second.find(folded);
        return found == listed->second.end() ? nullptr : &found->second;
    }

    HANDLE temp_;
    const RunRecord& record_;
    std::map<std::string, win::UniqueKernelHandle> open_;
    std::map<std::string, std::map<std::string, std::wstring>> names_;  // by folder, relative to the temporary folder
};

// How long a dead run's module file is tried again: a process that has
// just ended may still have its image mapped for a moment.
constexpr DWORD kModulePatienceMs = 1000;
constexpr DWORD kModuleRetryMs = 50;

bool RemoveModuleOnce(HANDLE temp, const RunRecord& record);

// The dead run's runtime module file, directly in the temporary folder,
// deleted when it is still the recorded file. True when it is gone.
bool RemoveModule(HANDLE temp, const RunRecord& record) {
    for (DWORD waited = 0;; waited += kModuleRetryMs) {
        if (RemoveModuleOnce(temp, record)) return true;
        if (waited >= kModulePatienceMs) return false;
        (void)win::WaitServicingWindows(nullptr, kModuleRetryMs);
    }
}

bool RemoveModuleOnce(HANDLE temp, const RunRecord& record) {
    if (record.module.empty()) return true;
    const std::string& module = record.module;
    if (module.size() <= record.temp.size() || module.compare(0, record.temp.size(), record.temp) != 0) return true;
    const std::string name = module.substr(record.temp.size());
    if (name.find('\\') != std::string::npos || name.rfind("ZR", 0) != 0 || name.size() < 6 ||
        name.compare(name.size() - 4, 4, ".TMP") != 0)
        return true;  // not a module file a launcher makes: not touched
    win::UniqueKernelHandle handle;
    const DWORD code = win::OpenForDeleteIn(temp, WideFromUtf8(name), handle);
    if (code == ERROR_FILE_NOT_FOUND) return true;
    if (code != 0) return false;
    win::EntryFacts facts;
    if (!win::FactsOf(handle.get(), facts) || facts.IsFolder() || facts.IsLink() || facts.id != record.moduleId)
        return true;  // another file by now: left alone, the record is done
    return win::DeleteOpened(handle.get()) == 0;
}

// A record with its folders in canonical form (whatever their spelling in
// the file: an 8.3 alias, another letter case). Its entries are taken as
// they stand: a run writes them in canonical form, and one that does not
// lie inside the canonical folder is never acted on (EntryBelongsToFolder).
RunRecord Canonicalized(RunRecord record) {
    record.temp = CanonicalPath(WideFromUtf8(record.temp));
    if (!record.folder.empty()) record.folder = CanonicalPath(WideFromUtf8(record.folder));
    return record;
}

} // namespace

std::wstring WideFromUtf8(const std::string& text) { return win::WideText(text, CP_UTF8); }
std::string Utf8FromWide(const std::wstring& text) { return win::TextFromWide(text, CP_UTF8); }

std::string FoldedName(const std::wstring& name) {
    std::wstring upper = name;
    if (!upper.empty()) CharUpperBuffW(upper.data(), static_cast<DWORD>(upper.size()));
    return Utf8FromWide(upper);
}

std::string CanonicalPath(const std::wstring& input) {
    std::wstring path = input;
    std::replace(path.begin(), path.end(), L'/', L'\\');
    while (path.size() > 3 && path.back() == L'\\') path.pop_back();
    // The long form of the part that exists; the rest as it is.
    std::wstring rest;
    for (;;) {
        const DWORD n = GetLongPathNameW(path.c_str(), nullptr, 0);
        if (n > 0) {
            std::wstring longPath(n, L'\0');
            const DWORD got = GetLongPathNameW(path.c_str(), longPath.data(), n);
            if (got > 0 && got < n) {
                longPath.resize(got);
                path = longPath;
                break;
            }
        }
        const std::size_t cut = path.rfind(L'\\');
        if (cut == std::wstring::npos || cut < 3) break;
        rest = path.substr(cut) + rest;
        path.resize(cut);
    }
    std::wstring full = path + rest;
    if (full.empty() || full.back() != L'\\') full += L'\\';
    return FoldedName(full);
}

// ---- this run's record file ----

RunRecordFile::RunRecordFile(win::UniqueKernelHandle file, const RunRecord& record) : file_(std::move(file)) {
    Append(RecordHeaderText(record));
}

RunRecordFile::~RunRecordFile() = default;

void RunRecordFile::Append(const std::string& text) {
    // A record that cannot be written is the next run's loss, not this
    // run's reason to stop: the run still removes what it made itself.
    DWORD put = 0;
    if (file_ && !text.empty()) WriteFile(file_.get(), text.data(), static_cast<DWORD>(text.size()), &put, nullptr);
}

void RunRecordFile::Plan(const std::vector<MadeEntry>& entries) {
    std::string text;
    for (const MadeEntry& entry : entries) text += PlanLine(entry);
    Append(text);
}

void RunRecordFile::Made(const MadeEntry& entry) { Append(MadeLine(entry)); }

void RunRecordFile::Folder(const std::string& canonicalFolder) { Append("folder " + canonicalFolder + "\n"); }

void RunRecordFile::Chain(const std::vector<FileIdentity>& chain) { Append(ChainLine(chain)); }

void RunRecordFile::Discard() noexcept {
    if (file_) win::DeleteOpened(file_.get());
    file_.reset();
}

// ---- the records ----

class RunRecords::Guard {
public:
    Guard() : mutex_(CreateMutexA(nullptr, FALSE, kGuardName)) {
        if (!mutex_) throw LockUnavailable();
        // Another run's claim or sweep is short; the thread's windows are
        // serviced meanwhile.
        const win::WaitResult wait = win::WaitServicingWindows(mutex_.get(), kGuardPatienceMs);
        if (wait != win::WaitResult::Signalled && wait != win::WaitResult::Abandoned) throw LockUnavailable();
    }
    ~Guard() { ReleaseMutex(mutex_.get()); }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

private:
    win::UniqueKernelHandle mutex_;
};

RunRecords::RunRecords(const std::string& moduleFile) {
    tempPath_ = win::WideText(TempFolder());
    tempCanonical_ = CanonicalPath(tempPath_);
    DWORD code = 0;
    temp_ = win::OpenFolderByPath(tempPath_, code);
    if (!temp_) throw Error(CannotUseRecords(code));
    code = win::OpenFolderIn(temp_.get(), kRecordsFolderName, records_);
    if (code == ERROR_FILE_NOT_FOUND) code = win::CreateFolderIn(temp_.get(), kRecordsFolderName, records_);
    if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS)  // made by another run meanwhile
        code = win::OpenFolderIn(temp_.get(), kRecordsFolderName, records_);
    if (code != 0) throw Error(CannotUseRecords(code));
    win::EntryFacts facts;
    if (!win::FactsOf(records_.get(), facts) || !facts.IsFolder() || facts.IsLink())
        throw Error(CannotUseRecords(ERROR_DIRECTORY));
    // This run's mutex (owned from the start; a name that exists is
    // another run's) and its record, before anything else is made.
    std::string id;
    for (int attempt = 0; attempt < 8 && !lock_; ++attempt) {
        id = HexDigits(SecureRandom64(), 16);
        lock_.reset(CreateMutexA(nullptr, TRUE, (kRunLockPrefix + id).c_str()));
        if (lock_ && GetLastError() == ERROR_ALREADY_EXISTS) lock_.reset();
    }
    if (!lock_) throw LockUnavailable();
    RunRecord record;
    record.lock = kRunLockPrefix + id;
    record.temp = tempCanonical_;
    if (!moduleFile.empty()) {
        const std::wstring module = win::WideText(moduleFile);
        win::UniqueFile moduleHandle(CreateFileW(module.c_str(), FILE_READ_ATTRIBUTES,
                                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                 OPEN_EXISTING, 0, nullptr));
        win::EntryFacts moduleFacts;
        if (moduleHandle && win::FactsOf(moduleHandle.get(), moduleFacts)) {
            record.module = CanonicalPath(module);
            record.module.pop_back();  // a file: no trailing separator
            record.moduleId = moduleFacts.id;
        }
    }
    const std::wstring name = WideFromUtf8(id) + kRecordSuffix;
    win::UniqueKernelHandle file;
    code = win::CreateFileIn(records_.get(), name, file);
    if (code != 0) throw Error(CannotUseRecords(code));
    own_ = std::make_unique<RunRecordFile>(std::move(file), record);
}

RunRecords::~RunRecords() = default;

void RunRecords::Finish() noexcept {
    own_->Discard();
    win::EntryFacts facts;
    if (!records_ || !win::FactsOf(records_.get(), facts)) return;
    records_.reset();
    win::UniqueKernelHandle folder;
    win::EntryFacts now;
    // Only the record folder as it was opened, and only when empty (the
    // deletion fails otherwise, as it does while another run holds it).
    if (win::OpenForDeleteIn(temp_.get(), kRecordsFolderName, folder) == 0 && win::FactsOf(folder.get(), now) &&
        now.IsFolder() && !now.IsLink() && now.id == facts.id)
        win::DeleteOpened(folder.get());
}

std::vector<FolderFootprint> RunRecords::RunningFootprints() {
    std::vector<FolderFootprint> running;
    for (RecordOnDisk& r : ReadRecords(records_.get()))
        if (IsRunning(r.record.lock)) running.push_back({r.record.folder, r.record.chain});
    return running;
}

void RunRecords::SweepDeadRuns() noexcept {
    try {
        Guard guard;
        std::vector<RecordOnDisk> records = ReadRecords(records_.get());
        std::vector<FolderFootprint> running;
        std::vector<const RecordOnDisk*> dead;
        for (const RecordOnDisk& r : records) {
            if (IsRunning(r.record.lock))
                running.push_back({r.record.folder, r.record.chain});
            else
                dead.push_back(&r);
        }
        for (const RecordOnDisk* r : dead) {
            // Judged by what its paths name now, whatever their spelling
            // in the file (an 8.3 alias, another letter case).
            const RunRecord record = Canonicalized(r->record);
            switch (JudgeRecord(record, tempCanonical_, running)) {
            case SweepVerdict::Keep: break;
            case SweepVerdict::Drop: DeleteIn(records_.get(), r->name); break;
            case SweepVerdict::Sweep: {
                Sweeper sweeper(temp_.get(), record);
                const bool entriesGone = sweeper.Run();
                const bool moduleGone = RemoveModule(temp_.get(), record);
                if (entriesGone && moduleGone) DeleteIn(records_.get(), r->name);
                break;
            }
            }
        }
    } catch (...) {
        // Cleaning up after others is never a reason for this run to stop.
    }
}

ClaimRefusal RunRecords::ClaimNamedFolder(const std::vector<std::string>& parts) {
    std::wstring path = tempPath_;
    for (const std::string& part : parts) path += win::WideText(part) + L"\\";
    const std::string canonical = CanonicalPath(path);

    Guard guard;
    // The identities of the folder and the folders above it, where the
    // folder exists already.
    std::vector<FileIdentity> chain;
    {
        std::vector<win::UniqueKernelHandle> held;
        HANDLE at = temp_.get();
        for (const std::string& part : parts) {
            win::UniqueKernelHandle next;
            win::EntryFacts facts;
            if (win::OpenFolderIn(at, win::WideText(part), next) != 0 || !win::FactsOf(next.get(), facts)) {
                chain.clear();
                break;
            }
            chain.insert(chain.begin(), facts.id);
            held.push_back(std::move(next));
            at = held.back().get();
        }
    }
    for (const FolderFootprint& other : RunningFootprints()) {
        if (!FootprintsOverlap({canonical, chain}, other)) continue;
        return other.folder == canonical ? ClaimRefusal::SameFolder : ClaimRefusal::Overlaps;
    }
    own_->Folder(canonical);
    if (!chain.empty()) own_->Chain(chain);
    return ClaimRefusal::None;
}

void RunRecords::ClaimUniqueFolder(win::UniqueKernelHandle& folder, std::string& name) {
    Guard guard;
    const std::vector<FolderFootprint> running = RunningFootprints();
    DWORD code = ERROR_ALREADY_EXISTS;
    // A name that exists already is never used; with 32 random bits a
    // hundred taken names in a row mean something is wrong.
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = "zrs" + HexDigits(SecureRandom64() & 0xFFFFFFFFu, 8);
        const std::string folded = FoldedName(win::WideText(name));
        const std::string canonical = tempCanonical_ + folded + "\\";
        if (std::any_of(running.begin(), running.end(),
                        [&](const FolderFootprint& f) { return FoldersOverlap(f.folder, canonical); }))
            continue;
        // Recorded before it is made.
        own_->Folder(canonical);
        MadeEntry entry{EntryKind::Folder, {}, folded};
        own_->Plan({entry});
        code = win::CreateFolderIn(temp_.get(), win::WideText(name), folder);
        win::EntryFacts facts;
        if (code == 0 && win::FactsOf(folder.get(), facts)) {
            entry.id = facts.id;
            own_->Made(entry);
            own_->Chain({facts.id});
            return;
        }
        folder.reset();
        if (code != ERROR_ALREADY_EXISTS && code != ERROR_FILE_EXISTS) break;
    }
    throw Error("Cannot create folder \"" + TempFolder() + name + "\". " + win::SystemErrorText(code));
}

} // namespace zr
