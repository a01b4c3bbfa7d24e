// zrsfx info EXE [--password P | --password-file F] [--json]: what a publication executable
// holds: its settings by name, the store entries, the runtime package and
// the archive. The password digest shows only as set or not set, and the
// key prefix never.
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "builder/archive/codepage.hpp"
#include "builder/archive/method_encoders.hpp"
#include "builder/cli/command.hpp"
#include "builder/cli/json_text.hpp"
#include "builder/cli/password_file.hpp"
#include "builder/output/utf8_path.hpp"
#include "builder/package/pe_resources.hpp"
#include "builder/package/version_info.hpp"
#include "builder/publication/publication_info.hpp"
#include "builder/publication/runtime_files.hpp"
#include "builder/settings/settings_keys.hpp"
#include "builder/settings/settings_lines.hpp"
#include "common/errors.hpp"
#include "common/stream.hpp"

namespace zr::cli {
namespace {

// Reads a publication executable and reports what it holds, as text or as JSON. The callback
// settles the code page first, since the password is converted to it, then reads one
// PublicationInfo and hands it to PrintText or PrintJson. Both printers draw their settings from
// NamedSettings and their counts of shared blocks from Sharing, so the two forms agree. Problems
// found while reading are raised as an error after the report is printed. A separate part supplies
// the runtime file details for the tool's version output.
struct InfoCommand {
    std::string file;
    std::string password, passwordFile;
    bool havePassword = false;
    std::string codepage;  // empty: the one the publication records, else windows-1252
    bool json = false;
};

using zr::cli::JsonBool;
using zr::cli::JsonFileEntry;
using zr::cli::JsonString;

// A settings text for people: the code page's characters in UTF-8 (a text
// of the Unicode entries is so already) and the "/§" line breaks as real
// ones.
std::string Readable(const std::string& line, const CodePage& cp, bool utf8) {
    const std::string from = utf8 ? line : cp.ToUtf8(line);
    const std::string marker = utf8 ? std::string(kLineBreakMarker) : cp.ToUtf8(kLineBreakMarker);
    std::string text;
    std::size_t at = 0;
    for (std::size_t p = from.find(marker); p != std::string::npos; p = from.find(marker, at)) {
        text.append(from, at, p - at).push_back('\n');
        at = p + marker.size();
    }
    return text.append(from, at, std::string::npos);
}

// A file's name: its Unicode form where the publication has one for every
// entry, else the 8-bit one in the code page.
std::string ShownName(const PublicationInfo& info, std::size_t i, const CodePage& cp) {
    if (info.unicodeNames.size() == info.files.size()) return info.unicodeNames[i];
    return cp.ToUtf8(info.files[i].name);
}

// Which of the publication's texts have their Unicode form.
std::string UnicodeTexts(const PublicationInfo& info) {
    std::vector<std::string> parts;
    if (!info.unicodeLines.empty()) parts.push_back(std::string(kUnicodeSettingsEntry) + " (settings texts)");
    if (info.unicodeMessages) parts.push_back(std::string(kUnicodeMessagesEntry) + " (messages)");
    if (!info.unicodeNames.empty()) parts.push_back(std::string(kUnicodeNamesEntry) + " (file names)");
    if (parts.empty()) return "none (the run shows the 8-bit texts in the reader's code page)";
    std::string list = parts[0];
    for (std::size_t i = 1; i < parts.size(); ++i) list.append(", ").append(parts[i]);
    return list;
}

// One setting as `info` shows it: the text for people and the typed JSON
// value (a boolean for switches, a number for numbers, null for a feature
// that is off, else the text).
struct NamedSetting {
    std::string key;
    std::string text;
    std::string json;
};

// Keeps both forms of a switch in step: the wording for people varies by key, while the JSON value
// is a plain boolean from the same condition.
NamedSetting Flag(const std::string& key, bool on, const char* onText, const char* offText) {
    return {key, on ? onText : offText, JsonBool(on)};
}

// A settings line that holds a decimal number as JSON's number, else as text.
std::string NumberOrText(const std::string& v) {
    const bool digits = !v.empty() && v.size() < 10 && v.find_first_not_of("0123456789") == std::string::npos;
    return digits ? v : JsonString(v);
}

// Settings by name, in the order of the settings keys; derived values for
// the lines that hold no text of the author's. The texts of "MESSAGES" are
// those the run shows: the built-in ones for a publication without them.
std::vector<NamedSetting> NamedSettings(const PublicationInfo& info, const CodePage& cp) {
    std::vector<NamedSetting> out;
    const bool unicode = !info.unicodeLines.empty();
    const auto& lines = unicode ? info.unicodeLines : info.lines;
    auto line = [&](int i) { return i < static_cast<int>(lines.size()) ? lines[static_cast<std::size_t>(i)] : std::string(); };
    auto text = [&](const std::string& key, const std::string& eightBit) {
        const std::string t = Readable(eightBit, cp, unicode);
        out.push_back({key, t, JsonString(t)});
    };
    text("format", line(kFormatIdLine));
    for (const SettingKey& k : SettingKeys()) {
        if (k.line < 0) {
            for (const RunMessageKey& m : RunMessageKeys())
                if (std::string_view(m.key) == k.key) {
                    const std::string t = Readable(info.messages.*m.text, cp, info.unicodeMessages);
                    out.push_back({k.key, t, JsonString(t)});
                }
            continue;
        }
        const std::string v = line(k.line);
        const std::string key = k.key;
        if (key == "password") {
            out.push_back(Flag(key, info.passwordSet, "set", "not set"));
        } else if (key == "encipher") {
            out.push_back(Flag(key, !v.empty(), "key prefix set (not shown)", "no key prefix"));
        } else if (key == "information_document") {
            out.push_back(Flag(key, v == "1", "shown (entry RICH)", "off"));
        } else if (key == "splash") {
            out.push_back(Flag(key, v == "1", "shown (entry SPLASH)", "off"));
        } else if (key == "check_length") {
            if (IsSettingOff(v))
                out.push_back({"archive_length", "not checked", "null"});
            else
                out.push_back({"archive_length", v, NumberOrText(v)});
        } else if (k.kind == SettingKind::Bool) {
            const bool on = key == "browser.remember_choice" ? v != "0" : v == "1";
            out.push_back(Flag(key, on, "true", "false"));
        } else if ((k.kind == SettingKind::OptText || k.kind == SettingKind::OptString) && IsSettingOff(v)) {
            out.push_back({key, "off", "null"});
        } else if (key == "messages.password_prompt" && !AsksForPassword(v)) {
            out.push_back({key, "off (no password)", "null"});
        } else if (k.kind == SettingKind::Show) {
            out.push_back({key, v, NumberOrText(v)});
        } else {
            text(key, v);
        }
    }
    return out;
}

// Counts the files per method name. The map keeps its keys sorted, so the order does not depend on
// the archive: five files with methods Y, X, Y, X, Y give "X 2, Y 3". No files give an empty
// string.
std::string Methods(const PublicationInfo& info) {
    std::map<std::string, int> count;
    for (const auto& f : info.files) ++count[MethodName(f.method)];
    std::string text;
    for (const auto& [name, n] : count) text += (text.empty() ? "" : ", ") + name + " " + std::to_string(n);
    return text;
}

BlockSharing Sharing(const PublicationInfo& info) {
    std::vector<ContentPlace> places;
    places.reserve(info.files.size());
    for (const auto& f : info.files) places.push_back(PlaceOf(f.offset, f.method, f.reserved));
    return FindBlockSharing(places);
}

// ", in 3 groups" when files are packed in groups (the listing's offset
// column tells which group a file is in).
std::string GroupsText(const BlockSharing& sharing) {
    if (sharing.groups == 0) return {};
    return ", in " + std::to_string(sharing.groups) + (sharing.groups == 1 ? " group" : " groups");
}

void PrintText(const PublicationInfo& info, const CodePage& cp) {
    std::printf("%s: %lld bytes\n", info.path.c_str(), static_cast<long long>(info.fileSize));
    std::printf("\nRuntime package (resource ENG):\n");
    if (!info.packageError.empty()) {
        std::printf("  unreadable: %s\n", info.packageError.c_str());
    } else {
        std::printf("  %u bytes, runtime module %u bytes (tail %u), checksum %08X valid\n", info.packageSize,
                    info.moduleSize, info.tailSize, info.checksum);
        if (info.moduleCertificate.size != 0)
            std::printf("  runtime module signed: a certificate table of %u bytes at offset %u (not validated)\n",
                        info.moduleCertificate.size, info.moduleCertificate.offset);
        std::printf("  icon MAINICON: %s\n", info.hasIcon ? "present" : "missing");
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
        for (const NamedSetting& setting : NamedSettings(info, cp)) {
            const std::string& k = setting.key;
            std::string shown = setting.text;
            for (std::size_t p = shown.find('\n'); p != std::string::npos; p = shown.find('\n', p + 1))
                shown.replace(p, 1, "\n" + std::string(35, ' '));
            std::printf("  %-32s %s\n", k.c_str(), shown.c_str());
        }
    }
    std::printf("\nArchive:\n  start %lld, length %lld", static_cast<long long>(info.archiveStart),
                static_cast<long long>(info.archiveLength));
    if (info.lengthOk)
        std::printf(" (%s the length the settings expect)", *info.lengthOk ? "matches" : "DIFFERS FROM");
    if (info.certificate.size != 0)
        std::printf("\n  signed: a certificate table of %u bytes at offset %u (not validated)", info.certificate.size,
                    info.certificate.offset);
    std::printf("\n  %s\n", info.passwordSet ? "enciphered, protected by a password"
                            : info.enciphered  ? "enciphered"
                                               : "not enciphered");
    if (info.passwordOk) std::printf("  the password given is %s\n", *info.passwordOk ? "right" : "WRONG");
    if (info.codepage.empty())
        std::printf("  names in %s (the publication records no code page)\n", cp.Name().c_str());
    else if (CodePage::Named(info.codepage).Name() == cp.Name())
        std::printf("  names in %s (as the publication records)\n", cp.Name().c_str());
    else
        std::printf("  names in %s (--codepage; the publication records %s)\n", cp.Name().c_str(),
                    info.codepage.c_str());
    std::printf("  Unicode texts: %s\n", UnicodeTexts(info).c_str());
    if (!info.archiveError.empty())
        std::printf("  file table not read: %s\n", info.archiveError.c_str());
    else if (const BlockSharing sharing = Sharing(info); sharing.sharedEntries == 0)
        std::printf("  %zu %s (%s)%s\n", info.files.size(), info.files.size() == 1 ? "file" : "files",
                    Methods(info).c_str(), GroupsText(sharing).c_str());
    else
        std::printf("  %zu %s (%s)%s, %u distinct contents (%u entries share a block)\n", info.files.size(),
                    info.files.size() == 1 ? "file" : "files",
                    Methods(info).c_str(), GroupsText(sharing).c_str(), sharing.blocks, sharing.sharedEntries);
    if (Verbose()) {  // as `zrsfx list`: name, size, method, offset, and "shared"
        const BlockSharing sharing = Sharing(info);
        for (std::size_t i = 0; i < info.files.size(); ++i) {
            const auto& f = info.files[i];
            std::printf("    %s\t%u\t%s\t%d%s\n", ShownName(info, i, cp).c_str(), f.size, MethodName(f.method).c_str(),
                        static_cast<int>(f.offset), sharing.shared[i] ? "\tshared" : "");
        }
    }
}

// The schema is in docs/authors-guide.md ("Looking inside a publication");
// the entries of "archive"."files" are those of `zrsfx list --json`.
void PrintJson(const PublicationInfo& info, const CodePage& cp) {
    std::string j = "{\n";
    j += "  \"file\": " + JsonString(info.path) + ",\n";
    j += "  \"size\": " + std::to_string(info.fileSize) + ",\n";
    j += "  \"package\": {\"present\": " + JsonBool(info.hasPackage);
    if (info.packageError.empty())
        j += ", \"size\": " + std::to_string(info.packageSize) + ", \"module_size\": " + std::to_string(info.moduleSize) +
             ", \"tail_size\": " + std::to_string(info.tailSize) + ", \"checksum\": " + std::to_string(info.checksum) +
             ", \"checksum_valid\": true, \"icon\": " + JsonBool(info.hasIcon) +
             (info.moduleCertificate.size != 0
                  ? ", \"module_signature\": {\"offset\": " + std::to_string(info.moduleCertificate.offset) +
                        ", \"size\": " + std::to_string(info.moduleCertificate.size) + "}"
                  : std::string());
    else
        j += ", \"error\": " + JsonString(info.packageError);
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
            j += std::string(i ? "," : "") + "\n    " + JsonString(named[i].key) + ": " + named[i].json;
        j += "\n  ";
    }
    j += "},\n  \"archive\": {\"present\": " + JsonBool(info.hasArchive) +
         ", \"start\": " + std::to_string(info.archiveStart) +
         ", \"length\": " + std::to_string(info.archiveLength) +
         (info.lengthOk ? ", \"length_ok\": " + JsonBool(*info.lengthOk) : std::string()) +
         (info.certificate.size != 0 ? ", \"signature\": {\"offset\": " + std::to_string(info.certificate.offset) +
                                            ", \"size\": " + std::to_string(info.certificate.size) + "}"
                                      : std::string()) +
         ", \"enciphered\": " + JsonBool(info.enciphered) + ", \"password\": " + JsonBool(info.passwordSet) +
         ", \"codepage\": " + (info.codepage.empty() ? std::string("null") : JsonString(info.codepage)) +
         ", \"unicode\": {\"settings\": " + JsonBool(!info.unicodeLines.empty()) +
         ", \"messages\": " + JsonBool(info.unicodeMessages) + ", \"names\": " + JsonBool(!info.unicodeNames.empty()) + "}";
    if (info.passwordOk) j += ", \"password_ok\": " + JsonBool(*info.passwordOk);
    if (!info.archiveError.empty()) {
        j += ", \"error\": " + JsonString(info.archiveError);
    } else {
        const BlockSharing sharing = Sharing(info);
        j += ", \"distinct_contents\": " + std::to_string(sharing.blocks);
        j += ", \"shared_entries\": " + std::to_string(sharing.sharedEntries);
        j += ", \"groups\": " + std::to_string(sharing.groups);
        j += ", \"files\": [";
        for (std::size_t i = 0; i < info.files.size(); ++i) {
            const auto& f = info.files[i];
            j += i ? ",\n    " : "\n    ";
            j += JsonFileEntry(ShownName(info, i, cp), f.size, f.method, f.offset, f.reserved, sharing.shared[i]);
        }
        j += info.files.empty() ? "]" : "\n  ]";
    }
    j += "},\n  \"problems\": [";
    for (std::size_t i = 0; i < info.problems.size(); ++i) j += (i ? ", " : "") + JsonString(info.problems[i]);
    j += "]\n}\n";
    std::fputs(j.c_str(), stdout);
}

// --version's lines after the tool's own: the runtime files a build without
// --runtime would use, each with the versions its version block holds.
std::string FileVersions(const std::string& path) {
    // An Error becomes part of the returned text, so one unreadable file does not keep the details
    // of the other from being shown.
    try {
        const std::vector<std::uint8_t> bytes = ReadWholeFile(path);
        for (const PeResource& r : ReadPeResources(bytes.data(), bytes.size())) {
            if (r.type != ResourceId::Number(kRtVersion)) continue;
            std::string file, product;
            for (const auto& [k, v] : ReadVersionInfo(r.data)) {
                if (k == "FileVersion") file = v;
                if (k == "ProductVersion") product = v;
            }
            // The first version resource decides. If it has neither value, the loop ends and the
            // text below says there is no information, even if another version resource follows.
            if (file.empty() && product.empty()) break;
            // A missing half is shown as a dash: a file version of 1.2 without a product version
            // gives "file version 1.2, product version -".
            return "file version " + (file.empty() ? "-" : file) + ", product version " + (product.empty() ? "-" : product);
        }
        return "no version information";
    } catch (const Error& e) {
        return std::string("unreadable: ") + e.what();
    }
}

std::string RuntimeFilesText() {
    // Declared outside the try block because the paths are needed after it. When the search fails,
    // the catch branch returns the list of folders searched, so the version output still works.
    RuntimeFiles files;
    try {
        files = FindRuntimeFiles(std::nullopt);
    } catch (const Error&) {
        std::string text = "runtime files: not found (zrsfx build needs --runtime DIR); searched:";
        for (const std::string& folder : RuntimeSearchFolders(std::nullopt)) text += "\n  " + folder;
        return text;
    }
    // The folder shown is taken from the launcher's path alone; the module's path is used just for
    // reading its versions.
    const std::string folder = Utf8FromPath(PathFromUtf8(files.launcher).parent_path());
    return "runtime files: " + folder + "\n  launcher.exe  " + FileVersions(files.launcher) + "\n  DLLStub.dll   " +
           FileVersions(files.module);
}

} // namespace

void AddInfoCommands(CLI::App& app) {
    auto c = std::make_shared<InfoCommand>();
    CLI::App* info = app.add_subcommand("info", "Show what a publication executable holds");
    info->add_option("EXE", c->file, "The publication executable")->required();
    info->add_option("--password", c->password, "Check this password and read the protected file table")
        ->each([c](const std::string&) { c->havePassword = true; });
    info->add_option("--password-file", c->passwordFile,
                     "Read the password to check from the first line of this file (\"-\": standard input)");
    info->add_option("--codepage", c->codepage,
                     std::string("8-bit code page of the publication (default: the one it records, else ") +
                         kDefaultCodePage + ")");
    info->add_flag("--json", c->json, "Print JSON");
    info->callback([c] {
        std::string named = c->codepage;
        if (named.empty()) named = RecordedCodePage(c->file);
        const CodePage& cp = CodePage::Named(named.empty() ? kDefaultCodePage : named);
        std::optional<std::string> password;
        if (c->havePassword || !c->passwordFile.empty()) {
            password = PasswordFromOptions(c->havePassword, c->password, c->passwordFile);
            if (!RecordedUnicodeNames(c->file)) password = cp.FromUtf8(*password, "the password");
        }
        const PublicationInfo result = ReadPublicationInfo(c->file, password);
        if (c->json)
            PrintJson(result, cp);
        else
            PrintText(result, cp);
        // Shown as far as it could be read; damage still fails the command.
        if (!result.problems.empty()) {
            std::fflush(stdout);
            std::string message = c->file;
            for (std::size_t i = 0; i < result.problems.size(); ++i)
                message += (i ? "; " : ": ") + result.problems[i];
            throw Error(message);
        }
    });
    SetVersionDetails(&RuntimeFilesText);
}

} // namespace zr::cli
