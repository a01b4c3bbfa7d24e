#include "launcher/load_refusal.hpp"

namespace zr::launcher {
namespace {

constexpr const char* kRefusalStart = "Windows refused to load this publication's program code";
constexpr const char* kRefusalEnd =
    "The publication is not damaged: the system's security settings (such as Smart App Control or an "
    "application control policy) do not let it run. A signed copy of the publication may be allowed; "
    "see version information in order to contact the author.";

// Appends `s` to `text` (of kRefusalTextSize bytes) at `*at`.
void Append(char* text, int* at, const char* s) {
    while (*s != '\0' && *at < kRefusalTextSize - 1) text[(*at)++] = *s++;
    text[*at] = '\0';
}

} // namespace

bool IsLoadRefusal(DWORD code) {
    switch (code) {
    case 225:   // ERROR_VIRUS_INFECTED
    case 577:   // ERROR_INVALID_IMAGE_HASH
    case 786:   // ERROR_ACCESS_DISABLED_NO_SAFER_UI_BY_POLICY
    case 1260:  // ERROR_ACCESS_DISABLED_BY_POLICY
        return true;
    default:
        // ERROR_SYSTEM_INTEGRITY_POLICY_VIOLATION (4551) and its kin up to
        // ERROR_SYSTEM_INTEGRITY_TOO_MANY_POLICIES (4556).
        return code >= 4551 && code <= 4556;
    }
}

void RefusalText(DWORD code, char* text) {
    int at = 0;
    text[0] = '\0';
    Append(text, &at, kRefusalStart);
    char number[32];
    wsprintfA(number, " (error %lu):\n\n", static_cast<unsigned long>(code));
    Append(text, &at, number);
    char system[512];
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, system,
                             sizeof system, nullptr);
    while (n > 0 && (system[n - 1] == '\r' || system[n - 1] == '\n' || system[n - 1] == ' ')) --n;
    system[n < sizeof system ? n : sizeof system - 1] = '\0';
    Append(text, &at, n > 0 ? system : "The system gives no text for this error.");
    Append(text, &at, "\n\n");
    Append(text, &at, kRefusalEnd);
}

} // namespace zr::launcher
