#include "builder/output/output_file.hpp"

#include <filesystem>
#include <system_error>

#include "builder/output/utf8_path.hpp"
#include "common/errors.hpp"

namespace zr {
namespace fs = std::filesystem;

namespace {

// More links in a row than this is a loop (the limit Linux itself uses).
constexpr int kMaxLinks = 40;

// What a file that is not a regular file is, in the author's words.
std::string KindOf(fs::file_type type) {
    switch (type) {
    case fs::file_type::directory: return "a folder";
    case fs::file_type::block:
    case fs::file_type::character: return "a device";
    case fs::file_type::fifo: return "a FIFO (named pipe)";
    case fs::file_type::socket: return "a socket";
    case fs::file_type::symlink: return "a symbolic link";
    default: return "not a regular file";
    }
}

// The name an error shows: the author's path, and where a link led.
std::string Shown(const std::string& path, const fs::path& target) {
    const std::string t = Utf8FromPath(target);
    if (t == path) return path;
    std::string shown = path;
    shown += " (a link to ";
    shown += t;
    shown += ')';
    return shown;
}

// The type of `p` itself (a link is not followed); not_found when absent.
fs::file_type TypeOf(const fs::path& p, const std::string& shown) {
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(p, ec);
    if (ec && st.type() != fs::file_type::not_found)
        throw Error("cannot examine " + shown + ": " + ec.message());
    return st.type();
}

[[noreturn]] void RefuseKind(const std::string& shown, fs::file_type type, const char* advice) {
    throw Error("the output " + shown + " exists and is " + KindOf(type) + ", not a file; " + advice);
}


} // namespace

std::string ResolveOutputFile(const std::string& path) {
    fs::path target = PathFromUtf8(path);
    fs::file_type type = TypeOf(target, path);
    for (int links = 0; type == fs::file_type::symlink; ++links) {
        if (links == kMaxLinks)
            throw Error("the output " + path + " is a chain of more than " + std::to_string(kMaxLinks) +
                        " symbolic links (a loop?); give a file name");
        std::error_code ec;
        const fs::path next = fs::read_symlink(target, ec);
        if (ec) throw Error("cannot read the link " + Utf8FromPath(target) + ": " + ec.message());
        target = next.is_absolute() ? next : target.parent_path() / next;
        type = TypeOf(target, Shown(path, target));
    }
    const std::string resolved = Utf8FromPath(target);
    const std::string shown = Shown(path, target);
    if (type == fs::file_type::not_found) {
        std::error_code ec;
        const fs::path folder = target.parent_path();
        if (!folder.empty() && !fs::is_directory(folder, ec))
            throw Error("the folder of the output " + shown + " does not exist");
        return resolved;
    }
    if (type != fs::file_type::regular) RefuseKind(shown, type, "give a file name");
    // The file is replaced by a rename, which its own permissions would not
    // stop: opening it for writing (without changing it) makes a read-only
    // file refuse as the author expects, in the system's words.
    try {
        FileStream probe(resolved, FileStream::Mode::ReadWrite);
        probe.close();
    } catch (const FileError& e) {
        throw FileError("write", shown, static_cast<int>(e.code()));
    }
    return resolved;
}

std::string TemporaryFileBeside(const std::string& target, const std::string& suffix) {
    const std::string temporary = target + suffix;
    const fs::file_type type = TypeOf(PathFromUtf8(temporary), temporary);
    if (type != fs::file_type::not_found && type != fs::file_type::regular)
        throw Error("the temporary file " + temporary + " exists and is " + KindOf(type) +
                    ", not a file; remove it");
    return temporary;
}

void WriteOutputFile(const std::string& path, const std::function<void(FileStream&)>& write) {
    const std::string target = ResolveOutputFile(path);
    const std::string partial = TemporaryFileBeside(target, ".part");
    const fs::path targetPath = PathFromUtf8(target);
    const fs::path partialPath = PathFromUtf8(partial);
    FileGuard guard(partialPath);
    try {
        FileStream out(partial, FileStream::Mode::Create);
        std::error_code ec;
        const fs::file_status existing = fs::status(targetPath, ec);
        if (!ec && fs::is_regular_file(existing))
            fs::permissions(partialPath, existing.permissions(), fs::perm_options::replace, ec);
        write(out);
        out.close();
    } catch (const FileError& e) {
        // The temporary name is an implementation detail: the author named
        // the output.
        if (e.path() != partial) throw;
        throw FileError(e.operation(), path, static_cast<int>(e.code()));
    }
    std::error_code ec;
    fs::rename(partialPath, targetPath, ec);
    if (ec) throw Error("cannot write " + path + ": " + ec.message());
    guard.Release();
}

void WriteOutputFile(const std::string& path, const std::vector<std::uint8_t>& data) {
    WriteOutputFile(path, [&data](FileStream& out) { out.write_exact(data.data(), data.size()); });
}

std::string CheckedEntryPath(const std::string& folder, const std::vector<std::string>& parts) {
#ifdef _WIN32
    const char separator = '\\';
#else
    const char separator = '/';
#endif
    std::string path = folder;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        path += separator;
        path += parts[i];
        const fs::file_type type = TypeOf(PathFromUtf8(path), path);
        if (type == fs::file_type::not_found) continue;
        if (type == fs::file_type::symlink)
            throw Error(path + " is a symbolic link inside " + folder +
                        "; files are written there without following links: remove it or choose another folder");
        const bool last = i + 1 == parts.size();
        if (!last && type != fs::file_type::directory)
            throw Error(path + " exists and is " + KindOf(type) + ", where a folder goes");
        if (last && type != fs::file_type::regular) RefuseKind(path, type, "remove it or choose another folder");
    }
    return path;
}

void WriteEntryFile(const std::string& path, const std::function<void(FileStream&)>& write) {
    bool created = false;
    try {
        FileStream out(path, FileStream::Mode::Create);
        created = true;
        write(out);
        out.close();
    } catch (...) {
        // Closed by now, so the removal works on Windows too.
        if (created) {
            std::error_code ec;
            fs::remove(PathFromUtf8(path), ec);
        }
        throw;
    }
}

} // namespace zr
