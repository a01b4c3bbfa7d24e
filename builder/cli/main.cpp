// zrsfx: builds publication executables and examines, verifies and
// extracts existing ones.
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "builder/cli/command.hpp"
#include "common/errors.hpp"

#ifdef _WIN32
#include "builder/cli/args_win32.hpp"
#endif

namespace {

using zr::cli::kExitFailed;
using zr::cli::kExitUsage;

// The exit codes are repeated here as plain text, so a change to kExitDone, kExitFailed or
// kExitUsage has to be made here too.
constexpr const char* kFooter =
    "Global options (before or after the command): -q/--quiet, -v/--verbose, --version, -h/--help.\n"
    "Run 'zrsfx help COMMAND' (or 'zrsfx COMMAND --help') for a command's options.\n"
    "\n"
    "Exit codes: 0 done; 1 failed (an error while working: a bad input file, a damaged\n"
    "publication, a write failure); 2 usage error (the command line).";

// "build", "archive create": the command's words without the program's.
std::string CommandPath(const CLI::App* cmd) {
    std::string path;
    // Climbs towards the root and puts each name in front: for "archive create" the path is
    // "create", then "archive create". The loop stops at the application, which has no parent, so
    // the application itself gives an empty path.
    for (; cmd && cmd->get_parent(); cmd = cmd->get_parent())
        path = cmd->get_name() + (path.empty() ? "" : " " + path);
    return path;
}

// The innermost command the parser got to.
CLI::App* InnermostCommand(CLI::App& app) {
    CLI::App* cmd = &app;
    // Without a filter get_subcommands lists the commands found on the command line, and the last
    // of them is followed at each level. When none was parsed the result is the application
    // itself.
    for (std::vector<CLI::App*> subs = cmd->get_subcommands(); !subs.empty(); subs = cmd->get_subcommands())
        cmd = subs.back();
    return cmd;
}

std::string SubcommandNames(const CLI::App& cmd) {
    std::string names;
    // The filter makes this list the defined subcommands, in contrast to InnermostCommand, which
    // needs the parsed ones.
    for (const CLI::App* sub : cmd.get_subcommands([](const CLI::App*) { return true; }))
        names += (names.empty() ? "" : ", ") + sub->get_name();
    return names;
}

// Prints the fault and a hint to stderr and returns the exit code, so callers can return its
// result directly. An empty command leads to the general help instead of one command's usage.
int UsageFault(const std::string& message, const std::string& command) {
    std::fprintf(stderr, "zrsfx: %s\n", message.c_str());
    if (command.empty())
        std::fprintf(stderr, "run 'zrsfx help' for the commands\n");
    else
        std::fprintf(stderr, "run 'zrsfx help %s' for its usage\n", command.c_str());
    return kExitUsage;
}

// CLI11's parse faults in the words of this tool, naming the command, the
// option or the argument; exit code 2.
int ReportParseError(CLI::App& app, const CLI::ParseError& e) {
    CLI::App* cmd = InnermostCommand(app);
    const std::string path = CommandPath(cmd);
    const std::string forCommand = path.empty() ? "" : " for '" + path + "'";
    // What the parser could not place comes first: a missing argument
    // after an unknown option is the option's fault.
    const std::vector<std::string> extras = app.remaining(true);
    if (!extras.empty()) {
        const std::string& first = extras.front();
        if (!first.empty() && first[0] == '-')
            return UsageFault("unknown option '" + first + "'" + forCommand, path);
        // A group that still waits for its subcommand takes a stray word as a mistyped command:
        // "zrsfx archive foo" gives "unknown command 'archive foo'". A command that needs no
        // subcommand reports the same word as an unexpected argument below.
        if (cmd->get_require_subcommand_min() > 0 && cmd->get_subcommands().empty())
            return UsageFault("unknown command '" + (path.empty() ? first : path + " " + first) + "'",
                              path);
        return UsageFault("unexpected argument '" + first + "'" + forCommand, path);
    }
    // CLI11 raises RequiredError for a missing option and for a missing subcommand alike, so the
    // command's own state has to tell which it was. Options are checked first, and the first
    // required one without a value is named.
    if (dynamic_cast<const CLI::RequiredError*>(&e)) {
        for (const CLI::Option* opt : cmd->get_options()) {
            if (!opt->get_required() || opt->count() != 0) continue;
            if (opt->get_positional())
                return UsageFault("missing " + opt->get_name() + forCommand, path);
            return UsageFault("missing option " + opt->get_name() + forCommand, path);
        }
        if (cmd->get_require_subcommand_min() > 0 && cmd->get_subcommands().empty()) {
            if (path.empty()) return UsageFault("no command given", "");
            return UsageFault("'" + path + "' needs a command: " + SubcommandNames(*cmd), path);
        }
    }
    // Other faults, such as a value of the wrong type, keep CLI11's own message.
    return UsageFault(e.what() + forCommand, path);
}

// zrsfx help [COMMAND...]: the usage of the tool or of one command.
void AddHelpCommand(CLI::App& app) {
    // The option writes into this vector during parsing, after this function has returned. The
    // copy of the pointer held by the callback keeps the vector alive until then.
    auto words = std::make_shared<std::vector<std::string>>();
    CLI::App* help = app.add_subcommand("help", "Show the commands, or one command's usage (zrsfx help COMMAND)");
    help->add_option("COMMAND", *words, "The command (and subcommand) to explain");
    help->callback([&app, words] {
        CLI::App* target = &app;
        std::string path;
        for (const std::string& word : *words) {
            // The path grows before the lookup, so the error names the words up to and including
            // the one that failed: "help archive foo" reports 'archive foo'.
            path += (path.empty() ? "" : " ") + word;
            CLI::App* sub = nullptr;
            // CLI11 throws OptionNotFound for an unknown name. It is swallowed here so that the
            // UsageError below gives this tool's message and exit code 2.
            try {
                sub = target->get_subcommand(word);
            } catch (const CLI::OptionNotFound&) {
            }
            if (!sub) throw zr::cli::UsageError("unknown command '" + path + "'");
            target = sub;
        }
        const std::string name = path.empty() ? "zrsfx" : "zrsfx " + path;
        std::fputs(target->get_formatter()->make_help(target, name, CLI::AppFormatMode::Normal).c_str(), stdout);
    });
}

} // namespace

int main(int argc, char** argv) {
    CLI::App app{"zrsfx: build and examine Zerolith SFX publications", "zrsfx"};
    app.require_subcommand(1);
    app.fallthrough();  // global options after the command's own
    app.set_version_flag("--version", &zr::cli::VersionText,
                         "Print the version and the runtime files a build would use");
    app.add_flag("-q,--quiet", zr::cli::Global().quiet,
                 "No progress and no summaries (warnings and errors are still printed)");
    app.add_flag("-v,--verbose", zr::cli::Global().verbose,
                 "Summaries even when not on a terminal, and each command's detail");
    app.footer(kFooter);
    // The commands, in the order of --help.
    AddHelpCommand(app);
    zr::cli::AddBuildCommands(app);
    zr::cli::AddInfoCommands(app);
    zr::cli::AddRunCommands(app);
    zr::cli::AddArchiveCommands(app);
    zr::cli::AddQPackCommands(app);
    zr::cli::AddPpmdCommands(app);
    zr::cli::AddPackageCommands(app);
#ifdef _WIN32
    // argv is in the ANSI code page; every path and text here is UTF-8.
    std::vector<std::string> utf8Args = zr::cli::Utf8Arguments();
    std::vector<char*> utf8Argv;
    for (std::string& a : utf8Args) utf8Argv.push_back(a.data());
    utf8Argv.push_back(nullptr);
    if (!utf8Args.empty()) {
        argc = static_cast<int>(utf8Args.size());
        argv = utf8Argv.data();
    }
    zr::cli::Utf8Console();
#endif
    if (argc <= 1) {
        std::fputs(app.help().c_str(), stdout);
        return zr::cli::kExitDone;
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        return ReportParseError(app, e);
    } catch (const zr::cli::UsageError& e) {
        return UsageFault(e.what(), "");
    } catch (const zr::Error& e) {
        std::fprintf(stderr, "zrsfx: %s\n", e.what());
        return kExitFailed;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zrsfx: %s\n", e.what());
        return kExitFailed;
    }
    return zr::cli::kExitDone;
}
