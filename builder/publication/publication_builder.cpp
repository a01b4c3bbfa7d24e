#include "builder/publication/publication_builder.hpp"

#include <algorithm>
#include <map>
#include <cstdio>
#include <filesystem>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

#include "builder/archive/archive_writer.hpp"
#include "builder/archive/codepage.hpp"
#include "builder/archive/method_encoders.hpp"
#include "builder/output/output_file.hpp"
#include "builder/output/utf8_path.hpp"
#include "builder/package/package_writer.hpp"
#include "builder/package/pe_resources.hpp"
#include "builder/package/pe_time_stamps.hpp"
#include "builder/package/version_info.hpp"
#include "builder/publication/build_progress.hpp"
#include "builder/publication/encode_schedule.hpp"
#include "builder/publication/link_check.hpp"
#include "builder/publication/picture_check.hpp"
#include "builder/publication/runtime_files.hpp"
#include "builder/publication/sign_command.hpp"
#include "builder/publication/source_files.hpp"
#include "builder/settings/exclude_pattern.hpp"
#include "builder/settings/key_prefix.hpp"
#include "builder/settings/settings_keys.hpp"
#include "builder/settings/settings_lines.hpp"
#include "builder/store/module_tail.hpp"
#include "common/bytes.hpp"
#include "common/crc32.hpp"
#include "common/errors.hpp"
#include "common/size_text.hpp"
#include "common/stream.hpp"
#include "runtime/archive/archive_location.hpp"
#include "runtime/archive/pe_image.hpp"
#include "runtime/run/settings_contract.hpp"

namespace zr {
namespace fs = std::filesystem;

namespace {

// Converts a text that is not a file name to the code page's best
// rendering ("?" for what it cannot hold; `lost` is set then); the code
// page's message speaks of names, so it is reworded to name the text
// itself.
std::string EncodeText(const CodePage& cp, const std::string& utf8, const std::string& what, bool& lost) {
    try {
        return cp.BestFromUtf8(utf8, '?', lost, what);
    } catch (const Error& e) {
        std::string message = e.what();
        const std::string names = "The name of ";
        if (message.rfind(names, 0) == 0) message = message.substr(names.size());
        throw Error(message);
    }
}

std::string Resolve(const PublicationSettings& s, const std::string& path) {
    const fs::path p = PathFromUtf8(path);
    return p.is_absolute() ? path : Utf8FromPath(PathFromUtf8(s.baseDir) / p);
}

} // namespace

ResolvedSettings ResolveSettings(const BuildOptions& o) {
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
    if (o.groupSize) s.groupSize = static_cast<int>(*o.groupSize);
    // An unknown code page fails before any work, naming the line that set it.
    const CodePage& codePage = [&]() -> const CodePage& {
        try {
            return CodePage::Named(s.codepage);
        } catch (const Error& e) {
            throw Error(SettingPlace(s, "codepage") + e.what());
        }
    }();
    CheckPublicationSettings(s);
    return {std::move(s), codePage};
}

namespace {

// `note` receives what is worth telling about the pictures (the first
// call passes the build's warnings, the second nothing, so it is said once).
// The UTF-8 forms of the lines, of the messages and of the names
// (settings_contract.hpp); `lines` is for the lines in the code page.
struct UnicodeTexts {
    std::vector<std::string> lines;
    std::vector<std::string> names;  // by file table index
};

std::vector<std::uint8_t> Bytes(const std::string& text) { return std::vector<std::uint8_t>(text.begin(), text.end()); }

std::vector<StoreEntry> StoreEntries(const PublicationSettings& s, const CodePage& cp,
                                     const std::vector<std::string>& lines, const TextEncoder& encode,
                                     const UnicodeTexts& unicode,
                                     const std::function<void(const std::string&)>& note = {}) {
    std::vector<StoreEntry> entries;
    const std::vector<std::uint8_t> base = JoinSettingsLines(lines);
    entries.push_back({"BASE", base});
    entries.push_back({kUnicodeSettingsEntry, JoinSettingsLines(unicode.lines)});
    entries.push_back({kUnicodeNamesEntry, JoinSettingsLines(unicode.names)});
    const TextEncoder asItIs = [](const std::string& utf8, const std::string&) { return utf8; };
    entries.push_back({kUnicodeMessagesEntry, Bytes(RunMessagesEntryText(s, asItIs))});
    const std::string kiosk =
        encode(KioskEntryText(s.kioskArguments ? *s.kioskArguments : DefaultKioskList()),
               "setting 'browser.kiosk_arguments'");
    entries.push_back({"KIOSK", std::vector<std::uint8_t>(kiosk.begin(), kiosk.end())});
    const std::string messages = RunMessagesEntryText(s, encode);
    entries.push_back({kRunMessagesEntry, std::vector<std::uint8_t>(messages.begin(), messages.end())});
    // The code page of the names and texts, for the tools that read the
    // publication back (the runtime takes its system's code page).
    const std::string codepage = cp.Name();
    entries.push_back({kCodePageEntry, std::vector<std::uint8_t>(codepage.begin(), codepage.end())});
    if (s.picture) {
        const std::string path = Resolve(s, *s.picture);
        std::vector<std::uint8_t> bmp = ReadFileBytes(path, "the picture");
        const PictureSize size = CheckBitmap(bmp, "the picture " + *s.picture);
        if ((size.width > 65 || size.height > 65) && note)
            note("the picture " + *s.picture + " is " + std::to_string(size.width) + " x " +
                 std::to_string(size.height) + " pixels; the windows show 65 x 65 of it");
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


// The publication's bytes into `out`: the head (launcher with its
// resources), then the archive copied from its own temporary file, with the
// header checksum over both.
void WriteExecutable(FileStream& out, const std::vector<std::uint8_t>& head, const std::string& archivePath) {
    const PeImage pe(head);
    if (!pe.OptionalHeaderRead() || !pe.Holds(kPeOptCheckSum, 4))
        throw Error("launcher.exe is not a usable 32-bit program");
    const std::uint64_t field = pe.ChecksumOffset();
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
}

void MakeExecutable(FileStream& out) {
    std::error_code ec;
    const fs::perms exec = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
    fs::permissions(PathFromUtf8(out.path()), exec, fs::perm_options::add, ec);
}

// The executable goes through WriteOutputFile, so a failed build never
// leaves a half-written file and never replaces anything but a file.
void WriteOutput(const std::string& output, const std::vector<std::uint8_t>& head, const std::string& archivePath) {
    WriteOutputFile(output, [&](FileStream& out) {
        MakeExecutable(out);
        WriteExecutable(out, head, archivePath);
    });
}

// The runtime module signed by the sign command, split as the package
// stores it: the image (the sections, with the signer's header fields) and
// the tail (the store, then the certificate table). The tail is aligned
// first so that the signer appends the table right after it.
std::pair<std::vector<std::uint8_t>, std::vector<std::uint8_t>> SignedModule(
    const std::string& command, const std::vector<std::uint8_t>& module, std::vector<std::uint8_t> tail,
    const std::string& workPath) {
    const char* what = "the runtime module DLLStub.dll";
    if (FindCertificateTableInFile(module.data(), module.size()).size != 0)
        throw Error("DLLStub.dll is signed already; the build signs it after adding the publication's store, so "
                    "give the unsigned one");
    AlignModuleTail(tail, module.size());
    std::vector<std::uint8_t> file = module;
    file.insert(file.end(), tail.begin(), tail.end());
    std::vector<std::uint8_t> signedFile = SignBytes(command, file, workPath, ".module.dll", what);
    const CertificateTable c = FindCertificateTableInFile(signedFile.data(), signedFile.size());
    if (signedFile.size() <= file.size() || c.offset != file.size() ||
        !std::equal(tail.begin(), tail.end(), signedFile.begin() + static_cast<std::ptrdiff_t>(module.size())))
        throw Error(std::string("the sign command changed more of ") + what +
                    " than its headers and the certificate table after it; the runtime would not find its store");
    std::vector<std::uint8_t> image(signedFile.begin(), signedFile.begin() + static_cast<std::ptrdiff_t>(module.size()));
    std::vector<std::uint8_t> signedTail(signedFile.begin() + static_cast<std::ptrdiff_t>(module.size()), signedFile.end());
    return {std::move(image), std::move(signedTail)};
}

// Signs the finished publication: written whole to a temporary file beside
// the output, signed into another, checked (the archive where it was, and
// the length check still passing with the certificate table after it) and
// only then copied to the output. Returns the signed size.
std::int64_t WriteSignedOutput(const std::string& command, const std::string& output, const std::string& target,
                               const std::vector<std::uint8_t>& head, const std::string& archivePath,
                               std::int64_t archiveStart, std::int64_t archiveLength, bool checkLength) {
    const std::string in = TemporaryFileBeside(target, ".unsigned.exe");
    const std::string out = TemporaryFileBeside(target, ".signed.exe");
    FileGuard inGuard(PathFromUtf8(in)), outGuard(PathFromUtf8(out));
    {
        FileStream f(in, FileStream::Mode::Create);
        WriteExecutable(f, head, archivePath);
        f.close();
    }
    SignFile(command, in, out, "the publication " + output);
    FileStream signedFile(out, FileStream::Mode::Read);
    const CertificateTable c = FindCertificateTableInFile(signedFile);
    if (FindArchiveStartInFile(signedFile) != archiveStart ||
        (checkLength && !ArchiveLengthMatches(signedFile, archiveStart, archiveLength, c)))
        throw Error("the sign command changed more of the publication " + output +
                    " than its headers and the certificate table after it; the archive would not be found whole");
    const std::int64_t size = signedFile.size();
    WriteOutputFile(output, [&](FileStream& dest) {
        MakeExecutable(dest);
        signedFile.seek(0);
        std::vector<std::uint8_t> buffer(1 << 20);
        for (std::size_t got; (got = signedFile.read(buffer.data(), buffer.size())) != 0;)
            dest.write_exact(buffer.data(), got);
    });
    return size;
}

// What a reproducible build's key prefix is derived from: the settings
// lines (without the prefix), the picture, splash, document and icon files,
// the time and every packed file's stored name, size and CRC-32. The files
// are read in pieces; nothing of them is kept.
std::string ReproducibleSeed(const std::vector<SourceFile>& files, const std::vector<std::string>& lines,
                             const PublicationSettings& s, std::uint32_t time) {
    std::string seed = "zrsfx reproducible build\n" + std::to_string(time) + "\n";
    for (const std::string& line : lines) seed += line + "\n";
    std::vector<std::uint8_t> buffer(1 << 16);
    const auto crcOf = [&buffer](const std::string& path) {
        FileStream f(path, FileStream::Mode::Read);
        std::uint32_t crc = 0;
        for (std::size_t got; (got = f.read(buffer.data(), buffer.size())) != 0;) crc = crc32(buffer.data(), got, crc);
        return std::to_string(crc);
    };
    for (const std::optional<std::string>* named : {&s.picture, &s.splash, &s.informationDocument, &s.icon})
        if (*named) seed += **named + " " + crcOf(Resolve(s, **named)) + "\n";
    for (const SourceFile& f : files) seed += f.stored + "\n" + std::to_string(f.size) + " " + crcOf(f.path) + "\n";
    return seed;
}

BuildReport Build(const BuildOptions& o);

// The site as it will ship: the files the settings name are dropped from
// `files` unless a page links to them (the start page always stays; see
// FilesTheSettingsName), the links are checked (BuildOptions::linkCheck),
// and what is left out goes into the report. Returns the start page's
// stored name.
std::string PackSiteAsItShips(const BuildOptions& o, const PublicationSettings& s, const CodePage& cp,
                              const std::vector<std::string>& settingsFiles, std::vector<SourceFile>& files,
                              BuildReport& report, const std::function<void(const std::string&)>& warn) {
    const auto dropFiles = [&files](const std::vector<bool>& drop) {
        std::vector<SourceFile> kept;
        for (std::size_t i = 0; i < files.size(); ++i)
            if (!drop[i]) kept.push_back(std::move(files[i]));
        files = std::move(kept);
    };
    const auto matchesInclude = [&s](const std::string& relative) {
        return std::any_of(s.include.begin(), s.include.end(),
                           [&](const std::string& pattern) { return MatchesExcludePattern(pattern, relative); });
    };
    std::map<std::string, std::string> why;  // for the link check's warnings
    for (const LeftOutFile& f : report.leftOut) why.emplace(f.relative, f.reason);
    // The settings files go first, whatever links to them.
    std::vector<bool> drop(files.size(), false);
    for (const NamedSourceFile& n : FilesTheSettingsName(files, o.sourceDir, s, settingsFiles))
        if (n.neverPacked) {
            report.leftOut.push_back({files[n.index].relative, n.role + ", which is never packed"});
            why.emplace(files[n.index].relative, n.role + ", never packed");
            drop[n.index] = true;
        }
    dropFiles(drop);
    if (files.empty()) throw Error("the source folder " + o.sourceDir + " holds no files to publish");
    const std::string startPage = FindStartPage(files, s.startPage, cp);

    std::vector<NamedSourceFile> named = FilesTheSettingsName(files, o.sourceDir, s, settingsFiles);
    named.erase(std::remove_if(named.begin(), named.end(),
                               [&](const NamedSourceFile& n) {
                                   return files[n.index].stored == startPage || matchesInclude(files[n.index].relative);
                               }),
                named.end());
    std::vector<bool> isNamed(files.size(), false);
    for (const NamedSourceFile& n : named) isNamed[n.index] = true;
    std::vector<bool> linked(files.size(), false);
    if (o.linkCheck || !named.empty()) {
        const unsigned jobs = o.jobs ? o.jobs : std::max(1u, std::thread::hardware_concurrency());
        SiteLinkCheck check = CheckSiteLinks(files, isNamed, cp, why, jobs);
        if (o.linkCheck)
            for (const std::string& w : check.warnings) warn(w);
        linked = std::move(check.linked);
    }
    drop.assign(files.size(), false);
    for (const NamedSourceFile& n : named)
        if (!linked[n.index]) {
            report.leftOut.push_back({files[n.index].relative, n.role + ", which no page links to"});
            drop[n.index] = true;
        }
    dropFiles(drop);
    if (files.empty()) throw Error("the source folder " + o.sourceDir + " holds no files to publish");
    std::sort(report.leftOut.begin(), report.leftOut.end(),
              [](const LeftOutFile& a, const LeftOutFile& b) { return a.relative < b.relative; });
    return startPage;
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
        if (o.onWarning)
            o.onWarning(text);
        else
            std::fprintf(stderr, "zrsfx: warning: %s\n", text.c_str());
    };
    // The code page is looked up once, here, and handed to every step.
    const ResolvedSettings resolved = ResolveSettings(o);
    const PublicationSettings& s = resolved.settings;
    const CodePage& cp = resolved.codePage;
    // What the code page cannot hold is said once, at the end: only a run
    // that reads the Unicode entries shows these right.
    std::vector<std::string> lossy;
    const TextEncoder encode = [&cp, &lossy](const std::string& utf8, const std::string& what) {
        bool lost = false;
        std::string text = EncodeText(cp, utf8, what, lost);
        if (lost && std::find(lossy.begin(), lossy.end(), what) == lossy.end()) lossy.push_back(what);
        return text;
    };
    const TextEncoder asItIs = [](const std::string& utf8, const std::string&) { return utf8; };
    const RuntimeFiles runtime = FindRuntimeFiles(o.runtimeDir);
    const std::string signCommand = o.signCommand ? *o.signCommand : s.signCommand ? *s.signCommand : std::string();
    if (!signCommand.empty()) CheckSignCommand(signCommand);
    // Checked before the long part of the work; written at the end.
    const std::string target = ResolveOutputFile(o.output);
    const std::string archivePath = TemporaryFileBeside(target, ".archive.part");

    // Never packed: the output (and the file a link there leads to, and
    // their unfinished copies); nor the settings files, which may hold the
    // password (FilesTheSettingsName).
    const std::vector<std::string> leaveOut = {o.output, o.output + ".part", target, target + ".part", archivePath};
    std::vector<std::string> settingsFiles = {Utf8FromPath(PathFromUtf8(o.sourceDir) / "publication.toml")};
    if (!s.sourceFile.empty()) settingsFiles.push_back(s.sourceFile);
    std::vector<SourceFile> files =
        CollectSourceFiles(o.sourceDir, s, leaveOut, cp, warn, o.followLinks, &report.leftOut);
    const std::string startPage = PackSiteAsItShips(o, s, cp, settingsFiles, files, report, warn);

    WarnAboutLongPaths(files, s.folderName, warn);
    report.files = static_cast<std::uint32_t>(files.size());
    for (const SourceFile& f : files) report.inputBytes += f.size;

    // The key: the random prefix of line 21 followed by the password in
    // UTF-8, as the runtime builds it for a publication with the Unicode
    // entries (both digest lines are the UTF-8 password's).
    const std::string password8 = s.password ? *s.password : std::string();
    UnicodeTexts unicode;
    std::string unicodeStartPage;
    for (const SourceFile& f : files) {
        unicode.names.push_back(UnicodeStoredName(f.relative));
        if (f.stored == startPage) unicodeStartPage = unicode.names.back();
        if (!cp.Holds(f.relative) && std::find(lossy.begin(), lossy.end(), f.relative) == lossy.end())
            lossy.push_back(f.relative);
    }
    SettingsLineInputs in;
    in.startPage = startPage;
    in.passwordDigest = s.password ? PasswordDigest(password8) : std::string();
    in.hasInformation = s.informationDocument.has_value();
    in.hasSplash = s.splash.has_value();
    std::string prefix;
    if (s.encipher) {
        if (!o.testKeyPrefix && o.reproducibleTime)
            prefix = DerivedKeyPrefix(ReproducibleSeed(files, BuildSettingsLines(s, in, encode), s, *o.reproducibleTime));
        else
            prefix = NewKeyPrefix(o.testKeyPrefix);
    }
    in.keyPrefix = prefix;
    const std::string key = ArchiveKey(prefix, password8);
    report.enciphered = !key.empty();
    report.password = s.password.has_value();

    const auto unicodeLines = [&] {
        SettingsLineInputs u = in;
        u.startPage = unicodeStartPage;
        return BuildSettingsLines(s, u, asItIs);
    };
    // Read and check the windows' files before the long part of the work;
    // the two settings entries are made again once the archive's length
    // is known.
    unicode.lines = unicodeLines();
    std::vector<StoreEntry> entries = StoreEntries(s, cp, BuildSettingsLines(s, in, encode), encode, unicode, warn);
    std::vector<std::uint8_t> icon;
    if (s.icon) icon = ReadFileBytes(Resolve(s, *s.icon), "the icon");
    const std::vector<std::uint8_t> launcher = ReadFileBytes(runtime.launcher, "launcher.exe");
    std::vector<std::uint8_t> module = ReadFileBytes(runtime.module, "DLLStub.dll");
    if (o.reproducibleTime) SetPeTimeStamps(module, *o.reproducibleTime);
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
    } largePpmd, ppmdGroups;  // PPMd files and groups of more than one piece (only with --method ppmd)
    // The temporary file's errors (a full disk, most likely) are the
    // output's: that is the name the author knows.
    try {
        FileStream archiveStream(archivePath, FileStream::Mode::Create);
        BuildProgress progress(o.progress, report.files, report.inputBytes);
        // Identical files share one block, unless a benchmark asks for
        // every block (BuildOptions::shareBlocks).
        ArchiveWriter writer(archiveStream, key, o.shareBlocks);
        const std::vector<EncodeUnit> units = PlanUnits(files, static_cast<std::uint64_t>(s.groupSize), o.shareBlocks);
        EncodeInOrder(files, units, s.method, jobs, o.pendingBudget ? o.pendingBudget : kPendingBudget, progress,
                      [&](const EncodedUnit& u) {
            if (u.group) {
                // A group's files count under the method of its stream.
                report.perMethod[u.packed.innerMethod <= 2 ? u.packed.innerMethod : 0] +=
                    static_cast<std::uint32_t>(u.packed.members.size());
                report.groupedFiles += static_cast<std::uint32_t>(u.packed.members.size());
                if (u.packed.innerMethod == kMethodPpmd && u.packed.content.size() > kPpmdLimit) {
                    ++ppmdGroups.files;
                    ppmdGroups.input += load_le32(u.packed.content.data() + 1);
                    ppmdGroups.output += u.packed.content.size();
                }
                writer.AddGroup(u.packed);
                return;
            }
            const EncodedEntry& e = u.entry;
            ++report.perMethod[e.method <= 2 ? e.method : 0];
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
    if (ppmdGroups.files != 0)
        warn("method ppmd: " + std::to_string(ppmdGroups.files) + (ppmdGroups.files == 1 ? " group" : " groups") +
             " of files over 64 KiB (" + SizeText(ppmdGroups.input) + ", packed to " + SizeText(ppmdGroups.output) +
             ") are cut into 64 KiB pieces, each packed with a fresh model, which LZMA over the whole group "
             "beats by far; method auto takes LZMA for them");
    in.archiveLength = info.length;
    for (StoreEntry& e : entries) {
        if (e.name == "BASE") e.data = JoinSettingsLines(BuildSettingsLines(s, in, encode));
        else if (e.name == kUnicodeSettingsEntry) e.data = JoinSettingsLines(unicodeLines());
    }
    if (!lossy.empty()) {
        std::string list;
        for (const std::string& what : lossy) list += (list.empty() ? "" : ", ") + what;
        warn("code page " + cp.Name() + " cannot hold every character of " + list +
             ": their 8-bit form has \"?\" (\"_\" in names) in place of those; publications show them right "
             "through their Unicode form, and tools that read only the 8-bit form do not");
    }
    PublicationResources resources;
    if (signCommand.empty()) {
        resources.package = BuildRuntimePackage(module, BuildModuleTail(entries));
    } else {
        const auto [image, tail] = SignedModule(signCommand, module, BuildModuleTail(entries), target);
        resources.package = BuildRuntimePackage(image, tail);
    }
    resources.icon = icon;
    resources.version =
        MakeVersionStrings(VersionFrom(s, Utf8FromPath(PathFromUtf8(o.output).filename())));
    std::vector<std::uint8_t> withResources = WritePublicationResources(launcher, resources);
    if (o.reproducibleTime) SetPeTimeStamps(withResources, *o.reproducibleTime);
    std::vector<std::uint8_t> exe = PeImageForArchive(withResources);
    report.archiveStart = static_cast<std::int64_t>(exe.size());
    report.archiveLength = info.length;
    report.blocks = info.blockCount;
    report.groups = info.groupCount;
    report.sharedEntries = info.sharedEntries;
    report.sharedBytes = info.sharedBytes;
    report.outputBytes = report.archiveStart + info.length;
    if (report.outputBytes > kMaxPublicationOffset)
        throw Error("the publication would be " + std::to_string(report.outputBytes / (1024 * 1024)) +
                    " MiB; the format's 32-bit offsets allow at most 2 GiB - 1 byte for the whole "
                    "executable. Leave some files out or split the publication.");
    if (o.strict && !report.warnings.empty())
        throw Error(std::to_string(report.warnings.size()) + (report.warnings.size() == 1 ? " warning" : " warnings") +
                    ", and --strict makes warnings errors: " + o.output + " was not written");
    for (const SourceFile& f : files)
        if (f.stored == startPage) report.startPage = f.path;
    if (o.checkOnly) return report;
    if (signCommand.empty())
        WriteOutput(o.output, exe, archivePath);
    else
        report.outputBytes = WriteSignedOutput(signCommand, o.output, target, exe, archivePath, report.archiveStart,
                                               info.length, s.checkLength);
    report.signedBy = signCommand;
    return report;
}

} // namespace

} // namespace zr
