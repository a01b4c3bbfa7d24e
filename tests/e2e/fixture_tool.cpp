// e2e_fixture_tool: rewrites the runtime module's settings inside a built
// publication, for the failure cases that the builder refuses to write.
//   e2e_fixture_tool EXE --launcher LAUNCHER.exe
//       [--line N TEXT] [--keep-lines N] [--drop-base] [--damage-store]
//       [--rename-entry OLD NEW] [--claim-entry NAME SIZE COPIES]
//       [--drop-unicode] [--unicode-name OLD NEW]
// The publication's resources are kept (the runtime package is rebuilt
// with the new module tail) and its archive is appended again, unchanged
// unless an entry is renamed (a name the builder would refuse) or made to
// claim SIZE bytes, with COPIES - 1 more entries named NAME.1, NAME.2...
// sharing its block; then the file table is written anew and settings line
// 26 follows the length. The Unicode entries follow every edit (a line of
// "BASE" is set in "UTF8BASE" too, an entry renamed or added has its
// Unicode name renamed or added); --drop-unicode removes them, which makes
// the publication one of those built before them, and --unicode-name
// renames a file in the Unicode names alone (names the builder refuses).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "builder/archive/block_writer.hpp"
#include "builder/archive/file_table_writer.hpp"
#include "builder/archive/method_encoders.hpp"
#include "builder/store/module_tail.hpp"
#include "builder/package/package_writer.hpp"
#include "builder/package/pe_resources.hpp"
#include "common/bytes.hpp"
#include "common/errors.hpp"
#include "common/stream.hpp"
#include "runtime/archive/archive_location.hpp"
#include "runtime/archive/archive_reader.hpp"

namespace {

// Ends a line at CR, LF or the pair CR LF and keeps blank lines, so a line's place in the result
// is its settings number, counted from 0. "a\r\n\r\nb" gives "a", "", "b".
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            lines.push_back(line);
            line.clear();
            // The pair counts as one line end; taken as two, it would add an empty line and shift
            // the numbers that RewriteTable and Run index by.
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            line += text[i];
        }
    }
    // A text that ends in a line break adds no empty last line: "a\r\n" is one line. Run can
    // therefore split and join again without the count growing.
    if (!line.empty()) lines.push_back(line);
    return lines;
}

// The archive with its file table edited by `edit`: the data blocks stay,
// the table block is written again (LZMA, enciphered with the run's key).
template <class Edit>
std::vector<std::uint8_t> RewriteTable(const std::vector<std::uint8_t>& archive,
                                       const std::vector<zr::StoreEntry>& store, Edit edit,
                                       std::vector<std::pair<int, std::string>>& lineEdits) {
    // Without a BASE entry this stays empty and at(21) below throws, which main reports.
    std::vector<std::string> lines;
    for (const auto& e : store)
        if (e.name == "BASE") lines = SplitLines(std::string(e.data.begin(), e.data.end()));
    const std::string key = lines.at(21);
    zr::MemoryStream in(archive);
    zr::ArchiveReader reader(in, 0);
    reader.cipherKey = key;
    std::vector<zr::FileTableEntry> table;
    for (std::int32_t i = 0; i < reader.FileCount(); ++i) table.push_back(reader.Entry(i));
    edit(table);
    // The table block is the last thing in the archive and its stored size is at offset 6. Cutting
    // that many bytes off the end leaves the header and the data blocks.
    const std::uint32_t oldTableBlock = zr::load_le32(archive.data() + 6);
    const std::vector<std::uint8_t> plain = zr::WriteFileTable(table);
    const std::vector<std::uint8_t> content = zr::EncodeContent(zr::kMethodLzma, plain);
    std::vector<std::uint8_t> out(archive.begin(), archive.end() - oldTableBlock);
    const std::size_t tableStart = out.size();
    zr::AppendBlock(out, zr::PackModeForMethod(zr::kMethodLzma), content.data(), content.size(), key);
    // Three header fields follow from the new table: its block's size at 6, its plain size at 10
    // and the whole archive's length at 14. If 1000 bytes with a 200-byte table block get a
    // 230-byte one, offset 6 receives 230 and offset 14 receives 1030.
    zr::store_le32(out.data() + 6, static_cast<std::uint32_t>(out.size() - tableStart));
    zr::store_le32(out.data() + 10, static_cast<std::uint32_t>(plain.size()));
    zr::store_le32(out.data() + 14, static_cast<std::uint32_t>(out.size()));
    lineEdits.emplace_back(26, std::to_string(out.size()));
    return out;
}

int Run(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: e2e_fixture_tool EXE --launcher L [--line N TEXT] [--keep-lines N] "
                             "[--drop-base] [--damage-store]\n");
        return 2;
    }
    const std::string exePath = argv[1];
    std::string launcher;
    std::vector<std::pair<int, std::string>> lineEdits;
    int keep = -1;
    bool dropBase = false, damageStore = false, dropUnicode = false;
    std::string unicodeFrom, unicodeTo;
    std::string renameFrom, renameTo, claimName;
    std::uint32_t claimSize = 0;
    int claimCopies = 1;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--launcher" && i + 1 < argc) launcher = argv[++i];
        else if (a == "--line" && i + 2 < argc) {
            const int n = std::atoi(argv[i + 1]);
            lineEdits.emplace_back(n, argv[i + 2]);
            i += 2;
        } else if (a == "--keep-lines" && i + 1 < argc) keep = std::atoi(argv[++i]);
        else if (a == "--drop-base") dropBase = true;
        else if (a == "--drop-unicode") dropUnicode = true;
        else if (a == "--unicode-name" && i + 2 < argc) {
            unicodeFrom = argv[i + 1];
            unicodeTo = argv[i + 2];
            i += 2;
        }
        else if (a == "--damage-store") damageStore = true;
        else if (a == "--claim-entry" && i + 3 < argc) {
            claimName = argv[i + 1];
            claimSize = static_cast<std::uint32_t>(std::strtoul(argv[i + 2], nullptr, 0));
            claimCopies = std::atoi(argv[i + 3]);
            i += 3;
        }
        else if (a == "--rename-entry" && i + 2 < argc) {
            renameFrom = argv[i + 1];
            renameTo = argv[i + 2];
            i += 2;
        }
        else throw zr::Error("unknown argument " + a);
    }
    const std::vector<std::uint8_t> exe = zr::ReadWholeFile(exePath);
    const std::int64_t start = zr::FindArchiveStartInFile(exe.data(), exe.size());
    std::vector<zr::PeResource> resources = zr::ReadPeResources(exe.data(), static_cast<std::size_t>(start));
    zr::PeResource* eng = nullptr;
    for (auto& r : resources)
        if (r.type == zr::ResourceId::Number(zr::kRtRcdata) && r.name == zr::ResourceId::Named("ENG")) eng = &r;
    if (!eng) throw zr::Error("no ENG resource");
    const zr::RuntimePackage package = zr::UnpackRuntimePackage(eng->data.data(), eng->data.size());
    std::vector<zr::StoreEntry> entries = zr::ReadModuleStore(package.ModuleFile());

    std::vector<std::string> unicodeNames;
    for (const auto& e : entries)
        if (e.name == "UTF8NAMES") unicodeNames = SplitLines(std::string(e.data.begin(), e.data.end()));
    const auto renameUnicode = [&unicodeNames](const std::string& from, const std::string& to) {
        for (std::string& n : unicodeNames)
            if (n == from) n = to;
    };
    if (!unicodeFrom.empty()) renameUnicode(unicodeFrom, unicodeTo);

    std::vector<std::uint8_t> archive(exe.begin() + start, exe.end());
    auto find = [](std::vector<zr::FileTableEntry>& table, const std::string& name) -> zr::FileTableEntry& {
        for (zr::FileTableEntry& e : table)
            if (e.fileName == name) return e;
        throw zr::Error("no entry " + name);
    };
    if (!renameFrom.empty())
        archive = RewriteTable(
            archive, entries, [&](std::vector<zr::FileTableEntry>& t) { find(t, renameFrom).fileName = renameTo; },
            lineEdits);
    if (!renameFrom.empty()) renameUnicode(renameFrom, renameTo);
    if (!claimName.empty())
        archive = RewriteTable(
            archive, entries,
            [&](std::vector<zr::FileTableEntry>& t) {
                zr::FileTableEntry& e = find(t, claimName);
                e.size = static_cast<std::int32_t>(claimSize);
                const zr::FileTableEntry copy = e;
                for (int i = 1; i < claimCopies; ++i) {
                    t.push_back(copy);
                    t.back().fileName += "." + std::to_string(i);
                    if (!unicodeNames.empty()) unicodeNames.push_back(t.back().fileName);
                }
            },
            lineEdits);

    std::vector<zr::StoreEntry> kept;
    for (auto& e : entries) {
        if (dropUnicode && e.name.rfind("UTF8", 0) == 0) continue;
        if (e.name == "UTF8NAMES") {
            std::string joined;
            for (const auto& n : unicodeNames) joined += n + "\r\n";
            e.data.assign(joined.begin(), joined.end());
        }
        if (e.name == "BASE" || e.name == "UTF8BASE") {
            if (dropBase) continue;
            std::vector<std::string> lines = SplitLines(std::string(e.data.begin(), e.data.end()));
            for (const auto& [n, text] : lineEdits) lines.at(static_cast<std::size_t>(n)) = text;
            if (keep >= 0 && static_cast<std::size_t>(keep) < lines.size()) lines.resize(static_cast<std::size_t>(keep));
            std::string joined;
            for (const auto& l : lines) joined += l + "\r\n";
            e.data.assign(joined.begin(), joined.end());
        }
        kept.push_back(e);
    }
    std::vector<std::uint8_t> tail = zr::BuildModuleTail(kept);
    if (damageStore) {
        // Bytes in the middle of the scrambled block: the unpacking fails.
        const std::size_t blockStart = zr::kModuleTailRecordSize;
        const std::size_t blockEnd = tail.size() - 4;
        for (std::size_t i = blockStart + (blockEnd - blockStart) / 3; i < blockStart + (blockEnd - blockStart) / 2; ++i)
            tail[i] ^= 0xA5;
    }
    eng->data = zr::BuildRuntimePackage(package.image, tail);

    std::vector<std::uint8_t> out = zr::ReplaceResourceSection(zr::ReadWholeFile(launcher), resources);
    out.insert(out.end(), archive.begin(), archive.end());
    zr::UpdatePeChecksum(out);
    zr::WriteWholeFile(exePath, out);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    try {
        return Run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "e2e_fixture_tool: %s\n", e.what());
        return 1;
    }
}
