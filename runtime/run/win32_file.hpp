// Win32 pieces shared by the run's steps: a file stream
// over a system handle (the executable is read with no sharing restriction
// while the system has it mapped), the system's error texts and the few
// file-system questions the run asks. Windows only.
#pragma once

#include <windows.h>

#include <string>
#include <utility>

#include "common/errors.hpp"
#include "common/stream.hpp"
#include "common/system_error.hpp"
#include "common/win32_handle.hpp"

namespace zr {

// A stream over a file opened with the system's own calls.
class Win32FileStream final : public Stream {
public:
    enum class Mode {
        Read,       // existing file, read only; others may read, write and delete it
        Create,     // new or emptied file, read and write; others may read it
        CreateNew,  // a file that must not exist yet (not even as a link); as Create
    };
    // Raises zr::Error "Cannot open file "<path>". <reason>" (or "Cannot
    // create file ...") when the system refuses.
    Win32FileStream(const std::string& path, Mode mode);
    // Takes over a file the caller opened (for reading and writing);
    // `path` names it in error messages.
    Win32FileStream(win::UniqueFile file, std::string path) : file_(std::move(file)), path_(std::move(path)) {}

    std::int64_t position() const override;
    std::int64_t size() const override;
    [[nodiscard]] std::size_t read(void* buffer, std::size_t n) override;
    // Raises zr::Error "Cannot write file "<path>". <reason>" when the
    // system refuses (a full disk), so the reader learns why.
    [[nodiscard]] std::size_t write(const void* buffer, std::size_t n) override;
    void seek(std::int64_t pos) override;
    // Raises zr::Error "Cannot write file "<path>". <reason>" when the file
    // cannot be given that size (a full disk).
    void set_size(std::int64_t size) override;
    bool is_file() const override { return true; }

private:
    win::UniqueFile file_;
    std::string path_;
};

// A file (not a folder) exists at `path`.
bool FileExists(const std::string& path);
// The user's temporary folder, with a trailing backslash, in the form the
// ANSI calls can use: its short (8.3) form when its long name holds
// characters outside the ANSI code page. Raises zr::Error when neither form
// can be written in that code page, or when it is too long to hold a
// publication folder.
std::string TempFolder();
// The ANSI form of a wide path, or its short form where the long one has
// characters outside the code page; empty when neither can be written.
std::string AnsiPathOf(const std::wstring& path);
std::string WithTrailingBackslash(std::string path);

} // namespace zr
