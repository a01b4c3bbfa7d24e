// Error classes of the runtime and the builder. Every fault carries one of
// the system's fixed English messages; the driver shows it once.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace zr {

// The general error class: every error raised by the portable code and the
// runtime module derives from it.
class Error : public std::exception {
public:
    explicit Error(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }
    const std::string& message() const noexcept { return message_; }

private:
    std::string message_;
};

// Archive decompression: never raised itself, the common base.
class ECompressError : public Error {
public:
    using Error::Error;
};

// Damaged or inconsistent archive data.
class ECompressDataError : public ECompressError {
public:
    using ECompressError::ECompressError;
};

// Decoder failures other than data errors.
class ECompressInternalError : public ECompressError {
public:
    using ECompressError::ECompressError;
};

// A damaged resource store or other corrupt file content.
class ECorruptFile : public Error {
public:
    using Error::Error;
};

// A stream read that delivered fewer bytes than asked.
class StreamReadError : public Error {
public:
    StreamReadError() : Error("Stream read error") {}
};

// A stream write that took fewer bytes than given.
class StreamWriteError : public Error {
public:
    StreamWriteError() : Error("Stream write error") {}
};

// An index past the end of a list, e.g. a settings line that is missing.
class ListIndexError : public Error {
public:
    explicit ListIndexError(int index);
    int index() const noexcept { return index_; }

private:
    int index_;
};

// A text that is not a valid decimal integer.
class InvalidIntegerError : public Error {
public:
    explicit InvalidIntegerError(const std::string& text);
};

// A failed system call: its error code and the system's own description.
class SystemCallError : public Error {
public:
    SystemCallError(std::uint32_t code, const std::string& description);
    std::uint32_t code() const noexcept { return code_; }

private:
    std::uint32_t code_;
};

class OutOfMemoryError : public Error {
public:
    OutOfMemoryError() : Error("Out of memory") {}
};

// Converts a decimal text (optional sign, no blanks) to a signed 32-bit
// value; anything else raises InvalidIntegerError with the text.
std::int32_t ParseInt32(const std::string& text);

} // namespace zr
