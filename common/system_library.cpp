#include "common/system_library.hpp"

#include <string>

namespace zr::win {

HMODULE LoadSystemLibrary(const char* fileName) noexcept {
#ifndef LOAD_LIBRARY_SEARCH_SYSTEM32
#define LOAD_LIBRARY_SEARCH_SYSTEM32 0x00000800
#endif
    // The search flag exists where the loader knows AddDllDirectory;
    // elsewhere the full path of the system folder keeps the search out.
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    if (kernel && GetProcAddress(kernel, "AddDllDirectory"))
        return LoadLibraryExA(fileName, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    char folder[MAX_PATH];
    const UINT n = GetSystemDirectoryA(folder, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return nullptr;
    try {
        std::string path(folder, n);
        if (path.back() != '\\') path += '\\';
        path += fileName;
        return LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    } catch (...) {
        return nullptr;  // no memory for the path
    }
}

FARPROC SystemFunctionAddress(const char* fileName, const char* name) noexcept {
    HMODULE library = LoadSystemLibrary(fileName);
    return library ? GetProcAddress(library, name) : nullptr;
}

} // namespace zr::win
