// zrsfx's commands. Each command file defines one of the Add...Commands
// functions below, which adds its subcommand(s) to the application:
//
//   void AddArchiveCommands(CLI::App& app) {
//       auto* list = app.add_subcommand("list", "List the files of a publication");
//       ...
//       list->callback([opts] { ... });   // faults raise zr::Error
//   }
//
// main.cpp calls them one after the other; that order is the order in
// --help. Errors thrown from a callback are printed by main with the
// system's message and exit code 1; a UsageError gets exit code 2, as the
// command line parser's faults do.
#pragma once

#include <CLI/CLI.hpp>

#include <stdexcept>
#include <string>

namespace zr::cli {

inline constexpr const char* kToolVersion = "3.2.1";

// The exit codes of every command (README, "Exit codes").
inline constexpr int kExitDone = 0;
inline constexpr int kExitFailed = 1;  // a fault while working: bad input, damaged publication, write failure
inline constexpr int kExitUsage = 2;   // the command line: unknown command or option, missing argument

// A fault of the command line that a command finds itself.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// -q/--quiet and -v/--verbose, given before or after the command. Quiet:
// no progress and no summaries (warnings and errors still go to stderr).
// Verbose: summaries even off a terminal, and each command's detail.
struct GlobalOptions {
    bool quiet = false;
    bool verbose = false;
};
GlobalOptions& Global();
inline bool Quiet() { return Global().quiet; }
inline bool Verbose() { return Global().verbose && !Global().quiet; }

// What --version prints after the tool's own version line (the runtime
// files it would use); set by the command file that knows them.
using VersionDetails = std::string (*)();
void SetVersionDetails(VersionDetails details);
std::string VersionText();

// The command files, in the order main.cpp calls them.
void AddBuildCommands(CLI::App& app);    // build, init (cmd_build.cpp)
void AddInfoCommands(CLI::App& app);     // info (cmd_info.cpp)
void AddRunCommands(CLI::App& app);      // run, preview (cmd_run.cpp)
void AddArchiveCommands(CLI::App& app);  // list, extract, verify, archive create (cmd_archive.cpp)
void AddQPackCommands(CLI::App& app);    // codec qpack, qunpack, store-build, store-unpack (cmd_codec_qpack.cpp)
void AddPpmdCommands(CLI::App& app);     // codec ppmd-encode, ppmd-decode (cmd_codec_ppmd.cpp)
void AddPackageCommands(CLI::App& app);  // codec package-unpack, package-pack (cmd_codec_package.cpp)

// The command groups shared by several files: `zrsfx codec ...` and
// `zrsfx archive ...`. Created on first use.
CLI::App& CodecGroup(CLI::App& app);
CLI::App& ArchiveGroup(CLI::App& app);

} // namespace zr::cli
