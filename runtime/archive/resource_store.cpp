#include "runtime/archive/resource_store.hpp"

#include <algorithm>
#include <limits>

#include "common/bytes.hpp"
#include "common/errors.hpp"
#include "runtime/codecs/qpacker.hpp"
#include "runtime/archive/scramble_constants.hpp"
#include "runtime/archive/resource_store_compare.hpp"

namespace zr {
namespace {

constexpr const char* kCorruptResource = "A corrupted resource has been found";

std::size_t Remaining(const Stream& s) {
    const std::int64_t left = s.size() - s.position();
    // A position at or past the end counts as nothing left.
    return left <= 0 ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(
                                 static_cast<std::uint64_t>(left), std::numeric_limits<std::size_t>::max()));
}

// The whole stream from its start, as one buffer.
std::vector<std::uint8_t> ReadAll(Stream& s) {
    s.seek(0);
    const std::int64_t n = s.size();
    if (n < 0 || static_cast<std::uint64_t>(n) > std::numeric_limits<std::size_t>::max())
        throw OutOfMemoryError();
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(n));
    s.read_exact(bytes.data(), bytes.size());
    return bytes;
}

} // namespace

void UnscrambleBlock(Stream& source, Stream& dest, std::uint16_t key) {
    std::vector<std::uint8_t> bytes = ReadAll(source);
    for (std::uint8_t& b : bytes) {
        const std::uint8_t scrambled = b;
        b = static_cast<std::uint8_t>(scrambled ^ (key >> 8));
        // The key advances with the scrambled byte, which b no longer holds, hence the copy taken
        // above.
        key = ScrambleNextKey(key, scrambled);
    }
    dest.write_exact(bytes.data(), bytes.size());
    source.seek(0);
    dest.seek(0);
}

void UnscrambleBlock(Stream& source, Stream& dest) { UnscrambleBlock(source, dest, kScrambleStartKey); }

std::unique_ptr<MemoryStream> UnpackResourceBlock(Stream& block) {
    auto result = std::make_unique<MemoryStream>();
    MemoryStream packed;
    UnscrambleBlock(block, packed);
    QPackerUnpackStream(packed, *result);
    return result;
}

void ResourceStore::CheckSignature(Stream& stream) const {
    stream.seek(0);
    std::array<std::uint8_t, 8> sig{};
    if (stream.read(sig.data(), sig.size()) != sig.size() || sig != kStoreSignature)
        throw ECorruptFile(kCorruptResource);
}

void ResourceStore::LoadFromStream(Stream& stream) {
    // Parsing runs on a private copy, so a failed read of the stream throws before the earlier
    // entries are touched.
    MemoryStream image(ReadAll(stream));
    CheckSignature(image);
    LoadEntries(image);
}

void ResourceStore::LoadEntries(Stream& stream) {
    CheckSignature(stream);
    Clear();
    stream.seek(8);
    std::uint8_t field[4];
    stream.read_exact(field, 4);
    const auto count = static_cast<std::int32_t>(load_le32(field));

    std::vector<Entry> loaded;
    // Sorts what was read (also after a read error, which keeps the entries
    // before the damage); among names that compare equal the first stays.
    auto publish = [&] {
        auto less = [](const Entry& a, const Entry& b) { return CompareNamesNoCase(a.name, b.name) < 0; };
        std::stable_sort(loaded.begin(), loaded.end(), less);
        auto same = [](const Entry& a, const Entry& b) { return CompareNamesNoCase(a.name, b.name) == 0; };
        loaded.erase(std::unique(loaded.begin(), loaded.end(), same), loaded.end());
        entries_ = std::move(loaded);
    };
    try {
        for (std::int32_t i = 0; i < count; ++i) {
            Entry e;
            stream.read_exact(field, 2);
            const std::size_t nameLength = load_le16(field);
            if (nameLength > Remaining(stream)) throw StreamReadError();
            e.name.resize(nameLength);
            stream.read_exact(e.name.data(), nameLength);
            stream.read_exact(field, 4);
            const std::uint32_t dataLength = load_le32(field);
            // Sized against what the stream really holds before allocating.
            if (dataLength > Remaining(stream)) throw StreamReadError();
            e.data.resize(dataLength);
            if (dataLength) stream.read_exact(e.data.data(), dataLength);
            loaded.push_back(std::move(e));
        }
    } catch (...) {
        publish();
        throw;
    }
    publish();
}

void ResourceStore::GetResource(const std::string& name, Stream& dest) const {
    if (name.empty()) return;
    // Must use the comparison that sorted entries_. The search yields the first name not below the
    // wanted one, possibly a different name or the end, so equality is tested next.
    auto it = std::lower_bound(entries_.begin(), entries_.end(), name,
                               [](const Entry& e, const std::string& n) { return CompareNamesNoCase(e.name, n) < 0; });
    if (it != entries_.end() && CompareNamesNoCase(it->name, name) == 0 && !it->data.empty())
        dest.write_exact(it->data.data(), it->data.size());
    dest.seek(0);
}

} // namespace zr
