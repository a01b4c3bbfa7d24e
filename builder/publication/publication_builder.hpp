// `zrsfx build`: a folder of pages and a settings file -> one publication
// executable that the runtime accepts.
//
//   launcher.exe  + resources: "ENG" (the runtime package made from
//                   DLLStub.dll and the module tail holding the store
//                   entries "BASE", "KIOSK", "MESSAGES", "MAINBMP",
//                   "SPLASH", "RICH"),
//                   "MAINICON", version information, manifest
//   archive       appended after the last section: every file of the
//                   folder, in the order of their stored names, each with
//                   its own method, enciphered when a key is set
//
// The files are compressed in parallel; the output is the same byte for
// byte whatever the number of jobs. Nothing is written to the output path
// until the whole publication is known to be valid.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "builder/publication/source_files.hpp"
#include "builder/settings/publication_settings.hpp"

namespace zr {

class CodePage;

struct BuildOptions {
    std::string sourceDir;                 // UTF-8
    std::string output;                     // the executable to write
    std::optional<std::string> config;      // settings file; default SRC/publication.toml if present
    std::optional<std::string> title;       // overrides of the settings file
    std::optional<std::string> startPage;
    std::optional<std::string> password;
    std::optional<std::string> codepage;
    std::optional<std::string> method;
    std::optional<std::uint32_t> groupSize;  // --group-size: bytes of input per group, 0 for a block per file
    std::optional<std::string> runtimeDir; // where launcher.exe and DLLStub.dll are
    // --sign-command: replaces the settings' sign_command (sign_command.hpp);
    // an empty text signs nothing.
    std::optional<std::string> signCommand;
    unsigned jobs = 0;                      // 0: one per core
    bool progress = false;                  // draw a progress bar on stderr
    // Bytes of files started but not yet in the archive; 0: the default
    // (192 MiB in a 32-bit build, 1 GiB otherwise). Tests make it small.
    std::uint64_t pendingBudget = 0;
    bool followLinks = false;              // pack links that lead out of SRC without a warning
    bool strict = false;                    // any warning fails the build before the output is written
    // The link check: a warning for each link of the pages that leads to no
    // file of the publication. Without it the pages are still read when
    // the settings name files of the folder, to know which of them the
    // pages use.
    bool linkCheck = true;
    bool checkOnly = false;                 // every check and step of a build, but nothing is written (preview)
    // Called for each warning as it arises; unset: "zrsfx: warning: ..." on stderr.
    std::function<void(const std::string&)> onWarning;
    // A reproducible build (--reproducible, SOURCE_DATE_EPOCH): every time
    // stamp written is this time (seconds since 1970), and the key prefix
    // is derived from the inputs instead of drawn at random, so that the
    // same inputs give the same bytes.
    std::optional<std::uint32_t> reproducibleTime;
    // Hooks for tests and benchmarks only, which zrsfx takes from its
    // environment; a publication's settings never set them.
    // ZRSFX_TEST_KEY_PREFIX: a pinned key prefix in place of a random one,
    // so that builds compare byte for byte (checked and announced as
    // NewKeyPrefix says).
    std::optional<std::string> testKeyPrefix;
    // ZRSFX_BENCH_NO_SHARING=1 (false here): identical files get a block
    // each, for the benchmarks that measure what sharing one block saves.
    bool shareBlocks = true;
};

// The settings after the file, the overrides and the checks, and their
// code page, looked up once for the whole build.
struct ResolvedSettings {
    PublicationSettings settings;
    const CodePage& codePage;
};
ResolvedSettings ResolveSettings(const BuildOptions& options);

struct BuildReport {
    std::uint32_t files = 0;
    std::uint64_t inputBytes = 0;
    std::int64_t archiveStart = 0;
    std::int64_t archiveLength = 0;
    std::int64_t outputBytes = 0;
    std::uint32_t perMethod[3] = {0, 0, 0};  // stored, LZMA, PPMd
    std::uint32_t blocks = 0;          // distinct contents: the files' blocks in the archive
    std::uint32_t groups = 0;          // of the blocks, groups of files packed as one stream
    std::uint32_t groupedFiles = 0;    // files in those groups
    std::uint32_t sharedEntries = 0;  // files whose block another file points at too
    std::int64_t sharedBytes = 0;     // block bytes written once in place of several times
    bool enciphered = false;
    bool password = false;
    std::vector<std::string> warnings;  // as given to onWarning
    // Files of the folder not packed, for the summary: those `exclude`
    // matches and those the settings name that no page links to, in the
    // order of their names.
    std::vector<LeftOutFile> leftOut;
    std::string signedBy;               // the sign command; empty: not signed
    std::string startPage;              // the start page's file (UTF-8 path)
};

BuildReport BuildPublication(const BuildOptions& options);

} // namespace zr
