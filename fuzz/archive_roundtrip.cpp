// Property: writer -> reader returns the same bytes. The input is cut into
// up to four files; byte 0 chooses the method (store or LZMA) and a key.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "builder/archive/archive_writer.hpp"
#include "builder/archive/method_encoders.hpp"
#include "runtime/archive/archive_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > (1u << 18)) return 0;
    const std::uint8_t mode = data[0];
    const std::uint8_t method = (mode & 1) ? zr::kMethodLzma : zr::kMethodStore;
    const std::string key = (mode & 2) ? std::string(1 + (mode >> 2), 'k') : std::string();
    std::vector<std::vector<std::uint8_t>> files;
    const std::size_t parts = 1 + (mode >> 6);
    const std::size_t each = (size - 1) / parts;
    for (std::size_t i = 0; i < parts; ++i) {
        const std::uint8_t* begin = data + 1 + i * each;
        files.emplace_back(begin, i + 1 == parts ? data + size : begin + each);
    }
    std::vector<zr::EncodedEntry> entries;
    for (std::size_t i = 0; i < files.size(); ++i)
        entries.push_back(zr::EncodeEntry("d\\f" + std::to_string(i), method, files[i]));
    zr::MemoryStream s(zr::AssembleArchive(entries, key));
    zr::ArchiveReader reader(s, 0);
    reader.cipherKey = key;
    if (reader.FileCount() != static_cast<int>(files.size())) __builtin_trap();
    for (std::size_t i = 0; i < files.size(); ++i) {
        zr::MemoryStream out;
        reader.ExtractFile(static_cast<int>(i), out);
        if (out.data() != files[i]) __builtin_trap();
    }
    return 0;
}
