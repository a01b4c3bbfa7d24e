#include "runtime/run/run_record.hpp"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <utility>

#include "common/hex_text.hpp"
#include "runtime/run/folder_name.hpp"

namespace zr {

namespace {

constexpr std::string_view kRecordSignature = "zrsfx-run 1";

std::string IdentityText(const FileIdentity& id) { return HexDigits(id.volume, 8) + ":" + HexDigits(id.index, 16); }

bool ParseHex(std::string_view text, std::uint64_t& value) {
    if (text.empty() || text.size() > 16) return false;
    value = 0;
    for (char c : text) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else
            return false;
        value = value << 4 | static_cast<std::uint64_t>(digit);
    }
    return true;
}

bool ParseIdentity(std::string_view text, FileIdentity& id) {
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) return false;
    std::uint64_t volume = 0;
    if (!ParseHex(text.substr(0, colon), volume) || volume > 0xFFFFFFFFu) return false;
    if (!ParseHex(text.substr(colon + 1), id.index)) return false;
    id.volume = static_cast<std::uint32_t>(volume);
    return true;
}

std::string EntryLine(const char* word, const MadeEntry& entry) {
    return std::string(word) + " " + static_cast<char>(entry.kind) + " " + IdentityText(entry.id) + " " +
           entry.relative + "\n";
}

// "WORD REST": the word and the rest after one blank.
bool SplitWord(std::string_view line, std::string_view& word, std::string_view& rest) {
    const std::size_t blank = line.find(' ');
    if (blank == std::string_view::npos) return false;
    word = line.substr(0, blank);
    rest = line.substr(blank + 1);
    return true;
}

bool ParseEntry(std::string_view rest, MadeEntry& entry) {
    // "K VVVVVVVV:IIIIIIIIIIIIIIII relative"
    if (rest.size() < 2 || rest[1] != ' ') return false;
    if (rest[0] != static_cast<char>(EntryKind::Folder) && rest[0] != static_cast<char>(EntryKind::File)) return false;
    entry.kind = static_cast<EntryKind>(rest[0]);
    rest.remove_prefix(2);
    const std::size_t blank = rest.find(' ');
    if (blank == std::string_view::npos || !ParseIdentity(rest.substr(0, blank), entry.id)) return false;
    entry.relative = std::string(rest.substr(blank + 1));
    // A path of plain names: never "..", a drive or a leading separator,
    // whatever the file says.
    return !PlainFolderPath(entry.relative).empty();
}

bool ParseChain(std::string_view rest, std::vector<FileIdentity>& chain) {
    chain.clear();
    while (!rest.empty()) {
        const std::size_t blank = rest.find(' ');
        FileIdentity id;
        if (!ParseIdentity(rest.substr(0, blank), id)) return false;
        chain.push_back(id);
        rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
    }
    return true;
}

bool EndsWithSeparator(std::string_view path) { return !path.empty() && path.back() == '\\'; }

} // namespace

std::vector<MadeEntry> RunRecord::Entries() const {
    // A record lists every file of a publication (tens of thousands): each
    // entry is found by kind and path in an index, not by a search.
    std::vector<MadeEntry> entries;
    std::map<std::pair<EntryKind, std::string_view>, std::size_t> at;
    for (const MadeEntry& entry : made) {
        const auto [found, fresh] = at.emplace(std::make_pair(entry.kind, std::string_view(entry.relative)), entries.size());
        if (fresh)
            entries.push_back(entry);
        else if (entry.id.Known())
            entries[found->second].id = entry.id;
    }
    return entries;
}

std::string RecordHeaderText(const RunRecord& record) {
    std::string text(kRecordSignature);
    text += "\nlock " + record.lock + "\ntemp " + record.temp + "\n";
    if (!record.folder.empty()) text += "folder " + record.folder + "\n";
    if (!record.module.empty()) text += "module " + IdentityText(record.moduleId) + " " + record.module + "\n";
    text += ChainLine(record.chain);
    for (const MadeEntry& entry : record.made) text += MadeLine(entry);
    return text;
}

std::string ChainLine(const std::vector<FileIdentity>& chain) {
    std::string line = "chain";
    for (const FileIdentity& id : chain) line += " " + IdentityText(id);
    return line + "\n";
}

std::string PlanLine(const MadeEntry& entry) { return EntryLine("plan", entry); }
std::string MadeLine(const MadeEntry& entry) { return EntryLine("made", entry); }

std::optional<RunRecord> ParseRunRecord(std::string_view text) {
    RunRecord record;
    bool first = true;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        // A line without its end was being written when the run stopped.
        if (end == std::string_view::npos) break;
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        if (first) {
            if (line != kRecordSignature) return std::nullopt;
            first = false;
            continue;
        }
        std::string_view word, rest;
        if (line == "chain") {  // no identities known (yet)
            record.chain.clear();
            continue;
        }
        if (!SplitWord(line, word, rest)) return std::nullopt;
        if (word == "lock") {
            record.lock = std::string(rest);
        } else if (word == "temp") {
            record.temp = std::string(rest);
        } else if (word == "folder") {
            record.folder = std::string(rest);
        } else if (word == "module") {
            std::string_view id, path;
            if (!SplitWord(rest, id, path) || !ParseIdentity(id, record.moduleId)) return std::nullopt;
            record.module = std::string(path);
        } else if (word == "chain") {
            if (!ParseChain(rest, record.chain)) return std::nullopt;
        } else if (word == "plan" || word == "made") {
            MadeEntry entry;
            if (!ParseEntry(rest, entry)) return std::nullopt;
            record.made.push_back(std::move(entry));
        } else {
            return std::nullopt;
        }
    }
    if (first || record.lock.empty() || !EndsWithSeparator(record.temp) ||
        (!record.folder.empty() && !EndsWithSeparator(record.folder)))
        return std::nullopt;
    return record;
}

std::string FolderRelativeToTemp(const RunRecord& record) {
    const std::string_view folder = record.folder, temp = record.temp;
    if (folder.size() <= temp.size() || folder.substr(0, temp.size()) != temp) return std::string();
    return std::string(folder.substr(temp.size(), folder.size() - temp.size() - 1));
}

bool EntryBelongsToFolder(std::string_view entry, std::string_view folderRelative) {
    if (entry.empty() || folderRelative.empty()) return false;
    const auto inside = [](std::string_view path, std::string_view folder) {
        return path.size() > folder.size() && path.substr(0, folder.size()) == folder && path[folder.size()] == '\\';
    };
    return entry == folderRelative || inside(entry, folderRelative) || inside(folderRelative, entry);
}

bool FoldersOverlap(std::string_view a, std::string_view b) {
    if (!EndsWithSeparator(a) || !EndsWithSeparator(b)) return false;
    const std::size_t n = std::min(a.size(), b.size());
    return a.substr(0, n) == b.substr(0, n);
}

bool FootprintsOverlap(const FolderFootprint& a, const FolderFootprint& b) {
    if (FoldersOverlap(a.folder, b.folder)) return true;
    const auto contains = [](const std::vector<FileIdentity>& chain, const FileIdentity& id) {
        return id.Known() && std::find(chain.begin(), chain.end(), id) != chain.end();
    };
    // The first identity of a chain is the folder's own.
    return (!a.chain.empty() && contains(b.chain, a.chain.front())) ||
           (!b.chain.empty() && contains(a.chain, b.chain.front()));
}

bool IsRootFolder(std::string_view folder) {
    if (folder.size() == 3 && folder[1] == ':' && folder[2] == '\\') return true;
    if (folder.size() < 2 || folder.substr(0, 2) != "\\\\") return false;
    // "\\SERVER\SHARE\": two more separators, the last at the end.
    const std::size_t server = folder.find('\\', 2);
    if (server == std::string_view::npos) return true;
    const std::size_t share = folder.find('\\', server + 1);
    return share == std::string_view::npos || share + 1 == folder.size();
}

SweepVerdict JudgeRecord(const RunRecord& record, std::string_view temp, const std::vector<FolderFootprint>& running) {
    if (record.temp != temp) return SweepVerdict::Keep;
    if (IsRootFolder(temp)) return SweepVerdict::Drop;
    if (record.folder.empty()) return SweepVerdict::Sweep;  // no folder yet: only its module file
    const std::string relative = FolderRelativeToTemp(record);
    if (relative.empty() || PlainFolderPath(relative).empty()) return SweepVerdict::Drop;
    const FolderFootprint mine{record.folder, record.chain};
    for (const FolderFootprint& other : running)
        if (FootprintsOverlap(mine, other)) return SweepVerdict::Keep;
    return SweepVerdict::Sweep;
}

} // namespace zr
