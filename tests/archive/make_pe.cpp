// Writes fixtures for the command-line test:
//   archive_make_pe pe OUT        a minimal 32-bit PE (two sections, no overlay)
//   archive_make_pe hostile OUT [KIND]
//                                 that PE with an archive whose second entry
//                                 has a name no writer of ours would store:
//                                 KIND dotdot (default) "..\evil.txt", nul
//                                 "evil.txt\0.e", control "evil\x01.txt",
//                                 star "evil*.txt"
//   archive_make_pe huge OUT      that PE with an archive of 1000 entries that
//                                 share one 9-byte block and each claim
//                                 0xFFFFFFFF bytes (4 TiB in all)
#include <cstdio>
#include <string>

#include "builder/archive/archive_writer.hpp"
#include "builder/archive/block_writer.hpp"
#include "builder/archive/file_table_writer.hpp"
#include "common/stream.hpp"
#include "tests/archive/support.hpp"

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) return 2;
    const std::string what = argv[1];
    const std::string kind = argc == 4 ? argv[3] : "dotdot";
    std::string evil;
    if (kind == "dotdot") evil = "..\\evil.txt";
    else if (kind == "nul") evil = std::string("evil.txt\0.e", 11);
    else if (kind == "control") evil = "evil\x01.txt";
    else if (kind == "star") evil = "evil*.txt";
    else return 2;
    auto pe = zr::test::MakePe({{0x400, 0x200}, {0x600, 0x100}});
    if (what == "hostile") {
        std::vector<std::uint8_t> blocks;
        const std::string text = "harmless\n";
        zr::AppendBlock(blocks, 0, reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), "");
        const auto table = zr::WriteFileTable({zr::FileTableEntry{"ok.txt", 0, 9, 18, 0},
                                               zr::FileTableEntry{evil, 0, 9, 18, 0}});
        const auto archive = zr::test::ArchiveWithTable(blocks, table);
        pe = zr::AppendArchiveToPe(pe, archive);
    } else if (what == "huge") {
        std::vector<std::uint8_t> blocks;
        const std::string text = "harmless\n";
        zr::AppendBlock(blocks, 0, reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), "");
        std::vector<zr::FileTableEntry> entries;
        for (int i = 0; i < 1000; ++i) entries.push_back(zr::FileTableEntry{"zeros" + std::to_string(i), 0, -1, 18, 0});
        pe = zr::AppendArchiveToPe(pe, zr::test::ArchiveWithTable(blocks, zr::WriteFileTable(entries)));
    } else if (what != "pe") {
        return 2;
    }
    zr::WriteWholeFile(argv[2], pe);
    return 0;
}
