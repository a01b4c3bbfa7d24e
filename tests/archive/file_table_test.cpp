#include <gtest/gtest.h>

#include "builder/archive/file_table_writer.hpp"
#include "runtime/archive/file_table.hpp"
#include "runtime/archive/name_check.hpp"
#include "tests/archive/support.hpp"

namespace {

using zr::test::ErrorOf;

std::vector<std::uint8_t> TwoEntries() {
    zr::FileTableEntry a{"index.html", 7, 1234, 18, 1};
    zr::FileTableEntry b{std::string(255, 'n'), -1, 0, 99, 2};
    return zr::WriteFileTable({a, b});
}

TEST(FileTable, SizesGiveWholeEntriesOnly) {
    const auto bytes = TwoEntries();
    ASSERT_EQ(bytes.size(), 538u);
    struct Case { std::size_t size; std::size_t entries; };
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

    bytes[0] = 0;  // length 0: an empty name
    zr::MemoryStream s2(bytes);
    zr::FileList list2;
    zr::ParseFileTable(s2, list2);
    EXPECT_EQ(list2[0]->fileName, "");
    zr::ClearFileTable(list2);
    EXPECT_TRUE(list2.empty());
}

TEST(FileTableWriter, RefusesNamesOver255Bytes) {
    EXPECT_NE(ErrorOf([] { zr::WriteFileTable({zr::FileTableEntry{std::string(256, 'a'), 0, 0, 0, 1}}); }), "");
}

TEST(StoredName, RefusesNamesThatLeaveTheFolderOrAddressDevices) {
    using namespace std::string_literals;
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
        if (!name.empty() && static_cast<unsigned char>(name[0]) >= 0x20) {
            EXPECT_NE(msg.find(name.substr(0, 1)), std::string::npos) << msg;
        }
    }
    EXPECT_NE(ErrorOf([] { zr::CheckStoredName("COM1\0x"s); }).find("COM1\\x00x"), std::string::npos);
    EXPECT_THROW(zr::CheckStoredName("..\\x"), zr::ECompressDataError);
}

TEST(StoredName, AcceptsOrdinaryRelativeNames) {
    const char* const good[] = {"index.html", "img\\logo.png", "a/b/c.txt", ".hidden", "a..b",
                                "CONSOLE.html", "com10.txt", "lpt.txt", "nul1", "caf\xE9.html", "x y.html",
                                "page#1 & it's {~}%!=+,;[].html", "del\x7F"};
    for (const char* name : good) EXPECT_EQ(ErrorOf([&] { zr::CheckStoredName(name); }), "") << name;
    EXPECT_EQ(zr::StoredNameComponents("img\\sub/logo.png"),
              (std::vector<std::string>{"img", "sub", "logo.png"}));
}

} // namespace
