// The pieces of the commands' --json output: string literals, and the one
// shape of an archive entry that `info --json` and `list --json` share.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "builder/archive/method_encoders.hpp"

namespace zr::cli {

// `utf8` quoted and escaped as a JSON string (control characters and DEL
// as \u escapes; the text itself is passed through as UTF-8).
inline std::string JsonString(const std::string& utf8) {
    std::string out = "\"";
    for (unsigned char c : utf8) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20 || c == 0x7F) {
                char esc[8];
                std::snprintf(esc, sizeof esc, "\\u%04x", c);
                out += esc;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

inline std::string JsonBool(bool value) { return value ? "true" : "false"; }

// One file of the archive's table: {"name", "size", "method" (the table's
// number), "method_name", "offset", "reserved", "shared" (another entry
// points at the same block)}; `nameUtf8` already converted from the
// publication's code page.
inline std::string JsonFileEntry(const std::string& nameUtf8, std::uint32_t size, std::uint8_t method,
                                 std::int32_t offset, std::int32_t reserved, bool shared) {
    std::string j = "{\"name\": ";
    j += JsonString(nameUtf8);
    j += ", \"size\": " + std::to_string(size);
    j += ", \"method\": " + std::to_string(method);
    j += ", \"method_name\": " + JsonString(MethodName(method));
    j += ", \"offset\": " + std::to_string(offset);
    j += ", \"reserved\": " + std::to_string(reserved);
    j += ", \"shared\": ";
    j += JsonBool(shared);
    j += "}";
    return j;
}

} // namespace zr::cli
