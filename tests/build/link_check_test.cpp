// The link check's parts: the links a page holds, with their lines, and
// where each leads from the page that holds it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builder/publication/link_check.hpp"
#include "builder/publication/page_links.hpp"

namespace zr {
namespace {

std::vector<std::string> Described(const std::vector<PageLink>& links) {
    std::vector<std::string> out;
    for (const PageLink& l : links) out.push_back(std::to_string(l.line) + " " + l.target);
    return out;
}

// Runs whole pages through HtmlPageLinks and a bare style sheet through StyleSheetLinks. Both give
// their links in the order in which they stand in the text, with lines counted from 1.
TEST(PageLinks, WhatAPageLinksTo) {
    struct Case {
        const char* what;
        const char* html;
        std::vector<std::string> links;  // "LINE TARGET"
    };
    const Case cases[] = {
        {"href and src of any element, in order", "<a href=a.html>a</a>\n<img src='b.png'><script src=c.js></script>",
         {"1 a.html", "2 b.png", "2 c.js"}},
        {"character references decoded", "<a href=\"x.html?a=1&amp;b=2\">x</a><a href=\"caf&eacute;.html\">c</a>",
         {"1 x.html?a=1&b=2", "1 caf\xC3\xA9.html"}},
        {"comments, scripts and text are no links",
         "<!-- <a href=\"c.html\"> -->\n<script>var s = '<img src=\"d.png\">';</script>\n<p>href=\"e.html\"</p>", {}},
        {"base is no link", "<base href=\"x/\"><a href=\"y.html\">y</a>", {"1 y.html"}},
        {"a style element: url() and @import, at their lines",
         "<style>\n@import \"a.css\";\n/* url(no.png) */\nb { background: url( \"c.png\" ) }\n</style>",
         {"2 a.css", "4 c.png"}},
        {"a style attribute", "<p\nstyle=\"background: URL(d.png)\">x</p>", {"2 d.png"}},
        {"an attribute over several lines starts where its value does", "<a\n\nhref=\"f.html\"\n>f</a>",
         {"3 f.html"}},
        {"a template's content", "<template><img src=\"t.png\"></template>", {"1 t.png"}},
    };
    // The comparison covers the whole list, so a link too many fails just as a missing one does.
    for (const Case& c : cases) EXPECT_EQ(Described(HtmlPageLinks(c.html)), c.links) << c.what;
    // A style sheet: strings and comments skipped, url() unquoted, quoted
    // and escaped, and an identifier ending in "url(" is no url().
    EXPECT_EQ(Described(StyleSheetLinks("a { content: \"url(no.png)\" }\n/* @import \"no.css\" */\n"
                                        "b { background: url(a\\ b.png), url('c.png'); x: myurl(n.png) }\n"
                                        "@import url(d.css);\n@import 'e.css';")),
              (std::vector<std::string>{"3 a b.png", "3 c.png", "4 d.css", "5 e.css"}));
}

// ResolveLink gets only two strings, the page's path and the link as written. It can therefore be
// tested without any files, and a result of kind Path does not say that the file exists.
TEST(LinkCheck, WhereALinkLeads) {
    using K = ResolvedLink::Kind;
    struct Case {
        const char* page;
        const char* link;
        K kind;
        // The path from the top of the source folder, with forward slashes. It is empty for the
        // kinds that lead to no path inside the folder.
        const char* relative;
    };
    // A relative link starts from the folder of its page. From guide/index.html, "../img/a.png"
    // goes up once and gives img/a.png, while "../../a.html" goes up twice from a folder one level
    // deep and so leaves the source folder.
    const Case cases[] = {
        {"index.html", "a.html", K::Path, "a.html"},
        {"guide/index.html", "a.html", K::Path, "guide/a.html"},
        {"guide/index.html", "../img/a.png", K::Path, "img/a.png"},
        {"guide/index.html", "./x/./y/../z.html", K::Path, "guide/x/z.html"},
        {"guide/index.html", "../../a.html", K::OutOfFolder, ""},
        {"guide/index.html", "/a.html", K::FromRoot, ""},
        {"index.html", "my%20page.html", K::Path, "my page.html"},
        {"index.html", "caf%C3%A9.html", K::Path, "caf\xC3\xA9.html"},
        {"index.html", "100%.html", K::Path, "100%.html"},  // no %XX: kept as written
        {"index.html", "a.html#part", K::Path, "a.html"},
        {"index.html", "a.html?x=%20#y", K::Path, "a.html"},
        {"index.html", "  a.html\n", K::Path, "a.html"},
        {"index.html", "img\\a.png", K::Path, "img/a.png"},
        {"index.html", "sub/", K::Path, "sub/"},  // a folder: no file has that name
        {"index.html", "#top", K::SamePage, ""},
        {"index.html", "?q=1", K::SamePage, ""},
        {"index.html", "", K::SamePage, ""},
        {"index.html", "https://example.org/a.html", K::External, ""},
        {"index.html", "HTTP://example.org/", K::External, ""},
        {"index.html", "mailto:a@example.org", K::External, ""},
        {"index.html", "javascript:void(0)", K::External, ""},
        {"index.html", "data:image/png;base64,AAAA", K::External, ""},
        {"index.html", "//cdn.example.org/x.js", K::External, ""},
        {"index.html", "C:/Windows/x.html", K::External, ""},
    };
    // Page and link are both printed on a failure, because the same link leads elsewhere from
    // another page.
    for (const Case& c : cases) {
        const ResolvedLink to = ResolveLink(c.page, c.link);
        EXPECT_EQ(to.kind, c.kind) << c.page << " " << c.link;
        // Compared for the other kinds too, so a leftover path beside a kind such as External is
        // also a failure.
        EXPECT_EQ(to.relative, c.relative) << c.page << " " << c.link;
    }
}

} // namespace
} // namespace zr
