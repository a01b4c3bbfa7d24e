/*
 * Turns the unpacked table stream into heap-allocated entries by stepping through fixed-size
 * records, and releases them again from last to first.
 */
#include "runtime/archive/file_table.hpp"

#include <cstring>

#include "common/bytes.hpp"
#include "common/errors.hpp"

namespace zr {

void ParseFileTable(Stream& stream, FileList& list) {
    stream.seek(0);
    std::int64_t remaining = stream.size();
    std::uint8_t record[kFileTableEntrySize];
    // Counting down whole records leaves a partial tail unread: 600 bytes give two entries and 62
    // ignored bytes.
    while (remaining >= static_cast<std::int64_t>(kFileTableEntrySize)) {
        std::memset(record, 0, sizeof record);
        stream.read_exact(record, sizeof record);
        auto entry = std::make_unique<FileTableEntry>();
        // The length byte is at most 255, so the name cannot run into the Size field at 256.
        entry->fileName.assign(reinterpret_cast<const char*>(record + 1), record[0]);
        entry->size = static_cast<std::int32_t>(load_le32(record + 256));
        entry->reserved = static_cast<std::int32_t>(load_le32(record + 260));
        entry->offset = static_cast<std::int32_t>(load_le32(record + 264));
        entry->method = record[268];
        list.push_back(std::move(entry));
        remaining -= static_cast<std::int64_t>(kFileTableEntrySize);
    }
    if (list.empty()) throw Error("Error while loading file archive table");
}

void ClearFileTable(FileList& list) noexcept {
    for (auto it = list.rbegin(); it != list.rend(); ++it) it->reset();
    list.clear();
}

} // namespace zr
