// Little-endian loads and stores, and a bounds-checked reader over a byte
// span. Every format parser reads file bytes through these; nothing casts
// file bytes to structs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace zr {

inline std::uint16_t load_le16(const std::uint8_t* p) noexcept {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t load_le32(const std::uint8_t* p) noexcept {
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
           (std::uint32_t{p[3]} << 24);
}
inline void store_le16(std::uint8_t* p, std::uint16_t v) noexcept {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void store_le32(std::uint8_t* p, std::uint32_t v) noexcept {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}

// Appends little-endian values to a growing byte buffer (for writers).
inline void append_le16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void append_le32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Reads fields from a span. Each read checks what is left and returns false
// (consuming nothing) when the span is too short.
class ByteReader {
public:
    ByteReader(const void* data, std::size_t size) noexcept
        : data_(static_cast<const std::uint8_t*>(data)), size_(size) {}

    std::size_t position() const noexcept { return pos_; }
    std::size_t size() const noexcept { return size_; }
    std::size_t remaining() const noexcept { return size_ - pos_; }
    const std::uint8_t* current() const noexcept { return data_ + pos_; }

    [[nodiscard]] bool skip(std::size_t n) noexcept {
        if (n > remaining()) return false;
        pos_ += n;
        return true;
    }
    [[nodiscard]] bool read_u8(std::uint8_t& v) noexcept {
        if (remaining() < 1) return false;
        v = data_[pos_++];
        return true;
    }
    [[nodiscard]] bool read_u16le(std::uint16_t& v) noexcept {
        if (remaining() < 2) return false;
        v = load_le16(data_ + pos_);
        pos_ += 2;
        return true;
    }
    [[nodiscard]] bool read_u32le(std::uint32_t& v) noexcept {
        if (remaining() < 4) return false;
        v = load_le32(data_ + pos_);
        pos_ += 4;
        return true;
    }
    [[nodiscard]] bool read_i32le(std::int32_t& v) noexcept {
        std::uint32_t u;
        if (!read_u32le(u)) return false;
        v = static_cast<std::int32_t>(u);
        return true;
    }
    [[nodiscard]] bool read_bytes(void* out, std::size_t n) noexcept {
        if (n > remaining()) return false;
        if (n) std::memcpy(out, data_ + pos_, n);
        pos_ += n;
        return true;
    }
    // A name as the formats store it: one length byte, then the characters.
    [[nodiscard]] bool read_short_string(std::string& s) {
        std::uint8_t n;
        if (!read_u8(n)) return false;
        if (n > remaining()) {
            --pos_;
            return false;
        }
        s.assign(reinterpret_cast<const char*>(data_ + pos_), n);
        pos_ += n;
        return true;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

} // namespace zr
