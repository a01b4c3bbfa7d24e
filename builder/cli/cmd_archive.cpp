// zrsfx list / extract / verify FILE and zrsfx archive create: the
// publication archive appended to a PE, read through the runtime's own
// reader (same checks, same messages) and written by the builder's writer.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "builder/archive/archive_writer.hpp"
#include "builder/archive/codepage.hpp"
#include "builder/archive/method_encoders.hpp"
#include "builder/archive/ppmd_encoder.hpp"
#include "builder/cli/archive_key.hpp"
#include "builder/cli/command.hpp"
#include "builder/cli/json_text.hpp"
#include "builder/output/output_file.hpp"
#include "builder/output/utf8_path.hpp"
#include "builder/publication/build_progress.hpp"
#include "builder/publication/publication_info.hpp"
#include "common/errors.hpp"
#include "common/size_text.hpp"
#include "common/stream.hpp"
#include "runtime/archive/archive_location.hpp"
#include "runtime/archive/archive_reader.hpp"
#include "runtime/archive/name_check.hpp"
#include "runtime/archive/parallel_extraction.hpp"

#ifdef _WIN32
#include <direct.h>
#include <cerrno>
#endif

namespace zr::cli {
namespace {

namespace fs = std::filesystem;

// A publication opened for reading: the file and the runtime's reader on it.
struct Publication {
    std::unique_ptr<FileStream> file;
    std::unique_ptr<ArchiveReader> reader;
    std::int64_t start = 0;

    Publication(const std::string& path, const std::string& key) {
        file = std::make_unique<FileStream>(path, FileStream::Mode::Read);
        start = FindArchiveStartInFile(*file);
        reader = std::make_unique<ArchiveReader>(*file, static_cast<std::int32_t>(start));
        reader->cipherKey = key;
    }
};

using zr::cli::JsonFileEntry;

// Data errors of one entry carry its name in front of the reader's message;
// `shownName` is asked for it only then.
template <class N, class F>
void ForEntry(N&& shownName, F&& f) {
    try {
        f();
    } catch (const ECompressError& e) {
        throw Error(shownName() + ": " + e.what());
    } catch (const StreamReadError& e) {
        throw Error(shownName() + ": " + e.what());
    }
}

// Runs `job` for every unit of `reader` (a file, or a group decoded once)
// on `jobs` threads (0: one per core), each reading the publication through
// its own stream, while this thread moves the progress bar of a terminal by
// the bytes done. Units are begun in order and an error stops the ones
// after it, so the error raised is the one an extraction in order would
// meet first.
void ExtractInParallel(ArchiveReader& reader, const std::string& file, unsigned jobs, std::uint64_t total,
                       const ParallelExtraction::UnitJob& job) {
    ParallelExtraction work(reader);
    if (jobs == 0) jobs = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t workers = std::max<std::size_t>(1, std::min<std::size_t>(jobs, work.UnitCount()));
    BuildProgress bar(BuildProgress::StderrIsTerminal() && !Quiet(), static_cast<std::uint32_t>(reader.FileCount()),
                      total);
    std::atomic<std::size_t> running{workers};
    std::vector<std::thread> threads;
    threads.reserve(workers);
    std::mutex doneLock;
    std::condition_variable done;
    const auto body = [&] {
        work.Work([&file] { return std::make_unique<FileStream>(file, FileStream::Mode::Read); }, job);
        const std::lock_guard<std::mutex> lock(doneLock);
        if (running.fetch_sub(1) == 1) done.notify_one();
    };
    for (std::size_t i = 0; i < workers; ++i) threads.emplace_back(body);
    std::uint64_t shownBytes = 0;
    std::int32_t shownFiles = 0;
    for (bool last = false; !last;) {
        {
            std::unique_lock<std::mutex> lock(doneLock);
            last = done.wait_for(lock, std::chrono::milliseconds(20), [&] { return running.load() == 0; });
        }
        const std::uint64_t bytes = std::min(work.BytesDone(), total);
        const std::int32_t files = work.FilesDone();
        if (bytes > shownBytes) bar.Advance(bytes - shownBytes);
        for (; shownFiles < files; ++shownFiles) bar.FileDone(0);
        shownBytes = std::max(shownBytes, bytes);
    }
    for (std::thread& t : threads) t.join();
    work.RethrowError();
    bar.Finish();
}

struct ReadCommand {
    std::string file;
    std::string codepage;  // empty: the one the publication records, else windows-1252
    bool json = false;
    std::string outDir;
    bool overwrite = false;  // extract: replace files that exist already
    std::vector<std::string> only;  // extract --file: these stored names (UTF-8), not all
    unsigned jobs = 0;       // extract, verify: files read at once; 0: one per core
    ArchiveKeyOptions keys;
};

// The code page of the stored names: --codepage, else the one the
// publication records, else windows-1252 (publications built before the
// record).
const CodePage& ReadCodePage(const ReadCommand& o) {
    if (!o.codepage.empty()) return CodePage::Named(o.codepage);
    const std::string recorded = RecordedCodePage(o.file);
    return CodePage::Named(recorded.empty() ? kDefaultCodePage : recorded);
}

// The names list, extract and verify show and write: the publication's
// Unicode names (one per table entry) where it has them, else the table's
// 8-bit names read in the code page. Both are checked as the run checks
// them.
class EntryNames {
public:
    EntryNames(const ReadCommand& o, ArchiveReader& r) : cp_(ReadCodePage(o)), reader_(r) {
        if (o.codepage.empty()) unicode_ = RecordedUnicodeNames(o.file);
        if (unicode_ && unicode_->size() != static_cast<std::size_t>(r.FileCount()))
            throw Error("the publication's Unicode file names (" + std::to_string(unicode_->size()) +
                        ") do not match its file table (" + std::to_string(r.FileCount()) + " entries)");
    }
    std::string Shown(int i) const {
        return unicode_ ? (*unicode_)[static_cast<std::size_t>(i)] : cp_.ToUtf8(reader_.FileName(i));
    }
    // The checked components, in UTF-8.
    std::vector<std::string> Components(int i) const {
        if (unicode_) return StoredNameComponents((*unicode_)[static_cast<std::size_t>(i)], kUtf8Names);
        std::vector<std::string> parts = StoredNameComponents(reader_.FileName(i), cp_.Number());
        for (std::string& p : parts) p = cp_.ToUtf8(p);
        return parts;
    }

private:
    const CodePage& cp_;
    ArchiveReader& reader_;
    std::optional<std::vector<std::string>> unicode_;
};

void AddReadOptions(CLI::App& cmd, ReadCommand& o) {
    cmd.add_option("FILE", o.file, "Publication executable (a PE with an appended archive)")->required();
    cmd.add_option("--codepage", o.codepage,
                   std::string("8-bit code page of the stored names (default: the one the publication records, else ") +
                       kDefaultCodePage + ")");
    o.keys.AddTo(cmd);
}

// Runs a reading command so that every error names the publication: a
// message that does not name it already gets "FILE: " in front.
template <typename Body>
void NamingTheFile(const std::string& file, Body body) {
    try {
        body();
    } catch (const FileError&) {
        throw;  // names its file already
    } catch (const Error& e) {
        const std::string message = e.what();
        if (message.find(file) != std::string::npos) throw;
        throw Error(file + ": " + message);
    }
}

void RunList(ReadCommand& o) {
    Publication pub(o.file, o.keys.Resolve(o.file));
    ArchiveReader& r = *pub.reader;
    const EntryNames names(o, r);
    const int count = r.FileCount();
    std::vector<ContentPlace> places;
    for (int i = 0; i < count; ++i) places.push_back(PlaceOf(r.Entry(i).offset, r.Entry(i).method, r.Entry(i).reserved));
    const BlockSharing sharing = FindBlockSharing(places);
    std::string out;
    if (o.json) out += "[";
    for (int i = 0; i < count; ++i) {
        const FileTableEntry& e = r.Entry(i);
        const std::string name = names.Shown(i);
        const auto size = static_cast<std::uint32_t>(e.size);
        const bool shared = sharing.shared[static_cast<std::size_t>(i)];
        if (o.json) {
            out += i ? ",\n  " : "\n  ";
            out += JsonFileEntry(name, size, e.method, e.offset, e.reserved, shared);
        } else {
            // A fifth column only on entries whose block others share.
            out += name + "\t" + std::to_string(size) + "\t" + MethodName(e.method) + "\t" +
                   std::to_string(e.offset) + (shared ? "\tshared\n" : "\n");
        }
    }
    if (o.json) out += count ? "\n]\n" : "]\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
}

void MakeFolders(const std::string& path) {
#ifdef _WIN32
    for (std::size_t i = 1; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != '\\' && path[i] != '/') continue;
        const std::string prefix = path.substr(0, i);
        if (prefix.size() == 2 && prefix[1] == ':') continue;  // a drive
        if (_wmkdir(PathFromUtf8(prefix).c_str()) != 0 && errno != EEXIST)
            throw Error("cannot create the folder " + prefix + ": " + std::strerror(errno));
    }
#else
    std::error_code ec;
    fs::create_directories(fs::path(path), ec);
    if (ec) throw Error("cannot create the folder " + path + ": " + ec.message());
#endif
}

// Refuses, before anything is written, files that cannot fit the free space
// of the volume `dir` is on (or will be on: its nearest existing folder).
// Entries may share one block, so a small file can claim far more.
void CheckFreeSpace(const std::string& dir, std::uint64_t needed) {
    std::error_code ec;
    fs::path at = fs::absolute(PathFromUtf8(dir), ec);
    while (!ec && !at.empty() && !fs::exists(at, ec) && at.has_parent_path() && at.parent_path() != at)
        at = at.parent_path();
    if (ec) return;
    const fs::space_info space = fs::space(at, ec);
    if (ec || space.available >= needed) return;  // no answer: the writes will tell
    throw Error("There is not enough free space in " + dir + " for this publication's files: they need " +
                SizeText(needed) + ", and " + SizeText(space.available) + " are free.");
}

// Two paths name one file when they are equal, on Windows in any letter case.
std::string PathKey(std::string path) {
#ifdef _WIN32
    for (char& c : path) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
#endif
    return path;
}

void RunExtract(ReadCommand& o) {
    Publication pub(o.file, o.keys.Resolve(o.file));
    ArchiveReader& r = *pub.reader;
    const EntryNames names(o, r);
    const int count = r.FileCount();
    // Every stored name decides where a file goes: all of them are checked,
    // and the room for all the files, before the first byte is written.
    // The paths are checked too: a link or a device planted in the folder
    // refuses the extraction rather than receive a file.
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i) {
        paths.push_back(CheckedEntryPath(o.outDir, names.Components(i)));
    }
    std::uint64_t total = TotalUnpackedSize(r);
    std::vector<bool> wanted(static_cast<std::size_t>(count), o.only.empty());
    if (!o.only.empty()) {
        std::map<std::string, std::vector<int>> byName;
        for (int i = 0; i < count; ++i) byName[names.Shown(i)].push_back(i);
        total = 0;
        for (std::string name : o.only) {
            std::replace(name.begin(), name.end(), '/', '\\');
            const auto found = byName.find(name);
            if (found == byName.end()) throw Error("--file " + name + ": the publication has no such file");
            for (int i : found->second) {
                if (!wanted[static_cast<std::size_t>(i)]) total += static_cast<std::uint32_t>(r.Entry(i).size);
                wanted[static_cast<std::size_t>(i)] = true;
            }
        }
    }
    if (!o.overwrite) {
        std::size_t existing = 0;
        std::string first;
        for (std::size_t i = 0; i < paths.size(); ++i) {
            if (!wanted[i]) continue;
            std::error_code ec;
            if (fs::exists(PathFromUtf8(paths[i]), ec) && ++existing == 1) first = paths[i];
        }
        if (existing != 0)
            throw Error(first + (existing == 1 ? " exists already" : " and " + std::to_string(existing - 1) +
                                                                     (existing == 2 ? " other file" : " other files") +
                                                                     " exist already") +
                        "; give --overwrite to replace them (nothing was written)");
    }
    CheckFreeSpace(o.outDir, total);
    MakeFolders(o.outDir);
    // An entry whose path a later entry takes again is read and checked but
    // not written: in order, the later one would replace it.
    std::vector<bool> replaced(paths.size(), false);
    {
        std::set<std::string> later;
        for (std::size_t i = paths.size(); i-- > 0;)
            replaced[i] = wanted[i] && !later.insert(PathKey(paths[i])).second;
    }
    std::vector<std::string> shownNames;
    for (int i = 0; i < count; ++i) shownNames.push_back(names.Shown(i));
    std::mutex folderLock;
    // Unit by unit on the workers: a group is decoded once for all its
    // files, and only as far as the last file wanted. A file that could
    // not be completed is removed, as WriteEntryFile does.
    ExtractInParallel(r, o.file, o.jobs, total, [&](const ExtractionUnit& unit, ArchiveReader& reader,
                                                    const ParallelExtraction::FileDone& done) {
        std::size_t left = 0;  // wanted files of the unit not yet complete
        for (std::int32_t i : unit.entries) left += wanted[static_cast<std::size_t>(i)] ? 1 : 0;
        if (left == 0) return;
        std::vector<std::int32_t> inHand;  // files created and not yet complete
        UnitDestinations to;
        to.open = [&](std::int32_t i) -> std::unique_ptr<Stream> {
            const auto at = static_cast<std::size_t>(i);
            if (!wanted[at]) return nullptr;
            if (replaced[at]) return std::make_unique<NullStream>();
            const std::string& path = paths[at];
            const std::size_t folderEnd = path.find_last_of("/\\");
            if (folderEnd > o.outDir.size()) {
                const std::lock_guard<std::mutex> lock(folderLock);
                MakeFolders(path.substr(0, folderEnd));
            }
            auto out = std::make_unique<FileStream>(path, FileStream::Mode::Create);
            inHand.push_back(i);
            return out;
        };
        to.done = [&](std::int32_t i) {
            const auto at = static_cast<std::size_t>(i);
            if (!wanted[at]) return true;
            inHand.erase(std::remove(inHand.begin(), inHand.end(), i), inHand.end());
            return done(i) && --left > 0;
        };
        std::int32_t current = unit.entries.front();  // the file named in an error
        const auto open = to.open;
        to.open = [&](std::int32_t i) {
            current = i;
            return open(i);
        };
        try {
            ForEntry([&] { return shownNames[static_cast<std::size_t>(current)]; }, [&] { reader.ExtractUnit(unit, to); });
        } catch (...) {
            // The unit's streams are closed by now, so the removal works
            // on Windows too.
            for (std::int32_t i : inHand) {
                std::error_code ec;
                fs::remove(PathFromUtf8(paths[static_cast<std::size_t>(i)]), ec);
            }
            throw;
        }
    });
    const auto extracted = static_cast<int>(std::count(wanted.begin(), wanted.end(), true));
    if (!Quiet())
        std::printf("extracted %d %s to %s\n", extracted, extracted == 1 ? "file" : "files", o.outDir.c_str());
}

void RunVerify(ReadCommand& o) {
    // The runtime checks the length first and runs nothing when it differs.
    if (const auto length = CheckPublicationLength(o.file); length && !length->matches) {
        const std::int64_t expected = length->expected < 0 ? -length->expected : length->expected;
        throw Error("the archive is " + std::to_string(length->actual) +
                    " bytes long, and the publication's settings expect " + std::to_string(expected) +
                    ": readers would get the length error and no pages (" +
                    (length->actual < expected ? "the file is cut short: was its download or copy incomplete?"
                                               : "were bytes added after it?") +
                    ")");
    }
    Publication pub(o.file, o.keys.Resolve(o.file));
    ArchiveReader& r = *pub.reader;
    const EntryNames names(o, r);
    const int count = r.FileCount();
    const std::uint64_t bytes = TotalUnpackedSize(r);
    std::vector<std::string> shownNames;
    for (int i = 0; i < count; ++i) {
        (void)names.Components(i);  // checked as the run checks it
        shownNames.push_back(names.Shown(i));
    }
    // Unit by unit on the workers: a group is decoded once for all its files.
    ExtractInParallel(r, o.file, o.jobs, bytes, [&](const ExtractionUnit& unit, ArchiveReader& reader,
                                                    const ParallelExtraction::FileDone& done) {
        std::int32_t current = unit.entries.front();  // the file named in an error
        UnitDestinations to;
        to.open = [&current](std::int32_t i) -> std::unique_ptr<Stream> {
            current = i;
            return std::make_unique<NullStream>();
        };
        to.done = done;
        ForEntry([&] { return shownNames[static_cast<std::size_t>(current)]; }, [&] { reader.ExtractUnit(unit, to); });
    });
    if (!Quiet())
        std::printf("OK: %d %s, %llu %s\n", count, count == 1 ? "file" : "files", static_cast<unsigned long long>(bytes),
                    bytes == 1 ? "byte" : "bytes");
}

struct CreateCommand {
    std::string dir;
    std::string pe;
    std::string out;
    std::string method = "lzma";
    std::string key;
    std::string keyFile;
    std::string codepage = kDefaultCodePage;
};

// "ppmd" holds every file with method 2 (a file its pieces cannot hold is an
// error, naming the file by `shownName`, in UTF-8); "auto" takes per file the
// smallest of stored, LZMA and PPMd. `name` is the stored name.
EncodedEntry EncodeForCreate(const std::string& name, const std::string& shownName, const std::string& method,
                             const std::vector<std::uint8_t>& bytes) {
    if (method == "ppmd") {
        try {
            return EncodeEntry(name, kMethodPpmd, bytes);
        } catch (const Error& e) {
            throw Error(shownName + ": " + e.what());
        }
    }
    if (method != "auto") return EncodeEntry(name, MethodFromName(method), bytes);
    EncodedEntry best = EncodeEntry(name, kMethodStore, bytes);
    EncodedEntry lzma = EncodeEntry(name, kMethodLzma, bytes);
    if (lzma.content.size() < best.content.size()) best = std::move(lzma);
    if (!bytes.empty() && bytes.size() <= kPpmPieceSize) {
        auto ppmd = EncodePpmContent(bytes.data(), bytes.size());
        if (ppmd && ppmd->size() < best.content.size()) {
            best.method = kMethodPpmd;
            best.packMode = PackModeForMethod(kMethodPpmd);
            best.content = std::move(*ppmd);
        }
    }
    return best;
}

void RunCreate(const CreateCommand& o) {
    const CodePage& cp = CodePage::Named(o.codepage);
    if (o.method != "auto" && o.method != "ppmd") MethodFromName(o.method);
    const fs::path root = PathFromUtf8(o.dir);
    if (!fs::is_directory(root)) throw Error("Not a folder: " + o.dir);

    // Files in a fixed order, with their stored names ("\" between folders,
    // in the publication's code page).
    std::vector<std::pair<std::string, fs::path>> files;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (!e.is_regular_file()) continue;
        const std::string rel = GenericUtf8(fs::relative(e.path(), root));
        std::string stored = cp.FromUtf8(rel, rel);
        std::replace(stored.begin(), stored.end(), '/', '\\');
        files.emplace_back(stored, e.path());
    }
    if (files.empty()) throw Error("No files in " + o.dir);
    std::sort(files.begin(), files.end());

    // Encode in parallel; each entry is independent.
    std::vector<EncodedEntry> entries(files.size());
    std::vector<std::string> errors(files.size());
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t i; (i = next++) < files.size();) {
            try {
                entries[i] = EncodeForCreate(files[i].first, cp.ToUtf8(files[i].first), o.method,
                                             ReadWholeFile(Utf8FromPath(files[i].second)));
            } catch (const std::exception& e) {
                errors[i] = e.what();
            }
        }
    };
    const unsigned threads = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
    work();
    for (auto& t : pool) t.join();
    for (const auto& e : errors)
        if (!e.empty()) throw Error(e);

    if (!o.key.empty() && !o.keyFile.empty()) throw UsageError("Give only one of --key and --key-file");
    const std::string key = o.keyFile.empty() ? o.key : ReadKeyFile(o.keyFile);
    const std::vector<std::uint8_t> image = PeImageForArchive(ReadWholeFile(o.pe));
    ArchiveInfo info;
    WriteOutputFile(o.out, [&](FileStream& out) {
        out.write_exact(image.data(), image.size());
        ArchiveWriter writer(out, key);
        for (const auto& e : entries) writer.Add(e);
        info = writer.Finish();
    });
    if (!Quiet()) {
        std::printf("archive start %lld length %lld files %u", static_cast<long long>(info.start),
                    static_cast<long long>(info.length), info.fileCount);
        if (info.sharedEntries != 0)
            std::printf(", %u distinct contents (%u entries share a block)", info.blockCount, info.sharedEntries);
        std::printf("\n");
    }
}

void Setup(CLI::App& app) {
    {
        auto o = std::make_shared<ReadCommand>();
        auto* cmd = app.add_subcommand("list", "List the files of a publication (name, size, method, offset)");
        AddReadOptions(*cmd, *o);
        cmd->add_flag("--json", o->json, "Print the list as JSON");
        cmd->callback([o] { NamingTheFile(o->file, [o] { RunList(*o); }); });
    }
    {
        auto o = std::make_shared<ReadCommand>();
        auto* cmd = app.add_subcommand("extract", "Extract the files of a publication into a folder");
        AddReadOptions(*cmd, *o);
        cmd->add_option("-o,--output", o->outDir, "Folder to extract into (created if missing)")->required();
        cmd->add_flag("--overwrite", o->overwrite, "Replace files that exist in the folder already");
        cmd->add_option("--file", o->only,
                        "Extract only this file (its stored name, \\ or / between folders; may be given again); "
                        "a file of a group is decoded up to its end");
        cmd->add_option("--jobs", o->jobs, "Files extracted at once (default: one per core)")->check(CLI::Range(1u, 256u));
        cmd->callback([o] { RunExtract(*o); });
    }
    {
        auto o = std::make_shared<ReadCommand>();
        auto* cmd = app.add_subcommand("verify", "Read and check every block of a publication without writing");
        AddReadOptions(*cmd, *o);
        cmd->add_option("--jobs", o->jobs, "Files checked at once (default: one per core)")->check(CLI::Range(1u, 256u));
        cmd->callback([o] { NamingTheFile(o->file, [o] { RunVerify(*o); }); });
    }
    {
        auto o = std::make_shared<CreateCommand>();
        auto* cmd = ArchiveGroup(app).add_subcommand(
            "create", "Append an archive of a folder's files to a PE (prints the archive's start and length)");
        cmd->add_option("DIR", o->dir, "Folder whose files go into the archive")->required();
        cmd->add_option("--append-to", o->pe, "The 32-bit PE to append the archive to")->required();
        cmd->add_option("-o,--output", o->out, "The executable to write")->required();
        cmd->add_option("--method", o->method, "Compression method: store, lzma, ppmd or auto (per file the smallest; default lzma)");
        cmd->add_option("--key", o->key, "Whole archive key; enciphers every chunk");
        cmd->add_option("--key-file", o->keyFile, "Read the whole archive key from a file");
        cmd->add_option("--codepage", o->codepage,
                        std::string("8-bit code page of the stored names (default ") + kDefaultCodePage + ")");
        cmd->callback([o] { RunCreate(*o); });
    }
}

} // namespace

void AddArchiveCommands(CLI::App& app) { Setup(app); }

} // namespace zr::cli
