#include "runtime/run/message_text.hpp"

namespace zr {

namespace {

bool EndsWord(char c) { return c == ' ' || c == '\r' || c == '\n'; }

// The bytes of the character at `at`: two for a lead byte with its trail
// byte after it, one otherwise (a lead byte at the end of a word has lost
// its trail byte and stands alone).
std::size_t CharacterLength(std::string_view text, std::size_t at, LeadBytePredicate isLeadByte) {
    if (isLeadByte && isLeadByte(static_cast<unsigned char>(text[at])) && at + 1 < text.size() &&
        !EndsWord(text[at + 1]))
        return 2;
    return 1;
}

// Appends one word of the text, broken into lines of at most `limit` bytes.
void AppendBrokenWord(std::string& out, std::string_view text, std::size_t begin, std::size_t end, std::size_t limit,
                      LeadBytePredicate isLeadByte) {
    std::size_t lineStart = begin;
    std::size_t afterSeparator = std::string_view::npos;  // the best break on the current line
    for (std::size_t at = begin; at < end;) {
        const std::size_t n = CharacterLength(text, at, isLeadByte);
        // A character that would take the line past the limit starts a new
        // line: after the last separator when the line has one, or here.
        while (at + n - lineStart > limit && at > lineStart) {
            const std::size_t cut = afterSeparator != std::string_view::npos ? afterSeparator : at;
            out.append(text, lineStart, cut - lineStart);
            out += "\r\n";
            lineStart = cut;
            afterSeparator = std::string_view::npos;
        }
        if (n == 1 && (text[at] == '\\' || text[at] == '/')) afterSeparator = at + 1;
        at += n;
    }
    out.append(text, lineStart, end - lineStart);
}

} // namespace

std::string WithPathBreaks(std::string_view text, std::size_t limit, LeadBytePredicate isLeadByte) {
    std::string out;
    out.reserve(text.size() + text.size() / (limit + 1) * 2);
    for (std::size_t at = 0; at < text.size();) {
        if (EndsWord(text[at])) {
            out += text[at++];
            continue;
        }
        std::size_t end = at;
        while (end < text.size() && !EndsWord(text[end])) end += CharacterLength(text, end, isLeadByte);
        if (end - at <= limit)
            out.append(text, at, end - at);
        else
            AppendBrokenWord(out, text, at, end, limit, isLeadByte);
        at = end;
    }
    return out;
}

} // namespace zr
