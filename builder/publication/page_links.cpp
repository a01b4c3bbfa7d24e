/*
 * Collects link targets with their line numbers from HTML and style sheet text. HtmlPageLinks
 * walks the tree gumbo builds and hands the text of style elements and attributes to
 * StyleSheetLinks, along with the line where that text starts, so the lines count from the top of
 * the page. StyleSheetLinks is a single forward scan that steps over comments and unrelated
 * strings and otherwise looks for two forms. The targets are copied into the results, which
 * therefore outlive the parse tree.
 */
#include "builder/publication/page_links.hpp"

#include <gumbo.h>

#include <cstring>
#include <memory>

namespace zr {
namespace {

bool IsCssSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

bool IsIdentifierChar(char c) {
    // Bytes from 0x80 up belong to non-ASCII characters in UTF-8, which CSS allows in identifiers.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80;
}

bool StartsWithFolded(std::string_view text, std::size_t at, const char* word) {
    const std::size_t n = std::strlen(word);
    // `at` must not lie past the end of `text`, or the subtraction wraps. Only `text` is folded,
    // so `word` must be given in lower case.
    if (text.size() - at < n) return false;
    for (std::size_t i = 0; i < n; ++i) {
        char c = text[at + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != word[i]) return false;
    }
    return true;
}

// Reads a style sheet string starting at its quote; `at` ends after the
// closing quote. A backslash escapes the next character (a line break
// after it continues the string).
std::string CssString(std::string_view css, std::size_t& at) {
    const char quote = css[at++];
    std::string value;
    // An unescaped line break ends an unclosed string and is left unread, so one missing quote
    // does not swallow the rest of the sheet.
    while (at < css.size() && css[at] != quote && css[at] != '\n') {
        if (css[at] == '\\' && at + 1 < css.size()) {
            ++at;
            if (css[at] != '\n') value += css[at];
        } else {
            value += css[at];
        }
        ++at;
    }
    if (at < css.size() && css[at] == quote) ++at;
    return value;
}

} // namespace

std::vector<PageLink> StyleSheetLinks(std::string_view css, int firstLine) {
    std::vector<PageLink> links;
    int line = firstLine;
    std::size_t at = 0;
    // Every move of `at` goes through here, which keeps `line` right. CssString therefore runs on
    // a copy of the position, and advance then counts the line breaks it passed.
    const auto advance = [&](std::size_t to) {
        for (; at < to && at < css.size(); ++at)
            if (css[at] == '\n') ++line;
    };
    while (at < css.size()) {
        const char c = css[at];
        if (c == '/' && at + 1 < css.size() && css[at + 1] == '*') {
            const std::size_t end = css.find("*/", at + 2);
            advance(end == std::string_view::npos ? css.size() : end + 2);
        } else if (c == '"' || c == '\'') {
            // A string outside the link forms is skipped whole, so the text in content: "url(x)"
            // gives no link.
            std::size_t p = at;
            CssString(css, p);
            advance(p);
        } else if ((at == 0 || !IsIdentifierChar(css[at - 1])) && StartsWithFolded(css, at, "url(")) {
            // The character before must not belong to an identifier, so "my-url(" is passed over.
            advance(at + 4);
            while (at < css.size() && IsCssSpace(css[at])) advance(at + 1);
            if (at >= css.size()) break;
            // Taken before the target is read, because a quoted one can continue over an escaped
            // line break.
            const int startLine = line;
            std::string target;
            if (css[at] == '"' || css[at] == '\'') {
                std::size_t p = at;
                target = CssString(css, p);
                advance(p);
            } else {
                while (at < css.size() && css[at] != ')' && !IsCssSpace(css[at])) {
                    // The backslash is skipped and the next character taken literally, so "a\)b"
                    // gives "a)b" instead of ending at the bracket.
                    if (css[at] == '\\' && at + 1 < css.size()) advance(at + 1);
                    target += css[at];
                    advance(at + 1);
                }
            }
            links.push_back({target, startLine});
        } else if (c == '@' && StartsWithFolded(css, at + 1, "import")) {
            advance(at + 7);
            while (at < css.size() && IsCssSpace(css[at])) advance(at + 1);
            // With "@import url(x.css)" no quote follows; the scan stands at "url(" and the next
            // round of the loop takes it, so the link is listed once.
            if (at < css.size() && (css[at] == '"' || css[at] == '\'')) {
                const int startLine = line;
                std::size_t p = at;
                std::string target = CssString(css, p);
                advance(p);
                links.push_back({target, startLine});
            }
        } else {
            advance(at + 1);
        }
    }
    return links;
}

std::vector<PageLink> HtmlPageLinks(std::string_view utf8) {
    const std::unique_ptr<GumboOutput, void (*)(GumboOutput*)> output(
        gumbo_parse_with_options(&kGumboDefaultOptions, utf8.data(), utf8.size()),
        [](GumboOutput* o) { gumbo_destroy_output(&kGumboDefaultOptions, o); });
    std::vector<PageLink> links;
    // Depth first, children in document order, without recursion: a page
    // may nest deeper than the stack allows.
    std::vector<const GumboNode*> pending = {output->root};
    while (!pending.empty()) {
        const GumboNode* node = pending.back();
        pending.pop_back();
        // Other nodes, such as text and comments, hold a different member of the union `v`, so
        // `element` must not be read from them.
        if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE) continue;
        const GumboElement& element = node->v.element;
        for (unsigned i = 0; i < element.attributes.length; ++i) {
            const auto* a = static_cast<const GumboAttribute*>(element.attributes.data[i]);
            // The line of the value, not of the tag, so a link in a tag spread over several lines
            // is reported where it stands.
            const int line = static_cast<int>(a->value_start.line);
            if (std::strcmp(a->name, "style") == 0) {
                for (PageLink& l : StyleSheetLinks(a->value, line)) links.push_back(std::move(l));
            } else if ((std::strcmp(a->name, "href") == 0 && element.tag != GUMBO_TAG_BASE) ||
                       std::strcmp(a->name, "src") == 0) {
                links.push_back({a->value, line});
            }
        }
        if (element.tag == GUMBO_TAG_STYLE) {
            for (unsigned i = 0; i < element.children.length; ++i) {
                const auto* child = static_cast<const GumboNode*>(element.children.data[i]);
                if (child->type == GUMBO_NODE_TEXT || child->type == GUMBO_NODE_CDATA)
                    for (PageLink& l : StyleSheetLinks(child->v.text.text, static_cast<int>(child->v.text.start_pos.line)))
                        links.push_back(std::move(l));
            }
        }
        // Pushed last to first because the stack returns the newest entry first: the first child
        // and all below it are done before the second. Counting down from `length` to 1 keeps the
        // unsigned index from wrapping.
        for (unsigned i = element.children.length; i > 0; --i)
            pending.push_back(static_cast<const GumboNode*>(element.children.data[i - 1]));
    }
    return links;
}

} // namespace zr
