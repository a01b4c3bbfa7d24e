/*
 * Keeps the version callback and the global options in function-local statics handed out by
 * reference, and creates a command group the first time it is asked for, so files that add to the
 * same group can be called in any order.
 */
#include "builder/cli/command.hpp"

namespace zr::cli {
namespace {

CLI::App& Group(CLI::App& app, const std::string& name, const std::string& description) {
    // With a filter CLI11 searches the defined subcommands; without one it returns only those
    // already parsed, and a second call would try to add the group again.
    for (CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; }))
        if (sub->get_name() == name) return *sub;
    CLI::App* group = app.add_subcommand(name, description);
    group->require_subcommand(1);
    return *group;
}

VersionDetails& Details() {
    static VersionDetails details = nullptr;
    return details;
}

} // namespace

GlobalOptions& Global() {
    static GlobalOptions options;
    return options;
}

void SetVersionDetails(VersionDetails details) { Details() = details; }

std::string VersionText() {
    std::string text = std::string("zrsfx ") + kToolVersion;
    // The callback is null until SetVersionDetails runs; the text is then the version line alone.
    if (Details()) text += "\n" + Details()();
    return text;
}

CLI::App& CodecGroup(CLI::App& app) {
    return Group(app, "codec", "Low-level codec tools for tests and diagnostics");
}

CLI::App& ArchiveGroup(CLI::App& app) {
    return Group(app, "archive", "Low-level archive tools for tests and experiments");
}

} // namespace zr::cli
