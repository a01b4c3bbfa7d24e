#include "runtime/run/run_state.hpp"

#include "common/errors.hpp"
#include "runtime/archive/resource_store.hpp"

namespace zr {

RunState::RunState() : store(std::make_unique<ResourceStore>()) {}

RunState::~RunState() = default;

void RunState::Reset() {
    store = std::make_unique<ResourceStore>();
    commandArgs.clear();
    moduleFileName.clear();
    exeInstance = nullptr;
}

RunState& Run() {
    // Made on first use, which is the module's load-time initialisation in
    // the runtime module, and released when the module is unloaded.
    static RunState state;
    return state;
}

std::string ReduceCommandLine(const std::string& commandLine) {
    const std::size_t n = commandLine.size();
    auto code = [&](std::size_t i) { return static_cast<unsigned char>(commandLine[i]); };
    std::size_t i = 0;
    // Blanks and control characters, and empty quoted strings, before the path.
    for (;;) {
        while (i < n && code(i) >= 1 && code(i) <= 32) ++i;
        if (i + 1 < n && commandLine[i] == '"' && commandLine[i + 1] == '"') {
            i += 2;
            continue;
        }
        break;
    }
    // The program's own path: quoted parts may hold blanks.
    bool quoted = false;
    while (i < n) {
        if (commandLine[i] == '"') {
            quoted = !quoted;
        } else if (!quoted && code(i) <= 32) {
            break;
        }
        ++i;
    }
    // Everything after it, less its first character (the separating blank).
    if (i >= n) return std::string();
    return commandLine.substr(i + 1);
}

} // namespace zr
