#include "builder/publication/source_files.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <locale>
#include <map>
#include <set>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#endif

#include "builder/archive/codepage.hpp"
#include "builder/output/utf8_path.hpp"
#include "builder/settings/exclude_pattern.hpp"
#include "common/errors.hpp"
#include "common/stream.hpp"
#include "common/utf8.hpp"
#include "runtime/archive/archive_location.hpp"
#include "runtime/archive/archive_reader.hpp"
#include "runtime/archive/name_check.hpp"

namespace zr {

std::string UnicodeStoredName(const std::string& relative) {
    std::string name = relative;
    std::replace(name.begin(), name.end(), '/', '\\');
    return name;
}

namespace fs = std::filesystem;

std::vector<std::uint8_t> ReadFileBytes(const std::string& path, const std::string& what) {
    try {
        FileStream in(path, FileStream::Mode::Read);
        const std::int64_t size = in.size();
        if (size < 0) throw FileError("read", path, errno);
        if (size > kMaxPublicationOffset) throw Error(what + " is 2 GiB or larger, more than a publication can hold: " + path);
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
        if (in.read(bytes.data(), bytes.size()) != bytes.size())
            throw Error("cannot read " + what + " " + path + ": the file became shorter while it was read");
        return bytes;
    } catch (const FileError& e) {
        throw Error("cannot read " + what + " " + path + ": " + e.reason());
    }
}

namespace {

// ASCII letters folded, as the Windows file system compares at least.
std::string FoldCase(const std::string& s) {
    std::string f = s;
    for (char& c : f)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return f;
}

// A code point in its capital form, in any script, as the Windows file
// system compares names ("Α.html" and "α.html" are one file there). On
// Linux through the C.UTF-8 locale's table (ASCII alone where that locale
// is missing), on Windows through the system's.
std::uint32_t UpperCodePoint(std::uint32_t c) {
    if (c < 0x80) return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
#ifdef _WIN32
    if (c > 0xFFFF) return c;
    wchar_t w = static_cast<wchar_t>(c);
    CharUpperBuffW(&w, 1);
    return static_cast<std::uint32_t>(w);
#else
    static const std::ctype<wchar_t>* const table = []() -> const std::ctype<wchar_t>* {
        try {
            static const std::locale unicode("C.UTF-8");
            return &std::use_facet<std::ctype<wchar_t>>(unicode);
        } catch (const std::exception&) {
            return nullptr;
        }
    }();
    return table ? static_cast<std::uint32_t>(table->toupper(static_cast<wchar_t>(c))) : c;
#endif
}

// A UTF-8 name with every letter folded by UpperCodePoint (ill-formed
// bytes kept as they are: such names are refused elsewhere).
std::string FoldCaseUnicode(const std::string& s) {
    std::string f;
    f.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const Utf8CodePoint c = DecodeUtf8(s, i);
        if (!c.valid()) {
            f += s[i++];
            continue;
        }
        AppendUtf8(f, UpperCodePoint(c.value));
        i += c.length;
    }
    return f;
}

// Names the code page cannot hold may come out alike in its best rendering
// (any two Greek names of two letters are "__.html" in 1252):
// such a rendering gets "~N" before its extension until no other file's
// rendering is the same in any letter case, so the 8-bit table never holds
// one name twice. The run and the tools use the Unicode names.
void MakeRenderingsUnique(std::vector<SourceFile>& files, const CodePage& cp) {
    std::sort(files.begin(), files.end(),
              [](const SourceFile& a, const SourceFile& b) { return a.relative < b.relative; });
    std::set<std::string> taken;
    std::vector<SourceFile*> lossy;
    for (SourceFile& f : files) {
        if (cp.Holds(f.relative))
            taken.insert(FoldCase(f.stored));
        else
            lossy.push_back(&f);
    }
    for (SourceFile* f : lossy) {
        const std::string base = f->stored;
        const std::size_t slash = base.rfind('\\');
        std::size_t dot = base.rfind('.');
        if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) dot = base.size();
        for (int n = 1; taken.count(FoldCase(f->stored)) != 0; ++n)
            f->stored = base.substr(0, dot) + "~" + std::to_string(n) + base.substr(dot);
        taken.insert(FoldCase(f->stored));
    }
}

std::string StoredFromRelative(const std::string& relative, const CodePage& cp, const std::string& what) {
    std::string stored;
    std::size_t p = 0;
    while (p <= relative.size()) {
        std::size_t q = relative.find_first_of("/\\", p);
        if (q == std::string::npos) q = relative.size();
        if (!stored.empty() || p > 0) stored += '\\';
        bool lost = false;  // the Unicode names entry has the name right
        stored += cp.BestFromUtf8(relative.substr(p, q - p), '_', lost, what);
        p = q + 1;
    }
    return stored;
}

// Why Windows would refuse a stored name, in an author's words.
std::string NameFaultText(const NameProblem& p) {
    using K = NameProblem::Kind;
    switch (p.kind) {
    case K::Colon:
    case K::ReservedCharacter:
        return std::string("'") + p.character + "' is not allowed in Windows file names";
    case K::ControlCharacter:
    case K::Nul: {
        char code[8];
        std::snprintf(code, sizeof code, "0x%02X", static_cast<unsigned char>(p.character));
        return std::string("control characters (here ") + code + ") are not allowed in Windows file names";
    }
    case K::TrailingDotOrSpace: {
        std::string text = "Windows drops the dot or space at the end of \"";
        text += p.component;
        text += '"';
        return text;
    }
    case K::DeviceName: {
        std::string text = "\"";
        text += p.component.substr(0, p.component.find('.'));
        text += "\" is a device name on Windows, whatever the extension";
        return text;
    }
    case K::InvalidUtf8: return "the name is not valid UTF-8";
    case K::LookAlikeSeparator:
        return "a character that stands for \"/\", \"\\\" or \":\" (a fullwidth or other look-alike form) is not "
               "allowed in a file name";
    case K::DirectionControl:
        return "a character that reorders the text of the name (such as a right-to-left override) is not allowed "
               "in a file name: it disguises the name";
    case K::Empty:
    case K::Absolute:
    case K::EmptyComponent:
    case K::ParentFolder:
        break;
    }
    return "it is not a plain relative file name";
}

// Every unusable name of the source, reported together so that one run
// shows the author all there is to rename.
class NameFaults {
public:
    void Add(const std::string& relative, const std::string& why) { faults_.push_back("rename " + relative + ": " + why); }
    void ThrowIfAny() {
        if (faults_.empty()) return;
        std::sort(faults_.begin(), faults_.end());
        constexpr std::size_t kShown = 100;
        std::string text = faults_.size() == 1 ? std::string("1 file name cannot") : std::to_string(faults_.size()) + " file names cannot";
        text += " be used in a publication:";
        for (std::size_t i = 0; i < faults_.size() && i < kShown; ++i) text += "\n  " + faults_[i];
        if (faults_.size() > kShown) text += "\n  ... and " + std::to_string(faults_.size() - kShown) + " more";
        throw Error(text);
    }

private:
    std::vector<std::string> faults_;
};

bool IsSameFile(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    return fs::exists(b, ec) && fs::equivalent(a, b, ec);
}

// A publication's archive signature where its last section ends: a file
// that an earlier build wrote.
bool IsPublication(const fs::path& path) {
    try {
        FileStream file(Utf8FromPath(path), FileStream::Mode::Read);
        std::uint8_t dos[2] = {};
        if (file.read(dos, 2) != 2 || dos[0] != 'M' || dos[1] != 'Z') return false;
        return HasArchiveSignature(file, FindArchiveStartInFile(file));
    } catch (const Error&) {
        return false;
    }
}

bool EndsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The temporary folder of a typical reader: "C:\Users\", a user name of 20
// letters, "\AppData\Local\Temp\". The runtime refuses a publication whose
// paths there would reach the system's limit of 259 characters.
constexpr std::size_t kTypicalTempLength = 9 + 20 + 20;
constexpr std::size_t kLongestPath = 259;
constexpr std::size_t kLongPathsListed = 20;

// The edit distance of two texts: letters inserted, removed or replaced.
std::size_t EditDistance(const std::string& a, const std::string& b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// " (did you mean A or B?)" for the files nearest to a stored name that is
// not among them (both in folded case): first those of the same name in
// other folders, the shallowest first; else those a few letters away.
std::string NearestNamesHint(const std::vector<SourceFile>& files, const std::string& wanted) {
    constexpr std::size_t kShown = 3;
    const auto nameOf = [](const std::string& stored) { return stored.substr(stored.rfind('\\') + 1); };
    const auto depth = [](const std::string& stored) { return std::count(stored.begin(), stored.end(), '\\'); };
    std::vector<std::pair<std::size_t, const SourceFile*>> nearest;  // (score, file): lower is nearer
    const std::size_t allowed = std::max<std::size_t>(2, wanted.size() / 4);
    for (const SourceFile& f : files) {
        const std::string folded = FoldCase(f.stored);
        if (nameOf(folded) == nameOf(wanted))
            nearest.emplace_back(static_cast<std::size_t>(depth(folded)), &f);
        else if (const std::size_t d = EditDistance(folded, wanted); d <= allowed)
            nearest.emplace_back(1000 + d, &f);
    }
    if (nearest.empty()) return {};
    std::sort(nearest.begin(), nearest.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first < b.first : a.second->relative < b.second->relative;
    });
    std::string text = " (did you mean ";
    const std::size_t shown = std::min(kShown, nearest.size());
    for (std::size_t i = 0; i < shown; ++i)
        text += (i == 0 ? "" : i + 1 == shown ? " or " : ", ") + nearest[i].second->relative;
    return text + "?)";
}

} // namespace

std::vector<SourceFile> CollectSourceFiles(const std::string& sourceDir, const PublicationSettings& s,
                                           const std::vector<std::string>& leaveOut, const CodePage& cp,
                                           const std::function<void(const std::string&)>& warn,
                                           bool followLinks, std::vector<LeftOutFile>* leftOut) {
    const fs::path root = PathFromUtf8(sourceDir);
    std::error_code ec;
    if (!fs::is_directory(root, ec)) throw Error("the source folder " + sourceDir + " does not exist");
    std::vector<fs::path> skip;
    for (const std::string& p : leaveOut) skip.push_back(PathFromUtf8(p));

    std::vector<SourceFile> files;
    NameFaults faults;
    const auto say = [&warn](const std::string& text) {
        if (warn) warn(text);
    };
    const fs::path canonicalRoot = fs::weakly_canonical(root, ec);
    fs::recursive_directory_iterator it(root, fs::directory_options::none, ec), end;
    if (ec) throw Error("cannot read the source folder " + sourceDir + ": " + ec.message());
    for (; it != end; it.increment(ec)) {
        if (ec) throw Error("cannot read the source folder " + sourceDir + ": " + ec.message());
        const fs::directory_entry& entry = *it;
        const std::string name = Utf8FromPath(entry.path().filename());
        if (!name.empty() && name[0] == '.') {
            if (entry.is_directory(ec)) it.disable_recursion_pending();
            continue;
        }
        const std::string relative = GenericUtf8(entry.path().lexically_relative(root));
        const bool link = entry.is_symlink(ec);
        if (entry.is_directory(ec)) {
            if (link) {
                it.disable_recursion_pending();  // never followed: no loops
                say("left out " + relative + "/: a link to the folder " + Utf8FromPath(fs::read_symlink(entry.path(), ec)) +
                    "; links to folders are never followed (copy the folder in its place)");
            }
            continue;
        }
        if (link && !entry.exists(ec)) {
            say("left out " + relative + ": a link that leads nowhere (to " +
                Utf8FromPath(fs::read_symlink(entry.path(), ec)) + ", which does not exist)");
            continue;
        }
        if (!entry.is_regular_file(ec)) {
            say("left out " + relative + ": not a file (a FIFO, a socket or a device)");
            continue;
        }
        if (std::any_of(skip.begin(), skip.end(), [&](const fs::path& p) { return IsSameFile(entry.path(), p); }))
            continue;
        const auto excludedBy = std::find_if(s.exclude.begin(), s.exclude.end(),
                                             [&](const std::string& pat) { return MatchesExcludePattern(pat, relative); });
        if (excludedBy != s.exclude.end() &&
            std::none_of(s.include.begin(), s.include.end(),
                         [&](const std::string& pat) { return MatchesExcludePattern(pat, relative); })) {
            if (leftOut) leftOut->push_back({relative, "exclude \"" + *excludedBy + "\""});
            continue;
        }
        if (EndsWith(relative, ".part")) {
            say("left out " + relative + ": an unfinished output of an earlier build (*.part)");
            continue;
        }
        if (link && !followLinks) {
            const fs::path target = fs::weakly_canonical(entry.path(), ec);
            const fs::path inside = target.lexically_relative(canonicalRoot);
            if (ec || inside.empty() || *inside.begin() == "..") {
                say("left out " + relative + ": a link to " + Utf8FromPath(target) +
                    ", outside the source folder (--follow-links packs such links)");
                continue;
            }
        }
        if (EndsWith(FoldCase(relative), ".EXE") && IsPublication(entry.path())) {
            say("left out " + relative + ": a publication, perhaps an earlier build's output (exclude it, or move it out of the source folder)");
            continue;
        }
        SourceFile f;
        f.path = Utf8FromPath(entry.path());
        f.relative = relative;
        try {
            f.stored = StoredFromRelative(relative, cp, relative);
        } catch (const Error& e) {
            faults.Add(relative, e.what());
            continue;
        }
        if (f.stored.size() > 255) {
            faults.Add(relative, "the name is " + std::to_string(f.stored.size()) +
                                     " bytes long, longer than the 255 bytes a publication can store");
            continue;
        }
        if (const auto problem = FindNameProblem(f.stored, cp.Number())) {
            faults.Add(relative, NameFaultText(*problem));
            continue;
        }
        if (const auto problem = FindNameProblem(UnicodeStoredName(relative), kUtf8Names)) {
            faults.Add(relative, NameFaultText(*problem));
            continue;
        }
        f.size = entry.file_size(ec);
        if (ec) throw Error("cannot read " + relative + ": " + ec.message());
        if (f.size > static_cast<std::uint64_t>(kMaxPublicationOffset))
            throw Error(relative + " is 2 GiB or larger, more than a publication can hold");
        files.push_back(std::move(f));
    }
    faults.ThrowIfAny();
    if (files.empty()) throw Error("the source folder " + sourceDir + " holds no files to publish");
    MakeRenderingsUnique(files, cp);
    std::sort(files.begin(), files.end(),
              [](const SourceFile& a, const SourceFile& b) { return a.stored < b.stored; });
    std::map<std::string, const SourceFile*> folded;
    std::map<std::string, const SourceFile*> foldedUnicode;  // the names the run writes
    for (const SourceFile& f : files) {
        auto [at, fresh] = folded.emplace(FoldCase(f.stored), &f);
        if (fresh) std::tie(at, fresh) = foldedUnicode.emplace(FoldCaseUnicode(UnicodeStoredName(f.relative)), &f);
        if (!fresh)
            throw Error("the file names " + at->second->relative + " and " + f.relative +
                        " differ only in letter case; on Windows one would overwrite the other");
    }
    // Folder components too: "A/x.html" and "a/y.html" land in one folder,
    // which is harmless; a file "a" and a folder "A" would collide.
    for (const SourceFile& f : files) {
        std::size_t p = f.stored.find('\\');
        while (p != std::string::npos) {
            auto hit = folded.find(FoldCase(f.stored.substr(0, p)));
            if (hit != folded.end())
                throw Error("the file " + hit->second->relative + " has the name of the folder of " + f.relative);
            p = f.stored.find('\\', p + 1);
        }
    }
    return files;
}

std::string FindStartPage(const std::vector<SourceFile>& files, const std::string& startPage, const CodePage& cp) {
    std::string wanted = startPage;
    while (wanted.rfind("./", 0) == 0 || wanted.rfind(".\\", 0) == 0) wanted.erase(0, 2);
    const std::string stored = StoredFromRelative(wanted, cp, "the start page " + startPage);
    // Matched by the Unicode names: two names the code page cannot hold
    // may share a rendering but never a Unicode name.
    const std::string unicode = UnicodeStoredName(wanted);
    for (const SourceFile& f : files)
        if (UnicodeStoredName(f.relative) == unicode) return f.stored;
    for (const SourceFile& f : files)
        if (FoldCase(UnicodeStoredName(f.relative)) == FoldCase(unicode)) return f.stored;
    throw Error("the start page " + startPage + " is not among the files of the publication" +
                NearestNamesHint(files, FoldCase(stored)));
}

std::vector<NamedSourceFile> FilesTheSettingsName(const std::vector<SourceFile>& files, const std::string& sourceDir,
                                                  const PublicationSettings& s,
                                                  const std::vector<std::string>& settingsFiles) {
    std::error_code ec;
    const fs::path root = PathFromUtf8(sourceDir);
    const fs::path canonicalRoot = fs::weakly_canonical(root, ec);
    const fs::path plainRoot = fs::absolute(root, ec).lexically_normal();
    // Path relative to the source folder -> (role, never packed). A named
    // file is looked for both where its path says (a link there included,
    // so that a settings file that is a link is never packed either) and
    // where the links on the way lead.
    std::map<std::string, std::pair<std::string, bool>> named;
    const auto name = [&](const std::string& path, bool relativeToSettings, const std::string& role, bool never) {
        fs::path p = PathFromUtf8(path);
        if (relativeToSettings && !p.is_absolute()) p = PathFromUtf8(s.baseDir) / p;
        for (const fs::path& inside : {fs::absolute(p, ec).lexically_normal().lexically_relative(plainRoot),
                                       fs::weakly_canonical(p, ec).lexically_relative(canonicalRoot)})
            if (!inside.empty() && *inside.begin() != "..") named.emplace(GenericUtf8(inside), std::make_pair(role, never));
    };
    for (const std::string& f : settingsFiles) name(f, false, "the settings file", true);
    if (s.picture) name(*s.picture, true, "the picture", false);
    if (s.splash) name(*s.splash, true, "the splash picture", false);
    if (s.icon) name(*s.icon, true, "the icon", false);
    if (s.informationDocument) name(*s.informationDocument, true, "the information document", false);
    std::vector<NamedSourceFile> out;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string& relative = files[i].relative;
        if (const auto hit = named.find(relative); hit != named.end())
            out.push_back({i, hit->second.first, hit->second.second});
        else if (relative.find('/') == std::string::npos && EndsWith(FoldCase(relative), ".TOML"))
            out.push_back({i, "a settings file", false});
    }
    return out;
}

void WarnAboutLongPaths(const std::vector<SourceFile>& files, const std::string& folderName,
                        const std::function<void(const std::string&)>& warn) {
    // The folder: the named one, or "zrs" and 8 hexadecimal digits; then "\".
    const std::size_t folder = kTypicalTempLength + (folderName.empty() ? 11 : folderName.size()) + 1;
    std::vector<std::string> over;
    for (const SourceFile& f : files) {
        const std::size_t length = folder + f.stored.size();
        if (length > kLongestPath)
            over.push_back(f.relative + " (" + std::to_string(length) + " characters, " +
                           std::to_string(length - kLongestPath) + " too many)");
    }
    if (over.empty()) return;
    std::string text = std::to_string(over.size()) + (over.size() == 1 ? " path" : " paths") +
                       " would be longer than the " + std::to_string(kLongestPath) +
                       " characters Windows allows in a typical reader's temporary folder "
                       "(C:\\Users\\ and a 20-letter name\\AppData\\Local\\Temp\\ and the publication's folder), "
                       "and those readers could not open the publication; shorten:";
    for (std::size_t i = 0; i < over.size() && i < kLongPathsListed; ++i) text += "\n  " + over[i];
    if (over.size() > kLongPathsListed) text += "\n  ... and " + std::to_string(over.size() - kLongPathsListed) + " more";
    warn(text);
}

} // namespace zr
