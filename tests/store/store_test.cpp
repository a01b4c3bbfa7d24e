// The resource store: scrambling, the resource block, the entry list and the
// module tail.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "builder/store/module_tail.hpp"
#include "builder/store/qpacker_packer.hpp"
#include "builder/store/scrambler.hpp"
#include "builder/store/store_writer.hpp"
#include "common/bytes.hpp"
#include "common/errors.hpp"
#include "common/stream.hpp"
#include "runtime/archive/resource_store.hpp"
#include "runtime/archive/resource_store_compare.hpp"

namespace zr {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Copies the characters byte for byte with no terminating zero, so Text("xyz") gives three bytes.
Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A raw store image, written by hand so that faulty layouts can be made.
struct RawImage {
    // The image opens with these eight signature bytes. The constructor puts the entry count after
    // them as four little-endian bytes, and nothing ties that count to the number of Entry calls,
    // so a test can announce five entries and write two.
    Bytes b{1, 2, 3, 4, 5, 6, 7, 8};
    explicit RawImage(std::int32_t count) { append_le32(b, static_cast<std::uint32_t>(count)); }
    // One entry is a 16-bit name length, the name, a 32-bit data length and the data, with no
    // padding between them. Returning the image lets calls be chained in file order.
    RawImage& Entry(const std::string& name, const std::string& data) {
        append_le16(b, static_cast<std::uint16_t>(name.size()));
        b.insert(b.end(), name.begin(), name.end());
        append_le32(b, static_cast<std::uint32_t>(data.size()));
        b.insert(b.end(), data.begin(), data.end());
        return *this;
    }
};

// A name the store lacks yields an empty string, the same as an entry without data; tests that
// must tell the two apart also look at Count(). The destination has to come back rewound to 0 in
// both cases.
std::string Get(const ResourceStore& store, const std::string& name) {
    MemoryStream dest;
    store.GetResource(name, dest);
    EXPECT_EQ(dest.position(), 0);
    return std::string(dest.data().begin(), dest.data().end());
}

void Load(ResourceStore& store, const Bytes& image) {
    MemoryStream s(image);
    s.seek(5);  // loading reads from the start whatever the position
    store.LoadFromStream(s);
}

TEST(Scrambler, RoundTripAndAutokey) {
    Bytes plain(300);
    // Multiplying by 13 and keeping the low byte gives a sequence that wraps early (i = 20 gives
    // 260, stored as 4) and repeats only after 256 bytes, so neighbouring bytes differ.
    for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<std::uint8_t>(i * 13);
    const Bytes block = ScrambleBlock(plain);
    EXPECT_NE(block, plain);

    MemoryStream source(block), dest;
    UnscrambleBlock(source, dest);
    EXPECT_EQ(dest.data(), plain);
    EXPECT_EQ(dest.position(), 0);
    EXPECT_EQ(source.position(), 0);

    // Changing one scrambled byte changes that byte and, through the key,
    // those after it; those before it stay.
    Bytes changed = block;
    changed[100] ^= 0x01;
    MemoryStream s2(changed), d2;
    UnscrambleBlock(s2, d2);
    const Bytes& out = d2.data();
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 100, plain.begin()));
    EXPECT_NE(out[100], plain[100]);
    std::size_t differ = 0;
    for (std::size_t i = 101; i < out.size(); ++i) differ += out[i] != plain[i];
    // 199 bytes follow the changed one. The bound is 150 and not 199 because a byte may come out
    // equal by chance.
    EXPECT_GT(differ, 150u);
}

// Each image is loaded into a new store, then checked for its count, its lookups and its order.
// The expected count can be lower than the one in the image: three entries with Base and BASE
// among them leave two. Lookups ignore case but need the whole name, so "alp" does not find Alpha.
TEST(ResourceStore, EntriesAndLookups) {
    struct Case {
        const char* what;
        Bytes image;
        std::vector<std::pair<std::string, std::string>> expect;  // name -> bytes
        std::size_t count;
    };
    const Case cases[] = {
        {"count 0", RawImage(0).Entry("BASE", "ignored").b, {{"BASE", ""}}, 0},
        {"negative count", RawImage(-3).Entry("BASE", "x").b, {{"BASE", ""}}, 0},
        {"Base then BASE: the first stays",
         RawImage(3).Entry("Base", "first").Entry("BASE", "second").Entry("KIOSK", "k").b,
         {{"base", "first"}, {"BASE", "first"}, {"kiosk", "k"}}, 2},
        {"empty entry", RawImage(2).Entry("RICH", "").Entry("MAINBMP", "BM..").b,
         {{"RICH", ""}, {"MainBmp", "BM.."}, {"SPLASH", ""}}, 2},
        {"extra bytes after the last entry", RawImage(1).Entry("A", "1").Entry("B", "2").b, {{"A", "1"}, {"B", ""}}, 1},
        {"names out of order",
         RawImage(5).Entry("zeta", "z").Entry("Alpha", "a").Entry("mid", "m").Entry("BETA", "b").Entry("a", "short").b,
         {{"ALPHA", "a"}, {"beta", "b"}, {"Mid", "m"}, {"ZETA", "z"}, {"A", "short"}, {"alp", ""}}, 5},
    };
    for (const Case& c : cases) {
        ResourceStore store;
        Load(store, c.image);
        EXPECT_EQ(store.Count(), c.count) << c.what;
        for (const auto& [name, data] : c.expect) EXPECT_EQ(Get(store, name), data) << c.what << ": " << name;
        // Strictly less for every neighbouring pair means the names are sorted without regard to
        // case and no two are equal. Starting at 1 skips stores with fewer than two entries.
        for (std::size_t i = 1; i < store.Count(); ++i)
            EXPECT_LT(CompareNamesNoCase(store.Name(i - 1), store.Name(i)), 0) << c.what;
    }
}

// Only the sign of the result counts, as with strcmp. When one name is the beginning of the other,
// the shorter sorts first.
TEST(ResourceStore, NameComparison) {
    EXPECT_EQ(CompareNamesNoCase("MainBmp", "MAINBMP"), 0);
    EXPECT_LT(CompareNamesNoCase("BASE", "KIOSK"), 0);
    EXPECT_GT(CompareNamesNoCase("splash", "RICH"), 0);
    EXPECT_LT(CompareNamesNoCase("RICH", "RICH2"), 0);
#ifdef _WIN32
    // The system's comparison knows the letters of the ANSI code page too:
    // 0xC9 and 0xE9 are capital and small e acute in Windows-1252.
    EXPECT_EQ(CompareNamesNoCase("\xC9T\xC9", "\xE9t\xE9"), 0);
#endif
}

// Two kinds of fault behave differently. A bad signature is found before the store is touched, so
// the old entries survive; a stream that ends later has already cost the old entries and leaves
// those read in full before the break.
TEST(ResourceStore, DamagedImages) {
    struct Case {
        const char* what;
        Bytes image;
        bool corrupt;            // ECorruptFile, else a stream read error
        std::size_t keptCount;   // entries loaded before the fault
    };
    Bytes badSig = RawImage(1).Entry("BASE", "x").b;
    // Only the last signature byte is wrong, so a check of fewer than eight bytes would let this
    // image through.
    badSig[7] = 9;
    Bytes huge = RawImage(2).Entry("A", "1").b;
    // The second entry announces 4294967295 data bytes and supplies one. The load must end in a
    // read error with entry A kept.
    append_le16(huge, 1), huge.push_back('B'), append_le32(huge, 0xFFFFFFFFu), huge.push_back('x');
    Bytes longName = RawImage(1).b;
    // The name length is the largest that 16 bits can hold, with a single byte behind it.
    append_le16(longName, 0xFFFF), longName.push_back('N');
    const Case cases[] = {
        {"empty", {}, true, 0},
        {"7 bytes of signature", {1, 2, 3, 4, 5, 6, 7}, true, 0},
        {"wrong signature", badSig, true, 0},
        {"no entry count", {1, 2, 3, 4, 5, 6, 7, 8, 1}, false, 0},
        {"ends inside the second entry's data", [] { Bytes b = RawImage(2).Entry("A", "1").Entry("B", "2345").b; b.resize(b.size() - 2); return b; }(), false, 1},
        {"ends inside the first entry's name", [] { Bytes b = RawImage(1).Entry("BASE", "1").b; b.resize(14); return b; }(), false, 0},
        {"count larger than the entries", RawImage(5).Entry("A", "1").Entry("B", "2").b, false, 2},
        {"data length 0xFFFFFFFF", huge, false, 1},
        {"name length past the end", longName, false, 0},
    };
    for (const Case& c : cases) {
        ResourceStore store;
        // The store starts with a known entry, so that the checks below can tell whether the
        // failed load kept or dropped it.
        Load(store, RawImage(1).Entry("OLD", "old").b);
        std::string message;
        bool corrupt = false;
        // ECorruptFile is also an Error, so its handler has to stand first; otherwise the general
        // one would take it and the flag would stay false.
        try {
            Load(store, c.image);
        } catch (const ECorruptFile& e) {
            corrupt = true;
            message = e.what();
        } catch (const Error& e) {
            message = e.what();
        }
        EXPECT_EQ(corrupt, c.corrupt) << c.what;
        EXPECT_EQ(message, c.corrupt ? "A corrupted resource has been found" : "Stream read error") << c.what;
        if (c.corrupt) {
            EXPECT_EQ(Get(store, "OLD"), "old") << c.what << ": a failed check keeps the earlier content";
        } else {
            // The entry in which the stream ended is not counted: with the second entry's data cut
            // by two bytes, only the first remains.
            EXPECT_EQ(store.Count(), c.keptCount) << c.what;
            EXPECT_EQ(Get(store, "OLD"), "") << c.what;
        }
    }
}

TEST(ResourceStore, GetResourceDestination) {
    ResourceStore store;
    Load(store, RawImage(1).Entry("BASE", "abc").b);

    // The stream already holds data and stands at 2, so each call shows by bytes and position
    // whether it wrote, rewound or did nothing.
    MemoryStream dest(Text("xyz"));
    dest.seek(2);
    store.GetResource("", dest);  // nothing at all
    EXPECT_EQ(dest.position(), 2);
    store.GetResource("MISSING", dest);  // bytes unchanged, position 0
    EXPECT_EQ(dest.data(), Text("xyz"));
    EXPECT_EQ(dest.position(), 0);
    dest.seek(3);
    store.GetResource("base", dest);  // appended at the position
    EXPECT_EQ(dest.data(), Text("xyzabc"));
    EXPECT_EQ(dest.position(), 0);

    store.Clear();
    EXPECT_EQ(store.Count(), 0u);
    EXPECT_EQ(Get(store, "BASE"), "");
}

// Takes a block through the whole reading path, unpacking first and then loading the store, and
// returns the message of the Error that stopped it, or an empty string when both steps succeed.
std::string LoadBlockMessage(const Bytes& block) {
    try {
        MemoryStream s(block);
        auto image = UnpackResourceBlock(s);
        ResourceStore store;
        store.LoadFromStream(*image);
    } catch (const Error& e) {
        return e.what();
    }
    return "";
}

// A block is built by packing the image and then scrambling the result, so reading undoes the
// scrambling first. Each case spoils one layer, and the message tells which layer noticed.
TEST(ResourceBlock, LayersAndTheirFaults) {
    const Bytes image = RawImage(1).Entry("BASE", "ZRSFX\r\nTitle\r\n").b;
    EXPECT_EQ(LoadBlockMessage(ScrambleBlock(QPackerPack(image))), "");
    EXPECT_EQ(LoadBlockMessage(QPackerPack(image)), "Data not packed with QPacker") << "not scrambled";
    EXPECT_EQ(LoadBlockMessage(ScrambleBlock(QPackerPack(image), kScrambleStartKey ^ 0x0100)),
              "Data not packed with QPacker") << "wrong key";
    // Both outer layers are intact here, so the fault shows only when the store checks the
    // signature.
    EXPECT_EQ(LoadBlockMessage(ScrambleBlock(QPackerPack(Text("no signature here")))),
              "A corrupted resource has been found");
    Bytes damaged = ScrambleBlock(QPackerPack(image));
    // A changed byte leaves the bytes before it intact after unscrambling, so damage to the last
    // one spares the start of the packed data, and the fault appears during decompression.
    damaged.back() ^= 0x40;
    EXPECT_EQ(LoadBlockMessage(damaged), "Decompression error");
    EXPECT_EQ(LoadBlockMessage({}), "Data not packed with QPacker");
}

TEST(ModuleTail, BuildAndReadBack) {
    std::vector<StoreEntry> entries = {
        {"BASE", Text("ZRSFX 3\r\nMy publication\r\n")},
        {"RICH", Text("{\\rtf1 hello}")},
        {"SPLASH", Bytes(5000, 0xFF)},
        {"KIOSK", {}},
    };
    const Bytes tail = BuildModuleTail(entries);
    ASSERT_GT(tail.size(), 27u);
    EXPECT_EQ(std::string(tail.begin(), tail.begin() + 3), "QZR");
    const std::uint32_t n = load_le32(tail.data() + tail.size() - 4);
    EXPECT_EQ(tail.size(), 23u + n + 4u);
    EXPECT_EQ(load_le32(tail.data() + 3), n);
    EXPECT_EQ(load_le32(tail.data() + 7), BuildStoreImage(entries).size());

    Bytes module = Text("MZ... a module image ...");
    module.insert(module.end(), tail.begin(), tail.end());
    const auto back = ReadModuleStore(module);
    ASSERT_EQ(back.size(), 4u);
    const char* sorted[] = {"BASE", "KIOSK", "RICH", "SPLASH"};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(back[i].name, sorted[i]);
        for (const auto& e : entries) {
            if (e.name == back[i].name) {
                EXPECT_EQ(back[i].data, e.data);
            }
        }
    }

    Bytes badLength = module;
    store_le32(badLength.data() + badLength.size() - 4, static_cast<std::uint32_t>(module.size()));
    EXPECT_THROW(ReadModuleStore(badLength), StreamReadError);
}

TEST(StoreWriter, RefusesNamesTheRuntimeCannotTellApart) {
    EXPECT_THROW(BuildStoreImage({{"Base", {}}, {"BASE", {}}}), Error);
    EXPECT_THROW(BuildStoreImage({{"", {1}}}), Error);
    // The name length is stored in 16 bits, at most 65535; 70000 would wrap to 4464.
    EXPECT_THROW(BuildStoreImage({{std::string(70000, 'n'), {}}}), Error);
    // An empty list is still a valid image: the signature and a count of zero, 12 bytes in all.
    EXPECT_EQ(BuildStoreImage({}), (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0}));
}

} // namespace
} // namespace zr
