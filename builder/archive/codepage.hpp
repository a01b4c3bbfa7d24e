// 8-bit code pages of stored names <-> UTF-8. Stored names are bytes in
// the publication's ANSI code page; the tools work in UTF-8.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace zr {

// The code page of a publication whose settings name none, and of the
// tools' reading when neither the command line nor the publication names
// one: Windows-1252, Western.
inline constexpr const char* kDefaultCodePage = "1252";

class CodePage {
public:
    // The Windows 8-bit code pages by number: "1252", "cp1252" or
    // "windows-1252" (the default of the tools), likewise 874 and 1250 to
    // 1258; and "28591", "latin1", "iso-8859-1". Raises Error for any other
    // name. Another code page is one more table in codepage_tables.hpp,
    // which scripts/make-codepage-tables writes.
    static const CodePage& Named(const std::string& name);

    const std::string& Name() const noexcept { return name_; }

    // Every byte converts: one the code page leaves without a character
    // comes out as U+FFFD.
    std::string ToUtf8(const std::string& bytes) const;
    // Raises Error naming `what` for invalid UTF-8 or a character this code
    // page cannot hold.
    std::string FromUtf8(const std::string& utf8, const std::string& what) const;

    CodePage(std::string name, const std::array<std::uint16_t, 128>& upper) : name_(std::move(name)), upper_(upper) {}

private:
    std::string name_;
    std::array<std::uint16_t, 128> upper_;  // characters of bytes 0x80..0xFF
};

} // namespace zr
