// Which browser shows the publication, as a decision over what the system
// answers: the remembered browser, the program of the start page's file
// type, the registry's open commands and which files exist. The questions
// are asked through BrowserLookup, each only when the decision needs its
// answer (a run with "/zrr" and a remembered browser that exists asks
// nothing else), so that the Win32 side (browser.cpp) is a thin layer of
// system calls and the decision is tested natively. Portable.
#pragma once

#include <optional>
#include <string>

namespace zr {

// A browser value is a program path, usable when that file exists, or "*"
// followed by a command template holding "%1", always usable.
bool IsBrowserTemplate(const std::string& browser);

// What the system answers to the browser choice.
class BrowserLookup {
public:
    virtual ~BrowserLookup() = default;
    // "BrowserPath" of the viewer's registry key; empty when there is none.
    virtual std::string RememberedBrowser() = 0;
    // The system's answer to "which program opens the start page's file
    // type": its result code and the program (FindExecutable).
    virtual int FindAssociatedProgram(std::string& program) = 0;
    // The browser value of the registry's open command for an extension
    // (".html") or for "HTTP"; empty when there is none.
    virtual std::string OpenCommandBrowser(const std::string& key) = 0;
    // A file (not a folder) exists at `path`.
    virtual bool FileExists(const std::string& path) = 0;
};

struct BrowserChoiceInputs {
    std::string startPage;         // the start page line; its extension names the open command
    bool skipAssociation = false;  // the file type's program is not asked
    std::string commandArgs;       // the run's arguments: "/zrr" anywhere, or exactly "/zrb"
};

// The browser the run uses without asking the reader, or nothing when the
// reader must choose (none was found, or the arguments are exactly "/zrb").
//  1. With "/zrr", a remembered program that exists is the answer.
//  2. Otherwise the default browser: the file type's program when the
//     system's code is above 33 (Wine answers 33 on success, so only
//     results above it count) and the file exists, else the open command of
//     the start page's extension, else that of "HTTP", each taken when it
//     is a template or an existing file.
//  3. When that is not usable, or with "/zrr": a template gives way to the
//     remembered value, a program to a remembered program that exists.
std::optional<std::string> DecideBrowser(const BrowserChoiceInputs& in, BrowserLookup& system);

// The extension of the last name of a path, with its dot; empty for none.
std::string ExtensionOf(const std::string& path);

} // namespace zr
