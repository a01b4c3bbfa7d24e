// The runtime package "ENG" (RCDATA) of the executable, unpacked into the
// temporary runtime module file.
//
// Package layout: "ZR", unpacked length (u32), tail length (u32), module
// checksum (u32, not read here), LZMA properties byte and dictionary size,
// the LZMA stream, and at the very end the stored tail. The image comes out
// in 61,441-byte chunks with the branch transform undone, then the tail is
// appended unchanged.
#pragma once

#include <windows.h>

#include <stdint.h>

namespace zr::launcher {

inline constexpr int kPathBufferSize = 260;

// The resource cursor, shared with the stream reader.
extern const uint8_t* ResourceData;
extern int32_t ResourcePos;
extern int32_t ResourceSize;
// Full path of the temporary module file; empty until made.
extern char TempModuleFileName[kPathBufferSize];

// Copies up to `count` bytes from the cursor; returns how many (0 at the
// end, for a negative count or position).
int32_t ReadResourceBytes(void* buffer, int32_t count);

// Points the cursor at a package held in memory (the resource, or a test's
// bytes).
void SetResourceCursor(const void* data, int32_t size);

// Unpacks the package under the cursor into an open file. False when the
// stream is corrupt or short, the tail does not fit in the package, or a
// write fails.
bool WritePackageToFile(HANDLE file);

// How making the module file ended. kTempFolderUnusable: the user's
// temporary folder has no ANSI name that fits a file name inside it (too
// long, or characters the code page cannot write and no short form);
// kFailed: anything else.
enum class ExtractResult {
    kDone,
    kTempFolderUnusable,    // its path is too long, or not in the ANSI code page
    kTempFolderMissing,     // no such folder
    kTempFolderIsAFile,     // a file has its name
    kTempFolderNotWritable, // a folder, but no file can be made in it
    kFailed,
};

// The temporary folder as the ANSI calls know it, after MakeTempFileName;
// empty when it has no such form.
extern char TempFolderAnsi[kPathBufferSize];

// A new, unique, empty file in the user's temporary folder whose name
// starts with `prefix` (up to three characters); its full ANSI path goes to
// `out` (empty on failure).
ExtractResult MakeTempFileName(const char* prefix, char (&out)[kPathBufferSize]);

// Finds "ENG" in the executable, makes TempModuleFileName and writes the
// whole runtime module there. The file is left for the caller to delete.
ExtractResult ExtractRuntimeModule();

} // namespace zr::launcher
