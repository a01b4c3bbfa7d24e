#include "runtime/ui/system.hpp"

#include "common/errors.hpp"
#include "runtime/ui/ui_layout.hpp"

// The linker places this symbol at the module's load address, and that address is the module's
// instance handle, also inside a DLL.
extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace zr::win {

HINSTANCE CodeInstance() noexcept { return reinterpret_cast<HINSTANCE>(&__ImageBase); }

int SystemDpi() noexcept {
    HDC screen = GetDC(nullptr);
    const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 0;
    if (screen) ReleaseDC(nullptr, screen);
    return dpi > 0 ? dpi : kLayoutDpi;
}

namespace {

// A function of a DLL that the module imports anyway (user32, comctl32),
// looked up in the copy already loaded: for comctl32 that is the version
// the executable's manifest asks for, which a load from the system folder
// would not give. The functions looked up this way are Windows 10's and
// Vista's (comctl32 6): not imported, so that the module still loads where
// they are missing.
template <typename Function>
Function* LoadedFunction(const char* module, const char* name) noexcept {
    HMODULE loaded = GetModuleHandleA(module);
    return loaded ? reinterpret_cast<Function*>(reinterpret_cast<void*>(GetProcAddress(loaded, name))) : nullptr;
}

} // namespace

int WindowDpi(HWND window) noexcept {
    static auto* const dpiForWindow = LoadedFunction<UINT WINAPI(HWND)>("user32.dll", "GetDpiForWindow");
    const int dpi = dpiForWindow && window ? static_cast<int>(dpiForWindow(window)) : 0;
    return dpi > 0 ? dpi : SystemDpi();
}

void WindowRectForClient(RECT& rect, DWORD style, DWORD exStyle, int dpi) noexcept {
    static auto* const adjustForDpi =
        LoadedFunction<BOOL WINAPI(RECT*, DWORD, BOOL, DWORD, UINT)>("user32.dll", "AdjustWindowRectExForDpi");
    if (!adjustForDpi || !adjustForDpi(&rect, style, FALSE, exStyle, static_cast<UINT>(dpi)))
        AdjustWindowRectEx(&rect, style, FALSE, exStyle);
}

HICON LoadIconAtSize(HINSTANCE module, const char* name, bool large) noexcept {
    const int cx = GetSystemMetrics(large ? SM_CXICON : SM_CXSMICON);
    const int cy = GetSystemMetrics(large ? SM_CYICON : SM_CYSMICON);
    static auto* const loadScaledDown =
        LoadedFunction<HRESULT WINAPI(HINSTANCE, const wchar_t*, int, int, HICON*)>("comctl32.dll",
                                                                                   "LoadIconWithScaleDown");
    wchar_t wideName[16] = {};
    for (int i = 0; i < 15 && name[i]; ++i) wideName[i] = static_cast<unsigned char>(name[i]);
    HICON icon = nullptr;
    if (loadScaledDown && SUCCEEDED(loadScaledDown(module, wideName, cx, cy, &icon)) && icon) return icon;
    return static_cast<HICON>(LoadImageA(module, name, IMAGE_ICON, cx, cy, 0));
}

UniqueFont CreateDialogFont(int dpi) {
    HFONT font = CreateFontA(ScaleToDpi(-11, dpi), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                             CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, "Tahoma");
    if (!font) RaiseLastSystemError();
    return UniqueFont(font);
}

} // namespace zr::win
