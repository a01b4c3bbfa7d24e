// The archive key of list, extract and verify for a publication
// executable: settings line 21 followed by the password, as the runtime
// builds it. Without --key the key comes from the publication's own
// settings, so `zrsfx list book.exe` works on any publication and
// `--password P` (or `--password-file F`) opens a protected one.
#include <memory>
#include <optional>
#include <string>

#include "builder/archive/codepage.hpp"
#include "builder/cli/archive_key.hpp"
#include "builder/cli/password_file.hpp"
#include "builder/publication/publication_info.hpp"
#include "common/errors.hpp"

namespace zr::cli {
namespace {

class PasswordKey final : public KeySource {
public:
    void AddOptions(CLI::App& command) override {
        command_ = &command;
        option_ = command.add_option("--password", password_,
                                     "The publication's password (the key is built from its settings)");
        fileOption_ = command.add_option("--password-file", passwordFile_,
                                         "Read the password from the first line of this file (\"-\": standard input)");
    }

    std::optional<std::string> Key(const std::string& publication) override {
        const bool given = (option_ && option_->count() > 0) || (fileOption_ && fileOption_->count() > 0);
        const CLI::Option* whole = command_ ? command_->get_option_no_throw("--key") : nullptr;
        if (!given && whole && whole->count() > 0) return std::nullopt;
        std::vector<std::string> lines;
        try {
            lines = ReadPublicationSettings(publication);
        } catch (const Error& e) {
            // Not a publication of this format: an archive appended to some
            // other program, read with --key or in plain.
            if (!given) return std::nullopt;
            throw Error("cannot build the key from the publication's settings: " + std::string(e.what()));
        }
        std::optional<std::string> password8;
        if (given) {
            std::string codepage = kDefaultCodePage;
            if (const CLI::Option* cp = command_->get_option_no_throw("--codepage"); cp && cp->count() > 0)
                codepage = cp->as<std::string>();
            const std::string password =
                PasswordFromOptions(option_->count() > 0, password_, passwordFile_);
            // A publication with the Unicode entries takes the password in UTF-8.
            password8 = RecordedUnicodeNames(publication) ? password
                                                          : CodePage::Named(codepage).FromUtf8(password, "the password");
        }
        return PublicationKey(lines, password8);
    }

    std::string Names() const override { return "--password/--password-file"; }

private:
    CLI::App* command_ = nullptr;
    CLI::Option* option_ = nullptr;
    CLI::Option* fileOption_ = nullptr;
    std::string password_, passwordFile_;
};

} // namespace

std::unique_ptr<KeySource> MakePasswordKey() { return std::make_unique<PasswordKey>(); }

} // namespace zr::cli
