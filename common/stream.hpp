// Byte streams: a common interface with a memory stream and a file stream.
// A stream handed to an object is borrowed; its creator frees it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common/errors.hpp"

namespace zr {

class Stream {
public:
    virtual ~Stream() = default;

    virtual std::int64_t position() const = 0;
    virtual std::int64_t size() const = 0;
    // Reads up to n bytes; fewer only at the end of the stream.
    [[nodiscard]] virtual std::size_t read(void* buffer, std::size_t n) = 0;
    // Writes up to n bytes; fewer only when the medium refuses them.
    [[nodiscard]] virtual std::size_t write(const void* buffer, std::size_t n) = 0;
    // Moves to an absolute position; positions past the end are allowed
    // (a later write extends the stream).
    virtual void seek(std::int64_t pos) = 0;
    // Cuts or extends the stream to `size` bytes; the position is kept.
    virtual void set_size(std::int64_t size) = 0;
    // File streams are sized to their final length before extraction writes.
    virtual bool is_file() const { return false; }

    // Exactly n bytes, or "Stream read error" / "Stream write error".
    void read_exact(void* buffer, std::size_t n);
    void write_exact(const void* buffer, std::size_t n);
};

class MemoryStream final : public Stream {
public:
    MemoryStream() = default;
    explicit MemoryStream(std::vector<std::uint8_t> data) : data_(std::move(data)) {}

    std::int64_t position() const override { return pos_; }
    std::int64_t size() const override { return static_cast<std::int64_t>(data_.size()); }
    [[nodiscard]] std::size_t read(void* buffer, std::size_t n) override;
    [[nodiscard]] std::size_t write(const void* buffer, std::size_t n) override;
    void seek(std::int64_t pos) override;
    void set_size(std::int64_t size) override;

    const std::vector<std::uint8_t>& data() const noexcept { return data_; }
    std::vector<std::uint8_t> take() noexcept { pos_ = 0; return std::move(data_); }

private:
    std::vector<std::uint8_t> data_;
    std::int64_t pos_ = 0;
};

// Discards what is written and reads nothing: the destination of a check
// that decodes without keeping the bytes.
class NullStream final : public Stream {
public:
    std::int64_t position() const override { return pos_; }
    std::int64_t size() const override { return size_; }
    [[nodiscard]] std::size_t read(void*, std::size_t) override { return 0; }
    [[nodiscard]] std::size_t write(const void*, std::size_t n) override {
        pos_ += static_cast<std::int64_t>(n);
        if (pos_ > size_) size_ = pos_;
        return n;
    }
    void seek(std::int64_t pos) override { pos_ = pos; }
    void set_size(std::int64_t size) override { size_ = size; }

private:
    std::int64_t pos_ = 0, size_ = 0;
};

// A failed operation on a named file of a FileStream: the text is the
// tool's own, "cannot OPERATION PATH: REASON" with the C library's reason
// (strerror), the same on Linux and Windows. It is an SystemCallError with errno
// as its code, so code that catches system errors still catches it; only
// what() differs. The runtime's own streams keep SystemCallError's system text.
class FileError final : public SystemCallError {
public:
    FileError(std::string operation, std::string path, int code);
    const char* what() const noexcept override { return text_.c_str(); }
    const std::string& operation() const noexcept { return operation_; }
    const std::string& path() const noexcept { return path_; }
    const std::string& reason() const noexcept { return reason_; }

private:
    std::string operation_, path_, reason_, text_;
};

// A stream over a file of the C library (portable; the Win32 runtime has
// its own over a system handle). Every failure of the file raises
// FileError naming the path: opening ("open", or "write" for Create),
// reading (a read error, not the end of the file), writing, seeking.
class FileStream final : public Stream {
public:
    enum class Mode { Read, Create, ReadWrite };
    // Opens or creates the file.
    FileStream(const std::string& path, Mode mode);
    ~FileStream() override;
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;

    std::int64_t position() const override;
    std::int64_t size() const override;
    [[nodiscard]] std::size_t read(void* buffer, std::size_t n) override;
    [[nodiscard]] std::size_t write(const void* buffer, std::size_t n) override;
    void seek(std::int64_t pos) override;
    void set_size(std::int64_t size) override;
    bool is_file() const override { return true; }

    // Flushes and closes the file; a write the system refused only now
    // (a full disk under buffered data) raises here. The destructor closes
    // a file not closed yet and ignores such errors.
    void close();

    const std::string& path() const noexcept { return path_; }

private:
    [[noreturn]] void Fail(const char* operation) const;

    std::FILE* file_ = nullptr;
    std::string path_;
};

// Whole-file helpers for tools and tests; failures raise FileError.
std::vector<std::uint8_t> ReadWholeFile(const std::string& path);
void WriteWholeFile(const std::string& path, const std::vector<std::uint8_t>& data);

} // namespace zr
