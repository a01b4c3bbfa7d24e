#include <gtest/gtest.h>

#include "builder/archive/file_table_writer.hpp"
#include "runtime/archive/file_table.hpp"
#include "runtime/archive/name_check.hpp"
#include "tests/archive/support.hpp"

namespace {

using zr::test::ErrorOf;

std::vector<std::uint8_t> TwoEntries() {
    // The values after the name are reserved, size, offset and method, in that order: 7 is
    // reserved and 1234 is the size.
    zr::FileTableEntry a{"index.html", 7, 1234, 18, 1};
    // 255 is the longest name a one-byte length can describe. It fills the name area, so this
    // entry has no unused bytes there.
    zr::FileTableEntry b{std::string(255, 'n'), -1, 0, 99, 2};
    return zr::WriteFileTable({a, b});
}

TEST(FileTable, SizesGiveWholeEntriesOnly) {
    const auto bytes = TwoEntries();
    ASSERT_EQ(bytes.size(), 538u);
    struct Case { std::size_t size; std::size_t entries; };
    // The size is divided by 269 and rounded down: 537 still gives one entry because the second
    // lacks a byte, and 268 gives none. A table without one whole entry is an error, not an empty
    // list.
    for (const Case c : {Case{538, 2}, Case{537, 1}, Case{269, 1}, Case{268, 0}, Case{0, 0}}) {
        zr::MemoryStream s(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(c.size)));
        zr::FileList list;
        if (c.entries == 0) {
            EXPECT_EQ(ErrorOf([&] { zr::ParseFileTable(s, list); }), "Error while loading file archive table");
        } else {
            zr::ParseFileTable(s, list);
        }
        EXPECT_EQ(list.size(), c.entries) << c.size;
    }
}

TEST(FileTable, FieldsAndNamesAsStored) {
    auto bytes = TwoEntries();
    // Byte 0 holds the length 10 and bytes 1 to 10 hold "index.html", so byte 11 is the first
    // unused one.
    bytes[1 + 10] = 'X';  // after the first name's length: must not show
    zr::MemoryStream s(bytes);
    zr::FileList list;
    zr::ParseFileTable(s, list);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]->fileName, "index.html");
    EXPECT_EQ(list[0]->size, 1234);
    EXPECT_EQ(list[0]->reserved, 7);
    EXPECT_EQ(list[0]->offset, 18);
    EXPECT_EQ(list[0]->method, 1);
    EXPECT_EQ(list[1]->fileName, std::string(255, 'n'));
    EXPECT_EQ(list[1]->reserved, -1);
    EXPECT_EQ(list[1]->method, 2);

    // The old characters are still in the name area, so an empty result shows that the length byte
    // alone decides where a name ends.
    bytes[0] = 0;  // length 0: an empty name
    zr::MemoryStream s2(bytes);
    zr::FileList list2;
    zr::ParseFileTable(s2, list2);
    EXPECT_EQ(list2[0]->fileName, "");
    zr::ClearFileTable(list2);
    EXPECT_TRUE(list2.empty());
}

TEST(FileTableWriter, RefusesNamesOver255Bytes) {
    // 256 does not fit the length byte and would wrap to 0, so the writer has to refuse the name
    // instead of storing it as empty.
    EXPECT_NE(ErrorOf([] { zr::WriteFileTable({zr::FileTableEntry{std::string(256, 'a'), 0, 0, 0, 1}}); }), "");
}

TEST(StoredName, RefusesNamesThatLeaveTheFolderOrAddressDevices) {
    using namespace std::string_literals;
    // These are std::string and not const char* because some entries contain a NUL, and a C string
    // would cut "COM1\0x" down to "COM1".
    const std::string bad[] = {
        "",              // empty
        "\\abs.html",    // absolute
        "/abs.html",
        "\\\\server\\share\\x",  // UNC
        "\\\\?\\C:\\x",  // extended prefix
        "C:x.html",      // drive-relative
        "C:\\x.html",
        "a.html:stream", // alternate data stream
        "..\\up.html", "a\\..\\b", "a/../b", "..",
        "a\\\\b", "a//b", "a\\", "dir/",  // empty components
        "CON", "con.txt", "dir\\NUL", "Aux.html", "prn", "COM1", "lpt9.log", "com1 .txt", "COM\xB9",
        "CONIN$", "dir\\conout$.x",
        "name.", "dir.\\x", "trail ", "dir \\x", ".",
        // The system's calls stop at a NUL: each of these would open
        // something other than what was checked.
        "COM1\0x"s, "x.\0y"s, "index.html\0.e"s, "\0"s,
        "tab\there", "line\nbreak", "\x1F", "dir\\\x01\\x",
        "a<b", "a>b", "say\"hi\"", "a|b", "what?", "*.html", "dir\\*\\x",
    };
    for (const std::string& name : bad) {
        const std::string msg = ErrorOf([&] { zr::CheckStoredName(name); });
        EXPECT_NE(msg, "") << "accepted: " << name;
        EXPECT_NE(msg.find("this publication is corrupted"), std::string::npos) << msg;
        // The message names the entry, with control bytes spelled out.
        EXPECT_EQ(msg.find('\0'), std::string::npos) << msg;
        // Only the first character is looked for, since later ones may be spelled out in the
        // message. Names that start with a control byte are skipped for the same reason. The cast
        // stops bytes above 0x7F from comparing as negative where char is signed.
        if (!name.empty() && static_cast<unsigned char>(name[0]) >= 0x20) {
            EXPECT_NE(msg.find(name.substr(0, 1)), std::string::npos) << msg;
        }
    }
    EXPECT_NE(ErrorOf([] { zr::CheckStoredName("COM1\0x"s); }).find("COM1\\x00x"), std::string::npos);
    // The other checks look at the message; this one fixes the exception type that callers can
    // catch.
    EXPECT_THROW(zr::CheckStoredName("..\\x"), zr::ECompressDataError);
}

TEST(StoredName, AcceptsOrdinaryRelativeNames) {
    // Several of these are near misses of refused names: dots inside a component, CON as the start
    // of a longer word, COM with two digits, LPT with none. Bytes 0x7F and 0xE9 pass, because only
    // those below 0x20 are refused as control bytes.
    const char* const good[] = {"index.html", "img\\logo.png", "a/b/c.txt", ".hidden", "a..b",
                                "CONSOLE.html", "com10.txt", "lpt.txt", "nul1", "caf\xE9.html", "x y.html",
                                "page#1 & it's {~}%!=+,;[].html", "del\x7F"};
    for (const char* name : good) EXPECT_EQ(ErrorOf([&] { zr::CheckStoredName(name); }), "") << name;
    EXPECT_EQ(zr::StoredNameComponents("img\\sub/logo.png"),
              (std::vector<std::string>{"img", "sub", "logo.png"}));
}

// The Unicode names of a publication: the 8-bit rules on the name as it
// stands and on its form after a conversion to 8 bits (compatibility forms
// folded), and the characters that disguise a name.
TEST(StoredName, RefusesUnicodeNamesThatStandForSomethingElse) {
    struct Row {
        const char* name;
        zr::NameProblem::Kind kind;
        const char* fault;
    };
    using K = zr::NameProblem::Kind;
    const Row rows[] = {
        {"a\xEF\xBC\x8F" "b.html", K::LookAlikeSeparator, "fullwidth solidus U+FF0F"},
        {"a\xEF\xBC\xBC" "b.html", K::LookAlikeSeparator, "fullwidth reverse solidus U+FF3C"},
        {"a\xE2\x88\x95" "b", K::LookAlikeSeparator, "division slash U+2215"},
        {"a\xE2\x88\x96" "b", K::LookAlikeSeparator, "set minus U+2216"},
        {"a\xEF\xB9\xA8" "b", K::LookAlikeSeparator, "small reverse solidus U+FE68"},
        {"C\xEF\xBC\x9A" "x", K::LookAlikeSeparator, "fullwidth colon U+FF1A"},
        {"\xEF\xBC\x8E\xEF\xBC\x8E\\x.html", K::ParentFolder, "fullwidth full stops as .."},
        {"\xE2\x80\xA5\\x.html", K::ParentFolder, "two dot leader U+2025 as .."},
        {"a\\\xEF\xB8\xB0\\b", K::ParentFolder, "vertical two dot leader U+FE30"},
        {"CON\xEF\xBC\x8Etxt", K::DeviceName, "device name with a fullwidth dot"},
        {"\xEF\xBC\xA3\xEF\xBC\xAF\xEF\xBC\xAE.html", K::DeviceName, "CON in fullwidth letters"},
        {"COM\xC2\xB9.txt", K::DeviceName, "COM with a superscript one"},
        {"name\xEF\xBC\x8E", K::TrailingDotOrSpace, "a trailing fullwidth dot"},
        {"report\xE2\x80\xAE" "lmth.exe", K::DirectionControl, "right-to-left override U+202E"},
        {"a\xE2\x81\xA6" "b", K::DirectionControl, "left-to-right isolate U+2066"},
        {"a\xE2\x80\x8F" "b", K::DirectionControl, "right-to-left mark U+200F"},
        {"a\xC2\x85" "b", K::ControlCharacter, "C1 control U+0085"},
        {"caf\xE9.html", K::InvalidUtf8, "a Windows-1252 byte, no UTF-8"},
        {"a\xC0\xAF" "b", K::InvalidUtf8, "overlong solidus"},
        {"a\xED\xA0\x80" "b", K::InvalidUtf8, "a surrogate"},
    };
    for (const Row& r : rows) {
        const auto problem = zr::FindNameProblem(r.name, zr::kUtf8Names);
        ASSERT_TRUE(problem) << r.fault;
        EXPECT_EQ(problem->kind, r.kind) << r.fault;
        const std::string msg = ErrorOf([&] { zr::CheckStoredName(r.name, zr::kUtf8Names); });
        EXPECT_NE(msg.find("this publication is corrupted"), std::string::npos) << r.fault;
        EXPECT_EQ(msg.find("\xE2\x80\xAE"), std::string::npos) << "the override is spelled out: " << msg;
    }
    // Names of every script, and compatibility forms that stay names.
    const char* const good[] = {
        "\xCE\xB1\xCF\x81\xCF\x87\xCE\xAE.html",                 // αρχή.html
        "caf\xC3\xA9.html", "cafe\xCC\x81.html",                  // café, precomposed and decomposed
        "\xE6\x97\xA5\xE6\x9C\xAC\\\xE8\xA1\xA8.html",            // 日本\表.html
        "\xE7\xAC\xAC\xEF\xBC\x91\xE7\xAB\xA0.html",              // 第１章.html
        "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D.html",                  // a right-to-left script itself
        "\xEF\xBC\x8E" "hidden", "a\xEF\xBC\x8E\xEF\xBC\x8E" "b",
    };
    for (const char* name : good) EXPECT_EQ(ErrorOf([&] { zr::CheckStoredName(name, zr::kUtf8Names); }), "") << name;
}

// In the double-byte code pages a trail byte belongs to its character:
// 0x5C is no separator and 0x7C no "|" there; the same bytes in a
// single-byte page are.
TEST(StoredName, DoubleByteTrailBytesAreNoSeparators) {
    struct Row {
        int codePage;
        const char* name;
        std::size_t components;  // 0: refused
    };
    const Row rows[] = {
        {932, "\x95\x5C.html", 1},          // 表
        {932, "\x83\x5C\\x.html", 2},       // ソ, then a real separator
        {932, "\x81\x7C.html", 1},          // a trail byte 0x7C
        {950, "\xA5\x5C.html", 1},          // 功
        {936, "\x81\x5C" "a", 1},
        {949, "\x81\x7C" "a", 1},
        {1252, "\x95\x5C.html", 2},         // single-byte: a separator
        {0, "\x81\x7C.html", 0},            // single-byte: a "|"
        {932, "\x95\x5C\x95\x5C\\x", 2},     // 表表, then a real separator
        {932, "\x95", 1},                   // a lead byte at the end stands alone
        {932, "a\\\x95\\..\\x", 0},         // a lead byte before a separator does not hide it
        {932, "\x81\x0A", 0},               // no trail byte below 0x40: the control byte counts
        {932, "\xA0\x5C" "a", 2},           // 0xA0 is no lead byte of 932
    };
    for (const Row& r : rows) {
        const auto problem = zr::FindNameProblem(r.name, r.codePage);
        if (r.components == 0) {
            EXPECT_TRUE(problem) << r.codePage << " " << r.name;
            continue;
        }
        ASSERT_FALSE(problem) << r.codePage << " " << r.name;
        EXPECT_EQ(zr::StoredNameComponents(r.name, r.codePage).size(), r.components) << r.codePage << " " << r.name;
    }
}

} // namespace
