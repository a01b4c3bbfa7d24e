// zrsfx: builds publication executables and inspects, verifies and
// extracts existing ones.
#include <cstdio>
#include <exception>

#include "builder/cli/command.hpp"
#include "common/errors.hpp"

int main(int argc, char** argv) {
    CLI::App app{"zrsfx: build and inspect Zerolith SFX publications"};
    app.require_subcommand(1);
    app.set_version_flag("--version", "zrsfx 3.2.1");
    zr::cli::SetupAll(app);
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
