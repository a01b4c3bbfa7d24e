// zrsfx info EXE [--password P | --password-file F] [--json]: what a publication executable
// holds: its settings by name, the store entries, the runtime package and
// the archive. The password digest shows only as set or not set, and the
// key prefix never.
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "builder/cli/command.hpp"
#include "builder/cli/json_text.hpp"
#include "builder/cli/password_file.hpp"
#include "builder/codepage.hpp"
#include "builder/method_encoders.hpp"
#include "builder/publication_info.hpp"
#include "builder/publication_settings.hpp"
#include "common/errors.hpp"

namespace zr::cli {
namespace {

struct InfoCommand {
    std::string file;
    std::string password, passwordFile;
    bool havePassword = false;
    std::string codepage = "1252";
    bool json = false;
};

using zr::cli::JsonString;

// A settings text for people: the code page's characters in UTF-8 and the
// "/§" line breaks as real ones.
std::string Readable(const std::string& line, const CodePage& cp) {
    std::string text = cp.ToUtf8(line);
    const std::string marker = cp.ToUtf8(kLineBreakMarker);
    for (std::size_t p = text.find(marker); p != std::string::npos; p = text.find(marker, p + 1))
        text.replace(p, marker.size(), "\n");
    return text;
}

// Settings by name, in the order of the settings keys; derived values for
// the lines that hold no text of the author's. The texts of "MESSAGES" are
// those the run shows: the built-in ones for a publication without them.
std::vector<std::pair<std::string, std::string>> NamedSettings(const PublicationInfo& info, const CodePage& cp) {
    std::vector<std::pair<std::string, std::string>> out;
    const auto& lines = info.lines;
    auto line = [&](int i) { return i < static_cast<int>(lines.size()) ? lines[static_cast<std::size_t>(i)] : std::string(); };
    out.emplace_back("format", Readable(line(0), cp));
    for (const SettingKey& k : SettingKeys()) {
        if (k.line < 0) {
            for (const RunMessageKey& m : RunMessageKeys())
                if (std::string_view(m.key) == k.key) out.emplace_back(k.key, Readable(info.messages.*m.text, cp));
            continue;
        }
        const std::string v = line(k.line);
        const std::string key = k.key;
        if (key == "password") {
            out.emplace_back(key, info.password_set ? "set" : "not set");
        } else if (key == "encipher") {
            out.emplace_back(key, v.empty() ? "no key prefix" : "key prefix set (not shown)");
        } else if (key == "information_document") {
            out.emplace_back(key, v == "1" ? "shown (entry RICH)" : "off");
        } else if (key == "splash") {
            out.emplace_back(key, v == "1" ? "shown (entry SPLASH)" : "off");
        } else if (key == "check_length") {
            out.emplace_back("archive_length", v == "*" ? "not checked" : v);
        } else if (k.kind == SettingKind::Bool) {
            const bool on = key == "browser.remember_choice" ? v != "0" : v == "1";
            out.emplace_back(key, on ? "true" : "false");
        } else if ((k.kind == SettingKind::OptText || k.kind == SettingKind::OptString) && v == "*") {
            out.emplace_back(key, "off");
        } else if (key == "messages.password_prompt" && v == "*") {
            out.emplace_back(key, "off (no password)");
        } else {
            out.emplace_back(key, Readable(v, cp));
        }
    }
    return out;
}

std::string Methods(const PublicationInfo& info) {
    std::map<std::string, int> count;
    for (const auto& f : info.files) ++count[MethodName(f.method)];
    std::string text;
    for (const auto& [name, n] : count) text += (text.empty() ? "" : ", ") + name + " " + std::to_string(n);
    return text;
}

void PrintText(const PublicationInfo& info, const CodePage& cp) {
    std::printf("%s: %lld bytes\n", info.path.c_str(), static_cast<long long>(info.file_size));
    std::printf("\nRuntime package (resource ENG):\n");
    if (!info.package_error.empty()) {
        std::printf("  unreadable: %s\n", info.package_error.c_str());
    } else {
        std::printf("  %u bytes, runtime module %u bytes (tail %u), checksum %08X valid\n", info.package_size,
                    info.module_size, info.tail_size, info.checksum);
        std::printf("  icon MAINICON: %s\n", info.has_icon ? "present" : "missing");
    }
    if (!info.version.empty()) {
        std::printf("\nVersion information:\n");
        for (const auto& [k, v] : info.version) std::printf("  %-18s %s\n", k.c_str(), v.c_str());
    }
    if (!info.store.empty()) {
        std::printf("\nResource store:\n");
        for (const StoreEntry& e : info.store)
            std::printf("  %-10s %zu bytes\n", cp.ToUtf8(e.name).c_str(), e.data.size());
    }
    if (!info.lines.empty()) {
        std::printf("\nSettings:\n");
        for (const auto& [k, v] : NamedSettings(info, cp)) {
            std::string shown = v;
            for (std::size_t p = shown.find('\n'); p != std::string::npos; p = shown.find('\n', p + 1))
                shown.replace(p, 1, "\n" + std::string(35, ' '));
            std::printf("  %-32s %s\n", k.c_str(), shown.c_str());
        }
    }
    std::printf("\nArchive:\n  start %lld, length %lld", static_cast<long long>(info.archive_start),
                static_cast<long long>(info.archive_length));
    if (info.length_ok)
        std::printf(" (%s the length the settings expect)", *info.length_ok ? "matches" : "DIFFERS FROM");
    if (info.certificate.size != 0)
        std::printf("\n  signed: a certificate table of %u bytes at offset %u (not validated)", info.certificate.size,
                    info.certificate.offset);
    std::printf("\n  %s\n", info.password_set ? "enciphered, protected by a password"
                            : info.enciphered  ? "enciphered"
                                               : "not enciphered");
    if (info.password_ok) std::printf("  the password given is %s\n", *info.password_ok ? "right" : "WRONG");
    if (!info.archive_error.empty())
        std::printf("  file table not read: %s\n", info.archive_error.c_str());
    else
        std::printf("  %zu files (%s)\n", info.files.size(), Methods(info).c_str());
}

void PrintJson(const PublicationInfo& info, const CodePage& cp) {
    std::string j = "{\n";
    j += "  \"file\": " + JsonString(info.path) + ",\n";
    j += "  \"size\": " + std::to_string(info.file_size) + ",\n";
    j += "  \"package\": {";
    if (info.package_error.empty())
        j += "\"size\": " + std::to_string(info.package_size) + ", \"module_size\": " + std::to_string(info.module_size) +
             ", \"tail_size\": " + std::to_string(info.tail_size) + ", \"checksum_valid\": true, \"icon\": " +
             (info.has_icon ? "true" : "false");
    else
        j += "\"error\": " + JsonString(info.package_error);
    j += "},\n  \"version\": {";
    for (std::size_t i = 0; i < info.version.size(); ++i)
        j += (i ? ", " : "") + JsonString(info.version[i].first) + ": " + JsonString(info.version[i].second);
    j += "},\n  \"store\": [";
    for (std::size_t i = 0; i < info.store.size(); ++i)
        j += std::string(i ? ", " : "") + "{\"name\": " + JsonString(cp.ToUtf8(info.store[i].name)) +
             ", \"size\": " + std::to_string(info.store[i].data.size()) + "}";
    j += "],\n  \"settings\": {";
    if (!info.lines.empty()) {
        const auto named = NamedSettings(info, cp);
        for (std::size_t i = 0; i < named.size(); ++i)
            j += std::string(i ? "," : "") + "\n    " + JsonString(named[i].first) + ": " + JsonString(named[i].second);
        j += "\n  ";
    }
    j += "},\n  \"archive\": {\"start\": " + std::to_string(info.archive_start) +
         ", \"length\": " + std::to_string(info.archive_length) +
         (info.length_ok ? std::string(", \"length_ok\": ") + (*info.length_ok ? "true" : "false") : std::string()) +
         (info.certificate.size != 0 ? ", \"signature\": {\"offset\": " + std::to_string(info.certificate.offset) +
                                            ", \"size\": " + std::to_string(info.certificate.size) + "}"
                                      : std::string()) +
         ", \"enciphered\": " + (info.enciphered ? "true" : "false") +
         ", \"password\": " + (info.password_set ? "true" : "false");
    if (info.password_ok) j += std::string(", \"password_ok\": ") + (*info.password_ok ? "true" : "false");
    if (!info.archive_error.empty()) {
        j += ", \"error\": " + JsonString(info.archive_error);
    } else {
        j += ", \"files\": [";
        for (std::size_t i = 0; i < info.files.size(); ++i) {
            const auto& f = info.files[i];
            j += std::string(i ? "," : "") + "\n    {\"name\": " + JsonString(cp.ToUtf8(f.name)) +
                 ", \"size\": " + std::to_string(f.size) + ", \"method\": " + JsonString(MethodName(f.method)) +
                 ", \"offset\": " + std::to_string(f.offset) + "}";
        }
        j += "]";
    }
    j += "}\n}\n";
    std::fputs(j.c_str(), stdout);
}

static Registrar reg(12, [](CLI::App& app) {
    auto c = std::make_shared<InfoCommand>();
    CLI::App* info = app.add_subcommand("info", "Show what a publication executable holds");
    info->add_option("EXE", c->file, "The publication executable")->required();
    info->add_option("--password", c->password, "Check this password and read the protected file table")
        ->each([c](const std::string&) { c->havePassword = true; });
    info->add_option("--password-file", c->passwordFile,
                     "Read the password to check from the first line of this file (\"-\": standard input)");
    info->add_option("--codepage", c->codepage, "8-bit code page of the publication (default 1252)");
    info->add_flag("--json", c->json, "Print JSON");
    info->callback([c] {
        const CodePage& cp = CodePage::Named(c->codepage);
        std::optional<std::string> password;
        if (c->havePassword || !c->passwordFile.empty())
            password = cp.FromUtf8(PasswordFromOptions(c->havePassword, c->password, c->passwordFile), "the password");
        const PublicationInfo result = ReadPublicationInfo(c->file, password);
        if (c->json)
            PrintJson(result, cp);
        else
            PrintText(result, cp);
    });
});

} // namespace
} // namespace zr::cli
