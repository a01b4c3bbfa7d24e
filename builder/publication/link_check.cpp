/*
 * Turns the links written in pages into paths and looks those paths up among the files to be
 * shipped. ResolveLink works on strings alone; CheckSiteLinks reads the pages, has their links
 * picked out, resolves each against the page that holds it, and records warnings and a mark for
 * each file reached. The work has two phases: threads first fill one slot per page, then, once
 * they are joined, the calling thread alone does the lookups, so the maps, marks and warnings need
 * no lock. An exception from reading a page is kept until the threads have ended and then
 * rethrown.
 */
#include "builder/publication/link_check.hpp"

#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "builder/archive/codepage.hpp"
#include "builder/publication/page_links.hpp"
#include "common/utf8.hpp"

namespace zr {
namespace {

bool IsLinkSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A scheme is a letter, then letters, digits, "+", "-" or ".", then ":".
bool HasScheme(const std::string& link) {
    if (link.empty() || !IsAsciiLetter(link[0])) return false;
    for (std::size_t i = 1; i < link.size(); ++i) {
        const char c = link[i];
        if (c == ':') return true;
        if (!IsAsciiLetter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
    }
    return false;
}

std::string PercentDecoded(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A "%" without two hex digits after it stays as it is: "a%20b" becomes "a b", while
        // "100%" and "%2" are unchanged. Decoded bytes are not scanned again, so "%2541" gives
        // "%41".
        if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

bool IsUtf8(const std::string& text) {
    for (std::size_t i = 0; i < text.size();) {
        const Utf8CodePoint c = DecodeUtf8(text, i);
        // One invalid sequence is enough to have the whole text converted from the code page; an
        // empty or pure ASCII text passes.
        if (!c.valid()) return false;
        i += c.length;
    }
    return true;
}

// ASCII letters folded, as the Windows file system compares at least.
std::string FoldCase(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

bool EndsWithFolded(const std::string& s, const char* tail) {
    const std::string t = tail;
    // The length test comes first because the subtraction would wrap around for a name shorter
    // than the tail.
    return s.size() >= t.size() && FoldCase(s.substr(s.size() - t.size())) == FoldCase(t);
}

enum class PageKind { None, Html, StyleSheet };

PageKind PageKindOf(const std::string& relative) {
    if (EndsWithFolded(relative, ".html") || EndsWithFolded(relative, ".htm") || EndsWithFolded(relative, ".xhtml"))
        return PageKind::Html;
    if (EndsWithFolded(relative, ".css")) return PageKind::StyleSheet;
    return PageKind::None;
}

} // namespace

ResolvedLink ResolveLink(const std::string& page, const std::string& link) {
    using K = ResolvedLink::Kind;
    // A browser drops the white space around a link, and tabs and line
    // breaks inside it.
    std::string text;
    std::size_t a = 0, b = link.size();
    while (a < b && IsLinkSpace(link[a])) ++a;
    while (b > a && IsLinkSpace(link[b - 1])) --b;
    // Spaces and form feeds inside the link are kept; only those at its ends were trimmed.
    // Backslashes must become slashes before the "//" test and the split into folders below.
    for (std::size_t i = a; i < b; ++i)
        if (link[i] != '\t' && link[i] != '\n' && link[i] != '\r') text += link[i] == '\\' ? '/' : link[i];
    if (HasScheme(text) || text.rfind("//", 0) == 0) return {K::External, {}};
    // The cut comes before the decoding, so an encoded "#" stays part of the name:
    // "a%23b.html#top" is cut to "a%23b.html" and then decoded to "a#b.html".
    text = text.substr(0, text.find_first_of("?#"));
    if (text.empty()) return {K::SamePage, {}};
    text = PercentDecoded(text);
    // Decoding never empties a text that was not empty, so the first character exists. An encoded
    // slash at the start counts as a root path too.
    if (text[0] == '/') return {K::FromRoot, {}};

    std::vector<std::string> parts;
    const std::size_t folderEnd = page.rfind('/');
    const std::string joined = (folderEnd == std::string::npos ? std::string() : page.substr(0, folderEnd + 1)) + text;
    std::size_t p = 0;
    // For page "docs/a/index.html" and link "../img/x.png" the joined path is
    // "docs/a/../img/x.png"; ".." removes "a" and the result is "docs/img/x.png". The "<=" gives a
    // path ending in "/" one more round, with an empty last part; empty parts elsewhere, as in
    // "a//b", are dropped.
    while (p <= joined.size()) {
        std::size_t q = joined.find('/', p);
        if (q == std::string::npos) q = joined.size();
        const std::string part = joined.substr(p, q - p);
        if (part == "..") {
            // Tested at each "..", so a path that leaves the folder and comes back in by name is
            // refused as well.
            if (parts.empty()) return {K::OutOfFolder, {}};
            parts.pop_back();
        } else if (part != "." && !(part.empty() && q != joined.size())) {
            parts.push_back(part);  // an empty last part: a link to a folder ("sub/")
        }
        p = q + 1;
    }
    std::string relative;
    for (std::size_t i = 0; i < parts.size(); ++i) relative += (i ? "/" : "") + parts[i];
    return {K::Path, relative};
}

SiteLinkCheck CheckSiteLinks(const std::vector<SourceFile>& files, const std::vector<bool>& skipPage,
                             const CodePage& cp, const std::map<std::string, std::string>& leftOut, unsigned jobs) {
    // The pages are read and parsed on `jobs` threads, each page's links
    // kept in its own slot; the lookups then go in the order of the files,
    // so the warnings are the same whatever the number of threads.
    std::vector<std::size_t> pages;
    // `skipPage` may be shorter than `files`; the files past its end are read. A skipped page
    // still counts as a target in the lookups below.
    for (std::size_t i = 0; i < files.size(); ++i)
        if (PageKindOf(files[i].relative) != PageKind::None && !(i < skipPage.size() && skipPage[i])) pages.push_back(i);
    std::vector<std::vector<PageLink>> pageLinks(pages.size());
    std::atomic<std::size_t> next{0};
    std::exception_ptr failure;
    std::mutex failureLock;
    const auto worker = [&] {
        // Each thread takes the next page number from the shared counter, so no two write the same
        // slot of `pageLinks`. The counter may run past the end, which just ends the loop.
        for (std::size_t n; (n = next++) < pages.size();) {
            try {
                const SourceFile& page = files[pages[n]];
                const std::vector<std::uint8_t> bytes = ReadFileBytes(page.path, "the page");
                std::string text(bytes.begin(), bytes.end());
                if (!IsUtf8(text)) text = cp.ToUtf8(text);
                pageLinks[n] = PageKindOf(page.relative) == PageKind::Html ? HtmlPageLinks(text) : StyleSheetLinks(text);
            } catch (...) {
                // An exception leaving a thread's function would end the program, so the first one
                // caught is stored under the lock. Moving the counter to the end keeps the other
                // threads from starting further pages.
                const std::lock_guard<std::mutex> hold(failureLock);
                if (!failure) failure = std::current_exception();
                next = pages.size();
            }
        }
    };
    std::vector<std::thread> threads;
    // The calling thread works too, so one thread fewer is started: 8 jobs and 3 pages start 2.
    // With `jobs` 0 or 1 none is started.
    for (unsigned t = 1; t < jobs && t < pages.size(); ++t) threads.emplace_back(worker);
    worker();
    for (std::thread& t : threads) t.join();
    // Only after the joins, since the threads use this function's local variables by reference.
    if (failure) std::rethrow_exception(failure);

    SiteLinkCheck check;
    check.linked.assign(files.size(), false);
    std::unordered_map<std::string, std::size_t> exact, folded;
    for (std::size_t i = 0; i < files.size(); ++i) {
        // emplace keeps the first entry for a key, so among names that differ only in case the
        // folded map leads to the earliest in `files`.
        exact.emplace(files[i].relative, i);
        folded.emplace(FoldCase(files[i].relative), i);
    }
    for (std::size_t n = 0; n < pages.size(); ++n) {
        const SourceFile& page = files[pages[n]];
        for (const PageLink& link : pageLinks[n]) {
            ResolvedLink to = ResolveLink(page.relative, link.target);
            using K = ResolvedLink::Kind;
            if (to.kind == K::External || to.kind == K::SamePage) continue;
            const std::string at = page.relative + ":" + std::to_string(link.line) + ": link to \"" + link.target + "\"";
            if (to.kind == K::Path) {
                // Percent decoding can yield bytes of the code page: "%E9.html" starts with a lone
                // byte E9, which is not UTF-8 and would match no name in the maps.
                if (!IsUtf8(to.relative)) to.relative = cp.ToUtf8(to.relative);
                // The exact name is tried first, so a link in the right case draws no warning even
                // when another file differs from it only in case.
                if (const auto hit = exact.find(to.relative); hit != exact.end()) {
                    check.linked[hit->second] = true;
                    continue;
                }
                if (const auto hit = folded.find(FoldCase(to.relative)); hit != folded.end()) {
                    check.linked[hit->second] = true;
                    check.warnings.push_back(at + " leads to " + files[hit->second].relative +
                                             " only because Windows ignores letter case");
                    continue;
                }
            }
            // The reason for a left out file is looked up by exact case, and only for a link that
            // stayed inside the source folder.
            std::string why;
            if (to.kind == K::OutOfFolder)
                why = " (it leads out of the source folder)";
            else if (to.kind == K::FromRoot)
                why = " (a path from the root of the reader's drive)";
            else if (const auto reason = leftOut.find(to.relative); reason != leftOut.end())
                why = " (" + to.relative + " is left out: " + reason->second + ")";
            check.warnings.push_back(at + " leads to no file of the publication" + why);
        }
    }
    return check;
}

} // namespace zr
