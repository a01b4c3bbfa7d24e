#include "builder/settings/exclude_pattern.hpp"

namespace zr {
namespace {

bool GlobMatch(const char* p, const char* s) {
    for (; *p; ++p) {
        if (p[0] == '*' && p[1] == '*') {
            p += 2;
            if (*p == '/') ++p;
            for (const char* t = s;; ++t) {
                if (GlobMatch(p, t)) return true;
                if (!*t) return false;
            }
        }
        if (*p == '*') {
            for (const char* t = s;; ++t) {
                if (GlobMatch(p + 1, t)) return true;
                if (!*t || *t == '/') return false;
            }
        }
        if (!*s || *s == '/' ? *p != *s : (*p != '?' && *p != *s)) return false;
        ++s;
    }
    return !*s;
}

} // namespace

bool MatchesExcludePattern(const std::string& pattern, const std::string& relative) {
    if (pattern.find('/') == std::string::npos) {
        const std::size_t slash = relative.rfind('/');
        return GlobMatch(pattern.c_str(), relative.c_str() + (slash == std::string::npos ? 0 : slash + 1));
    }
    return GlobMatch(pattern.c_str(), relative.c_str());
}

} // namespace zr
