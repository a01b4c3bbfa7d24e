#include "common/stream.hpp"

#include <cerrno>
#include <cstring>
#include <limits>
#include <string>

#include "common/errors.hpp"
#include "common/utf8.hpp"

#ifdef _WIN32
#include <io.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace zr {

void Stream::read_exact(void* buffer, std::size_t n) {
    if (read(buffer, n) != n) throw StreamReadError();
}

void Stream::write_exact(const void* buffer, std::size_t n) {
    if (write(buffer, n) != n) throw StreamWriteError();
}

std::size_t MemoryStream::read(void* buffer, std::size_t n) {
    const auto size = static_cast<std::int64_t>(data_.size());
    if (pos_ >= size || n == 0) return 0;
    const auto left = static_cast<std::uint64_t>(size - pos_);
    const std::size_t k = left < n ? static_cast<std::size_t>(left) : n;
    std::memcpy(buffer, data_.data() + pos_, k);
    pos_ += static_cast<std::int64_t>(k);
    return k;
}

std::size_t MemoryStream::write(const void* buffer, std::size_t n) {
    if (n == 0) return 0;
    const auto end = static_cast<std::uint64_t>(pos_) + n;
    if (end > data_.max_size()) throw OutOfMemoryError();
    if (end > data_.size()) data_.resize(static_cast<std::size_t>(end));
    std::memcpy(data_.data() + pos_, buffer, n);
    pos_ = static_cast<std::int64_t>(end);
    return n;
}

void MemoryStream::seek(std::int64_t pos) {
    if (pos < 0) throw StreamReadError();
    pos_ = pos;
}

void MemoryStream::set_size(std::int64_t size) {
    if (size < 0 || static_cast<std::uint64_t>(size) > data_.max_size()) throw OutOfMemoryError();
    data_.resize(static_cast<std::size_t>(size));
}

FileError::FileError(std::string operation, std::string path, int code)
    : SystemCallError(static_cast<std::uint32_t>(code), std::strerror(code)),
      operation_(std::move(operation)),
      path_(std::move(path)),
      reason_(std::strerror(code)) {
    text_ = "cannot ";
    text_ += operation_;
    text_ += ' ';
    text_ += path_;
    text_ += ": ";
    text_ += reason_;
}

namespace {

int Seek64(std::FILE* f, std::int64_t pos, int whence) {
#ifdef _WIN32
    return _fseeki64(f, pos, whence);
#else
    return fseeko(f, static_cast<off_t>(pos), whence);
#endif
}

std::int64_t Tell64(std::FILE* f) {
#ifdef _WIN32
    return _ftelli64(f);
#else
    return static_cast<std::int64_t>(ftello(f));
#endif
}

#ifdef _WIN32
// Paths are UTF-8 text; the C library's narrow functions on Windows would
// take them in the ANSI code page, so files open by their wide names. A
// malformed sequence gives false (no such name can exist).
bool WideFromUtf8(const std::string& utf8, std::wstring& wide) {
    wide.clear();
    for (std::size_t i = 0; i < utf8.size();) {
        const Utf8CodePoint c = DecodeUtf8(utf8, i);
        if (!c.valid()) return false;
        if (c.value >= 0x10000) {
            wide += static_cast<wchar_t>(0xD800 + ((c.value - 0x10000) >> 10));
            wide += static_cast<wchar_t>(0xDC00 + ((c.value - 0x10000) & 0x3FF));
        } else {
            wide += static_cast<wchar_t>(c.value);
        }
        i += c.length;
    }
    return true;
}
#endif

} // namespace

FileStream::FileStream(const std::string& path, Mode mode) : path_(path) {
#ifdef _WIN32
    const wchar_t* how = mode == Mode::Read ? L"rb" : mode == Mode::Create ? L"w+b" : L"r+b";
    std::wstring wide;
    if (WideFromUtf8(path, wide))
        file_ = _wfopen(wide.c_str(), how);
    else
        errno = ENOENT;  // no file can have a malformed name
#else
    const char* how = mode == Mode::Read ? "rb" : mode == Mode::Create ? "w+b" : "r+b";
    file_ = std::fopen(path.c_str(), how);
    // The C library opens a folder for reading here (Windows refuses it);
    // its "size" and reads would be nonsense, so it fails as it would there.
    struct stat info {};
    if (file_ && fstat(fileno(file_), &info) == 0 && S_ISDIR(info.st_mode)) {
        std::fclose(file_);
        file_ = nullptr;
        errno = EISDIR;
    }
#endif
    if (!file_) Fail(mode == Mode::Create ? "write" : "open");
}

FileStream::~FileStream() {
    if (file_) std::fclose(file_);
}

void FileStream::Fail(const char* operation) const {
    throw FileError(operation, path_, errno);
}

void FileStream::close() {
    if (!file_) return;
    std::FILE* f = file_;
    file_ = nullptr;
    if (std::fclose(f) != 0) Fail("write");
}

std::int64_t FileStream::position() const { return Tell64(file_); }

std::int64_t FileStream::size() const {
    const std::int64_t here = Tell64(file_);
    Seek64(file_, 0, SEEK_END);
    const std::int64_t end = Tell64(file_);
    Seek64(file_, here, SEEK_SET);
    return end;
}

// A short count at the end of the file is the Stream contract (the
// caller's read_exact turns it into "Stream read error"); a short count
// with the file's error set is a fault of the medium and names the file.
std::size_t FileStream::read(void* buffer, std::size_t n) {
    if (n == 0) return 0;
    const std::size_t got = std::fread(buffer, 1, n, file_);
    if (got < n && std::ferror(file_)) Fail("read");
    return got;
}

std::size_t FileStream::write(const void* buffer, std::size_t n) {
    if (n == 0) return 0;
    const std::size_t put = std::fwrite(buffer, 1, n, file_);
    if (put < n) Fail("write");
    return put;
}

void FileStream::seek(std::int64_t pos) {
    if (pos < 0) errno = EINVAL;  // so that the error names the real cause
    if (pos < 0 || Seek64(file_, pos, SEEK_SET) != 0) Fail("seek in");
}

void FileStream::set_size(std::int64_t size) {
    if (size < 0) errno = EINVAL;
    if (size < 0 || std::fflush(file_) != 0) Fail("write");
#ifdef _WIN32
    if (const errno_t e = _chsize_s(_fileno(file_), size); e != 0) {
        errno = e;
        Fail("write");
    }
#else
    if (ftruncate(fileno(file_), static_cast<off_t>(size)) != 0) Fail("write");
#endif
}

std::vector<std::uint8_t> ReadWholeFile(const std::string& path) {
    FileStream f(path, FileStream::Mode::Read);
    const std::int64_t size = f.size();
    if (size < 0) {
        // A pipe or FIFO (a shell's "<(...)") has no size: read to its end.
        std::vector<std::uint8_t> data;
        std::uint8_t buffer[16384];
        for (std::size_t got; (got = f.read(buffer, sizeof buffer)) != 0;)
            data.insert(data.end(), buffer, buffer + got);
        return data;
    }
    if (static_cast<std::uint64_t>(size) > std::numeric_limits<std::size_t>::max()) throw OutOfMemoryError();
    std::vector<std::uint8_t> data(static_cast<std::size_t>(size));
    f.read_exact(data.data(), data.size());
    return data;
}

void WriteWholeFile(const std::string& path, const std::vector<std::uint8_t>& data) {
    FileStream f(path, FileStream::Mode::Create);
    f.write_exact(data.data(), data.size());
    f.close();
}

} // namespace zr
