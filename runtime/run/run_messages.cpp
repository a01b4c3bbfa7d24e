#include "runtime/run/run_messages.hpp"

#include "runtime/run/browser_rules.hpp"

namespace zr {

namespace {

// The built-in texts hold "\n"; the run's texts mark breaks with "/§".
std::string WithBreakMarkers(std::string_view text) {
    std::string out;
    for (char c : text) {
        // One byte becomes two: "a\nb" comes out as "a/\xA7b", four bytes.
        if (c == '\n')
            out += "/\xA7";
        else
            out += c;
    }
    return out;
}

std::string ValueOr(std::string_view entryText, const char* name, const char* fallback) {
    const std::string value = KioskValue(entryText, name);
    // Only the fallback is converted; an entry's value already carries its markers.
    return value.empty() ? WithBreakMarkers(fallback) : value;
}

} // namespace

RunMessages ParseRunMessages(std::string_view entryText) {
    RunMessages m;
    m.handOffText = ValueOr(entryText, kHandOffTextName, kDefaultHandOffText);
    m.handOffButton = ValueOr(entryText, kHandOffButtonName, kDefaultHandOffButton);
    m.alreadyOpen = ValueOr(entryText, kAlreadyOpenName, kDefaultAlreadyOpen);
    m.nestedOpen = ValueOr(entryText, kNestedOpenName, kDefaultNestedOpen);
    m.oneTryLeft = ValueOr(entryText, kOneTryLeftName, kDefaultOneTryLeft);
    m.noTriesLeft = ValueOr(entryText, kNoTriesLeftName, kDefaultNoTriesLeft);
    return m;
}

} // namespace zr
