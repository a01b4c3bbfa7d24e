#include "runtime/run/publication_folder.hpp"

#include <windows.h>
#include <ntsecapi.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <vector>

#include "common/errors.hpp"
#include "common/hex_text.hpp"
#include "common/system_text.hpp"
#include "runtime/run/browser.hpp"
#include "runtime/run/folder_name.hpp"
#include "runtime/run/nt_files.hpp"
#include "runtime/run/run_records.hpp"
#include "runtime/run/worker_threads.hpp"
#include "runtime/ui/window_base.hpp"

namespace zr {

namespace {

bool Exists(DWORD attributes) { return attributes != INVALID_FILE_ATTRIBUTES; }
bool IsLink(DWORD attributes) { return Exists(attributes) && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }

std::string WithoutTrailingBackslash(std::string path) {
    while (!path.empty() && path.back() == '\\') path.pop_back();
    return path;
}

// The system's cryptographic random generator, through advapi32, which the
// process has loaded already (bcrypt's BCryptGenRandom would load bcrypt
// and what it imports at every start, some 5 ms under Wine, for 4 bytes).
std::uint32_t SecureRandom32() {
    std::uint32_t value = 0;
    if (!RtlGenRandom(&value, sizeof value)) throw win::SystemCallErrorOf(ERROR_GEN_FAILURE);
    return value;
}

std::string CannotCreateFolder(const std::string& folder, DWORD code) {
    return "Cannot create folder \"" + folder + "\". " + win::SystemErrorText(code);
}

bool IsHeld(DWORD code) {
    return code == ERROR_SHARING_VIOLATION || code == ERROR_ACCESS_DENIED || code == ERROR_DIR_NOT_EMPTY ||
           code == ERROR_DELETE_PENDING;
}

// Whether the entry `id` is still at `name` in `parent` after its delete:
// one that another program still holds open is only marked for deletion
// (delete-pending) and its name stays until that program lets go.
bool StillThere(HANDLE parent, const std::wstring& name, const FileIdentity& id) {
    win::UniqueKernelHandle probe;
    const DWORD code = win::OpenForDeleteIn(parent, name, probe);
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return false;
    if (code != 0) return true;  // delete-pending, or held
    win::EntryFacts facts;
    return !win::FactsOf(probe.get(), facts) || facts.id == id;  // another entry of that name is not the run's
}

} // namespace

std::vector<std::string> NamedFolderParts(const std::string& name) {
    std::vector<std::string> parts = PlainFolderPath(name);
    if (parts.empty()) throw Error("Invalid HTML publication data.");
    return parts;
}

std::string MakeUniqueFolder(const std::string& parent, const char* prefix) {
    const std::string base = WithTrailingBackslash(parent);
    // A name that exists already is never used; with 32 random bits a
    // hundred taken names in a row mean something is wrong.
    DWORD code = ERROR_ALREADY_EXISTS;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string folder = base + prefix + HexDigits(SecureRandom32(), 8);
        if (CreateDirectoryW(win::WideText(folder).c_str(), nullptr)) return folder + "\\";
        code = GetLastError();
        if (code != ERROR_ALREADY_EXISTS && code != ERROR_FILE_EXISTS) throw Error(CannotCreateFolder(folder, code));
    }
    throw Error(CannotCreateFolder(base + prefix, code));
}

bool RemoveFolder(const std::string& path, DWORD* lastError) {
    bool result = true;
    DWORD code = ERROR_SUCCESS;
    const std::string dir = WithTrailingBackslash(path);
    const std::string self = WithoutTrailingBackslash(dir);
    const std::wstring wideSelf = win::WideText(self);
    const DWORD selfAttributes = GetFileAttributesW(wideSelf.c_str());
    // A link given as the folder is removed itself, never entered.
    if (!IsLink(selfAttributes)) {
        WIN32_FIND_DATAW entry{};
        win::UniqueFind find(FindFirstFileW(win::WideText(dir + "*").c_str(), &entry));
        if (find) {
            do {
                const std::wstring name = entry.cFileName;
                if (name == L"." || name == L"..") continue;
                const std::wstring full = win::WideText(dir) + name;
                DWORD attributes = entry.dwFileAttributes;
                if (attributes & FILE_ATTRIBUTE_READONLY) {
                    attributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
                    SetFileAttributesW(full.c_str(), attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes);
                }
                if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
                    // A failure shows when the folder itself will not go.
                    if (!DeleteFileW(full.c_str())) code = GetLastError();
                } else if (IsLink(attributes)) {
                    if (!RemoveDirectoryW(full.c_str())) {
                        code = GetLastError();
                        result = false;
                    }
                } else if (!RemoveFolder(win::TextFromWide(full), &code)) {
                    result = false;
                }
            } while (FindNextFileW(find.get(), &entry));
        }
    } else if (selfAttributes & FILE_ATTRIBUTE_READONLY) {
        SetFileAttributesW(wideSelf.c_str(), selfAttributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    }
    if (!RemoveDirectoryW(wideSelf.c_str())) {
        const DWORD own = GetLastError();
        // "Not empty" says less than the failure inside that caused it.
        if (own != ERROR_DIR_NOT_EMPTY || code == ERROR_SUCCESS) code = own;
        result = false;
    }
    if (lastError) *lastError = code;
    return result;
}

RemovalOutcome RemoveFolderPatiently(const std::string& path, DWORD patienceMs) {
    const std::string self = WithoutTrailingBackslash(path);
    const ULONGLONG start = GetTickCount64();
    DWORD pause = 50;
    for (;;) {
        DWORD code = ERROR_SUCCESS;
        RemoveFolder(path, &code);
        const auto waited = static_cast<DWORD>(GetTickCount64() - start);
        // Gone when its name is: a removal that only marked the folder for
        // deletion (another program holds it) is not done yet.
        if (!Exists(GetFileAttributesW(win::WideText(self).c_str()))) {
            const DWORD why = GetLastError();
            if (why == ERROR_FILE_NOT_FOUND || why == ERROR_PATH_NOT_FOUND) return {true, waited};
            code = ERROR_DELETE_PENDING;
        } else if (code == ERROR_SUCCESS) {
            code = ERROR_DELETE_PENDING;
        }
        if (!IsHeld(code) || waited >= patienceMs) return {false, waited};
        win::WaitServicingWindows(nullptr, std::min(pause, patienceMs - waited));
        pause = std::min<DWORD>(pause * 2, 1000);
    }
}

// ---- the held publication folder ----

namespace {

std::string Utf8Folded(const std::string& ansi) { return FoldedName(win::WideText(ansi)); }

std::string JoinRelative(const std::string& a, const std::string& b) { return a.empty() ? b : a + "\\" + b; }

// "a\b/c.html" as its components (both separators, as the names are stored).
std::vector<std::string> NameComponents(const std::string& name) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (;;) {
        const std::size_t at = name.find_first_of("\\/", from);
        const std::string part = name.substr(from, at == std::string::npos ? std::string::npos : at - from);
        if (!part.empty()) parts.push_back(part);
        if (at == std::string::npos) return parts;
        from = at + 1;
    }
}

Error InTheWay(const std::string& path) {
    return Error("The publication cannot be unpacked: \"" + path +
                 "\" is already there, and this publication did not put it there. It is left as it is, and nothing "
                 "was written.");
}

Error LinkInTheWay(const std::string& path) {
    return Error("\"" + path + "\" is a link to another place; nothing was written through it.");
}

Error FolderReplaced(const std::string& path) {
    return Error("The publication's folder \"" + path +
                 "\" was replaced by another program while the publication was being unpacked. Nothing was "
                 "written anywhere else.");
}

} // namespace

struct PublicationFolder::Held {
    std::string inside;        // folded, relative to the publication folder; "" for the folder itself
    std::string tempRelative;  // folded, relative to the temporary folder
    std::string shown;         // its path as the messages name it
    std::wstring name;         // its last component
    Held* parent = nullptr;    // null: the temporary folder
    win::UniqueKernelHandle handle;
    FileIdentity id;
    bool made = false;
    bool above = false;        // a folder above the publication folder (a named folder's path)
};

// Opens the folder `name` in `parent`, or makes it when it is not there;
// a file or a link at the name raises Error naming `shown`.
void PublicationFolder::OpenOrMake(Held& held, HANDLE parent) {
    DWORD code = win::CreateFolderIn(parent, held.name, held.handle);
    // A folder of that name that is being deleted (an earlier run's, still
    // held by a scanner or the indexer) is waited for, within the patience.
    const ULONGLONG start = GetTickCount64();
    for (DWORD pause = 50; code == ERROR_DELETE_PENDING;) {
        const auto waited = static_cast<DWORD>(GetTickCount64() - start);
        if (waited >= kRemovalPatienceMs) break;
        win::WaitServicingWindows(nullptr, std::min(pause, kRemovalPatienceMs - waited));
        pause = std::min<DWORD>(pause * 2, 1000);
        code = win::CreateFolderIn(parent, held.name, held.handle);
    }
    held.made = code == 0;
    // A folder of a named folder's path that was there before is used as it is.
    if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS) code = win::OpenFolderIn(parent, held.name, held.handle);
    if (code == ERROR_DIRECTORY) throw InTheWay(held.shown);  // a file of that name
    if (code != 0) throw Error(CannotCreateFolder(held.shown, code));
    win::EntryFacts facts;
    if (!win::FactsOf(held.handle.get(), facts)) throw Error(CannotCreateFolder(held.shown, GetLastError()));
    if (facts.IsLink()) throw LinkInTheWay(held.shown);
    held.id = facts.id;
    if (held.made) {
        made_.push_back({EntryKind::Folder, facts.id, held.tempRelative});
        madeNames_.push_back(held.name);
        records_.Own().Made(made_.back());
    }
}

HANDLE PublicationFolder::ParentHandle(const Held& held) const {
    return held.parent ? held.parent->handle.get() : records_.TempHandle();
}

PublicationFolder::PublicationFolder(RunRecords& records, const std::vector<std::string>& parts)
    : records_(records) {
    const std::string tempAnsi = TempFolder();
    if (parts.empty()) {
        auto root = std::make_unique<Held>();
        std::string name;
        records_.ClaimUniqueFolder(root->handle, name);
        win::EntryFacts facts;
        win::FactsOf(root->handle.get(), facts);
        root->id = facts.id;
        root->made = true;
        root->name = win::WideText(name);
        root->tempRelative = Utf8Folded(name);
        path_ = tempAnsi + name + "\\";
        root->shown = path_;
        relativeToTemp_ = root->tempRelative;
        made_.push_back({EntryKind::Folder, facts.id, relativeToTemp_});
        madeNames_.push_back(root->name);
        held_.push_back(std::move(root));
        return;
    }
    // A named folder: each component opened if it is there (a real folder,
    // never a link) or made, relative to the one above it.
    std::vector<FileIdentity> chain;
    Held* parent = nullptr;
    std::string tempRelative;
    path_ = tempAnsi;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        auto held = std::make_unique<Held>();
        held->name = win::WideText(parts[i]);
        tempRelative = JoinRelative(tempRelative, Utf8Folded(parts[i]));
        held->tempRelative = tempRelative;
        path_ += parts[i] + "\\";
        held->shown = path_;
        held->parent = parent;
        held->above = i + 1 < parts.size();
        records_.Own().Plan({{EntryKind::Folder, {}, tempRelative}});
        OpenOrMake(*held, ParentHandle(*held));
        chain.insert(chain.begin(), held->id);
        parent = held.get();
        held_.push_back(std::move(held));
    }
    relativeToTemp_ = tempRelative;
    records_.Own().Chain(chain);
}

PublicationFolder::~PublicationFolder() = default;

PublicationFolder::Held& PublicationFolder::FolderAt(const std::string& relative) {
    const std::string folded = Utf8Folded(relative);
    if (const auto known = inside_.find(folded); known != inside_.end()) return *known->second;
    for (const auto& held : held_) {
        if (!held->above && held->inside == folded) {
            inside_.emplace(folded, held.get());
            return *held;
        }
    }
    const std::size_t cut = relative.find_last_of("\\/");
    Held& parent = FolderAt(cut == std::string::npos ? std::string() : relative.substr(0, cut));
    auto held = std::make_unique<Held>();
    held->inside = folded;
    held->tempRelative = JoinRelative(relativeToTemp_, folded);
    held->name = win::WideText(cut == std::string::npos ? relative : relative.substr(cut + 1));
    held->shown = path_ + relative;
    held->parent = &parent;
    OpenOrMake(*held, parent.handle.get());
    held_.push_back(std::move(held));
    inside_.emplace(folded, held_.back().get());
    return *held_.back();
}

void PublicationFolder::Record(const std::string& relative, std::wstring name, EntryKind kind, const FileIdentity& id) {
    MadeEntry entry{kind, id, JoinRelative(relativeToTemp_, Utf8Folded(relative))};
    AcquireSRWLockExclusive(&madeLock_);
    try {
        made_.push_back(std::move(entry));
        madeNames_.push_back(std::move(name));
        records_.Own().Made(made_.back());
    } catch (...) {
        ReleaseSRWLockExclusive(&madeLock_);
        throw;
    }
    ReleaseSRWLockExclusive(&madeLock_);
}

void PublicationFolder::MakeFolders(const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        const std::size_t cut = name.find_last_of("\\/");
        FolderAt(cut == std::string::npos ? std::string() : name.substr(0, cut));
    }
}

void PublicationFolder::Prepare(const std::vector<std::string>& names) {
    // What is in each folder that exists already, listed once: looking up
    // each name on its own costs, under Wine, a scan of the whole folder.
    std::map<std::string, std::set<std::string>> listings;  // folded folder -> folded names
    const auto listing = [&](const std::string& folder, HANDLE handle) -> const std::set<std::string>& {
        auto found = listings.find(folder);
        if (found != listings.end()) return found->second;
        std::set<std::string>& listed = listings[folder];
        for (const std::wstring& n : win::NamesIn(handle)) listed.insert(FoldedName(n));
        return listed;
    };
    std::map<std::string, win::UniqueKernelHandle> existing;  // folded folder -> held while checking
    std::vector<MadeEntry> planned;
    std::set<std::string> plannedFolders;
    std::set<std::string> plannedFiles;
    for (const std::string& name : names) {
        const std::vector<std::string> parts = NameComponents(name);
        std::string folder;  // folded, relative to the publication folder
        std::string shown;   // as stored, for messages
        HANDLE at = held_.front()->handle.get();
        bool folderExists = true;
        for (std::size_t i = 0; i < parts.size(); ++i) {
            const std::string part = Utf8Folded(parts[i]);
            shown = JoinRelative(shown, parts[i]);
            const bool last = i + 1 == parts.size();
            const bool there = folderExists && listing(folder, at).count(part) != 0;
            const std::string child = JoinRelative(folder, part);
            if (last) {
                // Two stored names for one file (in any case): the second
                // would find the first in its way.
                if (there || !plannedFiles.insert(child).second) throw InTheWay(path_ + shown);
                planned.push_back({EntryKind::File, {}, JoinRelative(relativeToTemp_, child)});
                break;
            }
            if (plannedFolders.insert(child).second && !there)
                planned.push_back({EntryKind::Folder, {}, JoinRelative(relativeToTemp_, child)});
            if (there) {
                auto found = existing.find(child);
                if (found == existing.end()) {
                    win::UniqueKernelHandle handle;
                    const DWORD code = win::OpenFolderIn(at, win::WideText(parts[i]), handle);
                    win::EntryFacts facts;
                    if (code != 0 || !win::FactsOf(handle.get(), facts) || facts.IsLink())
                        throw InTheWay(path_ + shown);  // a file, or a link, where a folder goes
                    found = existing.emplace(child, std::move(handle)).first;
                }
                at = found->second.get();
            } else {
                folderExists = false;
            }
            folder = child;
        }
    }
    records_.Own().Plan(planned);
}

std::unique_ptr<Win32FileStream> PublicationFolder::CreateFile(const std::string& name) {
    const std::size_t cut = name.find_last_of("\\/");
    Held& folder = FolderAt(cut == std::string::npos ? std::string() : name.substr(0, cut));
    const std::string fileName = cut == std::string::npos ? name : name.substr(cut + 1);
    const std::string full = path_ + name;
    std::wstring wideName = win::WideText(fileName);
    win::UniqueKernelHandle handle;
    const DWORD code = win::CreateFileIn(folder.handle.get(), wideName, handle);
    if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) throw InTheWay(full);
    if (code != 0) throw Error("Cannot create file \"" + full + "\". " + win::SystemErrorText(code));
    win::EntryFacts facts;
    win::FactsOf(handle.get(), facts);
    Record(name, std::move(wideName), EntryKind::File, facts.id);
    return std::make_unique<Win32FileStream>(win::UniqueFile(handle.release()), full);
}

void PublicationFolder::CheckInPlace() {
    for (const auto& held : held_) {
        win::UniqueKernelHandle now;
        win::EntryFacts facts;
        if (win::OpenFolderIn(ParentHandle(*held), held->name, now) != 0 || !win::FactsOf(now.get(), facts) ||
            facts.IsLink() || facts.id != held->id)
            throw FolderReplaced(held->shown);
    }
}

bool PublicationFolder::Remove(DWORD patienceMs) {
    if (removed_) return true;
    // The held folder an entry lies in, by its path relative to the
    // temporary folder; null for the temporary folder itself.
    const auto heldAt = [&](const std::string& tempRelative) -> Held* {
        for (const auto& held : held_)
            if (held->tempRelative == tempRelative) return held.get();
        return nullptr;
    };
    // The latest, and so the deepest, first; each with the name it was made
    // under (the record's names are folded, and a name looked up in
    // another letter case costs a scan of the whole folder under Wine).
    struct Left {
        MadeEntry entry;
        std::wstring name;
    };
    std::vector<Left> left;
    for (std::size_t i = made_.size(); i-- > 0;) left.push_back({made_[i], madeNames_[i]});
    // Whether a folder holds an entry that is not the run's (then it never
    // empties, and waiting for it is pointless).
    std::set<std::string> madePaths;
    for (const MadeEntry& e : made_) madePaths.insert(e.relative);
    const auto holdsOthers = [&](HANDLE parent, const std::string& folder, const std::wstring& name) {
        win::UniqueKernelHandle handle;
        if (win::OpenFolderIn(parent, name, handle) != 0) return false;
        for (const std::wstring& inside : win::NamesIn(handle.get())) {
            if (!madePaths.count(folder + "\\" + FoldedName(inside))) return true;
        }
        return false;
    };
    std::set<std::string> blocked;  // folders that hold something that is not the run's
    const auto block = [&](std::string at) {
        while (!at.empty()) {
            blocked.insert(at);
            const std::size_t up = at.rfind('\\');
            at = up == std::string::npos ? std::string() : at.substr(0, up);
        }
    };
    // A held folder is trusted while it, and every held folder above it,
    // is still the folder at its path: the system deletes an entry by its
    // path (Wine does, whatever handle it was opened by), so nothing is
    // deleted inside a folder that was swapped for a link. Looked at again
    // every few milliseconds, not for every file; each thread keeps its own
    // times.
    using TrustTimes = std::map<const Held*, ULONGLONG>;
    const std::function<bool(const Held&, TrustTimes&)> inPlace = [&](const Held& held, TrustTimes& trustedAt) -> bool {
        const ULONGLONG now = GetTickCount64();
        const auto seen = trustedAt.find(&held);
        if (seen != trustedAt.end() && now - seen->second < 20) return true;
        if (held.parent && !inPlace(*held.parent, trustedAt)) return false;
        win::UniqueKernelHandle again;
        win::EntryFacts facts;
        const bool ok = win::OpenFolderIn(ParentHandle(held), held.name, again) == 0 &&
                        win::FactsOf(again.get(), facts) && !facts.IsLink() && facts.id == held.id;
        if (ok) trustedAt[&held] = now;
        return ok;
    };
    const auto inside = [](const std::string& path, const std::string& folder) {
        return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '\\';
    };
    // One try at one entry: gone (or was already), to be tried again, or
    // left alone together with the folder it names in `blockAt` (the
    // entry's own folder, or its parent).
    enum class Outcome { Gone, Again, Block };
    const auto attempt = [&](const Left& item, TrustTimes& trustedAt, std::string& blockAt) -> Outcome {
        const MadeEntry& entry = item.entry;
        const std::size_t cut = entry.relative.rfind('\\');
        const std::string parentPath = cut == std::string::npos ? std::string() : entry.relative.substr(0, cut);
        // A folder is deleted through a handle of its own: the held one goes first.
        if (entry.kind == EntryKind::Folder)
            if (Held* self = heldAt(entry.relative)) self->handle.reset();
        Held* parentHeld = heldAt(parentPath);
        blockAt = parentPath;
        if (parentHeld && !inPlace(*parentHeld, trustedAt)) return Outcome::Block;
        HANDLE parent = parentPath.empty() ? records_.TempHandle() : parentHeld ? parentHeld->handle.get() : nullptr;
        win::UniqueKernelHandle handle;
        DWORD code = parent ? win::OpenForDeleteIn(parent, item.name, handle) : ERROR_INVALID_HANDLE;
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return Outcome::Gone;
        win::EntryFacts facts;
        // Not what the run made: left alone, and so is every folder above it.
        if (code == 0 && (!win::FactsOf(handle.get(), facts) || facts.IsLink() || facts.id != entry.id))
            return Outcome::Block;
        if (code == 0) code = win::DeleteOpened(handle.get());
        handle.reset();
        // Gone only when its name is: a delete-pending entry is tried
        // again, and its folder waits for it.
        if (code == 0 && !StillThere(parent, item.name, entry.id)) return Outcome::Gone;
        if (code == 0) code = ERROR_DELETE_PENDING;
        if (code == ERROR_DIR_NOT_EMPTY && parent && holdsOthers(parent, entry.relative, item.name)) {
            blockAt = entry.relative;
            return Outcome::Block;
        }
        if (IsHeld(code) || code == ERROR_DIR_NOT_EMPTY) return Outcome::Again;
        return Outcome::Gone;  // refused for another reason: trying again would not help
    };
    TrustTimes trusted;
    const ULONGLONG start = GetTickCount64();
    DWORD pause = 50;
    for (;;) {
        // The files first, side by side: each is deleted on its own, and
        // the closes and name checks of thousands of them need not wait
        // for one another. Then the folders, deepest first, each once
        // nothing of the run's is left in it.
        std::vector<Left> files;
        std::vector<Left> folders;
        for (Left& item : left) (item.entry.kind == EntryKind::File ? files : folders).push_back(std::move(item));
        const std::uint32_t workers =
            std::min<std::uint32_t>(ProcessorCount(), static_cast<std::uint32_t>((files.size() + 255) / 256));
        std::vector<std::vector<Left>> againOf(std::max<std::uint32_t>(workers, 1));
        std::vector<std::vector<std::string>> blocksOf(againOf.size());
        const auto share = [&](std::uint32_t w) noexcept {
            try {
                TrustTimes own;
                std::string blockAt;
                for (std::size_t i = w; i < files.size(); i += againOf.size()) {
                    const Outcome outcome = attempt(files[i], own, blockAt);
                    if (outcome == Outcome::Again) againOf[w].push_back(files[i]);
                    if (outcome == Outcome::Block) blocksOf[w].push_back(blockAt);
                }
            } catch (...) {
                blocksOf[w].push_back(std::string());  // no memory: nothing more is removed on this try
            }
        };
        if (workers > 1) {
            WorkerThreads threads(workers, share);
            threads.Join();
        } else {
            share(0);
        }
        std::vector<Left> again;
        for (std::size_t w = 0; w < againOf.size(); ++w) {
            for (Left& item : againOf[w]) again.push_back(std::move(item));
            for (const std::string& at : blocksOf[w]) at.empty() ? (void)blocked.insert(std::string()) : block(at);
        }
        for (const Left& item : folders) {
            const MadeEntry& entry = item.entry;
            if (blocked.count(entry.relative)) continue;
            // A folder waits until nothing of the run's is left in it.
            if (std::any_of(again.begin(), again.end(),
                            [&](const Left& e) { return inside(e.entry.relative, entry.relative); })) {
                again.push_back(item);
                continue;
            }
            std::string blockAt;
            const Outcome outcome = attempt(item, trusted, blockAt);
            if (outcome == Outcome::Again) again.push_back(item);
            if (outcome == Outcome::Block) block(blockAt);
        }
        left = std::move(again);
        const auto waited = static_cast<DWORD>(GetTickCount64() - start);
        if (left.empty() || waited >= patienceMs) break;
        win::WaitServicingWindows(nullptr, std::min(pause, patienceMs - waited));
        pause = std::min<DWORD>(pause * 2, 1000);
    }
    if (!left.empty() || !blocked.empty()) return false;
    removed_ = true;
    return true;
}

} // namespace zr
