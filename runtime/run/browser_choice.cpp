#include "runtime/run/browser_choice.hpp"

#include "runtime/run/browser_rules.hpp"

namespace zr {

bool IsBrowserTemplate(const std::string& browser) { return !browser.empty() && browser[0] == '*'; }

std::string ExtensionOf(const std::string& path) {
    const std::string name = FileNamePart(path);
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

namespace {

// The associated program, then the open commands of the extension and of
// "HTTP"; empty when none is usable.
std::string DefaultBrowser(const BrowserChoiceInputs& in, BrowserLookup& system) {
    std::string browser;
    if (!in.skipAssociation) {
        std::string found;
        if (system.FindAssociatedProgram(found) > 33) browser = found;
    }
    if (system.FileExists(browser)) return browser;
    for (const std::string& key : {ExtensionOf(in.startPage), std::string("HTTP")}) {
        browser = system.OpenCommandBrowser(key);
        if (IsBrowserTemplate(browser) || system.FileExists(browser)) return browser;
    }
    return std::string();
}

} // namespace

std::optional<std::string> DecideBrowser(const BrowserChoiceInputs& in, BrowserLookup& system) {
    const auto usable = [&](const std::string& b) { return IsBrowserTemplate(b) || system.FileExists(b); };
    const bool useRemembered = in.commandArgs.find("/zrr") != std::string::npos;
    std::optional<std::string> remembered;
    if (useRemembered) {
        remembered = system.RememberedBrowser();
        if (!IsBrowserTemplate(*remembered) && system.FileExists(*remembered)) return remembered;
    }
    std::string browser = DefaultBrowser(in, system);
    if (!usable(browser) || useRemembered) {
        if (!remembered) remembered = system.RememberedBrowser();
        if (IsBrowserTemplate(browser))
            browser = *remembered;
        else if (system.FileExists(*remembered))
            browser = *remembered;
    }
    if (usable(browser) && in.commandArgs != "/zrb") return browser;
    return std::nullopt;
}

} // namespace zr
