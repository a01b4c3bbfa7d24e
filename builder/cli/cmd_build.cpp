// zrsfx build SRC -o OUT.exe [--config FILE] [options]: a publication from
// a folder. zrsfx init DIR: a commented settings file to start from.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "builder/archive/codepage.hpp"
#include "builder/cli/command.hpp"
#include "builder/cli/password_file.hpp"
#include "builder/output/output_file.hpp"
#include "builder/output/utf8_path.hpp"
#include "builder/publication/build_progress.hpp"
#include "builder/publication/publication_builder.hpp"
#include "builder/settings/settings_keys.hpp"
#include "common/errors.hpp"

namespace zr::cli {
namespace {
namespace fs = std::filesystem;

struct BuildCommand {
    BuildOptions options;
    std::string title, startPage, password, passwordFile, codepage, method, config, runtime;
    std::string groupSize;
    bool passwordGiven = false;
    bool verbose = false;
    std::optional<std::string> signCommand;
    bool reproducible = false;
};

// The time of a reproducible build: SOURCE_DATE_EPOCH when set (the usual
// convention of reproducible builds: seconds since 1970), else 0 with
// --reproducible; none for an ordinary build.
std::optional<std::uint32_t> ReproducibleTime(bool reproducible) {
    const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
    if (epoch && *epoch) {
        const std::string text = epoch;
        if (text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos ||
            std::stoull(text) > 0xFFFFFFFFull)
            throw Error("SOURCE_DATE_EPOCH must be a number of seconds since 1970 (at most 4294967295), not \"" +
                        text + "\"");
        return static_cast<std::uint32_t>(std::stoull(text));
    }
    if (reproducible) return 0u;
    return std::nullopt;
}

// The unit changes at ten of the next one, which keeps small sizes exact: 10239 gives "10239
// bytes", 10240 gives "10.0 KiB" and 10485760 gives "10.0 MiB".
std::string Size(std::uint64_t bytes) {
    char text[32];
    if (bytes < 10 * 1024)
        std::snprintf(text, sizeof text, "%llu bytes", static_cast<unsigned long long>(bytes));
    else if (bytes < 10 * 1024 * 1024)
        std::snprintf(text, sizeof text, "%.1f KiB", static_cast<double>(bytes) / 1024.0);
    else
        std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1024.0 * 1024.0));
    return text;
}

// The summary's list of the files not packed: what `exclude` matched and
// the files the settings name that no page links to.
void PrintLeftOut(const std::vector<LeftOutFile>& leftOut) {
    if (leftOut.empty()) return;
    constexpr std::size_t kListed = 20;
    std::fprintf(stderr, "  left out %zu %s:\n", leftOut.size(), leftOut.size() == 1 ? "file" : "files");
    for (std::size_t i = 0; i < leftOut.size() && i < kListed; ++i)
        std::fprintf(stderr, "    %s (%s)\n", leftOut[i].relative.c_str(), leftOut[i].reason.c_str());
    if (leftOut.size() > kListed) std::fprintf(stderr, "    ... and %zu more\n", leftOut.size() - kListed);
}

void RunBuild(BuildCommand& c) {
    BuildOptions& o = c.options;
    if (!c.title.empty()) o.title = c.title;
    if (!c.startPage.empty()) o.startPage = c.startPage;
    if (std::string p = PasswordFromOptions(c.passwordGiven, c.password, c.passwordFile); !p.empty())
        o.password = std::move(p);
    if (!c.codepage.empty()) o.codepage = c.codepage;
    if (!c.method.empty()) o.method = c.method;
    if (!c.groupSize.empty()) {
        o.groupSize = ParseGroupSize(c.groupSize);
        if (!o.groupSize)
            throw UsageError("--group-size must be a size of at most 32M, such as 4194304, 512K or 4M (0: a block per file), not \"" +
                             c.groupSize + "\"");
    }
    if (!c.config.empty()) o.config = c.config;
    if (!c.runtime.empty()) o.runtimeDir = c.runtime;
    o.signCommand = c.signCommand;
    o.reproducibleTime = ReproducibleTime(c.reproducible);
    // The hooks of the tests and benchmarks come from the environment,
    // here and nowhere else (BuildOptions::testKeyPrefix, shareBlocks).
    if (const char* pinned = std::getenv("ZRSFX_TEST_KEY_PREFIX")) o.testKeyPrefix = pinned;
    const char* noSharing = std::getenv("ZRSFX_BENCH_NO_SHARING");
    o.shareBlocks = !(noSharing && std::strcmp(noSharing, "1") == 0);
    const bool terminal = BuildProgress::StderrIsTerminal() && !Quiet();
    o.progress = terminal;
    const BuildReport r = BuildPublication(o);
    if ((terminal || c.verbose || Verbose()) && !Quiet()) {
        std::string sharing;
        if (r.sharedEntries != 0) {
            sharing = "; ";
            sharing += std::to_string(r.blocks);
            sharing += " distinct contents (";
            sharing += std::to_string(r.sharedEntries);
            sharing += " files share a block, ";
            sharing += Size(static_cast<std::uint64_t>(r.sharedBytes)) + " saved)";
        }
        if (r.groups != 0)
            sharing += "; " + std::to_string(r.groupedFiles) + " files in " + std::to_string(r.groups) +
                       (r.groups == 1 ? " group" : " groups");
        std::fprintf(stderr, "%s: %u %s, %s -> %s (archive %s at offset %lld; stored %u, LZMA %u, PPMd %u%s)%s%s\n",
                     o.output.c_str(), r.files, r.files == 1 ? "file" : "files",
                     r.inputBytes == 1 ? "1 byte" : Size(r.inputBytes).c_str(),
                     Size(static_cast<std::uint64_t>(r.outputBytes)).c_str(),
                     Size(static_cast<std::uint64_t>(r.archiveLength)).c_str(),
                     static_cast<long long>(r.archiveStart), r.perMethod[0], r.perMethod[1], r.perMethod[2],
                     sharing.c_str(), r.password ? ", protected by a password" : r.enciphered ? ", enciphered" : "",
                     r.signedBy.empty() ? "" : ", signed");
        PrintLeftOut(r.leftOut);
    }
}

// A word as the shell takes it: quoted when it holds anything but the
// characters no shell treats specially.
std::string ShellWord(const std::string& word) {
    const bool plain = !word.empty() && word.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                                               "0123456789_-./:@%+,=\\") == std::string::npos;
    if (plain) return word;
#ifdef _WIN32
    return "\"" + word + "\"";
#else
    std::string q = "'";
    for (char c : word) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
#endif
}

void RunInit(const std::string& dir, const std::string& title, const std::string& startPage, bool force) {
    const fs::path folder = PathFromUtf8(dir);
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) throw Error("cannot create the folder " + dir + ": " + ec.message());
    const fs::path file = folder / "publication.toml";
    ResolveOutputFile(Utf8FromPath(file));  // a folder or a device there is never replaced, --force or not
    if (fs::exists(file, ec) && !force)
        throw Error(Utf8FromPath(file) + " exists already; give --force to replace it");
    std::string page = startPage;
    if (page.empty()) {
        page = "index.html";
        for (const char* candidate : {"index.html", "index.htm", "default.html", "default.htm"})
            if (fs::is_regular_file(folder / candidate, ec)) {
                page = candidate;
                break;
            }
    }
    const std::string text = SettingsTemplate(title.empty() ? "My Publication" : title, page);
    WriteOutputFile(Utf8FromPath(file), std::vector<std::uint8_t>(text.begin(), text.end()));
    if (!Quiet())
        std::printf("wrote %s: set the title and the start page, then run\n  zrsfx build %s -o publication.exe\n",
                    Utf8FromPath(file).c_str(), ShellWord(dir).c_str());
}

} // namespace

void AddBuildCommands(CLI::App& app) {
    auto c = std::make_shared<BuildCommand>();
    CLI::App* build = app.add_subcommand("build", "Build a publication executable from a folder of pages");
    build->add_option("SRC", c->options.sourceDir, "Folder with the pages, pictures and other files")
        ->required();
    build->add_option("-o,--output", c->options.output, "The executable to write (OUT.exe)")->required();
    build->add_option("--config", c->config, "Settings file (default: SRC/publication.toml when present)");
    build->add_option("--title", c->title, "The publication's title (overrides the settings file)");
    build->add_option("--start-page", c->startPage, "The page to open, relative to SRC (overrides the file)");
    build->add_option("--password", c->password,
                      "Protect the publication with this password (visible to other users of the "
                      "machine; --password-file is safer)")
        ->each([c](const std::string&) { c->passwordGiven = true; });
    build->add_option("--password-file", c->passwordFile,
                      "Read the password from the first line of this file (\"-\": standard input)");
    build->add_option("--codepage", c->codepage, std::string("8-bit code page of names and texts (default ") + kDefaultCodePage + ")");
    build->add_option("--method", c->method, "Compression: auto (default; PPMd only where it saves 12.5 %), smallest, lzma, ppmd or store");
    build->add_option("--group-size", c->groupSize,
                      "Bytes of input per group of files packed as one stream: a number, 512K, 4M (default 8M, at most 32M); 0 gives every file a block of its own");
    build->add_option("--runtime", c->runtime, "Folder holding launcher.exe and DLLStub.dll");
    build->add_option("--jobs", c->options.jobs, "Files compressed at once (default: one per core)")
        ->check(CLI::Range(1u, 256u));
    build->add_flag("-v,--verbose", c->verbose, "Print a summary even when not on a terminal");
    build->add_flag("--strict", c->options.strict, "Treat warnings as errors: nothing is written when there is one");
    build->add_flag("--follow-links", c->options.followLinks,
                    "Pack file links that lead out of SRC (by default they are left out, with a warning)");
    // The site as it ships.
    build->add_flag("--no-link-check", [c](std::int64_t) { c->options.linkCheck = false; },
                    "Do not warn of links of the pages that lead to no file of the publication");
    // Signing and reproducible builds.
    build->add_option("--sign-command", c->signCommand,
                      "Sign the runtime module and the publication with this command ({in}: the file to "
                      "sign, {out}: the signed copy; without {out}, {in} is signed in place); replaces "
                      "sign_command of the settings, \"\" signs nothing");
    build->add_flag("--reproducible", c->reproducible,
                    "The same bytes for the same inputs: the key prefix derived from them, every time stamp "
                    "from SOURCE_DATE_EPOCH (0 without it); SOURCE_DATE_EPOCH set implies this");
    build->callback([c] {
        c->verbose = c->verbose || Verbose();  // zrsfx -v build ... as zrsfx build -v ...
        RunBuild(*c);
    });

    auto init = std::make_shared<std::tuple<std::string, std::string, std::string, bool>>();
    CLI::App* in = app.add_subcommand("init", "Write a commented settings file (DIR/publication.toml)");
    in->add_option("DIR", std::get<0>(*init), "The publication's source folder (created if missing)")
        ->required();
    in->add_option("--title", std::get<1>(*init), "The title to put in the file");
    in->add_option("--start-page", std::get<2>(*init), "The start page to put in the file");
    in->add_flag("--force", std::get<3>(*init), "Replace an existing publication.toml");
    in->callback([init] { RunInit(std::get<0>(*init), std::get<1>(*init), std::get<2>(*init), std::get<3>(*init)); });
}

} // namespace zr::cli
