// The links written in a site's pages, as a browser reads them: every
// `href` and `src` attribute of an HTML page, the `url(...)` and
// `@import "..."` of its <style> elements and `style` attributes, and those
// of a style sheet, each with the line it is on. What is a link and what is
// not (comments, scripts, character references) is decided by a real HTML
// parser, gumbo; the style sheets' few forms by a small scanner.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zr {

struct PageLink {
    std::string target;  // as written, character references decoded
    int line = 1;        // 1 for the first line of the page
};

// The links of an HTML page given as UTF-8 (invalid sequences are read as
// U+FFFD), in the order they appear. The `href` of <base> is no link.
std::vector<PageLink> HtmlPageLinks(std::string_view utf8);

// The links of style sheet text whose first line is `firstLine`.
std::vector<PageLink> StyleSheetLinks(std::string_view css, int firstLine = 1);

} // namespace zr
