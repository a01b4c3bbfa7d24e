#include "builder/publication/publication_info.hpp"

#include <cstring>
#include <map>
#include <set>
#include <string_view>

#include "builder/archive/codepage.hpp"
#include "builder/package/package_writer.hpp"
#include "builder/package/pe_resources.hpp"
#include "builder/package/version_info.hpp"
#include "builder/settings/settings_lines.hpp"
#include "builder/store/module_tail.hpp"
#include "common/errors.hpp"
#include "common/stream.hpp"
#include "runtime/archive/archive_location.hpp"
#include "runtime/archive/archive_reader.hpp"
#include "runtime/archive/methods.hpp"
#include "runtime/run/settings_contract.hpp"

namespace zr {
namespace {

const std::string& Line(const std::vector<std::string>& lines, int i) {
    static const std::string none;
    return i < static_cast<int>(lines.size()) ? lines[static_cast<std::size_t>(i)] : none;
}

RuntimePackage PackageOf(const std::vector<std::uint8_t>& exe, std::vector<PeResource>* all = nullptr) {
    std::vector<PeResource> resources = ReadPeResources(exe.data(), exe.size());
    const PeResource* eng = FindPeResource(resources, ResourceId::Number(kRtRcdata), ResourceId::Named("ENG"));
    if (!eng) throw Error("no runtime package: the executable has no resource ENG");
    RuntimePackage p = UnpackRuntimePackage(eng->data.data(), eng->data.size());
    if (all) *all = std::move(resources);
    return p;
}

// The executable up to the archive start: the PE image with its resources.
// The archive after it (up to 2 GiB) is read through the stream, never held.
std::vector<std::uint8_t> ReadImagePart(FileStream& file, std::int64_t archiveStart) {
    std::vector<std::uint8_t> image(static_cast<std::size_t>(archiveStart));
    file.seek(0);
    file.read_exact(image.data(), image.size());
    return image;
}

std::string_view EntryText(const std::vector<StoreEntry>& store, std::string_view name) {
    for (const StoreEntry& e : store)
        if (e.name == name) return std::string_view(reinterpret_cast<const char*>(e.data.data()), e.data.size());
    return {};
}

std::vector<std::string> LinesOf(const std::vector<StoreEntry>& store) {
    return SplitSettingsText(EntryText(store, "BASE"));
}

[[noreturn]] void NotAPublication(const std::string& path, std::string why) {
    if (!why.empty() && why[0] >= 'A' && why[0] <= 'Z') why[0] = static_cast<char>(why[0] - 'A' + 'a');
    throw Error(path + " is not a Zerolith publication: " + why);
}

// What makes the publication fail to run as built (see PublicationInfo).
std::vector<std::string> ProblemsOf(const PublicationInfo& info, bool passwordGiven) {
    std::vector<std::string> problems;
    if (!info.hasPackage)
        problems.push_back("it has no runtime package (resource ENG)");
    else if (!info.packageError.empty())
        problems.push_back("its runtime package cannot be read: " + info.packageError);
    else if (info.lines.empty() || info.lines[kFormatIdLine] != kPublicationFormatId)
        problems.push_back(std::string("its settings are not those of a \"") + kPublicationFormatId + "\"");
    if (!info.hasArchive)
        problems.push_back("it has no archive after its last section");
    else if (!info.archiveError.empty() && info.packageError.empty() && (passwordGiven || !info.passwordSet))
        problems.push_back("its file table cannot be read: " + info.archiveError);
    if (info.lengthOk && !*info.lengthOk) {
        std::int64_t expected = ParseInt32(Line(info.lines, kArchiveLengthLine));
        problems.push_back("its archive is " + std::to_string(info.archiveLength) +
                           " bytes long, and its settings expect " + std::to_string(expected < 0 ? -expected : expected) +
                           ": readers would get the length error and no pages");
    }
    return problems;
}

} // namespace

ContentPlace PlaceOf(std::int32_t offset, std::uint8_t method, std::int32_t reserved) {
    return {offset, method == kMethodGroup ? std::int64_t{reserved} : -1};
}

BlockSharing FindBlockSharing(const std::vector<ContentPlace>& places) {
    std::map<ContentPlace, std::uint32_t> users;
    std::set<std::int32_t> groups;
    for (const ContentPlace& p : places) {
        ++users[p];
        if (p.inGroup >= 0) groups.insert(p.offset);
    }
    BlockSharing sharing;
    sharing.blocks = static_cast<std::uint32_t>(users.size());
    sharing.groups = static_cast<std::uint32_t>(groups.size());
    sharing.shared.reserve(places.size());
    for (const ContentPlace& p : places) {
        const bool shared = users[p] > 1;
        sharing.shared.push_back(shared);
        if (shared) ++sharing.sharedEntries;
    }
    return sharing;
}

std::vector<std::string> ReadPublicationSettings(const std::string& path) {
    FileStream file(path, FileStream::Mode::Read);
    const RuntimePackage p = PackageOf(ReadImagePart(file, FindArchiveStartInFile(file)));
    std::vector<std::string> lines = LinesOf(ReadModuleStore(p.ModuleFile()));
    if (lines.empty() || lines[kFormatIdLine] != kPublicationFormatId) throw Error("Invalid HTML publication data.");
    return lines;
}

std::optional<ArchiveLengthCheck> CheckPublicationLength(const std::string& path) {
    FileStream file(path, FileStream::Mode::Read);
    const std::int64_t start = FindArchiveStartInFile(file);
    const std::vector<std::uint8_t> image = ReadImagePart(file, start);
    const std::vector<PeResource> resources = ReadPeResources(image.data(), image.size());
    if (!FindPeResource(resources, ResourceId::Number(kRtRcdata), ResourceId::Named("ENG"))) return std::nullopt;
    const std::vector<std::string> lines = LinesOf(ReadModuleStore(PackageOf(image).ModuleFile()));
    if (lines.empty() || lines[kFormatIdLine] != kPublicationFormatId) throw Error("Invalid HTML publication data.");
    const std::string& expected = Line(lines, kArchiveLengthLine);
    if (IsSettingOff(expected)) return std::nullopt;
    const CertificateTable certificate = FindCertificateTableInFile(file);
    ArchiveLengthCheck check;
    check.expected = ParseInt32(expected);
    check.actual = ArchiveLength(file.size(), start, certificate);
    check.matches = ArchiveLengthMatches(file, start, check.expected, certificate);
    return check;
}

std::string RecordedCodePage(const std::string& path) {
    FileStream file(path, FileStream::Mode::Read);
    try {
        const std::vector<std::uint8_t> image = ReadImagePart(file, FindArchiveStartInFile(file));
        const std::string name(EntryText(ReadModuleStore(PackageOf(image).ModuleFile()), kCodePageEntry));
        if (name.empty()) return {};
        CodePage::Named(name);  // a name these tools know, or none
        return name;
    } catch (const Error&) {
        return {};
    }
}

std::optional<std::vector<std::string>> RecordedUnicodeNames(const std::string& path) {
    FileStream file(path, FileStream::Mode::Read);
    try {
        const std::vector<std::uint8_t> image = ReadImagePart(file, FindArchiveStartInFile(file));
        const std::vector<StoreEntry> store = ReadModuleStore(PackageOf(image).ModuleFile());
        if (EntryText(store, kUnicodeSettingsEntry).empty()) return std::nullopt;
        return SplitSettingsText(EntryText(store, kUnicodeNamesEntry));
    } catch (const Error&) {
        return std::nullopt;
    }
}

std::string PublicationKey(const std::vector<std::string>& lines, const std::optional<std::string>& password8) {
    if (!AsksForPassword(lines)) return Line(lines, kKeyPrefixLine);
    if (!password8) throw Error("this publication is protected by a password; give --password");
    if (!PasswordMatches(*password8, Line(lines, kPasswordDigestLine))) throw Error("wrong password");
    return ArchiveKey(Line(lines, kKeyPrefixLine), *password8);
}

PublicationInfo ReadPublicationInfo(const std::string& path, const std::optional<std::string>& password8) {
    PublicationInfo info;
    info.path = path;
    FileStream file(path, FileStream::Mode::Read);
    info.fileSize = file.size();
    try {
        info.archiveStart = FindArchiveStartInFile(file);
    } catch (const StreamReadError&) {
        throw;
    } catch (const Error& e) {
        NotAPublication(path, e.what());
    }
    info.hasArchive = HasArchiveSignature(file, info.archiveStart);
    const std::vector<std::uint8_t> exe = ReadImagePart(file, info.archiveStart);
    info.certificate = FindCertificateTableInFile(file);
    info.archiveLength = ArchiveLength(info.fileSize, info.archiveStart, info.certificate);

    std::vector<PeResource> resources;
    std::string resourceError;
    try {
        resources = ReadPeResources(exe.data(), exe.size());
    } catch (const Error& e) {
        resourceError = e.what();
    }
    info.hasPackage = FindPeResource(resources, ResourceId::Number(kRtRcdata), ResourceId::Named("ENG")) != nullptr;
    if (!info.hasPackage && !info.hasArchive)
        NotAPublication(path, resourceError.empty()
                                  ? "it has no runtime package (resource ENG) and no archive after its last section"
                                  : "its resources cannot be read (" + resourceError +
                                        ") and it has no archive after its last section");
    try {
        if (!resourceError.empty()) throw Error(resourceError);
        const RuntimePackage p = PackageOf(exe);
        for (const PeResource& r : resources) {
            if (r.type == ResourceId::Number(kRtRcdata) && r.name == ResourceId::Named("ENG"))
                info.packageSize = static_cast<std::uint32_t>(r.data.size());
            if (r.type == ResourceId::Number(kRtGroupIcon) && r.name == ResourceId::Named("MAINICON"))
                info.hasIcon = true;
            if (r.type == ResourceId::Number(kRtVersion)) {
                try {
                    info.version = ReadVersionInfo(r.data);
                } catch (const Error&) {
                    // A damaged version block does not hide the rest.
                }
            }
        }
        info.checksum = p.checksum;
        info.tailSize = static_cast<std::uint32_t>(p.tail.size());
        info.moduleSize = static_cast<std::uint32_t>(p.image.size() + p.tail.size());
        const std::vector<std::uint8_t> moduleFile = p.ModuleFile();
        try {
            info.moduleCertificate = FindCertificateTableInFile(moduleFile.data(), moduleFile.size());
        } catch (const Error&) {
            // Not a PE module: the store below says what is wrong.
        }
        info.store = ReadModuleStore(moduleFile);
        info.lines = LinesOf(info.store);
        info.messages = ParseRunMessages(EntryText(info.store, kRunMessagesEntry));
        info.codepage = std::string(EntryText(info.store, kCodePageEntry));
        info.unicodeLines = SplitSettingsText(EntryText(info.store, kUnicodeSettingsEntry));
        if (!info.unicodeLines.empty()) info.unicodeNames = SplitSettingsText(EntryText(info.store, kUnicodeNamesEntry));
        info.unicodeMessages = !EntryText(info.store, kUnicodeMessagesEntry).empty();
        if (info.unicodeMessages) info.messages = ParseRunMessages(EntryText(info.store, kUnicodeMessagesEntry));
    } catch (const Error& e) {
        info.packageError = e.what();
    }

    const std::string& lengthLine = Line(info.lines, kArchiveLengthLine);
    if (!IsSettingOff(lengthLine) && !lengthLine.empty()) {
        try {
            info.lengthOk = ArchiveLengthMatches(file, info.archiveStart, ParseInt32(lengthLine), info.certificate);
        } catch (const Error&) {
            // Not a number: the settings lines show it as it is.
        }
    }
    info.passwordSet = AsksForPassword(info.lines);
    info.enciphered = !Line(info.lines, kKeyPrefixLine).empty() || info.passwordSet;
    if (password8 && info.passwordSet)
        info.passwordOk = PasswordMatches(*password8, Line(info.lines, kPasswordDigestLine));

    try {
        if (!info.packageError.empty()) throw Error("the settings could not be read, so neither can the key");
        if (info.passwordSet && !password8)
            throw Error("protected by a password: give --password to read the file table");
        const std::string key = PublicationKey(info.lines, password8);
        if (info.archiveStart > 0x7FFFFFFF) throw Error("the archive starts beyond 2 GiB");
        ArchiveReader reader(file, static_cast<std::int32_t>(info.archiveStart));
        reader.cipherKey = key;
        const std::int32_t n = reader.FileCount();
        for (std::int32_t i = 0; i < n; ++i) {
            const FileTableEntry& e = reader.Entry(i);
            info.files.push_back({e.fileName, static_cast<std::uint32_t>(e.size), e.method, e.offset, e.reserved});
        }
    } catch (const Error& e) {
        info.archiveError = e.what();
    }
    info.problems = ProblemsOf(info, password8.has_value());
    return info;
}

} // namespace zr
