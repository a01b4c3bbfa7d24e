/*
 * Turns the key options of a reading command into one archive key. The constructor lists the
 * sources, AddTo lets each register its options before parsing, and Resolve asks each one
 * afterwards and accepts at most one answer. The parser writes into the sources' own members, so
 * they must outlive the parse.
 */
#include "builder/cli/archive_key.hpp"

#include "builder/cli/command.hpp"
#include "common/errors.hpp"
#include "common/stream.hpp"

namespace zr::cli {
namespace {

// --key K: the whole archive key as given.
class WholeKey final : public KeySource {
public:
    void AddOptions(CLI::App& command) override {
        option_ = command.add_option("--key", key_, "The whole archive key (for enciphered archives)");
    }
    std::optional<std::string> Key(const std::string&) override {
        // The option's count, not the text, decides whether a key was given: an explicit empty
        // --key still counts as an answer and clashes with --key-file.
        if (!option_ || option_->count() == 0) return std::nullopt;
        return key_;
    }
    std::string Names() const override { return "--key"; }

private:
    std::string key_;
    CLI::Option* option_ = nullptr;
};

// --key-file F: the key read from a file, so that it need not appear on a
// command line (where other users of the machine can see it).
class KeyFile final : public KeySource {
public:
    void AddOptions(CLI::App& command) override {
        option_ = command.add_option("--key-file", path_, "Read the whole archive key from a file (one trailing newline is dropped)");
    }
    std::optional<std::string> Key(const std::string&) override {
        if (!option_ || option_->count() == 0) return std::nullopt;
        return ReadKeyFile(path_);
    }
    std::string Names() const override { return "--key-file"; }

private:
    std::string path_;
    CLI::Option* option_ = nullptr;
};

} // namespace

std::string ReadKeyFile(const std::string& path) {
    const std::vector<std::uint8_t> bytes = ReadWholeFile(path);
    std::string key(bytes.begin(), bytes.end());
    // LF goes before CR, so "abc\r\n" gives "abc", while "abc\n\n" keeps its first newline. A lone
    // CR at the end is dropped as well.
    if (!key.empty() && key.back() == '\n') key.pop_back();
    if (!key.empty() && key.back() == '\r') key.pop_back();
    return key;
}

ArchiveKeyOptions::ArchiveKeyOptions() {
    sources_.push_back(std::make_unique<WholeKey>());
    sources_.push_back(std::make_unique<KeyFile>());
    sources_.push_back(MakePasswordKey());
}

void ArchiveKeyOptions::AddTo(CLI::App& command) {
    for (auto& s : sources_) s->AddOptions(command);
}

std::string ArchiveKeyOptions::Resolve(const std::string& publication) const {
    std::optional<std::string> key;
    std::string from;
    for (const auto& s : sources_) {
        // The loop goes on after the first answer, because only asking the remaining sources can
        // reveal a second one. `from` keeps the first source's names for that message.
        std::optional<std::string> k = s->Key(publication);
        if (!k) continue;
        if (key) throw UsageError("Give only one of " + from + " and " + s->Names());
        key = std::move(k);
        from = s->Names();
    }
    return key.value_or(std::string());
}

} // namespace zr::cli
