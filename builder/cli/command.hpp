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
// callback are printed by main with the system's message and exit code 1.
#pragma once

#include <CLI/CLI.hpp>

#include <string>

namespace zr::cli {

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
