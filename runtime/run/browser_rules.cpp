#include "runtime/run/browser_rules.hpp"

#include "common/errors.hpp"
#include "runtime/run/settings_contract.hpp"

namespace zr {

namespace {

// Bytes outside A to Z, accented letters included, come back unchanged whatever the locale.
char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameTextAscii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    return true;
}

// The search goes on behind the match in the source text, so a "%1" inside the inserted text is
// not replaced again. `what` must not be empty: the position would never advance and the loop
// would not end.
std::string ReplaceAll(const std::string& text, std::string_view what, const std::string& with) {
    std::string out;
    std::size_t from = 0;
    for (;;) {
        const std::size_t at = text.find(what, from);
        if (at == std::string::npos) break;
        out.append(text, from, at - from);
        out += with;
        from = at + what.size();
    }
    out.append(text, from, std::string::npos);
    return out;
}

} // namespace

std::size_t SingleArgumentSwitch(const std::string& command) {
    const std::size_t page = command.find("%1");
    if (page == std::string::npos) return std::string::npos;
    std::size_t best = std::string::npos;
    for (std::string_view marker : {std::string_view("--single-argument"), std::string_view("-osint")}) {
        // A switch is a word of its own: at the start or after a space, and
        // followed by a space or the end.
        for (std::size_t at = command.find(marker); at != std::string::npos && at < page;
             at = command.find(marker, at + 1)) {
            const std::size_t end = at + marker.size();
            const bool wordStart = at == 0 || command[at - 1] == ' ';
            const bool wordEnd = end == command.size() || command[end] == ' ';
            if (wordStart && wordEnd) {
                if (best == std::string::npos || at < best) best = at;
                break;
            }
        }
    }
    return best;
}

std::string FileNamePart(const std::string& path) {
    const std::size_t at = path.find_last_of("\\:");
    return at == std::string::npos ? path : path.substr(at + 1);
}

// The page is copied as it is, so a "%" in its path is not read as a directive. With page "p.htm",
// the format "%s 50%%" gives "p.htm 50%". A format without "%s" is accepted and leaves the page
// out.
std::string FormatPagePath(const std::string& format, const std::string& page) {
    auto fail = [&]() { return Error("Format '" + format + "' invalid or incompatible with argument"); };
    std::string out;
    bool argumentUsed = false;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') {
            out += format[i];
            continue;
        }
        if (i + 1 >= format.size()) throw fail();
        const char directive = format[++i];
        if (directive == '%') {
            out += '%';
        } else if (directive == 's' && !argumentUsed) {
            out += page;
            argumentUsed = true;
        } else {
            throw fail();  // a second "%s", a width, an index, a number ...
        }
    }
    return out;
}

int BrowserShowValue(const std::string& showLine) {
    try {
        return ParseInt32(showLine);
    } catch (const InvalidIntegerError&) {
        return 1;
    }
}

std::string KioskValue(std::string_view kioskText, const std::string& programName) {
    for (const std::string& line : SplitSettingsText(kioskText)) {
        // The first "=" ends the name, so "b.exe=-x=1" gives "-x=1". Spaces before it count as
        // part of the name.
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        if (SameTextAscii(std::string_view(line).substr(0, eq), programName)) return line.substr(eq + 1);
    }
    return std::string();
}

std::string BuildBrowserCommandLine(const std::string& browser, const BrowserLaunchInputs& in) {
    const bool isTemplate = !browser.empty() && browser[0] == '*';
    std::string args = isTemplate ? std::string() : std::string("\"%s\"");
    if (in.extraArgs) args += " " + *in.extraArgs;
    if (!in.commandArgs.empty() && in.commandArgs != "/zrb" && in.commandArgs != "/zrr")
        args += " " + in.commandArgs;
    if (in.kiosk) {
        const std::string value = KioskValue(in.kioskText, FileNamePart(browser));
        if (!value.empty()) {
            if (value[0] == '*')
                args = value.substr(1) + " " + args;
            else
                args += " " + value;
        }
    }
    if (isTemplate) {
        std::string command;
        for (char c : browser)
            if (c != '*') command += c;
        // A template whose page must stay its last, whole argument (a
        // single-argument switch before it) takes the arguments before
        // that switch instead of after the page.
        const std::size_t at = SingleArgumentSwitch(command);
        if (at != std::string::npos) {
            std::string before = args;
            while (!before.empty() && before.front() == ' ') before.erase(0, 1);
            if (!before.empty()) command.insert(at, before + " ");
            return ReplaceAll(command, "%1", in.pagePath);
        }
        command = ReplaceAll(command, "%1", in.pagePath);
        // The arguments follow the template's page; keep them apart from it
        // (a kiosk value placed first would otherwise be glued to the page).
        if (!args.empty() && args[0] != ' ') command += ' ';
        return command + args;
    }
    std::string program = browser;
    if (program.find(' ') != std::string::npos && program.find('"') == std::string::npos)
        program = "\"" + program + "\"";
    return program + " " + FormatPagePath(args, in.pagePath);
}

std::string BrowserFromOpenCommand(const std::string& command) {
    // Tested before the quotes, so a quoted command with "%1" keeps its arguments.
    if (command.find("%1") != std::string::npos) return "*" + command;
    if (!command.empty() && command[0] == '"') {
        const std::size_t close = command.find('"', 1);
        if (close == std::string::npos) return std::string();
        return command.substr(1, close - 1);
    }
    return command;
}

std::string ExpandLongPath(std::string path, const LongNameLookup& lookup) {
    std::string result;
    if (!path.empty() && path.back() == '\\') path.pop_back();
    // The drive part: "C:", or "\\server\share" of a network path.
    std::size_t driveLength = 0;
    if (path.size() >= 2 && path[1] == ':') {
        driveLength = 2;
    } else if (path.size() >= 2 && path[0] == '\\' && path[1] == '\\') {
        const std::size_t first = path.find('\\', 2);
        const std::size_t second = first == std::string::npos ? first : path.find('\\', first + 1);
        driveLength = second == std::string::npos ? path.size() : second;
    }
    // C:\AB~1\CD~1 looks up the whole path for CD~1, then C:\AB~1 for AB~1, and stops at "C:",
    // building the result from the back.
    for (;;) {
        const std::size_t at = path.rfind('\\');
        const std::size_t p = at == std::string::npos ? 0 : at + 1;  // counted from 1, 0 for none
        if (driveLength == 0 || p < driveLength) {
            result = path + "\\" + result;
            break;
        }
        std::string component = path.substr(p);
        // A component with a wildcard is left alone, since a lookup could match some other entry.
        if (component.find('~') != std::string::npos && component.find_first_of("*?") == std::string::npos) {
            std::string longName;
            if (lookup && lookup(path, longName)) component = longName;
        }
        result = component + "\\" + result;
        path.resize(p - 1);
        if (path.empty()) break;
    }
    if (!result.empty() && result.back() == '\\') result.pop_back();
    return result;
}

} // namespace zr
