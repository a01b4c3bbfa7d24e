/*
 * Reads the headers of a PE file from a byte span, a stream or mapped memory, and computes the
 * header checksum. Each source goes through ReadDosHeader and, if that succeeds, ReadNtHeaders;
 * the first missing piece ends the reading and is left in fault_, while fields stored before it
 * stay usable. Directory, FileOffsetOf and the other lookups work on the copies made there and
 * never return to the source. PeChecksum stands apart: it carries position and sum from one Add to
 * the next, and Finish folds them into the result.
 */
#include "runtime/archive/pe_image.hpp"

#include <algorithm>
#include <cstring>

#include "common/bytes.hpp"
#include "common/stream.hpp"

namespace zr {

PeImage::PeImage(std::span<const std::uint8_t> file) : fileSize_(file.size()) {
    if (!ReadDosHeader(file)) return;
    // A span from e_lfanew on only when e_lfanew lies inside the file, so
    // that no pointer is formed past its end (a huge value would wrap).
    ReadNtHeaders(ntOffset_ <= file.size() ? file.subspan(ntOffset_) : std::span<const std::uint8_t>());
}

PeImage::PeImage(Stream& file) {
    const std::int64_t size = file.size();
    fileSize_ = size > 0 ? static_cast<std::uint64_t>(size) : 0;
    std::uint8_t dos[kPeDosHeaderSize];
    // Capped at the file's size, so that a short file ends as a fault value and not as a failed
    // read.
    const auto dosBytes = static_cast<std::size_t>(std::min<std::uint64_t>(fileSize_, sizeof dos));
    file.seek(0);
    file.read_exact(dos, dosBytes);
    if (!ReadDosHeader({dos, dosBytes})) return;
    // The empty span makes ReadNtHeaders report NtHeadersCut; returning here also keeps the
    // subtraction below from wrapping.
    if (ntOffset_ > fileSize_) {
        ReadNtHeaders({});
        return;
    }
    // The signature and file header first, for the sizes of what follows;
    // then everything up to the section table's end that the file holds.
    const std::uint64_t remaining = fileSize_ - ntOffset_;
    std::uint8_t head[kPeNtHeadersSize];
    const auto headBytes = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, sizeof head));
    file.seek(ntOffset_);
    file.read_exact(head, headBytes);
    // The two counts below may only be taken from a whole, signed header. ReadNtHeaders repeats
    // both tests and records the fault that fits.
    if (headBytes < sizeof head || std::memcmp(head, "PE\0\0", 4) != 0) {
        ReadNtHeaders({head, headBytes});
        return;
    }
    // A 224-byte optional header and 3 sections need 24 + 224 + 120 = 368 bytes. Both counts are
    // 16-bit, so even a damaged header asks for no more than 2,686,959.
    const std::uint64_t needed = std::uint64_t{kPeNtHeadersSize} + load_le16(head + kPeSizeOfOptionalHeader) +
                                 std::uint64_t{load_le16(head + kPeNumberOfSections)} * kPeSectionHeaderSize;
    std::vector<std::uint8_t> nt(static_cast<std::size_t>(std::min(remaining, needed)));
    file.seek(ntOffset_);
    file.read_exact(nt.data(), nt.size());
    ReadNtHeaders(nt);
}

PeImage PeImage::Mapped(const void* imageBase) {
    const auto* base = static_cast<const std::uint8_t*>(imageBase);
    const std::uint32_t ntOffset = load_le32(base + kPeNewHeaderOffset);
    const std::uint8_t* nt = base + ntOffset;
    // The span ends with the section table, so FileSize() of a mapped image is this header length,
    // not the size of the file on disk.
    const std::size_t headers = std::size_t{ntOffset} + kPeNtHeadersSize + load_le16(nt + kPeSizeOfOptionalHeader) +
                                std::size_t{load_le16(nt + kPeNumberOfSections)} * kPeSectionHeaderSize;
    return PeImage({base, headers});
}

bool PeImage::ReadDosHeader(std::span<const std::uint8_t> file) {
    if (file.size() < kPeDosHeaderSize) {
        fault_ = PeFault::DosHeaderCut;
        return false;
    }
    if (file[0] != 'M' || file[1] != 'Z') {
        fault_ = PeFault::NoMzSignature;
        return false;
    }
    ntOffset_ = load_le32(file.data() + kPeNewHeaderOffset);
    return true;
}

void PeImage::ReadNtHeaders(std::span<const std::uint8_t> nt) {
    if (nt.size() < kPeNtHeadersSize) {
        fault_ = PeFault::NtHeadersCut;
        return;
    }
    if (std::memcmp(nt.data(), "PE\0\0", 4) != 0) {
        fault_ = PeFault::NoPeSignature;
        return;
    }
    // Stored before the next checks, because FileHeaderRead() promises these three even when the
    // optional header is cut.
    machine_ = load_le16(nt.data() + kPeMachine);
    sectionCount_ = load_le16(nt.data() + kPeNumberOfSections);
    optionalSize_ = load_le16(nt.data() + kPeSizeOfOptionalHeader);

    std::size_t left = nt.size() - kPeNtHeadersSize;
    if (optionalSize_ > left) {
        fault_ = PeFault::OptionalHeaderCut;
        return;
    }
    const std::uint8_t* optional = nt.data() + kPeNtHeadersSize;
    optional_.assign(optional, optional + optionalSize_);
    left -= optionalSize_;

    // With 100 bytes left, 100 / 40 = 2 headers fit and a count of 3 is a fault. optional_ is
    // already filled by then, as OptionalHeaderRead() promises.
    if (sectionCount_ > left / kPeSectionHeaderSize) {
        fault_ = PeFault::SectionTableCut;
        return;
    }
    const std::uint8_t* table = optional + optionalSize_;
    sections_.reserve(sectionCount_);
    for (std::size_t i = 0; i < sectionCount_; ++i) {
        const std::uint8_t* h = table + i * kPeSectionHeaderSize;
        PeSection s;
        for (std::size_t k = 0; k < 8 && h[k] != 0; ++k) s.name.push_back(static_cast<char>(h[k]));
        s.virtualSize = load_le32(h + 8);
        s.virtualAddress = load_le32(h + 12);
        s.rawSize = load_le32(h + 16);
        s.rawPointer = load_le32(h + 20);
        s.headerOffset = SectionTableOffset() + i * kPeSectionHeaderSize;
        sections_.push_back(std::move(s));
    }
    // fault_ starts as DosHeaderCut and is cleared only here, once the whole table has been
    // copied.
    fault_ = PeFault::None;
}

std::uint16_t PeImage::Optional16(std::uint32_t field) const noexcept {
    return Holds(field, 2) ? load_le16(optional_.data() + field) : 0;
}

std::uint32_t PeImage::Optional32(std::uint32_t field) const noexcept {
    return Holds(field, 4) ? load_le32(optional_.data() + field) : 0;
}

PeDirectory PeImage::Directory(std::uint32_t index) const noexcept {
    if (index >= DataDirectoryCount()) return {};
    // Computed in 64 bits, since a huge index times 8 would wrap in 32. In a 224-byte header entry
    // 15 starts at 96 + 120 = 216 and just fits; entry 16 does not, whatever the stored count
    // claims.
    const std::uint64_t entry = kPeOptDataDirectory + std::uint64_t{index} * 8;
    if (entry > optional_.size() || optional_.size() - entry < 8) return {};
    const std::uint8_t* e = optional_.data() + entry;
    return {load_le32(e), load_le32(e + 4)};
}

std::size_t PeImage::FirstSectionOutsideFile() const noexcept {
    for (std::size_t i = 0; i < sections_.size(); ++i) {
        const PeSection& s = sections_[i];
        // Subtracting after the first test avoids the sum of pointer and size, which could wrap in
        // 32 bits.
        if (s.rawSize != 0 && (s.rawPointer > fileSize_ || s.rawSize > fileSize_ - s.rawPointer)) return i;
    }
    return sections_.size();
}

bool PeImage::FileOffsetOf(std::uint32_t rva, std::uint64_t& offset, std::uint64_t& available) const noexcept {
    for (const PeSection& s : sections_) {
        // For a section at 0x1000 with 0x200 raw bytes at file offset 0x400, rva 0x1010 gives
        // offset 0x410 and 0x1F0 available. The raw size decides, not virtualSize; the result is
        // not checked against the file's end.
        if (rva >= s.virtualAddress && rva - s.virtualAddress < s.rawSize) {
            offset = std::uint64_t{s.rawPointer} + (rva - s.virtualAddress);
            available = s.rawSize - (rva - s.virtualAddress);
            return true;
        }
    }
    return false;
}

void PeChecksum::Add(std::span<const std::uint8_t> piece) noexcept {
    const std::uint8_t* p = piece.data();
    std::size_t n = piece.size();
    while (n > 0) {
        // Inside the CheckSum field: its bytes count as zero.
        if (position_ >= field_ && position_ - field_ < 4) {
            // The field may be split between pieces: if one ends after 2 of its bytes, the next
            // skips the other 2. position_ still advances, for the word parity and the final
            // length.
            const auto zeros = static_cast<std::size_t>(std::min<std::uint64_t>(n, 4 - (position_ - field_)));
            position_ += zeros;
            p += zeros;
            n -= zeros;
            continue;
        }
        std::size_t run = n;
        if (position_ < field_ && field_ - position_ < run) run = static_cast<std::size_t>(field_ - position_);
        AddBytes(p, run);
        p += run;
        n -= run;
    }
}

void PeChecksum::AddBytes(const std::uint8_t* p, std::size_t n) noexcept {
    // Words are summed whole and the carries folded in once at the end:
    // end-around carry gives the same result in either order.
    std::size_t k = 0;
    // At an odd position the previous piece ended on a word's low byte, so this one is the high
    // half: 01 then 02 add up to 0x0201, as the whole word would.
    if ((position_ & 1) != 0 && n > 0) sum_ += std::uint64_t{p[k++]} << 8;
    for (; n - k >= 2; k += 2) sum_ += load_le16(p + k);
    if (k < n) sum_ += p[k];
    position_ += n;
}

std::uint32_t PeChecksum::Finish() const noexcept {
    std::uint64_t sum = sum_;
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    // The loop may need several rounds: 0x1FFFF folds to 0x10000, then to 1. position_ equals the
    // file's length only after the whole file has been added.
    return static_cast<std::uint32_t>(sum) + static_cast<std::uint32_t>(position_);
}

std::uint32_t PeChecksumOf(std::span<const std::uint8_t> file, std::uint64_t checksumOffset) noexcept {
    PeChecksum checksum(checksumOffset);
    checksum.Add(file);
    return checksum.Finish();
}

} // namespace zr
