// Property: writer -> reader returns the same bytes. The input is cut into
// up to four files; byte 0 chooses the method (store or LZMA), a key, and
// (bit 5) whether the files are packed as one group (method 3), read back
// one by one and as a unit.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "builder/archive/archive_writer.hpp"
#include "builder/archive/method_encoders.hpp"
#include "runtime/archive/archive_reader.hpp"

namespace {

// Gathers what is written in a memory stream and hands the bytes to the caller's vector only on
// destruction, so that vector must outlive the stream and holds none of them before then.
class Collecting final : public zr::Stream {
public:
    explicit Collecting(std::vector<std::uint8_t>& into) : into_(into) {}
    ~Collecting() override { into_ = inner_.take(); }
    std::int64_t position() const override { return inner_.position(); }
    std::int64_t size() const override { return inner_.size(); }
    std::size_t read(void* b, std::size_t n) override { return inner_.read(b, n); }
    std::size_t write(const void* b, std::size_t n) override { return inner_.write(b, n); }
    void seek(std::int64_t p) override { inner_.seek(p); }
    void set_size(std::int64_t n) override { inner_.set_size(n); }

private:
    std::vector<std::uint8_t>& into_;
    zr::MemoryStream inner_;
};

} // namespace

// Packs the pieces, then reads them back twice through one reader. Nothing here catches an
// exception, so an error raised while writing or reading ends the run as a find, just as a
// mismatch does.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > (1u << 18)) return 0;
    const std::uint8_t mode = data[0];
    const std::uint8_t method = (mode & 1) ? zr::kMethodLzma : zr::kMethodStore;
    // The key length, 1 to 64, comes from bits 2 to 7, which overlap the group bit and the file
    // count: mode 0x63 gives LZMA, a 25-character key, one group and two files.
    const std::string key = (mode & 2) ? std::string(1 + (mode >> 2), 'k') : std::string();
    std::vector<std::vector<std::uint8_t>> files;
    const std::size_t parts = 1 + (mode >> 6);
    // Rounded down, and the last file takes the rest: 10 bytes in 4 parts give 2, 2, 2 and 4.
    // Fewer bytes than parts leave the earlier files empty.
    const std::size_t each = (size - 1) / parts;
    for (std::size_t i = 0; i < parts; ++i) {
        const std::uint8_t* begin = data + 1 + i * each;
        files.emplace_back(begin, i + 1 == parts ? data + size : begin + each);
    }
    const bool grouped = (mode & 0x20) != 0;
    std::vector<std::uint8_t> archive;
    if (grouped) {
        zr::EncodedGroup g;
        g.innerMethod = method;
        std::vector<std::uint8_t> stream;
        for (std::size_t i = 0; i < files.size(); ++i) {
            // The start is the joined stream's length before this file is appended: sizes 2, 2, 2
            // and 4 start at 0, 2, 4 and 6.
            g.members.push_back({"d\\f" + std::to_string(i), static_cast<std::uint32_t>(files[i].size()),
                                 static_cast<std::uint32_t>(stream.size()), zr::kInAddOrder});
            stream.insert(stream.end(), files[i].begin(), files[i].end());
        }
        g.content = zr::GroupContent(method, static_cast<std::uint32_t>(stream.size()), zr::EncodeContent(method, stream));
        zr::MemoryStream out;
        zr::ArchiveWriter writer(out, key);
        writer.AddGroup(g);
        writer.Finish();
        archive = out.take();
    } else {
        std::vector<zr::EncodedEntry> entries;
        for (std::size_t i = 0; i < files.size(); ++i)
            entries.push_back(zr::EncodeEntry("d\\f" + std::to_string(i), method, files[i]));
        archive = zr::AssembleArchive(entries, key);
    }
    zr::MemoryStream s(archive);
    zr::ArchiveReader reader(s, 0);
    reader.cipherKey = key;
    if (reader.FileCount() != static_cast<int>(files.size())) __builtin_trap();
    for (std::size_t i = 0; i < files.size(); ++i) {
        zr::MemoryStream out;
        reader.ExtractFile(static_cast<int>(i), out);
        if (out.data() != files[i]) __builtin_trap();
    }
    // Unit by unit: every file's bytes land where its stream says when the
    // reader drops it.
    std::vector<std::vector<std::uint8_t>> units(files.size());
    zr::UnitDestinations to;
    // Each stream keeps a reference into units, which already has its full size, so no growth can
    // move the vector under it.
    to.open = [&](std::int32_t i) {
        return std::unique_ptr<zr::Stream>(new Collecting(units[static_cast<std::size_t>(i)]));
    };
    for (const zr::ExtractionUnit& unit : reader.ExtractionUnits())
        if (!reader.ExtractUnit(unit, to)) __builtin_trap();
    // A file that no unit opened keeps an empty vector, which differs here unless the file is
    // empty too.
    if (units != files) __builtin_trap();
    return 0;
}
