// Move-only owners of system handles: files, searches, kernel objects,
// registry keys, modules, windows, GDI objects and COM references. One template,
// parameterised by traits, so no handle leaks on a path that raises.
// Win32 only: portable code never includes this header.
#pragma once

#ifndef _WIN32
#error "common/win32_handle.hpp is for Win32 code only"
#endif

#include <windows.h>

#include <utility>

namespace zr::win {

// Traits give the handle type, the value that means "none" (null for most
// objects, INVALID_HANDLE_VALUE for files and searches) and the close call.
template <typename Traits>
class UniqueHandle {
public:
    using Handle = typename Traits::Handle;

    UniqueHandle() noexcept = default;
    explicit UniqueHandle(Handle h) noexcept : handle_(h) {}
    ~UniqueHandle() { reset(); }
    UniqueHandle(UniqueHandle&& other) noexcept : handle_(std::exchange(other.handle_, Traits::Invalid())) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other) reset(std::exchange(other.handle_, Traits::Invalid()));
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;

    Handle get() const noexcept { return handle_; }
    explicit operator bool() const noexcept { return handle_ != Traits::Invalid(); }
    [[nodiscard]] Handle release() noexcept { return std::exchange(handle_, Traits::Invalid()); }
    // Releases what it holds and gives the slot that a creating call's
    // out-parameter fills in.
    Handle* put() noexcept {
        reset();
        return &handle_;
    }
    void reset(Handle h = Traits::Invalid()) noexcept {
        if (handle_ != Traits::Invalid()) Traits::Close(handle_);
        handle_ = h;
    }

private:
    Handle handle_ = Traits::Invalid();
};

// Traits for handles whose "none" is null, closed by a function object.
template <typename H, typename CloseFunction>
struct NullHandleTraits {
    using Handle = H;
    static Handle Invalid() noexcept { return Handle{}; }
    static void Close(Handle h) noexcept { CloseFunction{}(h); }
};

// Traits for handles whose "none" is INVALID_HANDLE_VALUE (CreateFile,
// FindFirstFile).
template <typename CloseFunction>
struct InvalidValueHandleTraits {
    using Handle = HANDLE;
    static Handle Invalid() noexcept { return INVALID_HANDLE_VALUE; }
    static void Close(Handle h) noexcept { CloseFunction{}(h); }
};

struct CloseKernelHandle {
    void operator()(HANDLE h) const noexcept { ::CloseHandle(h); }
};
struct CloseFindHandle {
    void operator()(HANDLE h) const noexcept { ::FindClose(h); }
};
struct CloseRegistryKey {
    void operator()(HKEY h) const noexcept { ::RegCloseKey(h); }
};
struct FreeModuleHandle {
    void operator()(HMODULE h) const noexcept { ::FreeLibrary(h); }
};
struct DestroyWindowHandle {
    void operator()(HWND h) const noexcept { ::DestroyWindow(h); }
};
struct DeleteGdiObject {
    void operator()(HGDIOBJ h) const noexcept { ::DeleteObject(h); }
};
struct DestroyIconHandle {
    void operator()(HICON h) const noexcept { ::DestroyIcon(h); }
};
struct DeleteDcHandle {
    void operator()(HDC h) const noexcept { ::DeleteDC(h); }
};
struct ReleaseComObject {
    template <typename T>
    void operator()(T* object) const noexcept { object->Release(); }
};

// Kernel and registry handles.
using UniqueFile = UniqueHandle<InvalidValueHandleTraits<CloseKernelHandle>>;
using UniqueFind = UniqueHandle<InvalidValueHandleTraits<CloseFindHandle>>;
// Mutexes, jobs, processes, threads: null means none.
using UniqueKernelHandle = UniqueHandle<NullHandleTraits<HANDLE, CloseKernelHandle>>;
using UniqueRegKey = UniqueHandle<NullHandleTraits<HKEY, CloseRegistryKey>>;
using UniqueModule = UniqueHandle<NullHandleTraits<HMODULE, FreeModuleHandle>>;

// USER and GDI objects.
using UniqueWindow = UniqueHandle<NullHandleTraits<HWND, DestroyWindowHandle>>;
using UniqueFont = UniqueHandle<NullHandleTraits<HFONT, DeleteGdiObject>>;
using UniqueBitmap = UniqueHandle<NullHandleTraits<HBITMAP, DeleteGdiObject>>;

// One reference to a COM object.
template <typename T>
using UniqueCom = UniqueHandle<NullHandleTraits<T*, ReleaseComObject>>;
using UniqueIcon = UniqueHandle<NullHandleTraits<HICON, DestroyIconHandle>>;
using UniqueDc = UniqueHandle<NullHandleTraits<HDC, DeleteDcHandle>>;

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
