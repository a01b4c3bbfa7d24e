#include "launcher/runtime_package.hpp"

#include <new>

#include "launcher/ansi_path.hpp"
#include "launcher/branch_filter.hpp"
#include "launcher/lzma_stream_reader.hpp"
#include "common/system_temp_path.hpp"

namespace zr::launcher {

const uint8_t* ResourceData = nullptr;
int32_t ResourcePos = 0;
int32_t ResourceSize = 0;
char TempModuleFileName[kPathBufferSize] = {};

namespace {

// Header offsets of the package.
constexpr int32_t kUnpackedLengthOffset = 2;
constexpr int32_t kTailLengthOffset = 6;
constexpr int32_t kStreamHeaderOffset = 14;

// Static, not on the stack: the launcher runs without stack probes, so no
// frame may be larger than a page.
uint8_t ChunkBuffer[kChunkSize];
alignas(RuntimeStreamReader) uint8_t ReaderStorage[sizeof(RuntimeStreamReader)];
wchar_t TempFolderPath[kWidePathBufferSize];

// GetTempFileNameA takes up to three characters of the prefix and adds up
// to four hex digits and ".tmp".
constexpr int kTempNamePrefixMax = 3;
constexpr int kTempNameSuffixLength = 4 + 4;

uint32_t ReadU32At(int32_t offset) {
    ResourcePos = offset;
    uint8_t b[4] = {0, 0, 0, 0};
    ReadResourceBytes(b, 4);
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

bool WriteAll(HANDLE file, const void* data, uint32_t n) {
    DWORD written = 0;
    return WriteFile(file, data, n, &written, nullptr) && written == n;
}

bool CopyImage(RuntimeStreamReader& reader, uint32_t remaining, HANDLE file) {
    while (remaining != 0) {
        const uint32_t n = remaining < kChunkSize ? remaining : kChunkSize;
        if (!reader.Read(ChunkBuffer, n)) {
            return false;
        }
        UndoBranchFilter(ChunkBuffer, n);
        if (!WriteAll(file, ChunkBuffer, n)) {
            return false;
        }
        remaining -= n;
    }
    return true;
}

bool CopyTail(uint32_t tailLength, HANDLE file) {
    // The tail is found from the end of the package; a length beyond the
    // package's size (also one with the top bit set) makes it invalid.
    if (ResourceSize < 0 || tailLength > uint32_t(ResourceSize)) {
        return false;
    }
    ResourcePos = ResourceSize - int32_t(tailLength);
    uint32_t remaining = tailLength;
    while (remaining != 0) {
        const uint32_t n = remaining < kChunkSize ? remaining : kChunkSize;
        if (ReadResourceBytes(ChunkBuffer, int32_t(n)) != int32_t(n) || !WriteAll(file, ChunkBuffer, n)) {
            return false;
        }
        remaining -= n;
    }
    return true;
}

} // namespace

int32_t ReadResourceBytes(void* buffer, int32_t count) {
    if (ResourcePos < 0 || count < 0) {
        return 0;
    }
    const int32_t available = ResourceSize - ResourcePos;
    if (available <= 0) {
        return 0;
    }
    const int32_t n = count < available ? count : available;
    const uint8_t* from = ResourceData + ResourcePos;
    uint8_t* to = static_cast<uint8_t*>(buffer);
    for (int32_t i = 0; i < n; ++i) {
        to[i] = from[i];
    }
    ResourcePos += n;
    return n;
}

void SetResourceCursor(const void* data, int32_t size) {
    ResourceData = static_cast<const uint8_t*>(data);
    ResourceSize = size;
    ResourcePos = 0;
}

bool WritePackageToFile(HANDLE file) {
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    const uint32_t unpackedLength = ReadU32At(kUnpackedLengthOffset);
    const uint32_t tailLength = ReadU32At(kTailLengthOffset);
    ResourcePos = kStreamHeaderOffset;

    // The reader holds a 64 KiB buffer, so it lives in static storage too.
    RuntimeStreamReader* reader = new (ReaderStorage) RuntimeStreamReader();
    const bool imageOk = CopyImage(*reader, unpackedLength, file);
    reader->~RuntimeStreamReader();  // returns the work memory before the tail is copied
    return imageOk && CopyTail(tailLength, file);
}

char TempFolderAnsi[kPathBufferSize] = {};

namespace {

// Why no file could be made in the temporary folder.
ExtractResult WhyTempFolderFails() {
    // Asked without the trailing backslash, which a file's name cannot take.
    wchar_t path[kWidePathBufferSize];
    lstrcpynW(path, TempFolderPath, kWidePathBufferSize);
    const int n = lstrlenW(path);
    if (n > 3 && path[n - 1] == L'\\') {
        path[n - 1] = L'\0';
    }
    const DWORD attributes = GetFileAttributesW(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return ExtractResult::kTempFolderMissing;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return ExtractResult::kTempFolderIsAFile;
    }
    return ExtractResult::kTempFolderNotWritable;
}

} // namespace

ExtractResult MakeTempFileName(const char* prefix, char (&out)[kPathBufferSize]) {
    out[0] = '\0';
    TempFolderAnsi[0] = '\0';
    const DWORD n = win::SystemTempPath(kWidePathBufferSize, TempFolderPath);
    if (n == 0) {
        return ExtractResult::kFailed;
    }
    if (n >= DWORD(kWidePathBufferSize)) {
        return ExtractResult::kTempFolderUnusable;
    }
    char folder[kPathBufferSize];
    if (!AnsiPathOf(TempFolderPath, folder, kPathBufferSize)) {
        return ExtractResult::kTempFolderUnusable;
    }
    lstrcpynA(TempFolderAnsi, folder, kPathBufferSize);
    // The whole name must fit in the MAX_PATH buffer that GetTempFileNameA
    // fills. Given a folder without that room, Wine still reports success,
    // having made a file whose name it hands back cut off and without its
    // zero: a file that could be neither loaded nor removed.
    // (lstrlenA: the compiler would turn a counting loop into a call to
    // strlen, which the launcher does not have.)
    const int prefixLength = lstrlenA(prefix) < kTempNamePrefixMax ? lstrlenA(prefix) : kTempNamePrefixMax;
    if (lstrlenA(folder) + prefixLength + kTempNameSuffixLength + 1 > kPathBufferSize) {
        return ExtractResult::kTempFolderUnusable;
    }
    // Filled first, so that a name handed back without its zero shows.
    for (int i = 0; i < kPathBufferSize; ++i) {
        out[i] = 'x';
    }
    if (GetTempFileNameA(folder, prefix, 0, out) == 0) {
        out[0] = '\0';
        return WhyTempFolderFails();
    }
    for (int i = 0; i < kPathBufferSize; ++i) {
        if (out[i] == '\0') {
            return ExtractResult::kDone;
        }
    }
    out[0] = '\0';
    return ExtractResult::kTempFolderUnusable;
}

ExtractResult ExtractRuntimeModule() {
    ResourceSize = 0;
    HRSRC info = FindResourceA(nullptr, "ENG", MAKEINTRESOURCEA(10));  // RT_RCDATA
    if (info == nullptr) {
        return ExtractResult::kFailed;
    }
    HGLOBAL handle = LoadResource(nullptr, info);
    if (handle == nullptr) {
        return ExtractResult::kFailed;
    }
    SetResourceCursor(LockResource(handle), int32_t(SizeofResource(nullptr, info)));

    ExtractResult result = MakeTempFileName("ZR", TempModuleFileName);
    if (result == ExtractResult::kDone) {
        HANDLE file = CreateFileA(TempModuleFileName, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        bool written = false;
        if (file != INVALID_HANDLE_VALUE) {
            written = WritePackageToFile(file);
            CloseHandle(file);
        }
        if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED) {
            result = ExtractResult::kTempFolderNotWritable;
        } else if (!written) {
            result = ExtractResult::kFailed;
        }
    }
    FreeResource(handle);
    return result;
}

} // namespace zr::launcher
