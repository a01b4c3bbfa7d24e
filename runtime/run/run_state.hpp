// The process-wide state of the one publication run that the runtime module
// serves: what the launcher hands over and what lives as long as the module
// (its resource store, the windows' icon). The settings, the typed password
// and what derives from them are the run's own values, passed down from the
// driver. Created empty when the module is loaded, released when it is
// unloaded; read and filled on the run's single thread only.
#pragma once

#include <memory>
#include <string>

namespace zr {

class ResourceStore;

struct RunState {
    RunState();
    ~RunState();
    RunState(const RunState&) = delete;
    RunState& operator=(const RunState&) = delete;

    std::string moduleFileName;           // the executable's full path
    std::string commandArgs;              // arguments after the program's path
    void* exeInstance = nullptr;          // the executable's instance handle (HINSTANCE)
    std::unique_ptr<ResourceStore> store;  // the module's own resource store
    void* appIcon = nullptr;              // small "MAINICON" (HICON), owned; destroyed by the Win32 side
    void* appIconLarge = nullptr;         // large "MAINICON" (HICON), owned likewise; may be null

    // Clears everything back to the loaded-but-unused state.
    void Reset();
};

// The module's one run state (created at module load).
RunState& Run();

// The arguments after the program's own path in a whole command line.
std::string ReduceCommandLine(const std::string& commandLine);

} // namespace zr
