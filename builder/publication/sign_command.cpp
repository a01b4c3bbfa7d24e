#include "builder/publication/sign_command.hpp"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "builder/output/output_file.hpp"
#include "builder/output/utf8_path.hpp"
#include "common/errors.hpp"
#include "common/stream.hpp"
#include "runtime/archive/archive_location.hpp"

#ifdef _WIN32
#include <windows.h>  // the wide command line for _wpopen
#else
#include <sys/wait.h>
#endif

namespace zr {
namespace fs = std::filesystem;

namespace {

constexpr const char* kIn = "{in}";
constexpr const char* kOut = "{out}";

std::string Quoted(const std::string& path) {
#ifdef _WIN32
    return "\"" + path + "\"";  // a Windows path holds no double quote
#else
    std::string q = "'";
    for (char c : path) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
#endif
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (std::size_t p = text.find(from); p != std::string::npos; p = text.find(from, p + to.size()))
        text.replace(p, from.size(), to);
}

struct CommandResult {
    int status = 0;  // 0: success
    std::string output;
};

// Runs `line` through the system's shell with stderr joined to stdout.
CommandResult RunShell(const std::string& line) {
    CommandResult r;
    std::fflush(nullptr);
#ifdef _WIN32
    // cmd /c strips the outer quotes of a line that starts with one.
    const std::string full = "\"" + line + " 2>&1\"";
    const int n = MultiByteToWideChar(CP_UTF8, 0, full.c_str(), -1, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n > 0 ? n : 1), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, full.c_str(), -1, wide.data(), n);
    FILE* pipe = _wpopen(wide.c_str(), L"rb");
#else
    FILE* pipe = popen((line + " 2>&1").c_str(), "r");
#endif
    if (!pipe) throw Error("the sign command could not be started");
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) != 0;) r.output.append(buffer, got);
#ifdef _WIN32
    r.status = _pclose(pipe);
#else
    const int raw = pclose(pipe);
    r.status = raw == -1 ? -1 : WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + (WIFSIGNALED(raw) ? WTERMSIG(raw) : 0);
#endif
    return r;
}

} // namespace

void CheckSignCommand(const std::string& command) {
    if (command.find(kIn) == std::string::npos)
        throw Error("the sign command names no {in}, the file to sign: \"" + command + "\"");
}

std::string SignCommandLine(const std::string& command, const std::string& in, const std::string& out) {
    std::string line = command;
    ReplaceAll(line, kIn, Quoted(in));
    ReplaceAll(line, kOut, Quoted(out));
    return line;
}

void SignFile(const std::string& command, const std::string& in, const std::string& out, const std::string& what) {
    CheckSignCommand(command);
    const bool inPlace = command.find(kOut) == std::string::npos;
    std::error_code ec;
    fs::remove(PathFromUtf8(out), ec);
    if (inPlace) fs::copy_file(PathFromUtf8(in), PathFromUtf8(out), ec);
    if (ec) throw Error("cannot copy " + in + " to sign it: " + ec.message());
    const std::string line = SignCommandLine(command, inPlace ? out : in, out);
    const CommandResult r = RunShell(line);
    std::string output = r.output;
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
    if (r.status != 0)
        throw Error("the sign command failed on " + what + " (exit status " + std::to_string(r.status) + "): " +
                    line + (output.empty() ? std::string() : "\n" + output));
    if (!fs::is_regular_file(PathFromUtf8(out), ec))
        throw Error("the sign command wrote no signed file for " + what + ": " + line +
                    (output.empty() ? std::string() : "\n" + output));
    FileStream signedFile(out, FileStream::Mode::Read);
    if (FindCertificateTableInFile(signedFile).size == 0)
        throw Error("the sign command left " + what + " without a signature: " + line +
                    (output.empty() ? std::string() : "\n" + output));
}

std::vector<std::uint8_t> SignBytes(const std::string& command, const std::vector<std::uint8_t>& unsignedBytes,
                                    const std::string& workPath, const std::string& extension,
                                    const std::string& what) {
    const std::string in = TemporaryFileBeside(workPath, ".unsigned" + extension);
    const std::string out = TemporaryFileBeside(workPath, ".signed" + extension);
    FileGuard inGuard(PathFromUtf8(in)), outGuard(PathFromUtf8(out));
    {
        FileStream f(in, FileStream::Mode::Create);
        f.write_exact(unsignedBytes.data(), unsignedBytes.size());
        f.close();
    }
    SignFile(command, in, out, what);
    return ReadWholeFile(out);
}

} // namespace zr
