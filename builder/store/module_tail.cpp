#include "builder/store/module_tail.hpp"

#include <algorithm>

#include "builder/store/qpacker_packer.hpp"
#include "builder/store/scrambler.hpp"
#include "common/bytes.hpp"
#include "common/crc32.hpp"
#include "common/errors.hpp"
#include "runtime/archive/archive_location.hpp"
#include "runtime/archive/resource_store.hpp"

namespace zr {

std::vector<std::uint8_t> BuildModuleTail(const std::vector<StoreEntry>& entries) {
    const std::vector<std::uint8_t> image = BuildStoreImage(entries);
    const std::vector<std::uint8_t> block = ScrambleBlock(QPackerPack(image));
    if (block.size() > 0x7FFFFFFFu) throw Error("Resource block too large");
    const auto n = static_cast<std::uint32_t>(block.size());

    std::vector<std::uint8_t> tail{'Q', 'Z', 'R'};
    tail.reserve(kModuleTailRecordSize + block.size() + 4);
    append_le32(tail, n);
    append_le32(tail, static_cast<std::uint32_t>(image.size()));
    append_le32(tail, crc32(image.data(), image.size()));
    tail.resize(kModuleTailRecordSize, 0);
    tail.insert(tail.end(), block.begin(), block.end());
    append_le32(tail, n);
    return tail;
}

void AlignModuleTail(std::vector<std::uint8_t>& tail, std::size_t imageSize) {
    const std::size_t padding = (8 - (imageSize + tail.size()) % 8) % 8;
    tail.insert(tail.begin() + static_cast<std::ptrdiff_t>(std::min(tail.size(), kModuleTailRecordSize)), padding, 0);
}

std::int64_t ModuleStoreEnd(std::int64_t fileSize, std::uint32_t certificateOffset, std::uint32_t certificateSize) {
    if (certificateSize != 0 && std::int64_t{certificateOffset} + certificateSize == fileSize)
        return certificateOffset;
    return fileSize;
}

std::vector<StoreEntry> ReadModuleStore(const std::vector<std::uint8_t>& moduleFile) {
    std::size_t fileEnd = moduleFile.size();
    if (moduleFile.size() >= 2 && moduleFile[0] == 'M' && moduleFile[1] == 'Z') {
        try {
            const CertificateTable c = FindCertificateTableInFile(moduleFile.data(), moduleFile.size());
            fileEnd = static_cast<std::size_t>(ModuleStoreEnd(static_cast<std::int64_t>(moduleFile.size()), c.offset, c.size));
        } catch (const Error&) {
            // Headers that cannot be read: no certificate table to skip.
        }
    }
    if (fileEnd < 4) throw StreamReadError();
    const std::size_t end = fileEnd - 4;
    const auto n = static_cast<std::int32_t>(load_le32(moduleFile.data() + end));
    if (n < 0 || static_cast<std::size_t>(n) > end) throw StreamReadError();
    MemoryStream block(std::vector<std::uint8_t>(moduleFile.begin() + static_cast<std::ptrdiff_t>(end - n),
                                                 moduleFile.begin() + static_cast<std::ptrdiff_t>(end)));
    auto image = UnpackResourceBlock(block);
    ResourceStore store;
    store.LoadFromStream(*image);
    std::vector<StoreEntry> entries;
    for (std::size_t i = 0; i < store.Count(); ++i) entries.push_back({store.Name(i), store.Data(i)});
    return entries;
}

} // namespace zr
