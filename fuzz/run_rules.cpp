// Property: the browser's command line is built from outside text (settings
// lines, the command line, the kiosk list) without crashing, and that text
// is never read as a format beyond "%s" and "%%": either the formatting
// fails with the format error, or every "%s" of the page's place is the
// page and nothing else changed. The long-name expansion never crashes and
// leaves a path without a drive part as it was. Message-box line breaks
// only add "\r\n" and leave no word over the limit.
// Input: fields separated by zero bytes: browser, page, extra arguments,
// command arguments, kiosk text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/errors.hpp"
#include "runtime/run/browser_rules.hpp"
#include "runtime/run/folder_name.hpp"
#include "runtime/run/message_text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> f(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0 && f.size() < 5)
            f.emplace_back();
        else
            f.back() += static_cast<char>(data[i]);
    }
    f.resize(5);
    zr::BrowserLaunchInputs in;
    in.pagePath = f[1];
    if (f[2] != "*") in.extraArgs = f[2];  // "*": none, as in the settings line
    in.commandArgs = f[3];
    in.kiosk = !f[4].empty();
    in.kioskText = f[4];
    try {
        const std::string line = zr::BuildBrowserCommandLine(f[0], in);
        // A program path leads its command line, quoted or not.
        if (!f[0].empty() && f[0][0] != '*' && line.find(f[0]) > 1) std::abort();
    } catch (const zr::Error&) {
    }
    // The formatter alone: a success is the text with its directives replaced.
    try {
        const std::string out = zr::FormatPagePath(f[2], f[1]);
        std::string expected;
        for (std::size_t i = 0; i < f[2].size(); ++i) {
            if (f[2][i] == '%') {
                expected += f[2][++i] == '%' ? std::string("%") : f[1];
            } else {
                expected += f[2][i];
            }
        }
        if (out != expected) std::abort();
    } catch (const zr::Error&) {
    }
    const std::string expanded = zr::ExpandLongPath(f[0], [](const std::string&, std::string& longName) {
        longName = "Long Name";
        return true;
    });
    const bool hasDrive = (f[0].size() >= 2 && f[0][1] == ':') || (f[0].size() >= 2 && f[0][0] == '\\' && f[0][1] == '\\');
    std::string trimmed = f[0];
    if (!trimmed.empty() && trimmed.back() == '\\') trimmed.pop_back();
    if (!hasDrive && expanded != trimmed) std::abort();
    (void)zr::IsPlainFolderName(f[3]);

    // Message-box line breaks: only "\r\n" is added, and no word is left
    // longer than the limit (a small one, so that short inputs reach it).
    // A double-byte test code page: bytes 0x81-0x9F lead.
    const auto lead = [](unsigned char c) { return c >= 0x81 && c <= 0x9F; };
    const std::string broken = zr::WithPathBreaks(f[1], 8, lead);
    std::string unbroken;
    std::size_t word = 0, longest = 0;
    for (std::size_t i = 0; i < broken.size(); ++i) {
        const bool inserted = broken.compare(i, 2, "\r\n") == 0 && f[1].find("\r\n") == std::string::npos;
        if (inserted) {
            ++i;
            word = 0;
            continue;
        }
        unbroken += broken[i];
        word = broken[i] == ' ' || broken[i] == '\r' || broken[i] == '\n' ? 0 : word + 1;
        longest = std::max(longest, word);
    }
    if (f[1].find("\r\n") == std::string::npos && (unbroken != f[1] || longest > 9)) std::abort();
    return 0;
}
