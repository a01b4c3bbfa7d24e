#include "builder/store/qpacker_packer.hpp"

#include <algorithm>
#include <limits>

#include "common/bytes.hpp"
#include "common/crc32.hpp"
#include "common/errors.hpp"
#include "runtime/codecs/qpacker.hpp"

namespace zr {

// ---- bit stream writer ----------------------------------------------------

void QPackerStreamWriter::Bit(unsigned bit) {
    if (tagBits_ == 0) {
        // The decoder fetches a new tag byte at the moment it needs a control
        // bit, so the tag byte sits exactly here in the byte order.
        tagPos_ = out_.size();
        out_.push_back(0);
        tagBits_ = 8;
    }
    --tagBits_;
    if (bit) out_[tagPos_] = static_cast<std::uint8_t>(out_[tagPos_] | (1u << tagBits_));
}

void QPackerStreamWriter::Gamma(std::uint32_t value) {
    if (value < 2) throw Error("QPacker: gamma value below 2");
    int top = 31;
    while (!(value & (1u << top))) --top;
    for (int i = top - 1; i >= 0; --i) {
        Bit((value >> i) & 1u);
        Bit(i > 0 ? 1u : 0u);
    }
}

void QPackerStreamWriter::First(std::uint8_t b) {
    if (!out_.empty()) throw Error("QPacker: the opening byte must come first");
    out_.push_back(b);
}

void QPackerStreamWriter::Literal(std::uint8_t b) {
    Bit(0);
    Byte(b);
    lastWasMatch_ = false;
}

void QPackerStreamWriter::SingleByte(unsigned distance) {
    if (distance > 15) throw Error("QPacker: single-byte distance above 15");
    Bit(1), Bit(1), Bit(1);
    for (int i = 3; i >= 0; --i) Bit((distance >> i) & 1u);
    lastWasMatch_ = false;
}

void QPackerStreamWriter::ShortMatch(unsigned distance, unsigned length) {
    if (distance < 1 || distance > 127 || length < 2 || length > 3)
        throw Error("QPacker: short match out of range");
    Bit(1), Bit(1), Bit(0);
    Byte(static_cast<std::uint8_t>((distance << 1) | (length - 2)));
    lastWasMatch_ = true;
}

std::uint32_t QPackerLengthAdjust(std::uint32_t distance) {
    std::uint32_t adj = 0;
    if (distance >= 32000) ++adj;
    if (distance >= 1280) ++adj;
    if (distance < 128) adj += 2;
    return adj;
}

void QPackerStreamWriter::Match(std::uint32_t distance, std::uint32_t length) {
    const std::uint32_t adj = QPackerLengthAdjust(distance);
    const std::uint32_t high = distance >> 8;
    if (distance == 0 || high >= (1u << 24) || length < adj + 2)
        throw Error("QPacker: match out of range");
    Bit(1), Bit(0);
    Gamma(high + (lastWasMatch_ ? 2u : 3u));
    Byte(static_cast<std::uint8_t>(distance));
    Gamma(length - adj);
    lastWasMatch_ = true;
}

void QPackerStreamWriter::Repeat(std::uint32_t length) {
    if (lastWasMatch_) throw Error("QPacker: a repeat cannot follow a match");
    Bit(1), Bit(0);
    Gamma(2);
    Gamma(length);
    lastWasMatch_ = true;
}

void QPackerStreamWriter::End() {
    Bit(1), Bit(1), Bit(0);
    Byte(0);
}

std::vector<std::uint8_t> QPackerStreamWriter::Take() {
    tagBits_ = 0;
    lastWasMatch_ = false;
    return std::move(out_);
}

std::vector<std::uint8_t> MakeQPackerImage(const std::vector<std::uint8_t>& packed,
                                           const std::uint8_t* orig, std::size_t origSize) {
    if (packed.size() > 0xFFFFFFFEu || origSize > 0xFFFFFFFEu)
        throw Error("QPacker: data too large");
    std::vector<std::uint8_t> image;
    image.reserve(kQPackerHeaderSize + packed.size());
    append_le32(image, kQPackerTag);
    append_le32(image, static_cast<std::uint32_t>(kQPackerHeaderSize));
    append_le32(image, static_cast<std::uint32_t>(packed.size()));
    append_le32(image, crc32(packed.data(), packed.size()));
    append_le32(image, static_cast<std::uint32_t>(origSize));
    append_le32(image, crc32(orig, origSize));
    image.insert(image.end(), packed.begin(), packed.end());
    return image;
}

// ---- parser ---------------------------------------------------------------

namespace {

constexpr std::uint64_t kInfinite = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint32_t kNiceLength = 128;   // longer matches are taken whole
constexpr int kChainDepth = 256;
constexpr int kMaxHashBits = 16;

// A hash table about the size of the input, so small inputs stay cheap.
int HashBitsFor(std::size_t n) {
    int bits = 8;
    while (bits < kMaxHashBits && (std::size_t{1} << bits) < n) ++bits;
    return bits;
}

enum class Code : std::uint8_t { None, Literal, Single, Short, Match, Repeat };

// Bits of a gamma number v >= 2: one value bit and one continue bit for each
// bit below the top one.
inline unsigned GammaBits(std::uint32_t v) {
    unsigned bits = 0;
    while (v > 1) {
        v >>= 1;
        bits += 2;
    }
    return bits;
}

struct Node {
    std::uint64_t cost = kInfinite;
    std::uint32_t distance = 0;  // of the arriving code (single byte: its 4-bit value)
    std::uint32_t length = 0;    // bytes the arriving code produced
    std::uint32_t r0 = 0;        // last match distance after the arriving code
    Code code = Code::None;
    bool lwm = false;
};

class Parser {
public:
    Parser(const std::uint8_t* data, std::size_t n)
        : data_(data), n_(n), hashBits_(HashBitsFor(n)), nodes_(n + 1),
          head_(std::size_t{1} << hashBits_, kNone), prev_(n, kNone),
          head2_(n >= 2 ? 65536 : 0, kNone), prev2_(n, kNone) {}

    void Run() {
        nodes_[1].cost = 8;  // the opening byte
        Insert(0);
        std::size_t i = 1;
        while (i < n_) {
            const std::size_t jump = Expand(i);
            for (std::size_t k = 0; k < jump; ++k) Insert(i + k);
            i += jump;
        }
    }

    void Emit(QPackerStreamWriter& w, QPackerStats& s) const {
        std::vector<std::size_t> path;
        for (std::size_t i = n_; i > 1; i -= nodes_[i].length) path.push_back(i);
        w.First(data_[0]);
        for (auto it = path.rbegin(); it != path.rend(); ++it) {
            const Node& nd = nodes_[*it];
            switch (nd.code) {
            case Code::Literal: w.Literal(data_[*it - 1]), ++s.literals; break;
            case Code::Single: w.SingleByte(nd.distance), ++s.singleBytes; break;
            case Code::Short: w.ShortMatch(nd.distance, nd.length), ++s.shortMatches; break;
            case Code::Match: w.Match(nd.distance, nd.length), ++s.matches; break;
            case Code::Repeat: w.Repeat(nd.length), ++s.repeats; break;
            case Code::None: throw Error("QPacker: internal parse error");
            }
        }
        w.End();
    }

private:
    std::uint32_t Hash(std::size_t i) const {
        const std::uint32_t v = data_[i] | (std::uint32_t{data_[i + 1]} << 8) | (std::uint32_t{data_[i + 2]} << 16);
        return (v * 2654435761u) >> (32 - hashBits_);
    }
    void Insert(std::size_t i) {
        if (i + 2 > n_) return;
        const std::uint32_t k = data_[i] | (std::uint32_t{data_[i + 1]} << 8);
        prev2_[i] = head2_[k];
        head2_[k] = static_cast<std::uint32_t>(i);
        if (i + 3 > n_) return;
        const std::uint32_t h = Hash(i);
        prev_[i] = head_[h];
        head_[h] = static_cast<std::uint32_t>(i);
    }
    std::size_t MatchLength(std::size_t i, std::size_t distance, std::size_t limit) const {
        std::size_t len = 0;
        const std::uint8_t* a = data_ + i;
        const std::uint8_t* b = a - distance;
        while (len < limit && a[len] == b[len]) ++len;
        return len;
    }

    void Relax(std::size_t from, std::size_t length, std::uint64_t extra, Code code, std::uint32_t distance) {
        const Node& src = nodes_[from];
        Node& dst = nodes_[from + length];
        const std::uint64_t cost = src.cost + extra;
        if (cost >= dst.cost) return;
        dst.cost = cost;
        dst.code = code;
        dst.distance = distance;
        dst.length = static_cast<std::uint32_t>(length);
        const bool match = code == Code::Short || code == Code::Match || code == Code::Repeat;
        dst.lwm = match;
        dst.r0 = (code == Code::Short || code == Code::Match) ? distance : src.r0;
    }

    // Relaxes every code from position i; returns how far to advance (more
    // than 1 when a long match is taken whole).
    std::size_t Expand(std::size_t i) {
        const Node& nd = nodes_[i];
        if (nd.cost == kInfinite) return 1;
        const std::size_t left = n_ - i;
        const std::uint8_t c = data_[i];

        Relax(i, 1, 9, Code::Literal, 0);
        if (c == 0) {
            Relax(i, 1, 7, Code::Single, 0);
        } else {
            for (std::size_t d = 1; d <= 15 && d <= i; ++d)
                if (data_[i - d] == c) {
                    Relax(i, 1, 7, Code::Single, static_cast<std::uint32_t>(d));
                    break;
                }
        }
        // Short matches (distance below 128, 2 or 3 bytes) and, when there is
        // none, a two-byte match below 1,280 (from there a match needs 3):
        // the exact two-byte chain lists the candidates nearest first.
        if (left >= 2) {
            const std::uint32_t k = c | (std::uint32_t{data_[i + 1]} << 8);
            bool have2 = false, have3 = false;
            int depth = 48;
            for (std::uint32_t p = head2_[k]; p != kNone && depth-- > 0; p = prev2_[p]) {
                const auto pos = static_cast<std::size_t>(p);
                const std::size_t distance = i - pos;
                if (distance < 128) {
                    const auto d = static_cast<std::uint32_t>(distance);
                    if (!have2) Relax(i, 2, 11, Code::Short, d), have2 = true;
                    if (!have3 && left >= 3 && data_[pos + 2] == data_[i + 2])
                        Relax(i, 3, 11, Code::Short, d), have3 = true;
                    if (have3) break;
                    continue;
                }
                if (!have2 && distance < 1280) {
                    const auto d = static_cast<std::uint32_t>(distance);
                    Relax(i, 2, 2 + GammaBits((d >> 8) + (nd.lwm ? 2u : 3u)) + 8 + 2, Code::Match, d);
                }
                break;
            }
        }

        std::size_t longest = 0;
        if (!nd.lwm && nd.r0 != 0 && nd.r0 <= i) {
            const std::size_t len = MatchLength(i, nd.r0, left);
            for (std::size_t l = 2; l <= len && l <= kNiceLength; ++l)
                Relax(i, l, 4 + GammaBits(static_cast<std::uint32_t>(l)), Code::Repeat, nd.r0);
            if (len > kNiceLength) Relax(i, len, 4 + GammaBits(static_cast<std::uint32_t>(len)), Code::Repeat, nd.r0);
            longest = len;
        }

        if (left >= 3) {
            std::size_t best = 1;
            int depth = kChainDepth;
            for (std::uint32_t p = head_[Hash(i)]; p != kNone && depth-- > 0; p = prev_[p]) {
                const std::size_t distance = i - static_cast<std::size_t>(p);
                if ((distance >> 8) >= (1u << 24)) break;
                if (data_[static_cast<std::size_t>(p) + best] != data_[i + best]) continue;
                const std::size_t len = MatchLength(i, distance, left);
                if (len <= best) continue;
                const auto dist32 = static_cast<std::uint32_t>(distance);
                const std::uint32_t adj = QPackerLengthAdjust(dist32);
                const unsigned head = 2 + GammaBits((dist32 >> 8) + (nd.lwm ? 2u : 3u)) + 8;
                for (std::size_t l = best + 1; l <= len && l <= kNiceLength; ++l)
                    if (l >= adj + 2)
                        Relax(i, l, head + GammaBits(static_cast<std::uint32_t>(l - adj)), Code::Match, dist32);
                if (len > kNiceLength)
                    Relax(i, len, head + GammaBits(static_cast<std::uint32_t>(len - adj)), Code::Match, dist32);
                best = len;
                if (len >= kNiceLength || len == left) break;
            }
            longest = std::max(longest, best);
        }
        return longest > kNiceLength ? longest : 1;
    }

    const std::uint8_t* data_;
    std::size_t n_;
    int hashBits_;
    std::vector<Node> nodes_;
    // Positions fit 32 bits: inputs are below 4 GiB.
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
    std::vector<std::uint32_t> head_;
    std::vector<std::uint32_t> prev_;
    std::vector<std::uint32_t> head2_;  // exact two-byte keys
    std::vector<std::uint32_t> prev2_;
};

} // namespace

std::vector<std::uint8_t> QPackerPack(const std::uint8_t* data, std::size_t size, QPackerStats* stats) {
    if (size == 0) throw Error("QPacker: nothing to pack");
    if (size > 0xFFFFFFFEu) throw Error("QPacker: data too large");
    Parser parser(data, size);
    parser.Run();
    QPackerStreamWriter w;
    QPackerStats counts;
    parser.Emit(w, counts);
    if (stats) *stats = counts;
    std::vector<std::uint8_t> image = MakeQPackerImage(w.Take(), data, size);

    // The runtime cannot repair a bad image: prove this one unpacks.
    std::vector<std::uint8_t> check(size);
    if (SafeDepack(image.data(), image.size(), check.data(), check.size()) != size ||
        !std::equal(check.begin(), check.end(), data))
        throw Error("QPacker: internal packing error");
    return image;
}

} // namespace zr
