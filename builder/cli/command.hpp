// Registration of zrsfx's commands. Each command file defines a static
// Registrar whose function adds its subcommand(s) to the application:
//
//   static zr::cli::Registrar reg(30, [](CLI::App& app) {
//       auto* list = app.add_subcommand("list", "List the files of a publication");
//       ...
//       list->callback([opts] { ... });   // faults raise zr::Error
//   });
//
// The order number fixes the order in --help. Errors thrown from a
// callback are printed by main with the system's message and exit code 1;
// a UsageError gets exit code 2, as the command line parser's faults do.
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

using SetupFunction = void (*)(CLI::App& app);

struct Registrar {
    Registrar(int order, SetupFunction setup);
};

// Calls every registered setup function in order.
void SetupAll(CLI::App& app);

// The command groups shared by several files: `zrsfx codec ...` and
// `zrsfx archive ...`. Created on first use.
CLI::App& CodecGroup(CLI::App& app);
CLI::App& ArchiveGroup(CLI::App& app);

} // namespace zr::cli
