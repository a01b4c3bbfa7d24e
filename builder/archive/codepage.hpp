// Code pages of stored names and settings texts <-> UTF-8. The 8-bit
// settings lines and the file table hold bytes in the publication's ANSI
// code page; the tools work in UTF-8.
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
    // 1258; "28591", "latin1", "iso-8859-1"; and the double-byte code pages
    // 932 (Japanese), 936 (simplified Chinese), 949 (Korean) and 950
    // (traditional Chinese). Raises Error for any other name. Another
    // single-byte code page is one more table in codepage_tables.hpp, which
    // scripts/make-codepage-tables writes.
    static const CodePage& Named(const std::string& name);

    const std::string& Name() const noexcept { return name_; }
    // The code page's number (28591 for Latin-1).
    int Number() const noexcept { return number_; }
    bool IsDoubleByte() const noexcept { return doubleByte_; }

    // Every byte converts: one the code page leaves without a character
    // (or a lead byte without its trail byte) comes out as U+FFFD.
    std::string ToUtf8(const std::string& bytes) const;
    // Raises Error naming `what` for invalid UTF-8 or a character this code
    // page cannot hold.
    std::string FromUtf8(const std::string& utf8, const std::string& what) const;
    // The best rendering: a character the code page cannot hold becomes
    // `replacement`, and `lost` is set. Raises Error naming `what` for
    // invalid UTF-8.
    std::string BestFromUtf8(const std::string& utf8, char replacement, bool& lost, const std::string& what) const;
    // Whether the code page holds every character of `utf8`.
    bool Holds(const std::string& utf8) const;

    CodePage(std::string name, int number, const std::array<std::uint16_t, 128>& upper)
        : name_(std::move(name)), number_(number), upper_(upper) {}
    CodePage(std::string name, int number) : name_(std::move(name)), number_(number), upper_{}, doubleByte_(true) {}

private:
    std::string name_;
    int number_ = 0;
    std::array<std::uint16_t, 128> upper_;  // characters of bytes 0x80..0xFF (single-byte pages)
    bool doubleByte_ = false;
};

// One character of a double-byte code page, from the system's conversion
// (iconv; the Windows build asks Windows): the bytes of `c`, empty when
// the code page has none; and the character of `bytes` (one or two of
// them), 0 when they are none.
std::string DoubleByteEncode(int codePage, std::uint32_t c);
std::uint32_t DoubleByteDecode(int codePage, const std::string& bytes);

} // namespace zr
