// Move-only owners of GDI and USER objects and modules: one template,
// parameterised by the close function, so no handle leaks on a path that
// raises. Win32 only.
#pragma once

#include <windows.h>

#include <utility>

namespace zr::win {

template <typename Handle, typename Close>
class UniqueHandle {
public:
    UniqueHandle() noexcept = default;
    explicit UniqueHandle(Handle h) noexcept : handle_(h) {}
    ~UniqueHandle() { reset(); }
    UniqueHandle(UniqueHandle&& other) noexcept : handle_(std::exchange(other.handle_, Handle{})) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other) reset(std::exchange(other.handle_, Handle{}));
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;

    Handle get() const noexcept { return handle_; }
    explicit operator bool() const noexcept { return handle_ != Handle{}; }
    Handle release() noexcept { return std::exchange(handle_, Handle{}); }
    void reset(Handle h = Handle{}) noexcept {
        if (handle_ != Handle{}) Close{}(handle_);
        handle_ = h;
    }

private:
    Handle handle_{};
};

struct DeleteGdiObject {
    void operator()(HGDIOBJ h) const noexcept { DeleteObject(h); }
};
struct DestroyIconHandle {
    void operator()(HICON h) const noexcept { DestroyIcon(h); }
};
struct DeleteDcHandle {
    void operator()(HDC h) const noexcept { DeleteDC(h); }
};
struct FreeModuleHandle {
    void operator()(HMODULE h) const noexcept { FreeLibrary(h); }
};
struct DestroyWindowHandle {
    void operator()(HWND h) const noexcept { DestroyWindow(h); }
};

using UniqueFont = UniqueHandle<HFONT, DeleteGdiObject>;
using UniqueBitmap = UniqueHandle<HBITMAP, DeleteGdiObject>;
using UniqueIcon = UniqueHandle<HICON, DestroyIconHandle>;
using UniqueDc = UniqueHandle<HDC, DeleteDcHandle>;
using UniqueModule = UniqueHandle<HMODULE, FreeModuleHandle>;
using UniqueWindow = UniqueHandle<HWND, DestroyWindowHandle>;

// A DC selection undone at the end of the scope.
class SelectGuard {
public:
    SelectGuard(HDC dc, HGDIOBJ object) noexcept : dc_(dc), old_(SelectObject(dc, object)) {}
    ~SelectGuard() { SelectObject(dc_, old_); }
    SelectGuard(const SelectGuard&) = delete;
    SelectGuard& operator=(const SelectGuard&) = delete;

private:
    HDC dc_;
    HGDIOBJ old_;
};

} // namespace zr::win
