// The runtime module's entry: StartPublication, its only export, and the
// module's load and unload. Nothing raised inside the run crosses either.
#include <windows.h>

#include "runtime/run/driver.hpp"
#include "runtime/run/run_state.hpp"
#include "runtime/run/ui_steps.hpp"
#include "runtime/ui/run_windows.hpp"

namespace {

HINSTANCE g_module = nullptr;

} // namespace

// Standard call: the export removes its 12 bytes of arguments. Exported
// undecorated through DLLStub.def.
extern "C" int __stdcall StartPublication(const char* exePath, const char* commandLine, HINSTANCE exeInstance) {
    int result = -1;
    try {
        zr::RunState& run = zr::Run();
        run.moduleFileName = exePath ? exePath : "";
        run.commandArgs = zr::ReduceCommandLine(commandLine ? commandLine : "");
        run.exeInstance = exeInstance;
        if (zr::RunPublication(g_module)) result = 0;
    } catch (...) {
        result = -1;
    }
    // The windows an error left on screen, and the window classes, go
    // before the module can be unloaded: their procedures live in it.
    zr::ReleaseRunWindows();
    return result;
}

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    switch (reason) {
    case DLL_PROCESS_ATTACH:
        g_module = instance;
        DisableThreadLibraryCalls(instance);
        try {
            zr::Run();  // the run state, created empty
        } catch (...) {
            return FALSE;
        }
        break;
    case DLL_PROCESS_DETACH:
        // Unloaded by the launcher (not the process ending): release the icon.
        if (!reserved) zr::ReleaseAppIcon();
        break;
    default:
        break;
    }
    return TRUE;
}
