/*
 * Serialises file table entries into fixed 269-byte records placed back to back, so entry i of the
 * table starts at byte 269 * i.
 */
#include "builder/archive/file_table_writer.hpp"

#include <cstring>

#include "common/bytes.hpp"
#include "common/errors.hpp"

namespace zr {

void AppendFileTableEntry(std::vector<std::uint8_t>& out, const FileTableEntry& entry) {
    // Checked before `out` grows, so a refused entry leaves it unchanged. The length must also fit
    // the single byte p[0].
    if (entry.fileName.size() > kMaxStoredNameLength)
        throw Error("File name longer than 255 bytes: " + entry.fileName);
    const std::size_t start = out.size();
    // The zero fill supplies the padding after the name. The pointer is taken only afterwards,
    // because resizing may move the buffer.
    out.resize(start + kFileTableEntrySize, 0);
    std::uint8_t* p = out.data() + start;
    p[0] = static_cast<std::uint8_t>(entry.fileName.size());
    if (!entry.fileName.empty()) std::memcpy(p + 1, entry.fileName.data(), entry.fileName.size());
    store_le32(p + 256, static_cast<std::uint32_t>(entry.size));
    store_le32(p + 260, static_cast<std::uint32_t>(entry.reserved));
    store_le32(p + 264, static_cast<std::uint32_t>(entry.offset));
    p[268] = entry.method;
}

std::vector<std::uint8_t> WriteFileTable(const std::vector<FileTableEntry>& entries) {
    std::vector<std::uint8_t> out;
    out.reserve(entries.size() * kFileTableEntrySize);
    for (const auto& e : entries) AppendFileTableEntry(out, e);
    return out;
}

} // namespace zr
