#include "runtime/run/settings_contract.hpp"

#include "runtime/codecs/md5.hpp"

namespace zr {

std::string ExpandLineBreaks(const std::string& text) {
    const std::string_view marker = kLineBreakMarker;
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text.compare(i, marker.size(), marker) == 0) {
            out += "\r\n";
            // The loop adds the last step itself: for the two-byte marker i grows by 1 here and by
            // 2 in all.
            i += marker.size() - 1;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::vector<std::string> SplitSettingsText(std::string_view text) {
    const std::size_t end = text.find('\0');
    if (end != std::string_view::npos) text = text.substr(0, end);
    std::vector<std::string> lines;
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.emplace_back(text.substr(start, i - start));
            // CR LF must count as one break, or each line would be followed by an empty one.
            // "a\r\n\r\nb" gives "a", "" and "b".
            i += (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
            start = i;
        } else {
            ++i;
        }
    }
    if (start < text.size()) lines.emplace_back(text.substr(start));
    return lines;
}

std::vector<std::uint8_t> JoinSettingsLines(const std::vector<std::string>& lines) {
    std::vector<std::uint8_t> out;
    for (const std::string& line : lines) {
        out.insert(out.end(), line.begin(), line.end());
        out.push_back('\r');
        out.push_back('\n');
    }
    return out;
}

bool AsksForPassword(const std::vector<std::string>& lines) {
    return lines.size() > static_cast<std::size_t>(kPasswordPromptLine) && AsksForPassword(lines[kPasswordPromptLine]);
}

std::string PasswordDigest(const std::string& password) { return Md5Text(password); }

bool PasswordMatches(const std::string& password, std::string_view digestLine) {
    return PasswordDigest(password) == digestLine;
}

std::string ArchiveKey(std::string_view keyPrefixLine, std::string_view password) {
    std::string key(keyPrefixLine);
    key += password;
    return key;
}

} // namespace zr
