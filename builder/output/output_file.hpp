// The files zrsfx writes, and the one rule for where they go: an output
// never replaces what is not a regular file (a device, a folder, a FIFO,
// a socket), and a symbolic link the author names is followed, so the link
// stays and the file it points to gets the new content.
//
//   WriteOutputFile("book.exe", [&](FileStream& out) { out.write_exact(...); });
//
// writes "<target>.part" beside the target and renames it over the target
// once complete and closed; on any failure the target is untouched and the
// .part file removed. Files written into a folder that zrsfx fills with
// names taken from a file (extract, store-unpack --dump) follow no link at
// all: a link planted there could send a file anywhere.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/stream.hpp"

namespace zr {

// Removes a file (an unfinished output) when it goes out of scope, unless
// released first.
class FileGuard {
public:
    explicit FileGuard(std::filesystem::path path) : path_(std::move(path)) {}
    ~FileGuard() {
        if (path_.empty()) return;
        std::error_code ec;
        std::filesystem::remove(path_, ec);
    }
    FileGuard(const FileGuard&) = delete;
    FileGuard& operator=(const FileGuard&) = delete;
    void Release() { path_.clear(); }

private:
    std::filesystem::path path_;
};

// The file an output path stands for: the path itself, or, for a symbolic
// link (or a chain of them), the file the last one names, which need not
// exist yet (a dangling link is written through, as the shell's ">" does).
// Refuses, naming the path: an existing target that is not a regular file,
// a target that exists but cannot be written, a folder that does not exist,
// and a chain of links that does not end.
std::string ResolveOutputFile(const std::string& path);

// A temporary file's name beside a resolved output: `target` + `suffix`,
// refused when something other than a regular file (a stale one) holds it,
// such as a link that would send the bytes elsewhere.
std::string TemporaryFileBeside(const std::string& target, const std::string& suffix);

// Writes the output `path` through "<target>.part" (see above). Errors
// name `path`, the name the author gave. An existing target's permissions
// are kept.
void WriteOutputFile(const std::string& path, const std::function<void(FileStream&)>& write);
void WriteOutputFile(const std::string& path, const std::vector<std::uint8_t>& data);

// The path of a file `parts` (UTF-8 names, one per folder level) under
// `folder`: refuses a symbolic link at any level below `folder` and an
// existing file there that is not a regular file. `folder` itself may be
// a link; the author chose it.
std::string CheckedEntryPath(const std::string& folder, const std::vector<std::string>& parts);

// Writes a file whose path CheckedEntryPath gave, in place (names from an
// archive may include "x" and "x.part" both, so no temporary name is
// safe); a file that could not be completed is removed.
void WriteEntryFile(const std::string& path, const std::function<void(FileStream&)>& write);

} // namespace zr
