// The link check of a site as it will ship: every link of its pages that
// names a path must lead to a file of the publication, found as Windows
// finds it (letter case ignored) once the files are unpacked.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "builder/publication/source_files.hpp"

namespace zr {

class CodePage;

// Where a link leads, seen from the page that holds it.
struct ResolvedLink {
    enum class Kind {
        External,     // a scheme ("https:", "mailto:", "data:", a drive "C:") or "//host": not checked
        SamePage,     // "", "#fragment" or "?query" alone: the page itself
        Path,         // a file of the source folder, if there is one: `relative`
        OutOfFolder,  // ".." beyond the source folder
        FromRoot,     // "/x": from the root of the reader's drive
    };
    Kind kind = Kind::External;
    std::string relative;  // Path: relative to the source folder, "/" between folders, bytes as decoded
};

// `link` as written in the page `page` (relative to the source folder, "/"
// between folders): white space around it dropped, "?query" and
// "#fragment" cut off, "\" taken as "/", %XX decoded, "." and ".." applied.
ResolvedLink ResolveLink(const std::string& page, const std::string& link);

struct SiteLinkCheck {
    // One per link that leads to no file, or to one only because Windows
    // ignores letter case; pages in the order of `files`, links in the
    // order of their lines.
    std::vector<std::string> warnings;
    std::vector<bool> linked;  // per file of `files`: some link leads to it
};

// Reads every page of `files` (.html, .htm, .xhtml: HtmlPageLinks; .css:
// StyleSheetLinks) except those whose `skipPage` is set, and looks up
// where each of its links leads. A page or a link that is not UTF-8 is read
// in the code page `cp`. `leftOut` (path relative to the source folder ->
// why the build leaves it out) gives the warnings of links to those files
// their reason. The pages are read on `jobs` threads at once; the result
// is the same for any number.
SiteLinkCheck CheckSiteLinks(const std::vector<SourceFile>& files, const std::vector<bool>& skipPage,
                             const CodePage& cp, const std::map<std::string, std::string>& leftOut,
                             unsigned jobs = 1);

} // namespace zr
