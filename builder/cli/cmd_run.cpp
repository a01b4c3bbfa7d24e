// zrsfx run EXE [--browser PROGRAM] [-- ARGS]: runs a publication and
// reports its full exit code. On Linux under Wine: on the author's display
// when DISPLAY answers, else on a private Xvfb display that this command
// starts and ends; --browser makes the run use PROGRAM (a Windows program,
// or a path Wine maps) as the reader's remembered browser for this run. On
// Windows the publication is simply started.
// zrsfx preview SRC: the checks of `zrsfx build` (nothing is written),
// then the start page opened in the local browser (xdg-open; on Windows the
// program .html files open with).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "builder/cli/command.hpp"
#include "builder/output/utf8_path.hpp"
#include "builder/publication/publication_builder.hpp"
#include "common/errors.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

namespace zr::cli {
namespace {
namespace fs = std::filesystem;

struct RunCommand {
    std::string exe;
    std::string browser;
    std::vector<std::string> args;
};

// The remembered browser of every publication (the runtime's registry value).
constexpr const char* kChoiceKey = "HKCU\\SOFTWARE\\ZRSFXViewer";
// Makes the run take the remembered browser without asking.
constexpr const char* kUseRememberedArgument = "/zrr";

std::string ExitCodeText(std::uint32_t code) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08X", code);
    return hex;
}

#ifdef _WIN32

std::wstring Wide(const std::string& utf8) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n > 0 ? n : 1), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, w.data(), n);
    w.resize(w.size() - 1);
    return w;
}

std::wstring Quote(const std::wstring& arg) { return L"\"" + arg + L"\""; }

// Starts the command line and waits for its end; its exit code.
std::uint32_t RunAndWait(std::wstring commandLine) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
        throw Error("cannot start the publication (system error " + std::to_string(GetLastError()) + ")");
    WaitForSingleObject(info.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(info.hProcess, &code);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return code;
}

std::uint32_t RunPublication(const RunCommand& c) {
    std::wstring line = Quote(Wide(c.exe));
    if (!c.browser.empty()) {
        RunAndWait(L"reg add " + Wide(kChoiceKey) + L" /v BrowserPath /t REG_SZ /d " + Quote(Wide(c.browser)) + L" /f");
        line += L" " + Wide(kUseRememberedArgument);
    }
    for (const std::string& a : c.args) line += L" " + Quote(Wide(a));
    return RunAndWait(line);
}

void OpenInBrowser(const std::string& page) {
    const auto r = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", Wide(page).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    if (r <= 32) throw Error("no program opens " + page + " (system error " + std::to_string(r) + ")");
}

#else

constexpr const char* kWineHint =
    "Wine is not installed (no \"wine\" on PATH); `zrsfx run` needs it to run a Windows program here.\n"
    "On Debian or Ubuntu: sudo dpkg --add-architecture i386 && sudo apt-get update && "
    "sudo apt-get install wine wine32\n"
    "(and xvfb to run without a display: sudo apt-get install xvfb)";

bool OnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    if (!path) return false;
    std::string all = path;
    for (std::size_t start = 0; start <= all.size();) {
        std::size_t end = all.find(':', start);
        if (end == std::string::npos) end = all.size();
        const std::string dir = all.substr(start, end - start);
        const std::string candidate = (dir.empty() ? "." : dir) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

// Starts `argv` (searched on PATH) and returns its id.
pid_t Start(const std::vector<std::string>& argv, bool quiet) {
    std::vector<char*> raw;
    for (const std::string& a : argv) raw.push_back(const_cast<char*>(a.c_str()));
    raw.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (quiet) {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", 0x1 /* O_WRONLY */, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", 0x1, 0);
    }
    pid_t pid = 0;
    const int e = posix_spawnp(&pid, raw[0], &actions, nullptr, raw.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (e != 0) throw Error("cannot start " + argv[0] + ": " + std::generic_category().message(e));
    return pid;
}

int Wait(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

// A display that answers: its socket for a local one (":N"); any other
// form is trusted.
bool DisplayAnswers() {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return false;
    std::string d = display;
    if (d[0] != ':') return true;
    d = d.substr(1, d.find('.') == std::string::npos ? std::string::npos : d.find('.') - 1);
    struct stat st{};
    return stat(("/tmp/.X11-unix/X" + d).c_str(), &st) == 0;
}

// A private Xvfb display, ended when this goes out of scope.
class PrivateDisplay {
public:
    PrivateDisplay() {
        if (!OnPath("Xvfb"))
            throw Error("no display to run on (DISPLAY is not set or does not answer) and no Xvfb to make one; "
                        "on Debian or Ubuntu: sudo apt-get install xvfb");
        int n = 90;
        struct stat st{};
        while (stat(("/tmp/.X11-unix/X" + std::to_string(n)).c_str(), &st) == 0 ||
               stat(("/tmp/.X" + std::to_string(n) + "-lock").c_str(), &st) == 0)
            ++n;
        name_ = ":" + std::to_string(n);
        pid_ = Start({"Xvfb", name_, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"}, true);
        for (int i = 0; i < 200; ++i) {
            if (stat(("/tmp/.X11-unix/X" + std::to_string(n)).c_str(), &st) == 0) return;
            usleep(25000);
        }
        Stop();
        throw Error("Xvfb did not start a display " + name_);
    }
    ~PrivateDisplay() { Stop(); }
    PrivateDisplay(const PrivateDisplay&) = delete;
    PrivateDisplay& operator=(const PrivateDisplay&) = delete;
    const std::string& Name() const { return name_; }

private:
    void Stop() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            Wait(pid_);
            pid_ = 0;
        }
    }
    std::string name_;
    pid_t pid_ = 0;
};

// A Unix path as Wine's drive Z: names it.
std::string WinePath(const std::string& path) {
    std::error_code ec;
    std::string full = fs::absolute(PathFromUtf8(path), ec).string();
    for (char& ch : full)
        if (ch == '/') ch = '\\';
    return "Z:" + full;
}

// A batch file runs the publication, since Wine gives the shell only the
// low byte of an exit code: cmd's ERRORLEVEL holds all 32 bits (signed).
std::uint32_t RunPublication(const RunCommand& c) {
    if (!OnPath("wine")) throw Error(kWineHint);
    std::error_code ec;
    if (!fs::is_regular_file(PathFromUtf8(c.exe), ec)) throw Error("cannot read " + c.exe + ": no such file");
    std::unique_ptr<PrivateDisplay> display;
    if (!DisplayAnswers()) {
        display = std::make_unique<PrivateDisplay>();
        setenv("DISPLAY", display->Name().c_str(), 1);
        // A fresh prefix on a display nobody sees must not wait for the
        // Mono and Gecko installers' windows.
        setenv("WINEDLLOVERRIDES", "mscoree=d;mshtml=d", 0);
        if (!Quiet()) std::fprintf(stderr, "zrsfx: no display answers; running on a private Xvfb display %s\n",
                                   display->Name().c_str());
    }
    setenv("WINEDEBUG", "-all", 0);
    char folder[] = "/tmp/zrsfx-run-XXXXXX";
    if (!mkdtemp(folder)) throw Error("cannot make a temporary folder for the run");
    const std::string work = folder;
    struct Remove {
        std::string path;
        ~Remove() {
            std::error_code e;
            fs::remove_all(path, e);
        }
    } removeWork{work};
    std::string script = "@echo off\r\n";
    std::string line = "\"" + WinePath(c.exe) + "\"";
    if (!c.browser.empty()) {
        std::string browser = c.browser;
        if (!browser.empty() && browser[0] == '/') browser = WinePath(browser);
        script += std::string("reg add ") + kChoiceKey + " /v BrowserPath /t REG_SZ /d \"" + browser +
                  "\" /f >nul 2>nul\r\n";
        line += std::string(" ") + kUseRememberedArgument;
    }
    for (const std::string& a : c.args) line += " \"" + a + "\"";
    script += line + "\r\n";
    script += "echo %ERRORLEVEL%> \"" + WinePath(work + "/code.txt") + "\"\r\n";
    {
        std::FILE* f = std::fopen((work + "/run.cmd").c_str(), "wb");
        if (!f) throw Error("cannot write the run's batch file in " + work);
        std::fwrite(script.data(), 1, script.size(), f);
        std::fclose(f);
    }
    const int status = Wait(Start({"wine", "cmd", "/c", WinePath(work + "/run.cmd")}, false));
    std::FILE* f = std::fopen((work + "/code.txt").c_str(), "rb");
    if (!f) throw Error("Wine did not run the publication (wine exit status " + std::to_string(status) + ")");
    char text[32] = {};
    const std::size_t got = std::fread(text, 1, sizeof text - 1, f);
    std::fclose(f);
    text[got] = '\0';
    return static_cast<std::uint32_t>(std::strtoll(text, nullptr, 10));
}

void OpenInBrowser(const std::string& page) {
    if (!OnPath("xdg-open"))
        throw Error("no xdg-open to open " + page + " with; on Debian or Ubuntu: sudo apt-get install xdg-utils");
    const int status = Wait(Start({"xdg-open", page}, false));
    if (status != 0) throw Error("xdg-open could not open " + page + " (exit status " + std::to_string(status) + ")");
}

#endif

void RunRun(const RunCommand& c) {
    const std::uint32_t code = RunPublication(c);
    std::printf("%s: exit code %s%s\n", c.exe.c_str(), ExitCodeText(code).c_str(),
                code == 0 ? "" : code == 0xFFFFFFFFu ? " (the publication reported an error)" : "");
    if (code != 0) throw Error(c.exe + " ended with exit code " + ExitCodeText(code));
}

struct PreviewCommand {
    BuildOptions options;
    std::string config, runtime;
};

void RunPreview(PreviewCommand& c) {
    BuildOptions o = c.options;
    if (!c.config.empty()) o.config = c.config;
    if (!c.runtime.empty()) o.runtimeDir = c.runtime;
    std::error_code ec;
    const fs::path temp = fs::temp_directory_path(ec);
    if (ec) throw Error("no temporary folder for the preview's checks: " + ec.message());
    o.output = Utf8FromPath(temp / ("zrsfx-preview-" + std::to_string(static_cast<long long>(
#ifdef _WIN32
                                                             GetCurrentProcessId()
#else
                                                             getpid()
#endif
                                                                 )) +
                                    ".exe"));
    o.checkOnly = true;
    const BuildReport r = BuildPublication(o);  // with --strict, a warning raises before this returns
    if (!Quiet()) std::fprintf(stderr, "zrsfx: opening %s\n", r.startPage.c_str());
    OpenInBrowser(r.startPage);
}

} // namespace

void AddRunCommands(CLI::App& app) {
    auto c = std::make_shared<RunCommand>();
    CLI::App* run = app.add_subcommand(
        "run", "Run a publication (under Wine on Linux) and report its exit code: zrsfx run EXE [-- ARGS]");
    run->add_option("EXE", c->exe, "The publication executable")->required();
    run->add_option("--browser", c->browser,
                    "The browser the publication opens its pages with (a Windows program; a /path is "
                    "taken through Wine's drive Z:), remembered as the reader's choice");
    run->add_option("ARGS", c->args, "Arguments for the publication, after --");
    run->callback([c] { RunRun(*c); });

    auto p = std::make_shared<PreviewCommand>();
    CLI::App* preview = app.add_subcommand(
        "preview", "Check a source folder as `build` does, then open its start page in the local browser");
    preview->add_option("SRC", p->options.sourceDir, "Folder with the pages, pictures and other files")->required();
    preview->add_option("--config", p->config, "Settings file (default: SRC/publication.toml when present)");
    preview->add_option("--runtime", p->runtime, "Folder holding launcher.exe and DLLStub.dll");
    preview->add_flag("--strict", p->options.strict, "Treat warnings as errors: nothing is opened when there is one");
    preview->add_flag("--follow-links", p->options.followLinks, "Take file links that lead out of SRC");
    preview->callback([p] { RunPreview(*p); });
}

} // namespace zr::cli
