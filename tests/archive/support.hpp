// Fixtures for the archive tests: a minimal 32-bit PE image, streams that
// count their reads, archives assembled from hand-made parts, and the
// message and the check of the error a damaged input raises.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "common/errors.hpp"
#include "common/stream.hpp"
#include "runtime/archive/invalid_block.hpp"

namespace zr::test {

struct Section {
    std::uint32_t pointer;  // PointerToRawData
    std::uint32_t size;     // SizeOfRawData
};

// MZ header, PE signature, file header, 224-byte optional header and the
// section table; the file is as long as the furthest section end (at least
// the headers) plus `overlay` bytes of 0xEE.
std::vector<std::uint8_t> MakePe(const std::vector<Section>& sections, std::size_t overlay = 0);

// A memory stream that counts read calls.
class CountingStream final : public Stream {
public:
    explicit CountingStream(std::vector<std::uint8_t> data) : inner_(std::move(data)) {}
    std::int64_t position() const override { return inner_.position(); }
    std::int64_t size() const override { return inner_.size(); }
    std::size_t read(void* b, std::size_t n) override { ++reads; return inner_.read(b, n); }
    std::size_t write(const void* b, std::size_t n) override { return inner_.write(b, n); }
    void seek(std::int64_t p) override { inner_.seek(p); }
    void set_size(std::int64_t s) override { inner_.set_size(s); }
    int reads = 0;

private:
    MemoryStream inner_;
};

// Bytes 0..n-1 of a mix of text and noise, reproducible from `seed`.
std::vector<std::uint8_t> SampleData(std::size_t n, unsigned seed = 1);

// An 18-byte archive header.
std::vector<std::uint8_t> ArchiveHeader(std::int32_t tableBlockSize, std::int32_t tableSize,
                                        std::int32_t archiveSize, std::uint8_t lengthByte = 5,
                                        const char* signature = "ZRPCF");

// An archive whose file table's unpacked bytes are exactly `table`, after
// `blocks` (placed from offset 18 on). The table block is LZMA.
std::vector<std::uint8_t> ArchiveWithTable(const std::vector<std::uint8_t>& blocks,
                                           const std::vector<std::uint8_t>& table, const std::string& key = "");

// Runs `f` and returns the message of the zr::Error it raises ("" if none).
template <class F>
std::string ErrorOf(F&& f);

// Runs `f` and returns the check named by the InvalidBlockError it raises;
// none when it raises nothing or another error.
template <class F>
std::optional<InvalidBlockCheck> CheckOf(F&& f);

} // namespace zr::test

namespace zr {
// The check's name in test failure messages.
void PrintTo(InvalidBlockCheck check, std::ostream* out);
} // namespace zr

template <class F>
std::optional<zr::InvalidBlockCheck> zr::test::CheckOf(F&& f) {
    try {
        f();
    } catch (const zr::InvalidBlockError& e) {
        return e.check();
    } catch (const zr::Error&) {
    }
    return std::nullopt;
}

template <class F>
std::string zr::test::ErrorOf(F&& f) {
    try {
        f();
    } catch (const zr::Error& e) {
        return e.what();
    }
    return "";
}
