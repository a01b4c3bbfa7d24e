// The launcher's box for a module the system refused to load: which
// LoadLibrary errors count as a refusal, and the text with the system's
// own reason in it.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "launcher/load_refusal.hpp"

namespace zr::launcher {
namespace {

TEST(LoadRefusal, PolicyAndScanErrorsAreRefusalsOthersAreNot) {
    const struct {
        DWORD code;
        bool refusal;
        const char* name;
    } rows[] = {
        {225, true, "ERROR_VIRUS_INFECTED"},
        {577, true, "ERROR_INVALID_IMAGE_HASH (STATUS_INVALID_IMAGE_HASH)"},
        {786, true, "ERROR_ACCESS_DISABLED_NO_SAFER_UI_BY_POLICY"},
        {1260, true, "ERROR_ACCESS_DISABLED_BY_POLICY"},
        {4551, true, "ERROR_SYSTEM_INTEGRITY_POLICY_VIOLATION"},
        {4556, true, "ERROR_SYSTEM_INTEGRITY_TOO_MANY_POLICIES"},
        {0, false, "no error"},
        {2, false, "ERROR_FILE_NOT_FOUND"},
        {126, false, "ERROR_MOD_NOT_FOUND"},
        {193, false, "ERROR_BAD_EXE_FORMAT"},
        {4557, false, "past the integrity codes"},
    };
    for (const auto& row : rows) EXPECT_EQ(IsLoadRefusal(row.code), row.refusal) << row.name;
}

TEST(LoadRefusal, TextNamesTheCodeAndCarriesTheSystemsMessage) {
    for (DWORD code : {DWORD{1260}, DWORD{4551}, DWORD{225}}) {
        char text[kRefusalTextSize];
        RefusalText(code, text);
        const std::string t = text;
        EXPECT_EQ(t.rfind("Windows refused to load this publication's program code (error " + std::to_string(code) +
                              "):",
                          0),
                  0u)
            << t;
        char system[512] = {};
        const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                       system, sizeof system, nullptr);
        std::string expected = n ? std::string(system, n) : "The system gives no text for this error.";
        while (!expected.empty() && (expected.back() == '\n' || expected.back() == '\r' || expected.back() == ' '))
            expected.pop_back();
        EXPECT_NE(t.find("\n\n" + expected + "\n\n"), std::string::npos) << t;
        EXPECT_NE(t.find("Smart App Control"), std::string::npos);
        EXPECT_LT(t.size(), static_cast<std::size_t>(kRefusalTextSize));
    }
}

} // namespace
} // namespace zr::launcher
