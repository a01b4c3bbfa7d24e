// Where the archive key of the reading commands (list, extract, verify)
// comes from. `--key K` or `--key-file F` gives the whole key; other sources (for example a
// password combined with the publication's settings) are a KeySource in
// their own file, made by a function declared here and listed in
// ArchiveKeyOptions' constructor, and are offered by every reading command:
//
//   class PasswordKey final : public zr::cli::KeySource { ... };
//   std::unique_ptr<KeySource> MakePasswordKey() { return std::make_unique<PasswordKey>(); }
#pragma once

#include <CLI/CLI.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zr::cli {

class KeySource {
public:
    virtual ~KeySource() = default;
    // Adds this source's options to a reading command.
    virtual void AddOptions(CLI::App& command) = 0;
    // After parsing: the key, or nullopt when this source's options were
    // not given. `publication` is the FILE argument (a source may read its
    // settings). Raise zr::Error for a fault.
    virtual std::optional<std::string> Key(const std::string& publication) = 0;
    // The option names, for the message when two sources are given.
    virtual std::string Names() const = 0;
};

// --password P or --password-file F with the publication's settings
// (password_key.cpp).
std::unique_ptr<KeySource> MakePasswordKey();

// The bytes of a key file, without one trailing newline (LF or CR LF).
std::string ReadKeyFile(const std::string& path);

// The key sources of one command, in this order: --key, --key-file,
// --password/--password-file.
class ArchiveKeyOptions {
public:
    ArchiveKeyOptions();
    void AddTo(CLI::App& command);
    // The key for `publication`: "" when no source was given; more than one
    // given raises zr::Error.
    std::string Resolve(const std::string& publication) const;

private:
    std::vector<std::unique_ptr<KeySource>> sources_;
};

} // namespace zr::cli
