// Property: opening any archive and extracting its entries never crashes;
// failures are the system's own errors. The input is the archive itself
// (start 0); entries larger than 1 MiB are skipped to keep runs fast. The
// entries are read one by one and then unit by unit (a group, method 3,
// decoded once), units of more than 1 MiB of files skipped.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/errors.hpp"
#include "runtime/archive/archive_reader.hpp"
#include "runtime/archive/name_check.hpp"

namespace {

class NullStream final : public zr::Stream {
public:
    std::int64_t position() const override { return pos_; }
    std::int64_t size() const override { return pos_; }
    std::size_t read(void*, std::size_t) override { return 0; }
    std::size_t write(const void*, std::size_t n) override { pos_ += static_cast<std::int64_t>(n); return n; }
    void seek(std::int64_t pos) override { pos_ = pos; }
    void set_size(std::int64_t) override {}

private:
    std::int64_t pos_ = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    zr::MemoryStream s(std::vector<std::uint8_t>(data, data + size));
    zr::ArchiveReader reader(s, 0);
    try {
        const int count = reader.FileCount();
        for (int i = 0; i < count && i < 64; ++i) {
            const zr::FileTableEntry& e = reader.Entry(i);
            try {
                zr::CheckStoredName(e.fileName);
            } catch (const zr::Error&) {
            }
            if (static_cast<std::uint32_t>(e.size) > (1u << 20)) continue;
            NullStream out;
            try {
                reader.ExtractFile(i, out);
            } catch (const zr::Error&) {
            }
        }
        for (const zr::ExtractionUnit& unit : reader.ExtractionUnits()) {
            std::uint64_t bytes = 0;
            for (std::int32_t i : unit.entries) bytes += static_cast<std::uint32_t>(reader.Entry(i).size);
            if (bytes > (1u << 20)) continue;
            zr::UnitDestinations to;
            to.open = [](std::int32_t) { return std::make_unique<NullStream>(); };
            try {
                (void)reader.ExtractUnit(unit, to);
            } catch (const zr::Error&) {
            }
        }
    } catch (const zr::Error&) {
    }
    return 0;
}
