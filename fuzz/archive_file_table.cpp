// Property: parsing any unpacked file table, and checking its names (as
// 8-bit names of a single-byte and of a double-byte code page, and as the
// UTF-8 names of a Unicode publication), never crashes; failures are the
// system's own errors, and a name that passes has no empty or ".."
// component.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/errors.hpp"
#include "runtime/archive/file_table.hpp"
#include "runtime/archive/name_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    zr::MemoryStream s(std::vector<std::uint8_t>(data, data + size));
    zr::FileList list;
    try {
        zr::ParseFileTable(s, list);
    } catch (const zr::Error&) {
        return 0;
    }
    for (const auto& e : list) {
        for (const int codePage : {0, 932, zr::kUtf8Names}) {
            try {
                for (const auto& part : zr::StoredNameComponents(e->fileName, codePage))
                    if (part.empty() || part == "..") __builtin_trap();
            } catch (const zr::ECompressDataError&) {
            }
        }
    }
    zr::ClearFileTable(list);
    return 0;
}
