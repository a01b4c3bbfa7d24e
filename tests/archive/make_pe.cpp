// Writes fixtures for the command-line test:
//   archive_make_pe pe OUT        a minimal 32-bit PE (two sections, no overlay)
//   archive_make_pe hostile OUT   that PE with an archive whose second entry
//                                 is named "..\evil.txt" (which no writer of
//                                 ours would store)
#include <cstdio>
#include <string>

#include "builder/block_writer.hpp"
#include "builder/file_table_writer.hpp"
#include "builder/archive_writer.hpp"
#include "common/stream.hpp"
#include "tests/archive/support.hpp"

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const std::string what = argv[1];
    auto pe = zr::test::MakePe({{0x400, 0x200}, {0x600, 0x100}});
    if (what == "hostile") {
        std::vector<std::uint8_t> blocks;
        const std::string text = "harmless\n";
        zr::AppendBlock(blocks, 0, reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), "");
        const auto table = zr::WriteFileTable({zr::TMyZRAFile{"ok.txt", 0, 9, 18, 0},
                                               zr::TMyZRAFile{"..\\evil.txt", 0, 9, 18, 0}});
        const auto archive = zr::test::ArchiveWithTable(blocks, table);
        pe = zr::AppendArchiveToPe(pe, archive);
    } else if (what != "pe") {
        return 2;
    }
    zr::WriteWholeFile(argv[2], pe);
    return 0;
}
