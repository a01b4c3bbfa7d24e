#include "common/stream.hpp"

#include <cerrno>
#include <cstring>
#include <limits>
#include <string>

#include "common/errors.hpp"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace zr {

void Stream::read_exact(void* buffer, std::size_t n) {
    if (read(buffer, n) != n) throw EReadError();
}

void Stream::write_exact(const void* buffer, std::size_t n) {
    if (write(buffer, n) != n) throw EWriteError();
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
    if (end > data_.max_size()) throw EOutOfMemory();
    if (end > data_.size()) data_.resize(static_cast<std::size_t>(end));
    std::memcpy(data_.data() + pos_, buffer, n);
    pos_ = static_cast<std::int64_t>(end);
    return n;
}

void MemoryStream::seek(std::int64_t pos) {
    if (pos < 0) throw EReadError();
    pos_ = pos;
}

void MemoryStream::set_size(std::int64_t size) {
    if (size < 0 || static_cast<std::uint64_t>(size) > data_.max_size()) throw EOutOfMemory();
    data_.resize(static_cast<std::size_t>(size));
}

namespace {

[[noreturn]] void ThrowErrno() {
    const int code = errno;
    throw EOSError(static_cast<std::uint32_t>(code), std::strerror(code));
}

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
        const auto c = static_cast<unsigned char>(utf8[i]);
        const int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
        if (extra < 0 || utf8.size() - i <= static_cast<std::size_t>(extra)) return false;
        std::uint32_t code = extra == 0 ? c : c & (0x3Fu >> extra);
        for (int k = 1; k <= extra; ++k) {
            const auto t = static_cast<unsigned char>(utf8[i + static_cast<std::size_t>(k)]);
            if ((t & 0xC0) != 0x80) return false;
            code = (code << 6) | (t & 0x3Fu);
        }
        static constexpr std::uint32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
        if (code < kLeast[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        if (code >= 0x10000) {
            wide += static_cast<wchar_t>(0xD800 + ((code - 0x10000) >> 10));
            wide += static_cast<wchar_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
            wide += static_cast<wchar_t>(code);
        }
        i += 1 + static_cast<std::size_t>(extra);
    }
    return true;
}
#endif

} // namespace

FileStream::FileStream(const std::string& path, Mode mode) : path_(path) {
#ifdef _WIN32
    const wchar_t* how = mode == Mode::Read ? L"rb" : mode == Mode::Create ? L"w+b" : L"r+b";
    std::wstring wide;
    if (!WideFromUtf8(path, wide)) {
        errno = ENOENT;
        ThrowErrno();
    }
    file_ = _wfopen(wide.c_str(), how);
#else
    const char* how = mode == Mode::Read ? "rb" : mode == Mode::Create ? "w+b" : "r+b";
    file_ = std::fopen(path.c_str(), how);
#endif
    if (!file_) ThrowErrno();
}

FileStream::~FileStream() {
    if (file_) std::fclose(file_);
}

std::int64_t FileStream::position() const { return Tell64(file_); }

std::int64_t FileStream::size() const {
    const std::int64_t here = Tell64(file_);
    Seek64(file_, 0, SEEK_END);
    const std::int64_t end = Tell64(file_);
    Seek64(file_, here, SEEK_SET);
    return end;
}

std::size_t FileStream::read(void* buffer, std::size_t n) {
    if (n == 0) return 0;
    return std::fread(buffer, 1, n, file_);
}

std::size_t FileStream::write(const void* buffer, std::size_t n) {
    if (n == 0) return 0;
    return std::fwrite(buffer, 1, n, file_);
}

void FileStream::seek(std::int64_t pos) {
    if (pos < 0) errno = EINVAL;  // so that the error names the real cause
    if (pos < 0 || Seek64(file_, pos, SEEK_SET) != 0) ThrowErrno();
}

void FileStream::set_size(std::int64_t size) {
    if (size < 0) {
        errno = EINVAL;
        ThrowErrno();
    }
    std::fflush(file_);
#ifdef _WIN32
    if (_chsize_s(_fileno(file_), size) != 0) ThrowErrno();
#else
    if (ftruncate(fileno(file_), static_cast<off_t>(size)) != 0) ThrowErrno();
#endif
}

std::vector<std::uint8_t> ReadWholeFile(const std::string& path) {
    FileStream f(path, FileStream::Mode::Read);
    const std::int64_t size = f.size();
    if (size < 0 || static_cast<std::uint64_t>(size) > std::numeric_limits<std::size_t>::max())
        throw EOutOfMemory();
    std::vector<std::uint8_t> data(static_cast<std::size_t>(size));
    f.read_exact(data.data(), data.size());
    return data;
}

void WriteWholeFile(const std::string& path, const std::vector<std::uint8_t>& data) {
    FileStream f(path, FileStream::Mode::Create);
    f.write_exact(data.data(), data.size());
}

} // namespace zr
