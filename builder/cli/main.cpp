// zrsfx: builds publication executables and examines, verifies and
// extracts existing ones.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "builder/cli/command.hpp"
#include "common/errors.hpp"

#ifdef _WIN32
#include "builder/cli/args_win32.hpp"
#endif

int main(int argc, char** argv) {
    CLI::App app{"zrsfx: build and examine Zerolith SFX publications"};
    app.require_subcommand(1);
    app.set_version_flag("--version", "zrsfx 3.2.1");
    zr::cli::SetupAll(app);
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
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e);
    } catch (const zr::Error& e) {
        std::fprintf(stderr, "zrsfx: %s\n", e.what());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zrsfx: %s\n", e.what());
        return 1;
    }
    return 0;
}
