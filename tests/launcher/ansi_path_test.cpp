// The launcher's ANSI paths in-process: a name is taken as it is when the
// code page writes it and it fits, otherwise its short form, otherwise
// nothing.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "launcher/ansi_path.hpp"
#include "tests/launcher/fixtures.hpp"

namespace zr::test {
namespace {

TEST(AnsiPath, TheNameItselfTheShortFormOrNothing) {
    ASSERT_EQ(Ansi(kNonAnsiName), "") << "this code page writes the name: the cases below would check nothing";
    const std::string folder = CaseFolder("ansi-path");
    const std::wstring wide = Wide(folder);
    const std::wstring nonAnsi = wide + L"\\" + kNonAnsiName;
    ASSERT_TRUE(CreateFolders(nonAnsi));
    const int exact = static_cast<int>(folder.size()) + 1;

    enum class Expect { kItself, kShortForm, kNothing };
    struct Row {
        const char* what;
        std::wstring path;
        int outSize;
        Expect expect;
    };
    const Row rows[] = {
        {"an ANSI name that fits with its zero exactly", wide, exact, Expect::kItself},
        // The case folder's own names are longer than 8.3, so its short
        // form is shorter.
        {"an ANSI name one byte too long for the buffer", wide, exact - 1, Expect::kShortForm},
        {"a name the code page cannot write", nonAnsi, MAX_PATH, Expect::kShortForm},
        {"such a name that does not exist", nonAnsi + L"\\missing", MAX_PATH, Expect::kNothing},
        {"a buffer too small for either form", nonAnsi, 8, Expect::kNothing},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        char out[MAX_PATH + 8];
        for (char& ch : out) ch = 'x';
        const bool ok = launcher::AnsiPathOf(row.path.c_str(), out, row.outSize);
        const std::string got(out);  // terminated inside the buffer, or this overreads
        ASSERT_LT(got.size(), static_cast<std::size_t>(row.outSize));
        switch (row.expect) {
        case Expect::kItself:
            EXPECT_TRUE(ok);
            EXPECT_EQ(got, folder);
            break;
        case Expect::kShortForm: {
            EXPECT_TRUE(ok);
            EXPECT_NE(Wide(got), row.path);
            EXPECT_NE(GetFileAttributesA(got.c_str()), INVALID_FILE_ATTRIBUTES) << got;
            wchar_t longPath[MAX_PATH];
            const DWORD n = GetLongPathNameW(Wide(got).c_str(), longPath, MAX_PATH);
            EXPECT_EQ(std::wstring(longPath, n < MAX_PATH ? n : 0), row.path) << got;
            break;
        }
        case Expect::kNothing:
            EXPECT_FALSE(ok);
            EXPECT_EQ(got, "");
            break;
        }
    }
}

} // namespace
} // namespace zr::test
