#include "builder/publication/publication_builder.hpp"

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <new>
#include <mutex>
#include <system_error>
#include <thread>

#include "builder/archive/archive_writer.hpp"
#include "builder/publication/build_progress.hpp"
#include "builder/archive/codepage.hpp"
#include "builder/archive/method_encoders.hpp"
#include "builder/store/module_tail.hpp"
#include "builder/output/output_file.hpp"
#include "builder/package/package_writer.hpp"
#include "builder/package/pe_resources.hpp"
#include "builder/publication/picture_check.hpp"
#include "builder/archive/ppmd_encoder.hpp"
#include "builder/publication/runtime_files.hpp"
#include "builder/output/utf8_path.hpp"
#include "builder/package/version_info.hpp"
#include "common/bytes.hpp"
#include "common/errors.hpp"
#include "common/size_text.hpp"
#include "common/stream.hpp"
#include "runtime/run/settings_contract.hpp"
#include "runtime/archive/archive_reader.hpp"
#include "runtime/archive/name_check.hpp"
#include "runtime/archive/pe_image.hpp"

namespace zr {
namespace fs = std::filesystem;

namespace {

// Offsets inside the executable and the archive are signed 32-bit.
constexpr std::int64_t kMaxOffset = 0x7FFFFFFF;
// PPMd's method-2 framing saves space only for files of one piece.
constexpr std::uint64_t kPpmdLimit = 65536;

// Errors name the file and what it is for: "cannot read the icon x.ico:
// No such file or directory".
std::vector<std::uint8_t> ReadFileBytes(const std::string& path, const std::string& what) {
    try {
        FileStream in(path, FileStream::Mode::Read);
        const std::int64_t size = in.size();
        if (size < 0) throw FileError("read", path, errno);
        if (size > kMaxOffset) throw Error(what + " is 2 GiB or larger, more than a publication can hold: " + path);
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
        if (in.read(bytes.data(), bytes.size()) != bytes.size())
            throw Error("cannot read " + what + " " + path + ": the file became shorter while it was read");
        return bytes;
    } catch (const FileError& e) {
        throw Error("cannot read " + what + " " + path + ": " + e.reason());
    }
}

// ASCII letters folded, as the Windows file system compares at least.
std::string FoldCase(const std::string& s) {
    std::string f = s;
    for (char& c : f)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return f;
}

std::string StoredFromRelative(const std::string& relative, const CodePage& cp, const std::string& what) {
    std::string stored;
    std::size_t p = 0;
    while (p <= relative.size()) {
        std::size_t q = relative.find_first_of("/\\", p);
        if (q == std::string::npos) q = relative.size();
        if (!stored.empty() || p > 0) stored += '\\';
        stored += cp.FromUtf8(relative.substr(p, q - p), what);
        p = q + 1;
    }
    return stored;
}

// Converts a text that is not a file name; the code page's message speaks
// of names, so it is reworded to name the text itself.
std::string EncodeText(const CodePage& cp, const std::string& utf8, const std::string& what) {
    try {
        return cp.FromUtf8(utf8, what);
    } catch (const Error& e) {
        std::string message = e.what();
        const std::string names = "The name of ";
        if (message.rfind(names, 0) == 0) message = message.substr(names.size());
        throw Error(message);
    }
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

std::string Resolve(const PublicationSettings& s, const std::string& path) {
    const fs::path p = PathFromUtf8(path);
    return p.is_absolute() ? path : Utf8FromPath(PathFromUtf8(s.baseDir) / p);
}

} // namespace

PublicationSettings ResolveSettings(const BuildOptions& o) {
    std::optional<std::string> config = o.config;
    if (!config) {
        const fs::path guess = PathFromUtf8(o.sourceDir) / "publication.toml";
        std::error_code ec;
        if (fs::is_regular_file(guess, ec)) config = Utf8FromPath(guess);
    }
    PublicationSettings s;
    if (config) {
        s = LoadPublicationSettings(*config);
    } else {
        s.baseDir = o.sourceDir;
    }
    if (o.title) s.title = *o.title;
    if (o.startPage) s.startPage = *o.startPage;
    if (o.password) s.password = *o.password;
    if (o.codepage) s.codepage = *o.codepage;
    if (o.method) {
        if (*o.method != "auto" && *o.method != "smallest" && *o.method != "store" && *o.method != "lzma" &&
            *o.method != "ppmd")
            throw Error("--method must be auto, smallest, store, lzma or ppmd, not \"" + *o.method + "\"");
        s.method = *o.method;
    }
    CodePage::Named(s.codepage);  // an unknown code page fails before any work
    CheckPublicationSettings(s);
    return s;
}

namespace {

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

} // namespace

std::vector<SourceFile> CollectSourceFiles(const std::string& sourceDir, const PublicationSettings& s,
                                           const std::vector<std::string>& leaveOut,
                                           const std::string& codepage,
                                           const std::function<void(const std::string&)>& warn,
                                           bool followLinks) {
    const CodePage& cp = CodePage::Named(codepage);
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
        if (entry.is_directory(ec)) {
            if (entry.is_symlink(ec)) it.disable_recursion_pending();  // never followed: no loops
            continue;
        }
        if (!entry.is_regular_file(ec)) continue;
        if (std::any_of(skip.begin(), skip.end(), [&](const fs::path& p) { return IsSameFile(entry.path(), p); }))
            continue;
        const std::string relative = GenericUtf8(entry.path().lexically_relative(root));
        if (std::any_of(s.exclude.begin(), s.exclude.end(),
                        [&](const std::string& pat) { return MatchesExcludePattern(pat, relative); }))
            continue;
        if (EndsWith(relative, ".part")) {
            say("left out " + relative + ": an unfinished output of an earlier build (*.part)");
            continue;
        }
        if (entry.is_symlink(ec) && !followLinks) {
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
        if (const auto problem = FindNameProblem(f.stored)) {
            faults.Add(relative, NameFaultText(*problem));
            continue;
        }
        f.size = entry.file_size(ec);
        if (ec) throw Error("cannot read " + relative + ": " + ec.message());
        if (f.size > static_cast<std::uint64_t>(kMaxOffset))
            throw Error(relative + " is 2 GiB or larger, more than a publication can hold");
        files.push_back(std::move(f));
    }
    faults.ThrowIfAny();
    if (files.empty()) throw Error("the source folder " + sourceDir + " holds no files to publish");
    std::sort(files.begin(), files.end(),
              [](const SourceFile& a, const SourceFile& b) { return a.stored < b.stored; });
    std::map<std::string, const SourceFile*> folded;
    for (const SourceFile& f : files) {
        auto [at, fresh] = folded.emplace(FoldCase(f.stored), &f);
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

std::string FindStartPage(const std::vector<SourceFile>& files, const std::string& startPage,
                          const std::string& codepage) {
    const CodePage& cp = CodePage::Named(codepage);
    std::string wanted = startPage;
    while (wanted.rfind("./", 0) == 0 || wanted.rfind(".\\", 0) == 0) wanted.erase(0, 2);
    const std::string stored = StoredFromRelative(wanted, cp, "the start page " + startPage);
    for (const SourceFile& f : files)
        if (f.stored == stored) return f.stored;
    for (const SourceFile& f : files)
        if (FoldCase(f.stored) == FoldCase(stored)) return f.stored;
    throw Error("the start page " + startPage + " is not among the files of the publication");
}

bool CanWritePpmd() {
    static const bool available = [] {
        try {
            // Compressible text: a piece's stream must fit in the piece.
            std::vector<std::uint8_t> probe;
            const std::string line = "<p>A line of text that repeats.</p>\n";
            while (probe.size() < 4096) probe.insert(probe.end(), line.begin(), line.end());
            EncodeContent(kMethodPpmd, probe);
            return true;
        } catch (const Error&) {
            return false;
        }
    }();
    return available;
}

std::vector<std::uint8_t> CandidateMethods(const std::string& method, std::uint64_t size) {
    if (method == "store") return {kMethodStore};
    if (method == "lzma") return {kMethodLzma};
    if (method == "ppmd") return {kMethodPpmd};
    // "auto" and "smallest" try the same methods and differ in the choice.
    std::vector<std::uint8_t> methods = {kMethodStore, kMethodLzma};
    if (size > 0 && size <= kPpmdLimit && CanWritePpmd()) methods.push_back(kMethodPpmd);
    return methods;
}

namespace {

// A piece of PPMd content decodes at most 64 KiB, and a 2 MiB model holds
// every context that much text makes at order 6 (a larger model gives the
// same bytes): each stream then costs less memory to set up, here and in
// the reader's runtime, which allocates what the stream asks for.
constexpr int kPpmdModelMiB = 2;

std::vector<std::uint8_t> EncodeMethod(std::uint8_t method, const std::vector<std::uint8_t>& bytes) {
    if (method != kMethodPpmd) return EncodeContent(method, bytes);
    auto content = EncodePpmContent(bytes.data(), bytes.size(), kPpmDefaultOrder, kPpmdModelMiB);
    if (!content) throw Error("PPMd cannot hold this file: a piece's stream is longer than the piece");
    return std::move(*content);
}

// PPMd decodes several times slower than LZMA, and each of its streams
// starts a fresh model. Under "auto" it is worth that only where it saves
// much: its content must be at least 1/8 (12.5 %) smaller than the best of
// stored and LZMA. On a documentation site that keeps PPMd for the few
// hundred files where it gains most, with extraction as fast as LZMA-only
// within a few per cent, where smallest-wins took PPMd for nine files in
// ten for a 3.6 % smaller archive read 3.8 times slower.
constexpr std::uint64_t kPpmdSavingEighths = 1;

// Whether a candidate of `size` bytes replaces the best so far.
bool Replaces(const std::string& method, std::uint8_t candidate, std::uint64_t size, std::uint64_t best) {
    if (method == "auto" && candidate == kMethodPpmd) return size * 8 <= best * (8 - kPpmdSavingEighths);
    return size < best;
}

// The chosen encoding of one file among the candidates: the smallest, ties
// going to the earlier (cheaper to unpack) method, except that "auto" takes
// PPMd only by the margin above.
EncodedEntry EncodeFile(const SourceFile& f, const std::string& method) {
    const std::vector<std::uint8_t> bytes = ReadFileBytes(f.path, "the file");
    EncodedEntry best;
    bool have = false;
    const std::vector<std::uint8_t> candidates = CandidateMethods(method, bytes.size());
    for (std::uint8_t m : candidates) {
        std::vector<std::uint8_t> content;
        if (m == kMethodStore) {
            content = bytes;
        } else {
            try {
                content = EncodeMethod(m, bytes);
            } catch (const Error& e) {
                // `auto` takes the other candidates; a forced PPMd stores the
                // few (tiny or incompressible) files its pieces cannot hold.
                if (candidates.size() > 1) continue;
                if (m == kMethodPpmd) {
                    content = bytes;
                    m = kMethodStore;
                } else {
                    throw Error(f.relative + ": " + e.what());
                }
            }
        }
        if (!have || Replaces(method, m, content.size(), best.content.size())) {
            best.method = m;
            best.packMode = PackModeForMethod(m);
            best.content = std::move(content);
            have = true;
        }
    }
    best.name = f.stored;
    best.size = static_cast<std::uint32_t>(bytes.size());
    return best;
}

// Bytes of files that may be started but not yet written to the archive:
// the memory the encoded results may take while they wait for their turn.
constexpr std::uint64_t kPendingBudget = sizeof(void*) == 4 ? (std::uint64_t{192} << 20) : (std::uint64_t{1} << 30);

// Encodes every file on `jobs` threads and hands the results to `sink` in
// the files' order, so the archive is the same whatever the job count.
// The largest files are started first, so that one big file does not keep
// the other cores idle at the end, as long as the files started and not yet
// handed on stay within the memory budget; beyond it, files start in their
// own order, so memory stays bounded whatever the publication's size.
template <class Sink>
void EncodeInOrder(const std::vector<SourceFile>& files, const std::string& method, unsigned jobs,
                   std::uint64_t budget, BuildProgress& progress, Sink sink) {
    const std::size_t n = files.size();
    std::vector<std::size_t> largest(n);
    for (std::size_t i = 0; i < n; ++i) largest[i] = i;
    std::stable_sort(largest.begin(), largest.end(),
                     [&](std::size_t a, std::size_t b) { return files[a].size > files[b].size; });
    std::vector<std::optional<EncodedEntry>> slots(n);
    std::vector<bool> started(n, false);
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t nextLargest = 0, nextInOrder = 0, consumed = 0;
    std::uint64_t pending = 0;
    bool stop = false;
    std::exception_ptr failure;

    // The next file to start, or n when none may start now (lock held).
    auto pick = [&]() -> std::size_t {
        while (nextLargest < n && started[largest[nextLargest]]) ++nextLargest;
        while (nextInOrder < n && started[nextInOrder]) ++nextInOrder;
        if (nextLargest < n && pending + files[largest[nextLargest]].size <= budget)
            return largest[nextLargest];
        if (nextInOrder < n && (nextInOrder == consumed || pending + files[nextInOrder].size <= budget))
            return nextInOrder;
        return n;
    };
    auto worker = [&] {
        for (;;) {
            std::size_t i = n;
            {
                std::unique_lock<std::mutex> lock(mutex);
                changed.wait(lock, [&] { return stop || nextInOrder >= n || (i = pick()) < n; });
                if (stop || nextInOrder >= n) return;
                started[i] = true;
                pending += files[i].size;
            }
            try {
                EncodedEntry e = EncodeFile(files[i], method);
                progress.FileDone(files[i].size);
                std::lock_guard<std::mutex> lock(mutex);
                slots[i] = std::move(e);
            } catch (...) {
                std::lock_guard<std::mutex> lock(mutex);
                if (!failure) failure = std::current_exception();
                stop = true;
            }
            changed.notify_all();
        }
    };
    std::vector<std::thread> threads;
    const unsigned count = static_cast<unsigned>(std::min<std::size_t>(std::max(1u, jobs), n));
    for (unsigned t = 0; t < count; ++t) threads.emplace_back(worker);

    try {
        for (std::size_t i = 0; i < n; ++i) {
            EncodedEntry e;
            {
                std::unique_lock<std::mutex> lock(mutex);
                changed.wait(lock, [&] { return failure || slots[i].has_value(); });
                if (failure) break;
                e = std::move(*slots[i]);
                slots[i].reset();
            }
            sink(e);
            {
                std::lock_guard<std::mutex> lock(mutex);
                pending -= files[i].size;
                consumed = i + 1;
            }
            changed.notify_all();
        }
    } catch (...) {
        std::lock_guard<std::mutex> lock(mutex);
        if (!failure) failure = std::current_exception();
        stop = true;
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        stop = true;
    }
    changed.notify_all();
    for (std::thread& t : threads) t.join();
    if (failure) std::rethrow_exception(failure);
}

std::vector<StoreEntry> StoreEntries(const PublicationSettings& s, const std::vector<std::string>& lines,
                                     const TextEncoder& encode) {
    std::vector<StoreEntry> entries;
    const std::vector<std::uint8_t> base = JoinSettingsLines(lines);
    entries.push_back({"BASE", base});
    const std::string kiosk =
        encode(KioskEntryText(s.kioskArguments ? *s.kioskArguments : DefaultKioskList()),
               "setting 'browser.kiosk_arguments'");
    entries.push_back({"KIOSK", std::vector<std::uint8_t>(kiosk.begin(), kiosk.end())});
    const std::string messages = RunMessagesEntryText(s, encode);
    entries.push_back({kRunMessagesEntry, std::vector<std::uint8_t>(messages.begin(), messages.end())});
    // The code page of the names and texts, for the tools that read the
    // publication back (the runtime takes its system's code page).
    const std::string codepage = CodePage::Named(s.codepage).name();
    entries.push_back({kCodePageEntry, std::vector<std::uint8_t>(codepage.begin(), codepage.end())});
    if (s.picture) {
        const std::string path = Resolve(s, *s.picture);
        std::vector<std::uint8_t> bmp = ReadFileBytes(path, "the picture");
        const PictureSize size = CheckBitmap(bmp, "the picture " + *s.picture);
        if (size.width > 65 || size.height > 65)
            std::fprintf(stderr, "zrsfx: note: the picture is %d x %d pixels; the windows show 65 x 65 of it\n",
                         size.width, size.height);
        entries.push_back({"MAINBMP", std::move(bmp)});
    }
    if (s.splash) {
        std::vector<std::uint8_t> jpg = ReadFileBytes(Resolve(s, *s.splash), "the splash picture");
        CheckJpeg(jpg, "the splash picture " + *s.splash);
        entries.push_back({"SPLASH", std::move(jpg)});
    }
    if (s.informationDocument) {
        std::vector<std::uint8_t> rtf = ReadFileBytes(Resolve(s, *s.informationDocument), "the information document");
        CheckRichText(rtf, "the information document " + *s.informationDocument);
        entries.push_back({"RICH", std::move(rtf)});
    }
    return entries;
}

VersionFields VersionFrom(const PublicationSettings& s, const std::string& outputName) {
    VersionFields v;
    v.description = s.description.empty() ? s.title : s.description;
    v.company = s.company;
    v.email = s.email;
    v.web = s.web;
    v.comments = s.comments;
    v.copyright = s.copyright;
    v.productName = s.productName.empty() ? s.title : s.productName;
    v.fileVersion = s.fileVersion;
    v.productVersion = s.productVersion.empty() ? s.fileVersion : s.productVersion;
    v.originalFilename = outputName;
    return v;
}


// The executable goes through WriteOutputFile, so a failed build never
// leaves a half-written file and never replaces anything but a file: the
// head (launcher with its resources), then the archive copied from its own
// temporary file, with the header checksum over both.
void WriteOutput(const std::string& output, const std::vector<std::uint8_t>& head, const std::string& archivePath) {
    const PeImage pe(head);
    if (!pe.OptionalHeaderRead() || !pe.Holds(kPeOptCheckSum, 4))
        throw Error("launcher.exe is not a usable 32-bit program");
    const std::uint64_t field = pe.ChecksumOffset();
    WriteOutputFile(output, [&](FileStream& out) {
        std::error_code ec;
        const fs::perms exec = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
        fs::permissions(PathFromUtf8(out.path()), exec, fs::perm_options::add, ec);
        PeChecksum checksum(field);
        checksum.Add(head);
        out.write_exact(head.data(), head.size());
        FileStream archive(archivePath, FileStream::Mode::Read);
        std::vector<std::uint8_t> buffer(1 << 20);
        for (;;) {
            const std::size_t got = archive.read(buffer.data(), buffer.size());
            if (got == 0) break;
            checksum.Add({buffer.data(), got});
            out.write_exact(buffer.data(), got);
        }
        std::uint8_t sum[4];
        store_le32(sum, checksum.Finish());
        out.seek(static_cast<std::int64_t>(field));
        out.write_exact(sum, 4);
    });
}

} // namespace

namespace {

BuildReport Build(const BuildOptions& o);

// The temporary folder of a typical reader: "C:\Users\", a user name of 20
// letters, "\AppData\Local\Temp\". The runtime refuses a publication whose
// paths there would reach the system's limit of 259 characters.
constexpr std::size_t kTypicalTempLength = 9 + 20 + 20;
constexpr std::size_t kLongestPath = 259;
constexpr std::size_t kLongPathsListed = 20;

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

} // namespace

BuildReport BuildPublication(const BuildOptions& o) {
    try {
        return Build(o);
    } catch (const std::bad_alloc&) {
        throw Error("Out of memory: the publication is too large to be built in this system's memory");
    }
}

namespace {

BuildReport Build(const BuildOptions& o) {
    BuildReport report;
    const auto warn = [&o, &report](const std::string& text) {
        report.warnings.push_back(text);
        if (o.on_warning)
            o.on_warning(text);
        else
            std::fprintf(stderr, "zrsfx: warning: %s\n", text.c_str());
    };
    const PublicationSettings s = ResolveSettings(o);
    const CodePage& cp = CodePage::Named(s.codepage);
    const TextEncoder encode = [&cp](const std::string& utf8, const std::string& what) {
        return EncodeText(cp, utf8, what);
    };
    const RuntimeFiles runtime = FindRuntimeFiles(o.runtimeDir);
    // Checked before the long part of the work; written at the end.
    const std::string target = ResolveOutputFile(o.output);
    const std::string archivePath = TemporaryFileBeside(target, ".archive.part");

    // Never packed: the output (and the file a link there leads to, and
    // their unfinished copies) and any settings file, which may hold the
    // password.
    std::vector<std::string> leaveOut = {o.output, o.output + ".part", target, target + ".part", archivePath,
                                         Utf8FromPath(PathFromUtf8(o.sourceDir) / "publication.toml")};
    if (!s.sourceFile.empty()) leaveOut.push_back(s.sourceFile);
    const std::vector<SourceFile> files = CollectSourceFiles(o.sourceDir, s, leaveOut, s.codepage, warn, o.followLinks);
    const std::string startPage = FindStartPage(files, s.startPage, s.codepage);

    WarnAboutLongPaths(files, s.folderName, warn);
    report.files = static_cast<std::uint32_t>(files.size());
    for (const SourceFile& f : files) report.inputBytes += f.size;

    // The key: the random prefix of line 21 followed by the password in
    // the publication's code page, as the runtime builds it.
    std::string password8;
    if (s.password) password8 = EncodeText(cp, *s.password, "the password");
    const std::string prefix = s.encipher ? NewKeyPrefix() : std::string();
    const std::string key = ArchiveKey(prefix, password8);
    report.enciphered = !key.empty();
    report.password = s.password.has_value();

    // Check the windows' files before the long part of the work.
    SettingsLineInputs in;
    in.startPage = startPage;
    in.keyPrefix = prefix;
    in.passwordDigest = s.password ? PasswordDigest(password8) : std::string();
    in.hasInformation = s.informationDocument.has_value();
    in.hasSplash = s.splash.has_value();
    StoreEntries(s, BuildSettingsLines(s, in, encode), encode);
    std::vector<std::uint8_t> icon;
    if (s.icon) icon = ReadFileBytes(Resolve(s, *s.icon), "the icon");
    const std::vector<std::uint8_t> launcher = ReadFileBytes(runtime.launcher, "launcher.exe");
    const std::vector<std::uint8_t> module = ReadFileBytes(runtime.module, "DLLStub.dll");
    if (!icon.empty()) {
        try {
            IconResources(icon, "MAINICON");
        } catch (const Error& e) {
            throw Error("the icon " + *s.icon + " cannot be used: " + e.what());
        }
    }

    unsigned jobs = o.jobs ? o.jobs : std::max(1u, std::thread::hardware_concurrency());
    // The archive goes to a temporary file beside the output, so memory
    // stays flat whatever the publication's size.
    FileGuard archiveGuard(PathFromUtf8(archivePath));
    ArchiveInfo info;
    struct {
        std::uint32_t files = 0;
        std::uint64_t input = 0, output = 0;
    } largePpmd;  // PPMd files of more than one piece (only with --method ppmd)
    // The temporary file's errors (a full disk, most likely) are the
    // output's: that is the name the author knows.
    try {
        FileStream archiveStream(archivePath, FileStream::Mode::Create);
        BuildProgress progress(o.progress, report.files, report.inputBytes);
        // Identical files share one block. ZRSFX_BENCH_NO_SHARING=1 writes
        // every block anyway: for benchmarks that measure what sharing
        // saves, never for publications.
        const char* noSharing = std::getenv("ZRSFX_BENCH_NO_SHARING");
        ArchiveWriter writer(archiveStream, key, !(noSharing && std::strcmp(noSharing, "1") == 0));
        EncodeInOrder(files, s.method, jobs, o.pendingBudget ? o.pendingBudget : kPendingBudget, progress,
                      [&](const EncodedEntry& e) {
            ++report.per_method[e.method <= 2 ? e.method : 0];
            if (e.method == kMethodPpmd && e.size > kPpmdLimit) {
                ++largePpmd.files;
                largePpmd.input += e.size;
                largePpmd.output += e.content.size();
            }
            writer.Add(e);
        });
        info = writer.Finish();
        archiveStream.close();  // a write refused only now must not go unseen
        progress.Finish();
    } catch (const FileError& e) {
        if (e.path() != archivePath) throw;
        throw FileError(e.operation(), o.output, static_cast<int>(e.code()));
    }

    if (largePpmd.files != 0)
        warn("method ppmd: " + std::to_string(largePpmd.files) + (largePpmd.files == 1 ? " file" : " files") +
             " over 64 KiB (" + SizeText(largePpmd.input) + ", packed to " + SizeText(largePpmd.output) +
             ") are cut into 64 KiB pieces, each packed with a fresh model, which LZMA usually beats by far; "
             "method auto keeps PPMd for the small files and takes LZMA for these");
    in.archiveLength = info.length;
    const std::vector<StoreEntry> entries = StoreEntries(s, BuildSettingsLines(s, in, encode), encode);
    PublicationResources resources;
    resources.package = BuildRuntimePackage(module, BuildModuleTail(entries));
    resources.icon = icon;
    resources.version =
        MakeVersionStrings(VersionFrom(s, Utf8FromPath(PathFromUtf8(o.output).filename())));
    std::vector<std::uint8_t> exe = PeImageForArchive(WritePublicationResources(launcher, resources));
    report.archiveStart = static_cast<std::int64_t>(exe.size());
    report.archiveLength = info.length;
    report.blocks = info.blockCount;
    report.sharedEntries = info.sharedEntries;
    report.sharedBytes = info.sharedBytes;
    report.outputBytes = report.archiveStart + info.length;
    if (report.outputBytes > kMaxOffset)
        throw Error("the publication would be " + std::to_string(report.outputBytes / (1024 * 1024)) +
                    " MiB; the format's 32-bit offsets allow at most 2 GiB - 1 byte for the whole "
                    "executable. Leave some files out or split the publication.");
    if (o.strict && !report.warnings.empty())
        throw Error(std::to_string(report.warnings.size()) + (report.warnings.size() == 1 ? " warning" : " warnings") +
                    ", and --strict makes warnings errors: " + o.output + " was not written");
    WriteOutput(o.output, exe, archivePath);
    return report;
}

} // namespace

} // namespace zr
