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

#include "builder/settings/publication_settings.hpp"

namespace zr {

struct BuildOptions {
    std::string sourceDir;                 // UTF-8
    std::string output;                     // the executable to write
    std::optional<std::string> config;      // settings file; default SRC/publication.toml if present
    std::optional<std::string> title;       // overrides of the settings file
    std::optional<std::string> startPage;
    std::optional<std::string> password;
    std::optional<std::string> codepage;
    std::optional<std::string> method;
    std::optional<std::string> runtimeDir; // where launcher.exe and DLLStub.dll are
    std::string selfPath;                  // argv[0], to find the runtime files beside zrsfx
    unsigned jobs = 0;                      // 0: one per core
    bool progress = false;                  // draw a progress bar on stderr
    // Bytes of files started but not yet in the archive; 0: the default
    // (192 MiB in a 32-bit build, 1 GiB otherwise). Tests make it small.
    std::uint64_t pendingBudget = 0;
    bool followLinks = false;              // pack links that lead out of SRC without a warning
    bool strict = false;                    // any warning fails the build before the output is written
    // Called for each warning as it arises; unset: "zrsfx: warning: ..." on stderr.
    std::function<void(const std::string&)> on_warning;
};

// One file of the source folder.
struct SourceFile {
    std::string path;      // full path, UTF-8
    std::string relative;  // relative to the source folder, "/" between folders, UTF-8
    std::string stored;    // 8-bit stored name, "\" between folders
    std::uint64_t size = 0;
};

// Every file of the folder that is packed, sorted by stored name. Names
// starting with "." (files and folders) and the files of `leaveOut` are
// left out, and so are files matching an `exclude` pattern, unfinished
// outputs ("*.part") and publications an earlier build left in the folder;
// a file link that leads out of the folder is left out too unless
// `followLinks`. What is left out that way is said through `warn`.
// Raises zr::Error listing every name the code page cannot hold, the
// runtime's name check refuses or that is longer than 255 bytes; and for
// two names the Windows file system would take as one, or a file of 2 GiB
// or more.
std::vector<SourceFile> CollectSourceFiles(const std::string& sourceDir, const PublicationSettings& s,
                                           const std::vector<std::string>& leaveOut,
                                           const std::string& codepage,
                                           const std::function<void(const std::string&)>& warn = {},
                                           bool followLinks = false);

// The stored form of the start page, as found among `files` (letter case
// as stored); raises zr::Error when it is not one of them.
std::string FindStartPage(const std::vector<SourceFile>& files, const std::string& startPage,
                          const std::string& codepage);

// Settings after the file, the overrides and the checks.
PublicationSettings ResolveSettings(const BuildOptions& options);

// Method numbers for a file of `size` bytes: the candidates `auto` tries,
// or the one forced method.
std::vector<std::uint8_t> CandidateMethods(const std::string& method, std::uint64_t size);
// Whether this build's encoders write method 2.
bool CanWritePpmd();

struct BuildReport {
    std::uint32_t files = 0;
    std::uint64_t inputBytes = 0;
    std::int64_t archiveStart = 0;
    std::int64_t archiveLength = 0;
    std::int64_t outputBytes = 0;
    std::uint32_t per_method[3] = {0, 0, 0};  // stored, LZMA, PPMd
    std::uint32_t blocks = 0;          // distinct contents: the files' blocks in the archive
    std::uint32_t sharedEntries = 0;  // files whose block another file points at too
    std::int64_t sharedBytes = 0;     // block bytes written once in place of several times
    bool enciphered = false;
    bool password = false;
    std::vector<std::string> warnings;  // as given to on_warning
};

BuildReport BuildPublication(const BuildOptions& options);

} // namespace zr
