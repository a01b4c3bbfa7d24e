#include "builder/cli/command.hpp"

#include <algorithm>
#include <utility>
#include <vector>

namespace zr::cli {
namespace {

std::vector<std::pair<int, SetupFunction>>& Registry() {
    static std::vector<std::pair<int, SetupFunction>> registry;
    return registry;
}

CLI::App& Group(CLI::App& app, const std::string& name, const std::string& description) {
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
    if (Details()) text += "\n" + Details()();
    return text;
}

Registrar::Registrar(int order, SetupFunction setup) { Registry().emplace_back(order, setup); }

void SetupAll(CLI::App& app) {
    auto& registry = Registry();
    std::stable_sort(registry.begin(), registry.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& entry : registry) entry.second(app);
}

CLI::App& CodecGroup(CLI::App& app) {
    return Group(app, "codec", "Low-level codec tools for tests and diagnostics");
}

CLI::App& ArchiveGroup(CLI::App& app) {
    return Group(app, "archive", "Low-level archive tools for tests and experiments");
}

} // namespace zr::cli
