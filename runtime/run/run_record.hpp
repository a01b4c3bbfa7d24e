// What a run records of its publication folder, so that a run that never
// reached its end (killed, crashed, the machine switched off, the session
// ended) is cleaned up by the next run of any publication, and so that no
// two running publications ever share a folder tree.
//
// The record is a small text file that the run writes before it makes
// anything and appends to as it goes: which folder it uses, the mutex that
// says it is running, the runtime module's temporary file, and every folder
// and file it made (a "plan" line before the entry is made, a "made" line
// with the entry's file identity after). Its clean end deletes the record.
// The rules here (the text, which records a sweep may act on, which
// folders overlap) are portable; the Win32 side is run_records.hpp.
//
// Paths in a record are canonical: the long form of every component that
// exists (no 8.3 aliases), "\" between components, a trailing "\", and
// folded to upper case, so that two spellings of one folder compare equal
// as text. They are UTF-8.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zr {

// A file's or folder's identity where the system gives one: the volume's
// serial number and the entry's index on that volume. All zero: unknown.
struct FileIdentity {
    std::uint32_t volume = 0;
    std::uint64_t index = 0;

    bool Known() const { return volume != 0 || index != 0; }
    bool operator==(const FileIdentity& other) const { return volume == other.volume && index == other.index; }
    bool operator!=(const FileIdentity& other) const { return !(*this == other); }
};

enum class EntryKind : char { Folder = 'D', File = 'F' };

// One entry a run made, by its path relative to the temporary folder: the
// publication folder, a folder above it that did not exist, or an entry
// inside it.
struct MadeEntry {
    EntryKind kind = EntryKind::File;
    FileIdentity id;        // unknown while only planned
    std::string relative;   // plain names, "\" between them, no trailing "\"
};

struct RunRecord {
    std::string lock;    // the name of the mutex the run holds while it runs
    std::string temp;    // the temporary folder the run used, canonical
    std::string folder;  // the publication folder, canonical; empty until the run claims one
    std::string module;  // the runtime module's temporary file; empty: none
    FileIdentity moduleId;
    // The identities of the publication folder and of each folder above it
    // up to (not including) the temporary folder, the publication folder's
    // first; empty while the publication folder does not exist. A later
    // "chain" line replaces an earlier one.
    std::vector<FileIdentity> chain;
    std::vector<MadeEntry> made;  // in the order they were made

    // The made entries with their latest line: an entry planned and then
    // made counts once, with its identity.
    std::vector<MadeEntry> Entries() const;
};

// The record's text: the first lines, then one line per entry. Append
// lines as entries are planned and made (PlanLine, MadeLine) and as the
// folder comes to exist (ChainLine).
std::string RecordHeaderText(const RunRecord& record);
std::string PlanLine(const MadeEntry& entry);
std::string MadeLine(const MadeEntry& entry);
std::string ChainLine(const std::vector<FileIdentity>& chain);
// Reads a record; nothing when the text is not one (a damaged or foreign
// file). A last line cut short (a run killed while writing it) is left out.
std::optional<RunRecord> ParseRunRecord(std::string_view text);

// The publication folder's path relative to the temporary folder, without
// a trailing "\"; empty when the folder does not lie inside it.
std::string FolderRelativeToTemp(const RunRecord& record);

// Whether a made entry belongs to the run's folder: the folder itself, a
// folder above it, or an entry inside it (paths relative to the temporary
// folder, compared as canonical text).
bool EntryBelongsToFolder(std::string_view entry, std::string_view folderRelative);

// Whether two canonical folders are the same or one lies inside the other
// (whole components: "X\AB\" does not lie inside "X\A\").
bool FoldersOverlap(std::string_view a, std::string_view b);

// Where a running publication is: its canonical folder and the identities
// of that folder and the folders above it (RunRecord::chain).
struct FolderFootprint {
    std::string folder;
    std::vector<FileIdentity> chain;
};

// Whether two runs' folders would share a tree: their paths overlap, or one
// folder's identity is among the other's chain (the same folder reached by
// another spelling, a link or a hard-linked alias).
bool FootprintsOverlap(const FolderFootprint& a, const FolderFootprint& b);

enum class SweepVerdict {
    Sweep,  // remove what the record lists, as far as each entry is still what the run made
    Keep,   // not now: another temporary folder's, or a running publication's folder overlaps it
    Drop,   // never: the record names something no run makes; delete the record only
};

// What the sweep of the temporary folder `temp` (canonical) does with the
// record of a run that is no longer running. Only records of this
// temporary folder are acted on, of a folder strictly inside it by a path
// of plain folder names, never of a folder directly inside a drive's root
// or a share's root, and never while any running publication's folder
// overlaps it.
SweepVerdict JudgeRecord(const RunRecord& record, std::string_view temp,
                         const std::vector<FolderFootprint>& running);

// True when `folder` (canonical) is a drive's root ("C:\") or a share's
// root ("\\SERVER\SHARE\").
bool IsRootFolder(std::string_view folder);

} // namespace zr
