// Whole publications: folders built into executables and read back with the
// runtime's readers (archive reader, runtime package, resource store).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "builder/archive/codepage.hpp"
#include "builder/archive/method_encoders.hpp"
#include "builder/output/utf8_path.hpp"
#include "builder/package/package_writer.hpp"
#include "builder/package/pe_resources.hpp"
#include "builder/publication/build_progress.hpp"
#include "builder/publication/encode_schedule.hpp"
#include "builder/publication/picture_check.hpp"
#include "builder/publication/publication_builder.hpp"
#include "builder/publication/publication_info.hpp"
#include "builder/publication/runtime_files.hpp"
#include "builder/settings/settings_lines.hpp"
#include "builder/store/module_tail.hpp"
#include "common/bytes.hpp"
#include "common/errors.hpp"
#include "common/stream.hpp"
#include "runtime/archive/archive_location.hpp"
#include "runtime/archive/archive_reader.hpp"
#include "runtime/archive/name_check.hpp"
#include "runtime/codecs/md5.hpp"
#include "runtime/run/run_messages.hpp"
#include "tests/support/bitmap_fixture.hpp"

namespace zr {
namespace {
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// A small 32-bit PE standing in for launcher.exe: headers and one code
// section, room for more section headers.
Bytes FakeLauncher() {
    // The file is two halves of 0x200 bytes: the headers, then the raw data of the one section.
    // Bytes not set below stay zero, which leaves the data directories empty, so the image starts
    // without resources.
    Bytes b(0x400, 0);
    b[0] = 'M';
    b[1] = 'Z';
    // The PE signature follows the 64-byte DOS header directly, without a DOS stub.
    store_le32(&b[0x3C], 0x40);
    std::memcpy(&b[0x40], "PE\0\0", 4);
    // The offsets come to 0x44, 0x58 and 0x138. The single section header ends at 0x160, which
    // leaves 0xA0 bytes before the raw data at 0x200, enough for four more headers of 40 bytes.
    const std::size_t coff = 0x44, opt = coff + 20, table = opt + 224;
    store_le16(&b[coff], 0x14C);
    store_le16(&b[coff + 2], 1);
    // The optional header's size: 96 bytes of PE32 fields and 16 data directories of 8 bytes each.
    store_le16(&b[coff + 16], 224);
    store_le16(&b[coff + 18], 0x102);
    store_le16(&b[opt], 0x10B);
    // The entry point is the first byte of the code section, whose address in memory is also
    // 0x1000.
    store_le32(&b[opt + 16], 0x1000);
    store_le32(&b[opt + 28], 0x400000);
    // Sections are aligned to 0x1000 in memory and 0x200 in the file. The addresses and sizes
    // below are multiples of these, as the format demands.
    store_le32(&b[opt + 32], 0x1000);
    store_le32(&b[opt + 36], 0x200);
    store_le16(&b[opt + 40], 4);
    store_le16(&b[opt + 48], 4);
    // The image takes two pages in memory, one for the headers and one for the code section. The
    // next line gives the size of the headers in the file, where the raw data begins.
    store_le32(&b[opt + 56], 0x2000);
    store_le32(&b[opt + 60], 0x200);
    store_le16(&b[opt + 68], 2);
    store_le32(&b[opt + 92], 16);
    std::memcpy(&b[table], ".text", 5);
    // The section holds one byte in memory, but its raw size is rounded up to the file alignment
    // of 0x200.
    store_le32(&b[table + 8], 1);
    store_le32(&b[table + 12], 0x1000);
    store_le32(&b[table + 16], 0x200);
    store_le32(&b[table + 20], 0x200);
    // Marks the section as code that may be read and executed.
    store_le32(&b[table + 36], 0x60000020);
    // A single return instruction, at the entry point.
    b[0x200] = 0xC3;
    return b;
}

// Bytes that no method can pack to a useful degree, so the builder has a reason to store them. The
// C++ standard fixes the output of this generator, so equal arguments give equal bytes; the tests
// make identical twins that way.
Bytes Noise(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& x : b) x = static_cast<std::uint8_t>(rng());
    return b;
}

// Words drawn from a small list, which pack well. The sequence depends on the seed alone: two
// texts with the same seed and size are the same, and a shorter one is the beginning of a longer
// one.
Bytes Text(std::size_t n, unsigned seed) {
    static const char* words[] = {"<p>", "the ", "publication ", "page ", "</p>\n", "browser ", "of ", "and "};
    std::mt19937 rng(seed);
    Bytes b;
    while (b.size() < n) {
        const char* w = words[rng() % 8];
        b.insert(b.end(), w, w + std::strlen(w));
    }
    // The loop ends on a whole word and may overshoot, so the tail is cut to give exactly `n`
    // bytes.
    b.resize(n);
    return b;
}

// Makes the parent folders first, so a test can name a nested file directly.
void Write(const fs::path& p, const Bytes& data) {
    fs::create_directories(p.parent_path());
    // The stream is a temporary and closes at the end of this statement, so the file is complete
    // when the function returns. Binary mode keeps the bytes as they are.
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(data.data()),
                                             static_cast<std::streamsize>(data.size()));
}
// Goes by the string's length, so zero bytes inside it are written too.
void Write(const fs::path& p, const std::string& text) { Write(p, Bytes(text.begin(), text.end())); }

// A small JPEG picture made by ImageMagick (tests/build/data/small.jpg).
Bytes SmallJpeg() { return ReadWholeFile(ZR_SOURCE_DIR "/tests/build/data/small.jpg"); }

// The run's texts of "MESSAGES", in the order of their keys.
std::vector<std::string> Texts(const RunMessages& m) { return {m.handOffText, m.handOffButton, m.alreadyOpen}; }

// A 2 x 2, 24-bit Windows bitmap of black pixels.
Bytes SmallBitmap() { return zr::test::MakeBitmap(); }

// A memory stream handed to a unit: `onClose` gets its bytes when the
// reader drops it, as a file is complete when it is closed.
class ForwardingStream final : public Stream {
public:
    // Takes over the memory stream. The callback gets a reference to it and must take what it
    // needs during the call, because the stream dies with this object.
    ForwardingStream(std::unique_ptr<MemoryStream> to, std::function<void(MemoryStream&)> onClose)
        : to_(std::move(to)), onClose_(std::move(onClose)) {}
    // The body runs before the members are destroyed, so the memory stream is still whole when the
    // callback takes its bytes.
    ~ForwardingStream() override { onClose_(*to_); }
    std::int64_t position() const override { return to_->position(); }
    std::int64_t size() const override { return to_->size(); }
    std::size_t read(void* b, std::size_t n) override { return to_->read(b, n); }
    std::size_t write(const void* b, std::size_t n) override { return to_->write(b, n); }
    void seek(std::int64_t pos) override { to_->seek(pos); }
    void set_size(std::int64_t size) override { to_->set_size(size); }

private:
    std::unique_ptr<MemoryStream> to_;
    std::function<void(MemoryStream&)> onClose_;
};

class Publication : public ::testing::Test {
protected:
    void SetUp() override {
        // The test's name is part of the path, so tests with different names do not write into
        // each other's folders.
        root_ = fs::temp_directory_path() /
                ("zr-build-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an interrupted run may have left; a stray file in the source folder would be
        // packed and upset the counts.
        fs::remove_all(root_);
        runtime_ = root_ / "runtime";
        Write(runtime_ / "launcher.exe", FakeLauncher());
        // The module is plain text here. These tests only pack it and read it back, and do not
        // load it as a library.
        Write(runtime_ / "DLLStub.dll", Text(5000, 9));
        site_ = root_ / "site";
        // Seven of the files below are packed, and several tests rely on that count. They cover a
        // page at the top, nested folders, an empty file and a name outside ASCII.
        Write(site_ / "index.html", "<html><body>Start</body></html>");
        Write(site_ / "style.css", "body { color: black; }\n");
        Write(site_ / "sub" / "page.html", Text(3000, 1));
        // The two large files, this one of 200000 bytes and noise.bin of 70000, are over 64 KiB.
        // They therefore take more than one piece, while the other files fit in one.
        Write(site_ / "sub" / "deeper" / "long.html", Text(200000, 2));
        Write(site_ / "img" / "noise.bin", Noise(70000, 3));
        Write(site_ / "empty.txt", Bytes{});
        Write(site_ / "caf\xC3\xA9.html", "accent");
        // The last two must stay out of the publication: a file inside a folder whose name starts
        // with a dot, and a file with such a name itself.
        Write(site_ / ".git" / "config", "hidden folder");
        Write(site_ / ".hidden", "hidden file");
    }
    void TearDown() override {
        fs::remove_all(root_);
    }

    // The common starting point; tests change single fields after the call. The output goes beside
    // the source folder, not into it, so a build does not meet its own result among the files to
    // pack.
    BuildOptions Options(const std::string& out = "out.exe") {
        BuildOptions o;
        o.sourceDir = Utf8FromPath(site_);
        o.output = Utf8FromPath(root_ / out);
        o.runtimeDir = Utf8FromPath(runtime_);
        o.title = "Test Book";
        o.startPage = "index.html";
        // The prefix also serves the tests as the known key when no password is set.
        o.testKeyPrefix = "TestPrefix0123456789abcd";  // builds compare byte for byte
        return o;
    }

    // Every file of the archive, extracted unit by unit as the run does
    // (a group decoded once), by name.
    std::map<std::string, Bytes> ExtractByUnits(const std::string& exe, const std::string& key) {
        FileStream file(exe, FileStream::Mode::Read);
        // The archive lies somewhere inside the executable, so its start is searched for before
        // the reader can open it.
        const std::int64_t start = FindArchiveStartInFile(file);
        ArchiveReader reader(file, static_cast<std::int32_t>(start));
        // The key must be set before anything is extracted.
        reader.cipherKey = key;
        std::map<std::string, Bytes> out;
        std::map<std::int32_t, MemoryStream*> open;
        UnitDestinations to;
        // Called with a file's number when its content is about to be written. The callback that
        // collects the bytes runs later, when the reader drops the stream, so it keeps its own
        // copy of `i`.
        to.open = [&](std::int32_t i) {
            auto m = std::make_unique<MemoryStream>();
            open[i] = m.get();
            return std::unique_ptr<Stream>(new ForwardingStream(std::move(m), [&, i](MemoryStream& done) {
                out[reader.FileName(i)] = done.take();
            }));
        };
        // A unit is a block of its own or a whole group, so one call may open and close several
        // streams.
        for (const ExtractionUnit& unit : reader.ExtractionUnits()) EXPECT_TRUE(reader.ExtractUnit(unit, to));
        // Shows that the units together cover the whole table. The map is keyed by name, so a file
        // that was missed, or two with one name, would make the count fall short.
        EXPECT_EQ(out.size(), static_cast<std::size_t>(reader.FileCount()));
        return out;
    }

    // Every file of the archive, extracted with the runtime's reader.
    std::vector<std::pair<std::string, Bytes>> Extract(const std::string& exe, const std::string& key) {
        // Unlike ExtractByUnits, this asks for one file at a time, which for a grouped file means
        // getting at a single member. The result is a vector, in table order, because tests also
        // check that order and pick files by index.
        FileStream file(exe, FileStream::Mode::Read);
        const std::int64_t start = FindArchiveStartInFile(file);
        ArchiveReader reader(file, static_cast<std::int32_t>(start));
        reader.cipherKey = key;
        std::vector<std::pair<std::string, Bytes>> out;
        for (std::int32_t i = 0; i < reader.FileCount(); ++i) {
            MemoryStream m;
            reader.ExtractFile(i, m);
            out.emplace_back(reader.FileName(i), m.take());
        }
        return out;
    }

    // Takes the path in UTF-8 with forward slashes, as in the source folder, not the stored name
    // with backslashes in the code page.
    Bytes Source(const std::string& relative) { return ReadWholeFile(Utf8FromPath(site_ / PathFromUtf8(relative))); }

    fs::path root_, runtime_, site_;
};

// Builds from a settings file alone and checks what comes back, from the header checksum to the
// bytes of the files.
TEST_F(Publication, RoundTripThroughTheRuntimeReaders) {
    // The start page is written with a forward slash here and expected with a backslash below, as
    // stored names have it.
    Write(site_ / "publication.toml", "title = \"From File\"\nstart_page = \"sub/page.html\"\n");
    BuildOptions o = Options();
    // Options sets a title and a start page. Both must be cleared, or they would take the place of
    // the values in the settings file.
    o.title.reset();
    o.startPage.reset();
    const BuildReport r = BuildPublication(o);

    const PublicationInfo info = ReadPublicationInfo(o.output, std::nullopt);
    // The next checks index into `lines`, so a package or an archive that cannot be read must end
    // the test here.
    ASSERT_EQ(info.packageError, "");
    ASSERT_EQ(info.archiveError, "");
    EXPECT_EQ(info.archiveStart, r.archiveStart);
    EXPECT_EQ(info.archiveLength, r.archiveLength);
    EXPECT_EQ(info.fileSize, r.outputBytes);
    ASSERT_EQ(info.lines.size(), 32u);
    EXPECT_EQ(info.lines[0], "Zerolith SFX Publication 3.2");
    EXPECT_EQ(info.lines[1], "From File");
    EXPECT_EQ(info.lines[3], "sub\\page.html");
    EXPECT_EQ(info.lines[21], "TestPrefix0123456789abcd");
    // The length is also recorded as text among the settings lines, and must agree with what the
    // reader measures.
    EXPECT_EQ(info.lines[26], std::to_string(info.archiveLength));
    EXPECT_EQ(info.lines[18], "*");
    EXPECT_TRUE(info.hasIcon) << "the default icon";
    const Bytes exe = ReadWholeFile(o.output);
    // The checksum field is 88 bytes after the start of the PE signature: 4 for the signature, 20
    // for the file header and 64 into the optional header.
    EXPECT_EQ(load_le32(&exe[load_le32(&exe[0x3C]) + 88]), ComputePeChecksum(exe.data(), exe.size()))
        << "the header checksum covers the whole file";
    // The archive is first written to a file of its own beside the output, which must be gone
    // after a successful build.
    EXPECT_FALSE(fs::exists(o.output + ".archive.part"));

    std::vector<std::string> names;
    for (const StoreEntry& e : info.store) names.push_back(e.name);
    // These are the entries of a publication without pictures or documents; the entries for those
    // appear only when the settings name them.
    EXPECT_EQ(names, (std::vector<std::string>{"BASE", "CODEPAGE", "KIOSK", "MESSAGES", "UTF8BASE", "UTF8MESSAGES",
                                               "UTF8NAMES"}));
    // The Unicode entries: the same lines in UTF-8, and a UTF-8 name for
    // every entry of the file table, in its order.
    ASSERT_EQ(info.unicodeLines.size(), info.lines.size());
    EXPECT_EQ(info.unicodeLines[3], info.lines[3]);
    EXPECT_EQ(info.unicodeLines[19], info.lines[19]);
    EXPECT_EQ(info.unicodeNames, (std::vector<std::string>{"caf\xC3\xA9.html", "empty.txt", "img\\noise.bin",
                                                           "index.html", "style.css", "sub\\deeper\\long.html",
                                                           "sub\\page.html"}));
    EXPECT_EQ(RecordedUnicodeNames(o.output), info.unicodeNames);
    EXPECT_EQ(info.codepage, "windows-1252");
    EXPECT_EQ(RecordedCodePage(o.output), "windows-1252");
    EXPECT_EQ(Texts(info.messages), Texts(ParseRunMessages(""))) << "the built-in texts by default";

    // Stored names in Windows-1252, sorted; hidden files and the settings
    // file left out.
    const auto files = Extract(o.output, info.lines[21]);
    // Only the names are compared first, so a wrong or missing file shows up as a difference
    // between two short lists.
    std::vector<std::string> stored;
    for (const auto& [name, bytes] : files) stored.push_back(name);
    EXPECT_EQ(stored, (std::vector<std::string>{"caf\xE9.html", "empty.txt", "img\\noise.bin", "index.html",
                                                "style.css", "sub\\deeper\\long.html", "sub\\page.html"}));
    // The same files in the same order as the stored names above, but as paths in the source
    // folder. The loop below pairs the two by index, so the orders must agree.
    const char* sources[] = {"caf\xC3\xA9.html", "empty.txt", "img/noise.bin", "index.html",
                             "style.css", "sub/deeper/long.html", "sub/page.html"};
    for (std::size_t i = 0; i < files.size(); ++i) EXPECT_EQ(files[i].second, Source(sources[i])) << sources[i];

    // The key prefix alone is the key: without it the table does not open.
    EXPECT_THROW(Extract(o.output, ""), Error);
}

// Takes a normal build's store, drops the newer entries and writes the rest into a fresh launcher.
// Reading that must succeed and fall back to the defaults.
TEST_F(Publication, WithoutTheRunTextsInfoShowsTheBuiltInOnes) {
    // A publication made before the run's texts and the code page had
    // their entries: the same store without "MESSAGES" and "CODEPAGE".
    BuildOptions o = Options();
    BuildPublication(o);
    std::vector<StoreEntry> store;
    // Drops the two named entries and those whose name begins with "UTF8". The loop may move from
    // the entries, because the result of the call lives until the loop ends.
    for (StoreEntry& e : ReadPublicationInfo(o.output, std::nullopt).store)
        if (e.name != kRunMessagesEntry && e.name != kCodePageEntry && e.name.rfind("UTF8", 0) != 0)
            store.push_back(std::move(e));
    // Of the seven entries of a plain build, BASE and KIOSK remain.
    ASSERT_EQ(store.size(), 2u);
    PublicationResources r;
    // Only the package is rebuilt; no archive is appended. That is why the checks below look at
    // the package's error and not at the archive's.
    r.package = BuildRuntimePackage(Text(5000, 9), BuildModuleTail(store));
    Write(root_ / "older.exe", WritePublicationResources(FakeLauncher(), r));

    const PublicationInfo info = ReadPublicationInfo(Utf8FromPath(root_ / "older.exe"), std::nullopt);
    ASSERT_EQ(info.packageError, "");
    EXPECT_EQ(info.lines[1], "Test Book");
    EXPECT_EQ(info.messages.handOffButton, kDefaultHandOffButton);
    EXPECT_EQ(Texts(info.messages), Texts(ParseRunMessages("")));
    EXPECT_EQ(info.codepage, "");
    EXPECT_EQ(RecordedCodePage(Utf8FromPath(root_ / "older.exe")), "");
    EXPECT_TRUE(info.unicodeLines.empty());
    // No list at all, which is different from a list that is empty.
    EXPECT_FALSE(RecordedUnicodeNames(Utf8FromPath(root_ / "older.exe")));
}

// Follows each setting that takes a file or a text to the place where the run reads it: the
// settings lines, the store or the version block.
TEST_F(Publication, WindowsEntriesAndVersionFromSettings) {
    // The files lie outside the source folder, next to the settings file. The settings name them
    // without a folder, so they are looked up from where the settings file is.
    Write(root_ / "assets" / "logo.bmp", SmallBitmap());
    Write(root_ / "assets" / "splash.jpg", SmallJpeg());
    Write(root_ / "assets" / "terms.rtf", "{\\rtf1\\ansi Terms.}");
    Write(root_ / "assets" / "pub.toml",
          "title = \"Caf\xC3\xA9 Book\"\nstart_page = \"INDEX.HTML\"\npicture = \"logo.bmp\"\n"
          "splash = \"splash.jpg\"\ninformation_document = \"terms.rtf\"\n"
          "startup_question = \"\"\"\nRead it?\nNow?\"\"\"\nfolder_name = \"Zero Press/Caf\xC3\xA9 Book/\"\n"
          "[messages]\nhandoff_text = \"\"\"\nStill open.\nClose me.\"\"\"\nhandoff_button = \"Done\"\n"
          "already_open = \"D\xC3\xA9j\xC3\xA0 ouvert.\"\n"
          "[version]\ncompany = \"Zero Press\"\n"
          "file_version = \"2.3.4.5\"\n[browser.kiosk_arguments]\n\"mine.exe\" = \"--full\"\n");
    BuildOptions o = Options();
    // Cleared so that the title and the start page of the settings file count.
    o.title.reset();
    o.startPage.reset();
    o.config = Utf8FromPath(root_ / "assets" / "pub.toml");
    BuildPublication(o);
    const PublicationInfo info = ReadPublicationInfo(o.output, std::nullopt);
    ASSERT_EQ(info.packageError, "");
    EXPECT_EQ(info.lines[1], "Caf\xE9 Book");
    // A line break inside a text is stored as a slash followed by the byte 0xA7, since each
    // setting must stay on one line. The newline right after the opening quotes is dropped by TOML
    // itself.
    EXPECT_EQ(info.lines[2], "Read it?/\xA7Now?");
    // The settings say INDEX.HTML, which finds index.html without regard to case.
    EXPECT_EQ(info.lines[3], "index.html") << "the stored letter case";
    // Forward slashes become backslashes, and the slash at the end is dropped.
    EXPECT_EQ(info.lines[8], "Zero Press\\Caf\xE9 Book");
    EXPECT_EQ(Texts(info.messages),
              (std::vector<std::string>{"Still open./\xA7" "Close me.", "Done", "D\xC3\xA9j\xC3\xA0 ouvert."}))
        << "the Unicode form of the messages";
    // `info.messages` prefers the UTF-8 entry, so the 8-bit entry has to be looked up in the store
    // and parsed here.
    const auto messages8 = std::find_if(info.store.begin(), info.store.end(),
                                        [](const StoreEntry& e) { return e.name == kRunMessagesEntry; });
    ASSERT_NE(messages8, info.store.end());
    // The accented letters are single bytes here, 0xE9 and 0xE0, where the UTF-8 entry has two
    // bytes for each.
    EXPECT_EQ(Texts(ParseRunMessages(std::string(messages8->data.begin(), messages8->data.end()))),
              (std::vector<std::string>{"Still open./\xA7" "Close me.", "Done", "D\xE9j\xE0 ouvert."}))
        << "MESSAGES in the code page";
    EXPECT_EQ(info.unicodeLines[1], "Caf\xC3\xA9 Book");
    EXPECT_EQ(info.unicodeLines[2], "Read it?/\xA7Now?");
    EXPECT_EQ(info.unicodeLines[8], "Zero Press\\Caf\xC3\xA9 Book");
    EXPECT_EQ(info.lines[17], "1");
    EXPECT_EQ(info.lines[23], "1");
    // A map makes the lookups below short. A name that is not there gives empty data, which then
    // fails its comparison.
    std::map<std::string, Bytes> store;
    for (const StoreEntry& e : info.store) store[e.name] = e.data;
    EXPECT_EQ(store["MAINBMP"], SmallBitmap());
    EXPECT_EQ(store["SPLASH"], SmallJpeg());
    EXPECT_EQ(store["RICH"], (Bytes{'{', '\\', 'r', 't', 'f', '1', '\\', 'a', 'n', 's', 'i', ' ', 'T', 'e', 'r', 'm', 's', '.', '}'}));
    // Each argument setting becomes one line, "program=arguments", ended by CR LF.
    EXPECT_EQ(std::string(store["KIOSK"].begin(), store["KIOSK"].end()), "mine.exe=--full\r\n");
    std::map<std::string, std::string> version(info.version.begin(), info.version.end());
    EXPECT_EQ(version["CompanyName"], "Zero Press");
    EXPECT_EQ(version["FileVersion"], "2.3.4.5");
    // The description and the original file name are not among the version settings. They come
    // from the title and from the name of the output.
    EXPECT_EQ(version["FileDescription"], "Caf\xC3\xA9 Book");
    EXPECT_EQ(version["OriginalFilename"], "out.exe");
}

// Names and texts the code page cannot hold: the 8-bit forms get its best
// rendering ("_" in names, "?" in texts), the Unicode entries have them
// right, and one warning names them all (--strict: an error).
TEST_F(Publication, TextsOutsideTheCodePageGoToTheUnicodeEntries) {
    // Four Greek letters, none of them in Windows-1252, which is the code page when no other is
    // chosen.
    Write(site_ / "\xCE\xB1\xCF\x81\xCF\x87\xCE\xAE.html", "greek");  // "αρχή.html"
    BuildOptions o = Options();
    o.title = "\xCE\x9A\xCE\xB1\xCE\xBB\xCE\xB7\xCE\xBC\xCE\xAD\xCF\x81\xCE\xB1";  // "Καλημέρα"
    std::vector<std::string> said;
    o.onWarning = [&said](const std::string& text) { said.push_back(text); };
    BuildPublication(o);
    // Other warnings may be given too, so only those about the code page are picked out for the
    // count.
    std::vector<std::string> codePage;
    for (const std::string& w : said)
        if (w.find("cannot hold") != std::string::npos) codePage.push_back(w);
    ASSERT_EQ(codePage.size(), 1u) << "said once";
    EXPECT_NE(codePage[0].find("\xCE\xB1\xCF\x81\xCF\x87\xCE\xAE.html"), std::string::npos) << codePage[0];
    EXPECT_NE(codePage[0].find("setting 'title'"), std::string::npos) << codePage[0];
    // The warning must list only the names that lose something; a name the code page holds has no
    // place in it.
    EXPECT_EQ(codePage[0].find("caf"), std::string::npos) << "caf\xC3\xA9.html is in the code page";

    const PublicationInfo info = ReadPublicationInfo(o.output, std::nullopt);
    // Eight Greek letters give eight question marks, one for each character and not one for each
    // of the sixteen bytes.
    EXPECT_EQ(info.lines[1], "????????");
    EXPECT_EQ(info.unicodeLines[1], *o.title);
    const auto files = Extract(o.output, info.lines[21]);
    // The two lists are read side by side below, so they must have the same length.
    ASSERT_EQ(files.size(), info.unicodeNames.size());
    // The underscore sorts before the letter "c", so the rendered name comes first and the
    // accented one second.
    EXPECT_EQ(files[0].first, "____.html");
    EXPECT_EQ(info.unicodeNames[0], "\xCE\xB1\xCF\x81\xCF\x87\xCE\xAE.html");
    EXPECT_EQ(files[1].first, "caf\xE9.html");
    EXPECT_EQ(info.unicodeNames[1], "caf\xC3\xA9.html");

    o.strict = true;
    // A new output name, so the file from the first build cannot be mistaken for a result of this
    // one.
    o.output = Utf8FromPath(root_ / "strict.exe");
    EXPECT_THROW(BuildPublication(o), Error);
    EXPECT_FALSE(fs::exists(o.output));
}

// Names that come out alike in the code page's best rendering stay apart:
// the later one, by its Unicode name, gets "~N"; the start page is found by
// its Unicode name.
TEST_F(Publication, NamesAlikeInTheCodePageStayApart) {
    // These three names and the plain one further down would each be stored as "__.html". The
    // later ones must get a number.
    Write(site_ / "\xCE\xB1\xCE\xB2.html", "ab");   // αβ.html
    Write(site_ / "\xCE\xB3\xCE\xB4.html", "gd");   // γδ.html
    Write(site_ / "\xCE\x95\xCE\x96.html", "EZ");   // ΕΖ.html
    Write(site_ / "__.html", "plain");              // the rendering itself, held by the code page
    BuildOptions o = Options();
    o.startPage = "\xCE\xB3\xCE\xB4.html";
    BuildPublication(o);
    const PublicationInfo info = ReadPublicationInfo(o.output, std::nullopt);
    std::map<std::string, std::string> byUnicode;
    // The two lists run in step, entry by entry, so the Unicode name serves here to find the
    // stored one.
    for (std::size_t i = 0; i < info.files.size(); ++i) byUnicode[info.unicodeNames[i]] = info.files[i].name;
    // The name that needs no replacement keeps its form. The others are numbered in the order of
    // their Unicode names: the capitals U+0395 first, then alpha U+03B1, then gamma U+03B3.
    EXPECT_EQ(byUnicode["__.html"], "__.html");
    EXPECT_EQ(byUnicode["\xCE\x95\xCE\x96.html"], "__~1.html");
    EXPECT_EQ(byUnicode["\xCE\xB1\xCE\xB2.html"], "__~2.html");
    EXPECT_EQ(byUnicode["\xCE\xB3\xCE\xB4.html"], "__~3.html");
    // The start page must point to the name given to that very file. Rendering the setting by
    // itself would give "__.html", which is another page.
    EXPECT_EQ(info.lines[3], "__~3.html");
    // The Unicode line keeps the name without a number, since the names do not clash there.
    EXPECT_EQ(info.unicodeLines[3], "\xCE\xB3\xCE\xB4.html");
}

// The double-byte code pages: the 8-bit names in the code page, a trail
// byte 0x5C ("表" is 95 5C in 932) or 0x7C no separator and no "|".
TEST_F(Publication, DoubleByteCodePagesKeepTrailBytesInTheirCharacter) {
    struct Case {
        const char* codepage;
        const char* utf8;     // a name with a double-byte character (trail byte 0x5C where the page has one)
        const char* eightBit;
    };
    const Case cases[] = {
        {"932", "\xE8\xA1\xA8.html", "\x95\x5C.html"},          // 表
        {"932", "\xE3\x82\xBD.html", "\x83\x5C.html"},          // ソ
        {"936", "\xE4\xB8\xAD.html", "\xD6\xD0.html"},          // 中
        {"949", "\xED\x95\x9C.html", "\xC7\xD1.html"},          // 한
        {"950", "\xE5\x8A\x9F.html", "\xA5\x5C.html"},          // 功
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.codepage) + " " + c.eightBit);
        // Brings back the plain fixture, so the file added for the previous row is gone.
        TearDown();
        SetUp();
        // Not all of these code pages have the accented letter, and its name would then bring a
        // warning of its own and spoil the check for none.
        fs::remove(site_ / "caf\xC3\xA9.html");
        Write(site_ / c.utf8, "x");
        BuildOptions o = Options();
        o.codepage = c.codepage;
        std::vector<std::string> said;
        o.onWarning = [&said](const std::string& text) { said.push_back(text); };
        BuildPublication(o);
        // The name is held in full by its code page, so no warning about it may come.
        for (const std::string& w : said) EXPECT_EQ(w.find("cannot hold"), std::string::npos) << w;
        const PublicationInfo info = ReadPublicationInfo(o.output, std::nullopt);
        const auto files = Extract(o.output, info.lines[21]);
        ASSERT_FALSE(files.empty());
        // The lead bytes are all above 0x7F and thus above the first letter of the other names,
        // which are plain ASCII.
        EXPECT_EQ(files.back().first, c.eightBit) << "sorted last, by its bytes";
        // The name must count as one component. Read byte by byte, the trail byte 0x5C would look
        // like a backslash and split the name into a folder and a file.
        EXPECT_EQ(StoredNameComponents(files.back().first, std::stoi(c.codepage)).size(), 1u);
        // Converting the expected bytes back guards the table above: a wrong pair in it would fail
        // here too.
        EXPECT_EQ(CodePage::Named(c.codepage).ToUtf8(c.eightBit), c.utf8);
        EXPECT_EQ(info.unicodeNames.back(), c.utf8);
    }
}

// Builds with a password that has an accent and tries the right one, a wrong one and none, both
// with the key functions and with the reader.
TEST_F(Publication, OnlyTheRightPasswordOpensAProtectedPublication) {
    BuildOptions o = Options();
    o.password = "s\xC3\xA9same";  // "sésame": the digest and key use its UTF-8 bytes
    BuildPublication(o);
    const std::vector<std::string> lines = ReadPublicationSettings(o.output);
    const std::string password8 = "s\xC3\xA9same";
    // The default prompt, with its line break in the stored form.
    EXPECT_EQ(lines[18], "This publication is protected./\xA7Please type its password:");
    // The file holds a digest of the password, against which a typed one can be checked before any
    // file is read.
    EXPECT_EQ(lines[19], Md5Text(password8));
    EXPECT_EQ(lines[21], "TestPrefix0123456789abcd");

    const std::string key = PublicationKey(lines, password8);
    // The key is the stored prefix followed by the password, so neither half opens the archive by
    // itself.
    EXPECT_EQ(key, "TestPrefix0123456789abcd" + password8);
    const auto files = Extract(o.output, key);
    ASSERT_EQ(files.size(), 7u);
    EXPECT_EQ(files[3].second, Source("index.html"));

    EXPECT_THROW(Extract(o.output, lines[21]), Error) << "the prefix alone";
    // The same word without its accent: one letter off gives another key.
    EXPECT_THROW(Extract(o.output, lines[21] + "sesame"), Error);
    // Here the refusal comes from comparing digests; the archive is not touched.
    EXPECT_THROW(PublicationKey(lines, std::string("sesame")), Error);
    EXPECT_THROW(PublicationKey(lines, std::nullopt), Error);
    // Line 18 decides, as in the run: only "*" means no password dialog; an
    // empty prompt still asks.
    std::vector<std::string> edited = lines;
    // Only this line is changed from row to row, so the result cannot come from another setting,
    // such as the digest.
    for (const auto& [line18, asks] : {std::pair<const char*, bool>{"", true}, {"*", false}, {"Password?", true}}) {
        edited[18] = line18;
        EXPECT_EQ(AsksForPassword(edited), asks) << '"' << line18 << '"';
        if (asks) {
            EXPECT_THROW(PublicationKey(edited, std::nullopt), Error);
        } else {
            EXPECT_EQ(PublicationKey(edited, std::nullopt), lines[21]);
        }
    }
    const PublicationInfo info = ReadPublicationInfo(o.output, std::nullopt);
    // Without the password the package is still readable and says that one is set, but the archive
    // reports an error. With it, the seven files are listed.
    EXPECT_TRUE(info.passwordSet);
    EXPECT_NE(info.archiveError, "");
    EXPECT_EQ(ReadPublicationInfo(o.output, password8).files.size(), 7u);

    // Nothing of the password in clear anywhere in the file.
    const Bytes exe = ReadWholeFile(o.output);
    const std::string all(exe.begin(), exe.end());
    EXPECT_EQ(all.find(password8), std::string::npos);
}

// The build takes its settings from another file, so publication.toml plays no part in it. It must
// be left out all the same, because it may hold a password.
TEST_F(Publication, SettingsFilesAreNeverPacked) {
    Write(site_ / "publication.toml", "password = \"hidden\"\n");
    Write(root_ / "other.toml", "encipher = false\n");
    BuildOptions o = Options();
    o.config = Utf8FromPath(root_ / "other.toml");
    BuildPublication(o);
    for (const auto& [name, bytes] : Extract(o.output, "")) EXPECT_NE(name, "publication.toml");
    // The seven visible files of the fixture; the settings file would have made eight.
    EXPECT_EQ(Extract(o.output, "").size(), 7u);
}

TEST_F(Publication, WithoutPasswordOrPrefixNothingIsEnciphered) {
    Write(site_ / "publication.toml", "encipher = false\n");
    BuildPublication(Options());
    const std::vector<std::string> lines = ReadPublicationSettings(Utf8FromPath(root_ / "out.exe"));
    EXPECT_EQ(lines[21], "");
    // All seven files come out, so the archive is complete and not merely readable.
    EXPECT_EQ(Extract(Utf8FromPath(root_ / "out.exe"), "").size(), 7u);
}

// Builds the same site once for each method and compares the method recorded for each file with
// the one expected.
TEST_F(Publication, MethodChoice) {
    // Noise and the empty file are stored, since packing gains nothing there. The long page is
    // over the 64 KiB that one PPMd piece holds, so LZMA takes it.
    std::map<std::string, std::uint8_t> expectedAuto = {
        {"img\\noise.bin", kMethodStore}, {"sub\\deeper\\long.html", kMethodLzma}, {"empty.txt", kMethodStore}};
    const bool ppmd = CanWritePpmd();
    EXPECT_TRUE(ppmd) << "this build writes PPMd";
    std::vector<const char*> methods = {"auto", "store", "lzma"};
    if (ppmd) methods.push_back("ppmd");
    for (const char* method : methods) {
        BuildOptions o = Options(std::string(method) + ".exe");
        o.method = method;
        // In groups the files would show the group method instead of their own, and there would be
        // nothing to compare.
        o.groupSize = 0;  // the choice per file
        BuildPublication(o);
        const PublicationInfo info = ReadPublicationInfo(o.output, std::nullopt);
        ASSERT_EQ(info.archiveError, "");
        const std::string m = method;
        for (const auto& f : info.files) {
            // Starts from the method found, so a file with no expectation below passes. Forcing a
            // method or naming a file replaces this value.
            std::uint8_t want = f.method;
            if (m == "store") want = kMethodStore;
            if (m == "lzma") want = kMethodLzma;
            // Forced PPMd stores what its pieces cannot hold: noise, and
            // perhaps the tiniest files.
            if (m == "ppmd") want = f.name == "img\\noise.bin" ? kMethodStore
                                    : f.size < 100 && f.method == kMethodStore ? kMethodStore
                                                                                : kMethodPpmd;
            if (m == "auto" && expectedAuto.count(f.name)) want = expectedAuto[f.name];
            // At 3000 bytes of text this page fits in one piece, where PPMd does well on words.
            if (m == "auto" && f.name == "sub\\page.html") want = ppmd ? kMethodPpmd : kMethodLzma;
            EXPECT_EQ(f.method, want) << method << " " << f.name;
        }
        const auto files = Extract(o.output, info.lines[21]);
        // Index 5 is the long page in the order of stored names. It has several pieces and so
        // tries each method across the boundaries between them.
        EXPECT_EQ(files[5].second, Source("sub/deeper/long.html")) << method;
    }
    // 65537 is one byte over 64 KiB, so PPMd drops out and two candidates remain.
    EXPECT_EQ(CandidateMethods("auto", 65537).size(), 2u) << "PPMd only for files of one piece";
}

// "smallest" takes PPMd wherever it is smaller; "auto" only where it saves
// at least 12.5 % over LZMA.
TEST_F(Publication, AutoTakesPpmdOnlyWhereItSavesMuch) {
    ASSERT_TRUE(CanWritePpmd());
    // The second part repeats the first 2750 of the 3250 bytes. A long repeat suits LZMA, which
    // can refer back to it, so PPMd keeps only a small lead.
    const Bytes first = Text(3250, 5);
    Bytes twice = first, repeated;
    twice.insert(twice.end(), first.begin(), first.begin() + 2750);
    for (int i = 0; i < 4; ++i) {
        // The same seed each time, so this is one block of 1500 bytes four times over.
        const Bytes part = Text(1500, 6);
        repeated.insert(repeated.end(), part.begin(), part.end());
    }
    // All three samples are 6000 bytes, far below one PPMd piece, so the size does not rule out
    // any method.
    Write(site_ / "words.html", Text(6000, 4));  // PPMd about 35 % smaller
    Write(site_ / "twice.html", twice);          // PPMd about 6 % smaller
    Write(site_ / "repeated.html", repeated);    // LZMA smaller
    struct Case {
        const char* name;
        std::uint8_t smallest;
        std::uint8_t automatic;
    };
    // The second row is where the two modes part: a lead of 6 % is enough for "smallest" but under
    // the 12.5 % that "auto" asks for.
    const Case cases[] = {
        {"words.html", kMethodPpmd, kMethodPpmd},
        {"twice.html", kMethodPpmd, kMethodLzma},
        {"repeated.html", kMethodLzma, kMethodLzma},
        {"img\\noise.bin", kMethodStore, kMethodStore},
        {"sub\\deeper\\long.html", kMethodLzma, kMethodLzma},  // over one PPMd piece
    };
    // The method by build and then by file, collected first so that both builds can be compared in
    // a single loop.
    std::map<std::string, std::map<std::string, std::uint8_t>> got;
    for (const char* method : {"smallest", "auto"}) {
        BuildOptions o = Options(std::string(method) + ".exe");
        o.method = method;
        o.groupSize = 0;  // the choice per file
        BuildPublication(o);
        for (const auto& f : ReadPublicationInfo(o.output, std::nullopt).files) got[method][f.name] = f.method;
    }
    for (const Case& c : cases) {
        EXPECT_EQ(got["smallest"][c.name], c.smallest) << c.name;
        EXPECT_EQ(got["auto"][c.name], c.automatic) << c.name;
    }
}

// The output must not depend on which worker finishes first. One job sets the reference, and the
// other builds must match it byte for byte.
TEST_F(Publication, SameBytesWhateverTheJobCount) {
    // Forty files from 1000 to 39883 bytes, so the jobs take different times and are likely to
    // finish out of order.
    for (int i = 0; i < 40; ++i) Write(site_ / "many" / ("f" + std::to_string(i) + ".html"), Text(1000 + 997 * i, i));
    // The same output name (it is in the version block), two folders.
    fs::create_directories(root_ / "one");
    fs::create_directories(root_ / "eight");
    BuildOptions one = Options("one/out.exe"), eight = Options("eight/out.exe");
    one.jobs = 1;
    eight.jobs = 8;
    BuildPublication(one);
    BuildPublication(eight);
    EXPECT_EQ(ReadWholeFile(one.output), ReadWholeFile(eight.output));
    // A memory budget smaller than any file: files start in their own order.
    fs::create_directories(root_ / "tight");
    BuildOptions tight = Options("tight/out.exe");
    tight.jobs = 8;
    // A budget of one byte is smaller than any file that holds data, yet the build must still
    // finish.
    tight.pendingBudget = 1;
    BuildPublication(tight);
    EXPECT_EQ(ReadWholeFile(one.output), ReadWholeFile(tight.output));
}

// Groups change how content is stored, not what a reader gets. A build with a block per file is
// the reference for names, order and bytes.
TEST_F(Publication, GroupedBuildsExtractAsThePerFileBuild) {
    // Twins, so that identical files share a place in a group too.
    Write(site_ / "copy" / "page.html", Text(3000, 1));
    // A twin of 70000 bytes, to go with the small one above; the same size and seed give the same
    // content.
    Write(site_ / "img" / "noise-copy.bin", Noise(70000, 3));
    struct Row {
        const char* what;
        std::optional<std::uint32_t> groupSize;  // none: the default
        const char* method;
        // The two can both be true: a build with groups still has files outside them.
        bool groups, ownBlocks;  // method 3 entries, and entries of a block of their own, expected
    };
    const Row rows[] = {
        {"groups (the default)", std::nullopt, "auto", true, true},  // the empty files keep their own block
        {"a block per file", 0, "auto", false, true},
        {"mixed: long.html is over the group size", 65536, "auto", true, true},
        {"stored groups", std::nullopt, "store", true, true},
        {"PPMd groups", std::nullopt, "ppmd", true, true},
        {"LZMA groups", std::nullopt, "lzma", true, true},
        {"one file per group at most", 1, "auto", false, true},
    };
    // Only the folder differs; the output keeps its file name, as that is recorded in the version
    // block.
    fs::create_directories(root_ / "perfile");
    BuildOptions perFile = Options("perfile/out.exe");
    perFile.groupSize = 0;
    BuildPublication(perFile);
    const PublicationInfo reference = ReadPublicationInfo(perFile.output, std::nullopt);
    std::map<std::string, Bytes> expected;
    // Keyed by name, so that both ways of extracting can be compared with it in one step.
    for (const auto& [name, bytes] : Extract(perFile.output, reference.lines[21])) expected[name] = bytes;

    int n = 0;
    for (const Row& row : rows) {
        const std::string folder = "g" + std::to_string(n++);
        fs::create_directories(root_ / folder);
        BuildOptions o = Options(folder + "/out.exe");
        o.groupSize = row.groupSize;
        o.method = row.method;
        o.jobs = 4;
        const BuildReport r = BuildPublication(o);
        const PublicationInfo info = ReadPublicationInfo(o.output, std::nullopt);
        ASSERT_EQ(info.archiveError, "") << row.what;
        bool groups = false, own = false;
        // Where a file's content lies: the block's offset and, in a group, the place within it.
        // All members of a group have the same offset, so the offset alone would make unrelated
        // files look like twins.
        std::map<std::string, std::pair<std::int32_t, std::int32_t>> place;
        for (const auto& f : info.files) {
            (f.method == kMethodGroup ? groups : own) = true;
            // Outside a group the second value is fixed at -1, and only the offset counts.
            place[f.name] = {f.offset, f.method == kMethodGroup ? f.reserved : -1};
        }
        EXPECT_EQ(groups, row.groups) << row.what;
        EXPECT_EQ(own, row.ownBlocks) << row.what;
        // The report must agree with what the file itself shows.
        EXPECT_EQ(r.groups != 0, row.groups) << row.what;
        // `at` throws for a missing name, where the index operator would add two empty places and
        // call them equal.
        EXPECT_EQ(place.at("copy\\page.html"), place.at("sub\\page.html")) << row.what << ": twins share";
        EXPECT_EQ(place.at("img\\noise-copy.bin"), place.at("img\\noise.bin")) << row.what << ": twins share";
        // The same files whether a group is read whole or one file at a time.
        std::map<std::string, Bytes> one;
        for (const auto& [name, bytes] : Extract(o.output, info.lines[21])) one[name] = bytes;
        // Goes file by file, so a member is reached through its place in the group.
        EXPECT_EQ(one, expected) << row.what;
        // Goes unit by unit, so a group is decoded once and handed out to its files in turn.
        EXPECT_EQ(ExtractByUnits(o.output, info.lines[21]), expected) << row.what;
        // The table keeps the files' order (by stored name), as before groups.
        std::vector<std::string> names, sorted;
        for (const auto& f : info.files) names.push_back(f.name);
        std::vector<std::string> reference_names;
        for (const auto& f : reference.files) reference_names.push_back(f.name);
        // The groups may arrange content as they like, but the table must keep its order, since
        // the UTF-8 names match it by position.
        EXPECT_EQ(names, reference_names) << row.what;
    }
}

// Tries the setting alone and then against an option that says the opposite.
TEST_F(Publication, GroupSizeFromTheSettingsAndTheCommandLine) {
    Write(root_ / "grouped.toml", "title = \"T\"\nstart_page = \"index.html\"\ngroup_size = \"1M\"\n");
    Write(root_ / "perfile.toml", "title = \"T\"\nstart_page = \"index.html\"\ngroup_size = 0\n");
    struct Row {
        const char* config;
        std::optional<std::uint32_t> option;
        bool groups;
    };
    // The last two rows are the conflicts: the option wins, both when it turns groups on and when
    // its 0 turns them off. A 0 is thus a choice, different from no option.
    const Row rows[] = {{"grouped.toml", std::nullopt, true},
                        {"perfile.toml", std::nullopt, false},
                        {"perfile.toml", 4u << 20, true},
                        {"grouped.toml", 0, false}};
    int n = 0;
    for (const Row& row : rows) {
        const std::string folder = "s" + std::to_string(n++);
        fs::create_directories(root_ / folder);
        BuildOptions o = Options(folder + "/out.exe");
        o.config = Utf8FromPath(root_ / row.config);
        o.groupSize = row.option;
        EXPECT_EQ(BuildPublication(o).groups != 0, row.groups) << row.config;
    }
    // K and M are powers of 1024, and a space and the longer unit "MiB" are accepted.
    EXPECT_EQ(ParseGroupSize("512K"), 512u << 10);
    EXPECT_EQ(ParseGroupSize("4 MiB"), 4u << 20);
    EXPECT_EQ(ParseGroupSize("0"), 0u);
    EXPECT_EQ(ParseGroupSize("33M"), std::nullopt) << "over the reader's dictionary limit";
    // An unknown unit, or one without a number, gives no value instead of a guess.
    EXPECT_EQ(ParseGroupSize("4G"), std::nullopt);
    EXPECT_EQ(ParseGroupSize("M"), std::nullopt);
}

TEST_F(Publication, IdenticalFilesShareOneBlock) {
    // Twins of the fixture's files: another folder, a block of several
    // (enciphered) chunks, an empty file; and a file of the same size as
    // noise.bin but other bytes, which must keep its own block.
    Write(site_ / "copy" / "page.html", Text(3000, 1));
    Write(site_ / "img" / "noise-copy.bin", Noise(70000, 3));
    // The same size as noise.bin but another seed. Size alone must not make two files twins.
    Write(site_ / "img" / "noise-other.bin", Noise(70000, 4));
    Write(site_ / "empty-too.txt", Bytes{});
    struct Case {
        const char* name;
        const char* twin;
        bool shared;
    };
    const Case cases[] = {
        {"copy\\page.html", "sub\\page.html", true},
        {"img\\noise-copy.bin", "img\\noise.bin", true},
        {"empty-too.txt", "empty.txt", true},
        {"img\\noise-other.bin", "img\\noise.bin", false},
    };
    fs::create_directories(root_ / "one");
    fs::create_directories(root_ / "eight");
    BuildOptions one = Options("one/out.exe"), eight = Options("eight/out.exe");
    one.jobs = 1;
    eight.jobs = 8;
    // A block per file here; the groups' sharing of one place is below.
    one.groupSize = eight.groupSize = 0;
    const BuildReport r = BuildPublication(one);
    BuildPublication(eight);
    // Which twin is written first must not depend on the number of jobs.
    EXPECT_EQ(ReadWholeFile(one.output), ReadWholeFile(eight.output));
    // Counts both members of each pair: three pairs make six entries that share a block.
    EXPECT_EQ(r.sharedEntries, 6u);
    // Each pair saves one block. With the four files added here there are 11 files and 8 blocks.
    EXPECT_EQ(r.blocks, r.files - 3);

    const PublicationInfo info = ReadPublicationInfo(one.output, std::nullopt);
    ASSERT_EQ(info.archiveError, "");
    std::map<std::string, std::int32_t> offset;
    for (const auto& f : info.files) offset[f.name] = f.offset;
    // Sharing shows in the table as an equal offset. The last row asks for different ones.
    for (const Case& c : cases)
        EXPECT_EQ(offset.at(c.name) == offset.at(c.twin), c.shared) << c.name;
    std::vector<ContentPlace> places;
    for (const auto& f : info.files) places.push_back(PlaceOf(f.offset, f.method, f.reserved));
    // Works out the sharing again from the finished table, as a reader of the file would, and
    // compares it with the builder's own count.
    EXPECT_EQ(FindBlockSharing(places).sharedEntries, r.sharedEntries);
    // Every entry, shared or not, extracts to its own source file.
    for (const auto& [name, bytes] : Extract(one.output, info.lines[21])) {
        // Turns the stored name back into a source path. Only one name has a character outside
        // ASCII, so it is mapped by hand.
        std::string relative = name == "caf\xE9.html" ? "caf\xC3\xA9.html" : name;
        std::replace(relative.begin(), relative.end(), '\\', '/');
        EXPECT_EQ(bytes, Source(relative)) << relative;
    }

    // The benchmarks' switch (ZRSFX_BENCH_NO_SHARING=1 to zrsfx) writes
    // every block.
    fs::create_directories(root_ / "unshared");
    BuildOptions unshared = Options("unshared/out.exe");
    unshared.shareBlocks = false;
    unshared.groupSize = 0;
    const BuildReport plain = BuildPublication(unshared);
    EXPECT_EQ(plain.blocks, plain.files);
    // Without sharing, the second copies are in the file again, so the archive must grow by about
    // the bytes that were saved.
    EXPECT_GE(plain.archiveLength, r.archiveLength + r.sharedBytes - 64) << "the table block may differ a little";
}

TEST_F(Publication, LinksOutOfTheSourceAndEarlierOutputsAreLeftOutWithAWarning) {
    // An earlier build's output, then files that must not go in with it.
    BuildPublication(Options("old.exe"));
    // A real publication in the source folder, since the builder has to recognise it by its
    // content and not by its name.
    fs::rename(root_ / "old.exe", site_ / "old.exe");
    Write(root_ / "outside.txt", "a file outside the source folder");
    // Two links, one leading out of the folder and one staying inside. The second is packed as a
    // file with its target's content.
    fs::create_symlink(root_ / "outside.txt", site_ / "outside-link.txt");
    fs::create_symlink(site_ / "style.css", site_ / "inside-link.css");
    Write(site_ / "book.exe.part", "unfinished");
    // Starts like a program but holds no publication, so it must not be left out with the earlier
    // output.
    Write(site_ / "tool.exe", "MZ not a publication");

    // Whether the links are followed, whether warnings are errors, and what must come of it.
    struct Case {
        bool followLinks;
        bool strict;
        std::vector<std::string> warnings;  // each a start of one warning, in order
        bool outsideLinkPacked;
    };
    const Case cases[] = {
        {false, false,
         {"left out book.exe.part: an unfinished output", "left out old.exe: a publication",
          "left out outside-link.txt: a link to " + Utf8FromPath(fs::weakly_canonical(root_ / "outside.txt"))},
         false},
        {true, false, {"left out book.exe.part", "left out old.exe"}, true},
        {false, true, {"left out book.exe.part", "left out old.exe", "left out outside-link.txt"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("follow ") + (c.followLinks ? "on" : "off") + ", strict " + (c.strict ? "on" : "off"));
        // Removes the previous row's output, so the check that a strict build writes nothing means
        // something.
        fs::remove(root_ / "out.exe");
        BuildOptions o = Options();
        o.followLinks = c.followLinks;
        o.strict = c.strict;
        std::vector<std::string> said;
        o.onWarning = [&said](const std::string& text) { said.push_back(text); };
        std::string error;
        // Caught instead of left to fail, because a strict row expects the error and the other
        // rows check that there is none.
        try {
            BuildPublication(o);
        } catch (const Error& e) {
            error = e.what();
        }
        // Sorted, so the test does not depend on the order in which the folder is read.
        std::sort(said.begin(), said.end());
        ASSERT_EQ(said.size(), c.warnings.size());
        // A search that may only match at position 0 tests for the beginning of the text.
        for (std::size_t i = 0; i < said.size(); ++i) EXPECT_EQ(said[i].rfind(c.warnings[i], 0), 0u) << said[i];
        if (c.strict) {
            // The strict build collects all its warnings before it stops, so the message can give
            // their number.
            EXPECT_NE(error.find("3 warnings, and --strict makes warnings errors"), std::string::npos) << error;
            EXPECT_FALSE(fs::exists(o.output));
            continue;
        }
        ASSERT_EQ(error, "");
        std::map<std::string, Bytes> packed;
        for (auto& [name, bytes] : Extract(o.output, "TestPrefix0123456789abcd")) packed[name] = bytes;
        EXPECT_EQ(packed.count("outside-link.txt"), c.outsideLinkPacked ? 1u : 0u);
        // The entry must hold the content of the target, under the name of the link.
        EXPECT_EQ(packed.at("inside-link.css"), Source("style.css"));
        EXPECT_EQ(packed.count("tool.exe"), 1u);  // an ordinary program goes in
        // Checked in each row: following links must not bring the earlier outputs back in.
        EXPECT_EQ(packed.count("old.exe") + packed.count("book.exe.part"), 0u);
    }
}

// The site as it will ship: each row sets up a folder (on top of the
// fixture's, whose pages hold no links) and names the warnings it gives,
// in order, and files that are and are not packed.
TEST_F(Publication, TheSiteAsItShips) {
    // Unlike the test above, the warnings are compared in full and in order, because their wording
    // tells the author what to mend.
    struct Case {
        const char* what;
        std::function<void(BuildOptions&)> setup;
        std::vector<std::string> warnings;  // each in full
        std::vector<std::string> packed, notPacked;
        std::vector<std::string> leftOut = {};  // the report's "relative (reason)", all of them
    };
    // Worked out from the folder, because the file itself is only made when its row runs. The
    // warning shows the resolved path, so links in the temporary folder's own path must be
    // resolved here too.
    const std::string outside = Utf8FromPath(fs::weakly_canonical(root_) / "outside.txt");
    const Case cases[] = {
        {"a link that points nowhere",
         [this](BuildOptions&) { fs::create_symlink("../../gone/jquery.js", site_ / "js" / "jquery.js"); },
         {"left out js/jquery.js: a link that leads nowhere (to ../../gone/jquery.js, which does not exist)"},
         {"index.html"}, {"js/jquery.js"}},
        {"a link out of the folder",
         [this](BuildOptions&) {
             Write(root_ / "outside.txt", "outside");
             fs::create_symlink(root_ / "outside.txt", site_ / "out.txt");
         },
         {"left out out.txt: a link to " + outside + ", outside the source folder (--follow-links packs such links)"},
         {"index.html"}, {"out.txt"}},
        {"a link to a folder",
         [this](BuildOptions&) { fs::create_directory_symlink(site_ / "sub", site_ / "again"); },
         {"left out again/: a link to the folder " + Utf8FromPath(site_ / "sub") +
          "; links to folders are never followed (copy the folder in its place)"},
         {"sub/page.html"}, {"again/page.html"}},
        {"a broken href, src and CSS url(), each on its line",
         [this](BuildOptions&) {
             Write(site_ / "index.html", "<html><body>\n<a href=\"missing.html\">m</a>\n<img src=\"img/none.png\">\n"
                                         "<p style=\"background: url(bg1.png)\">x</p></body></html>");
             Write(site_ / "style.css", "/* url(commented.png) */\nbody { background: url('bg2.png') }\n");
         },
         {"index.html:2: link to \"missing.html\" leads to no file of the publication",
          "index.html:3: link to \"img/none.png\" leads to no file of the publication",
          "index.html:4: link to \"bg1.png\" leads to no file of the publication",
          "style.css:2: link to \"bg2.png\" leads to no file of the publication"},
         {"index.html", "style.css"}, {}},
        {"links that are fine: %20, #fragment, ?query, up and down, absolute URLs",
         [this](BuildOptions&) {
             // None of these may give a warning. The target has a space in its name, which the
             // page writes as %20 and follows with a query, and the last link stands in a comment.
             Write(site_ / "my page.html", "x");
             Write(site_ / "sub" / "deeper" / "up.html",
                   "<a href=\"../page.html#part\">p</a><a href=\"../../my%20page.html?x=1\">m</a><a href=\"#top\">t</a>"
                   "<a href=\"https://example.org/x.html\">w</a><a href=\"mailto:a@b\">@</a><a href=\"//cdn/x.js\">c</a>"
                   "<script src=\"data:text/javascript,1\"></script><!-- <a href=\"gone.html\"> -->");
         },
         {}, {"my page.html", "sub/deeper/up.html"}, {}},
        {"a link with only a case difference",
         [this](BuildOptions&) { Write(site_ / "index.html", "<a href=\"SUB/Page.html\">p</a>"); },
         {"index.html:1: link to \"SUB/Page.html\" leads to sub/page.html only because Windows ignores letter case"},
         {"sub/page.html"}, {}},
        {"a link out of the folder and one from the drive's root",
         [this](BuildOptions&) { Write(site_ / "sub" / "page.html", "<a href=\"../../x.html\">x</a>\n<a href=\"/y.html\">y</a>"); },
         {"sub/page.html:1: link to \"../../x.html\" leads to no file of the publication (it leads out of the source folder)",
          "sub/page.html:2: link to \"/y.html\" leads to no file of the publication (a path from the root of the reader's drive)"},
         {"sub/page.html"}, {}},
        {"a link to a file exclude leaves out",
         [this](BuildOptions&) {
             // The target exists in the source folder but is not packed. The warning should give
             // that reason instead of calling the file missing.
             Write(site_ / "drafts" / "next.html", "x");
             Write(site_ / "index.html", "<a href=\"drafts/next.html\">n</a>");
             Write(site_ / "publication.toml", "exclude = [\"drafts/**\"]\n");
         },
         {"index.html:1: link to \"drafts/next.html\" leads to no file of the publication "
          "(drafts/next.html is left out: exclude \"drafts/**\")"},
         {"index.html"}, {"drafts/next.html", "publication.toml"},
         {"drafts/next.html (exclude \"drafts/**\")", "publication.toml (the settings file, which is never packed)"}},
        {"an assets folder named in the settings: what a page links to stays",
         [this](BuildOptions&) {
             // Three files named in the settings lie among the pages, but a page links only to the
             // splash picture. That one is packed, and the other two stay out as material for the
             // build.
             Write(site_ / "assets" / "logo.bmp", SmallBitmap());
             Write(site_ / "assets" / "splash.jpg", SmallJpeg());
             Write(site_ / "assets" / "licence.rtf", "{\\rtf1 licence}");
             // A second settings file that is not in use. It is left out as well, since it may
             // hold a password.
             Write(site_ / "variant.toml", "password = \"secret\"\n");
             Write(site_ / "Thumbs.db", "x");
             Write(site_ / "index.html", "<img src=\"assets/splash.jpg\"><a href=\"publication.toml\">s</a>");
             Write(site_ / "publication.toml", "picture = \"assets/logo.bmp\"\nsplash = \"assets/splash.jpg\"\n"
                                               "information_document = \"assets/licence.rtf\"\n");
         },
         {"index.html:1: link to \"publication.toml\" leads to no file of the publication "
          "(publication.toml is left out: the settings file, never packed)"},
         {"assets/splash.jpg"}, {"assets/logo.bmp", "assets/licence.rtf", "variant.toml", "publication.toml", "Thumbs.db"},
         {"Thumbs.db (exclude \"Thumbs.db\")", "assets/licence.rtf (the information document, which no page links to)",
          "assets/logo.bmp (the picture, which no page links to)",
          "publication.toml (the settings file, which is never packed)",
          "variant.toml (a settings file, which no page links to)"}},
        {"a settings file that is a link out of the folder, with --follow-links",
         [this](BuildOptions& o) {
             // Following links would normally pack the target. The settings file must stay out
             // even when it is reached through a link.
             o.followLinks = true;
             Write(root_ / "real.toml", "[version]\ncopyright = \"only in the settings\"\n");
             fs::create_symlink(root_ / "real.toml", site_ / "publication.toml");
         },
         {}, {"index.html"}, {"publication.toml"}, {"publication.toml (the settings file, which is never packed)"}},
        {"include packs a named file no page links to",
         [this](BuildOptions&) {
             // An explicit include wins over the rule that leaves out a picture no page links to.
             Write(site_ / "assets" / "logo.bmp", SmallBitmap());
             Write(site_ / "publication.toml", "picture = \"assets/logo.bmp\"\ninclude = [\"assets/*\"]\n");
         },
         {}, {"assets/logo.bmp"}, {"publication.toml"}, {"publication.toml (the settings file, which is never packed)"}},
        {"--no-link-check",
         [this](BuildOptions& o) {
             o.linkCheck = false;
             Write(site_ / "index.html", "<a href=\"missing.html\">m</a>");
         },
         {}, {"index.html"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row starts from the plain fixture, so one row's links and settings cannot reach the
        // next.
        TearDown();
        SetUp();
        // Creating a link does not create its parent folder, and one row puts a link here.
        fs::create_directories(site_ / "js");
        BuildOptions o = Options();
        c.setup(o);
        std::vector<std::string> said;
        o.onWarning = [&said](const std::string& text) { said.push_back(text); };
        const BuildReport r = BuildPublication(o);
        EXPECT_EQ(said, c.warnings);
        std::vector<std::string> leftOut;
        for (const LeftOutFile& f : r.leftOut) leftOut.push_back(f.relative + " (" + f.reason + ")");
        EXPECT_EQ(leftOut, c.leftOut);
        std::map<std::string, Bytes> packed;
        for (auto& [name, bytes] : Extract(o.output, "TestPrefix0123456789abcd")) packed[name] = bytes;
        // Stored names use backslashes; the rows are written with forward slashes.
        const auto stored = [](std::string name) {
            std::replace(name.begin(), name.end(), '/', '\\');
            return name;
        };
        for (const std::string& name : c.packed) EXPECT_EQ(packed.count(stored(name)), 1u) << name;
        for (const std::string& name : c.notPacked) EXPECT_EQ(packed.count(stored(name)), 0u) << name;
        if (!c.warnings.empty()) {
            // --strict: the same warnings are errors, and nothing is written.
            fs::remove(o.output);
            // Builds the same site again without running the setup a second time, so only the
            // strict option differs.
            o.strict = true;
            said.clear();
            EXPECT_THROW(BuildPublication(o), Error);
            EXPECT_EQ(said, c.warnings);
            EXPECT_FALSE(fs::exists(o.output));
        }
    }
}

// Problems that let the build succeed but would trouble a reader: paths too long for Windows and
// PPMd on large content.
TEST_F(Publication, WarnsOfWhatReadersWouldMeet) {
    struct Case {
        const char* what;
        std::function<void(BuildOptions&)> setup;
        std::vector<std::string> warnings;  // a part of each warning, in order
    };
    const Case cases[] = {
        {"no warning", [](BuildOptions&) {}, {}},
        // 49 + 12 characters of temporary folder and "zrs" folder, then the
        // stored name.
        {"a path too long for a typical reader",
         [this](BuildOptions&) {
             // The arithmetic: 61 characters of folders, 4 for "sub\" and 195 for the name make
             // 260, one over the limit. The next file is one letter shorter and fits, so it must
             // not be listed.
             Write(site_ / "sub" / (std::string(190, 'n') + ".html"), "x");  // 260
             Write(site_ / "sub" / (std::string(189, 'm') + ".html"), "x");  // 259: fits
         },
         {"1 path would be longer than the 259 characters Windows allows in a typical reader's temporary "
          "folder (C:\\Users\\ and a 20-letter name\\AppData\\Local\\Temp\\ and the publication's folder), and those "
          "readers could not open the publication; shorten:\n  sub/" + std::string(190, 'n') +
          ".html (260 characters, 1 too many)"}},
        {"a named folder counts",
         [this](BuildOptions&) {
             // The named folder takes the place of the "zrs" folder: 49 + 100 + 1 for the
             // separator + 110 for the name is again 260.
             Write(site_ / "publication.toml", "folder_name = \"" + std::string(100, 'f') + "\"\n");
             Write(site_ / (std::string(105, 'n') + ".html"), "x");
         },
         {"(260 characters, 1 too many)"}},
        {"ppmd forced on a file of several pieces",
         [](BuildOptions& o) {
             // Only long.html is counted. The noise is over 64 KiB too, but it ends up stored, so
             // no PPMd decoding slows it down.
             o.method = "ppmd";
             o.groupSize = 0;
         },
         {"method ppmd: 1 file over 64 KiB (196 KB, packed to "}},
        {"ppmd forced on groups",
         [this](BuildOptions& o) {
             o.method = "ppmd";
             // Noise in a group would leave the whole group stored.
             fs::remove(site_ / "img" / "noise.bin");
         },
         {"method ppmd: 1 group of files over 64 KiB ("}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        BuildOptions o = Options();
        c.setup(o);
        std::vector<std::string> said;
        o.onWarning = [&said](const std::string& text) { said.push_back(text); };
        const BuildReport r = BuildPublication(o);
        // The report must list the same warnings as the callback gave, in the same order.
        EXPECT_EQ(r.warnings, said);
        ASSERT_EQ(said.size(), c.warnings.size());
        // Only a part is looked for, as some texts go on with packed sizes that depend on the
        // encoder.
        for (std::size_t i = 0; i < said.size(); ++i) EXPECT_NE(said[i].find(c.warnings[i]), std::string::npos) << said[i];
        if (!c.warnings.empty()) {
            // --strict: the same warnings, then an error, and no output.
            fs::remove(o.output);
            o.strict = true;
            EXPECT_THROW(BuildPublication(o), Error);
            EXPECT_FALSE(fs::exists(o.output));
        }
    }
}

// The time left is the time used, scaled by the work still to do. After 10 s for 10 of 100, the
// other 90 take 90 s, shown as 1 min 30 s.
TEST(BuildProgress, TimeLeftAtTheRateSoFar) {
    struct Case {
        double seconds;
        std::uint64_t done, total;
        const char* text;
    };
    // The limit of a hundredth shows in two rows: 5 of 1000 is below it and gives no text, while 1
    // of 100 is just on it and gives 2 s x 99 = 198 s.
    const Case cases[] = {
        {0.5, 50, 100, ""},             // too early to tell
        {10, 0, 100, ""},               // nothing done yet
        {10, 100, 100, ""},             // done
        {10, 5, 1000, ""},              // under a hundredth of the work
        {10, 50, 100, "10 s left"},
        {10, 10, 100, "1 min 30 s left"},
        {2, 1, 100, "3 min 18 s left"},
        {3600, 1, 3, "2 h 0 min left"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BuildProgress::TimeLeftText(c.seconds, c.done, c.total), c.text) << c.seconds << " " << c.done;
}

// Inputs that must stop the build, each with a part of the message it should give. After each one,
// no output and no partial file may be left.
TEST_F(Publication, Refusals) {
    struct Case {
        const char* what;
        std::function<void(BuildOptions&)> setup;
        const char* message;
    };
    // The settings key `key` naming the file `name`, which holds `content`.
    const auto keyWithFile = [this](std::string key, std::string name, std::string content) {
        // The inner function runs long after this one has returned, so it holds copies of the
        // three strings.
        return [this, key, name, content](BuildOptions&) {
            Write(site_ / name, content);
            Write(site_ / "publication.toml", key + " = \"" + name + "\"\n");
        };
    };
    // Reads a picture from the test data into a string, the form in which the row helpers take
    // content.
    const auto fixture = [](const char* name) {
        const Bytes b = ReadWholeFile(std::string(ZR_SOURCE_DIR "/tests/build/data/") + name);
        return std::string(b.begin(), b.end());
    };
    // The picture setting with the small bitmap, changed by `edit`.
    const auto picture = [&](std::function<void(Bytes&)> edit) {
        // The change is made while the table is being built; the row keeps only the finished
        // bytes. The untouched bitmap is valid, so the one change is the reason for the refusal.
        Bytes b = SmallBitmap();
        edit(b);
        return keyWithFile("picture", "p.bmp", std::string(b.begin(), b.end()));
    };
    const Case cases[] = {
        {"start page missing", [](BuildOptions& o) { o.startPage = "nothere.html"; },
         "the start page nothere.html is not among the files of the publication"},
        {"start page in a folder, named without it", [](BuildOptions& o) { o.startPage = "page.html"; },
         "the start page page.html is not among the files of the publication (did you mean sub/page.html?)"},
        {"start page a few letters away, nearest first",
         [this](BuildOptions& o) {
             // Two files have exactly the wanted name but lie in folders, so they come before
             // index.html, which is two letters away.
             o.startPage = "indx.htm";
             Write(site_ / "sub" / "indx.htm", "x");
             Write(site_ / "html" / "indx.htm", "x");
         },
         "the start page indx.htm is not among the files of the publication (did you mean html/indx.htm, "
         "sub/indx.htm or index.html?)"},
        {"folder name reaching out of the temporary folder",
         [this](BuildOptions&) { Write(site_ / "publication.toml", "folder_name = \"../x\"\n"); },
         "a plain folder name or a path of plain folder names"},
        {"device name", [this](BuildOptions&) { Write(site_ / "con.html", "x"); },
         "1 file name cannot be used in a publication:\n  rename con.html: \"con\" is a device name on Windows"},
        {"control character in a name", [this](BuildOptions&) { Write(site_ / "tab\tx.html", "x"); },
         ": control characters (here 0x09) are not allowed in Windows file names"},
        {"character Windows refuses", [this](BuildOptions&) { Write(site_ / "what?.html", "x"); },
         "rename what?.html: '?' is not allowed in Windows file names"},
        {"trailing dot", [this](BuildOptions&) { Write(site_ / "sub" / "notes.", "x"); },
         "rename sub/notes.: Windows drops the dot or space at the end of \"notes.\""},
        {"every bad name at once, after the walk",
         [this](BuildOptions&) {
             // Four bad names in different folders. The message has to list them all, so an author
             // can rename them in one go.
             Write(site_ / "a:b.html", "x");
             Write(site_ / "sub" / "a|b.css", "x");
             Write(site_ / "aux.txt", "x");
             Write(site_ / "\xE6\x97\xA5\xEF\xBC\x8F.html", "x");  // a fullwidth solidus
         },
         "4 file names cannot be used in a publication:\n"
         "  rename a:b.html: ':' is not allowed in Windows file names\n"
         "  rename aux.txt: \"aux\" is a device name on Windows, whatever the extension\n"
         "  rename sub/a|b.css: '|' is not allowed in Windows file names\n"
         "  rename \xE6\x97\xA5\xEF\xBC\x8F.html: a character that stands for"},
        // Unicode names that a conversion or the screen would turn into
        // something else.
        {"fullwidth reverse solidus", [this](BuildOptions&) { Write(site_ / "a\xEF\xBC\xBC" "b.html", "x"); },
         "stands for \"/\", \"\\\" or \":\""},
        {"device name with a fullwidth dot", [this](BuildOptions&) { Write(site_ / "CON\xEF\xBC\x8Etxt", "x"); },
         "\"CON\" is a device name"},
        {"parent folder in fullwidth dots",
         [this](BuildOptions&) { Write(site_ / "\xEF\xBC\x8E\xEF\xBC\x8E" / "x.html", "x"); }, "rename "},
        {"parent folder as a two-dot leader", [this](BuildOptions&) { Write(site_ / "\xE2\x80\xA5" / "x.html", "x"); },
         "rename "},
        {"right-to-left override", [this](BuildOptions&) { Write(site_ / "report\xE2\x80\xAElmth.exe", "x"); },
         "reorders the text of the name"},
        {"names differing in case", [this](BuildOptions&) { Write(site_ / "Index.html", "x"); },
         "differ only in letter case"},
        // Windows folds letters of every script: a Greek capital alpha and
        // its small letter are one file there (and both differ in 1252's
        // best rendering, "_.html" and "_~1.html").
        {"Greek names differing in case",
         [this](BuildOptions&) {
             // A capital and a small alpha. The file system used here keeps them apart, but on
             // Windows they would be one file.
             Write(site_ / "\xCE\x91.html", "x");
             Write(site_ / "\xCE\xB1.html", "x");
         },
         "differ only in letter case"},
        {"Cyrillic folder names differing in case",
         [this](BuildOptions&) {
             // The folders differ in case as well as the files, so the whole path has to be
             // folded, not only the last part.
             Write(site_ / "\xD0\x94" / "a.html", "x");
             Write(site_ / "\xD0\xB4" / "A.html", "x");
         },
         "differ only in letter case"},
        {"file named like a folder", [this](BuildOptions&) { Write(site_ / "SUB", "x"); },
         "has the name of the folder"},
        {"name too long", [this](BuildOptions&) { Write(site_ / (std::string(200, 'a')) / (std::string(60, 'b')), "x"); },
         "longer than the 255 bytes"},
        {"splash not a JPEG",
         keyWithFile("splash", "s.jpg", "not a jpeg"),
         "the splash picture s.jpg is not a JPEG picture"},
        // JPEG files libjpeg reads but the runtime's Windows decoder does
        // not show: refused by their frame header, with the reason.
        {"splash arithmetic-coded",
         keyWithFile("splash", "s.jpg", fixture("small-arithmetic.jpg")),
         "the splash picture s.jpg is not a JPEG picture the splash window can show: it is arithmetic-coded"},
        {"splash in CMYK",
         keyWithFile("splash", "s.jpg", fixture("small-cmyk.jpg")),
         "the splash picture s.jpg is not a JPEG picture the splash window can show: it is a CMYK picture"},
        {"splash at 12 bits per sample",
         keyWithFile("splash", "s.jpg", fixture("small-12bit.jpg")),
         "the splash picture s.jpg is not a JPEG picture the splash window can show: it has 12 bits per sample"},
        {"picture not a bitmap",
         keyWithFile("picture", "p.bmp", "BMxx"),
         "not a Windows bitmap"},
        // Bitmaps with a sound header that the windows still cannot show:
        // the build refuses what the runtime's reader refuses.
        {"picture with JPEG data inside a bitmap",
         picture([](Bytes& b) { store_le32(&b[30], 4); }),
         "the picture p.bmp is not a Windows bitmap (.bmp) file (JPEG compression at 24 bits per pixel is not one "
         "the windows can show)"},
        {"picture with 8-bit runs at 24 bits per pixel",
         picture([](Bytes& b) { store_le32(&b[30], 1); }),
         "(RLE8 compression at 24 bits per pixel is not one the windows can show)"},
        {"picture whose pixel rows end past the file",
         picture([](Bytes& b) { b.pop_back(); }),
         "the picture p.bmp is not a Windows bitmap (.bmp) file (it is cut short)"},
        {"picture with a colour table past the file",
         picture([](Bytes& b) { store_le16(&b[28], 8); }),
         "(its colour table holds more colours than its depth allows or than the file holds)"},
        {"document not RTF",
         keyWithFile("information_document", "d.rtf", "plain"),
         "not a Rich Text Format"},
        {"unknown key",
         [this](BuildOptions&) { Write(site_ / "publication.toml", "\n\ntitel = \"x\"\n"); },
         "publication.toml:3: unknown key 'titel'"},
        {"no runtime", [](BuildOptions& o) { o.runtimeDir = "/nonexistent"; }, "holds no launcher.exe"},
        {"empty folder",
         [this](BuildOptions&) {
             // Leaves the folder in place but empty, which is a different mistake from a folder
             // that does not exist.
             fs::remove_all(site_);
             fs::create_directories(site_);
         },
         "holds no files"},
        {"a file of 2 GiB",
         [this](BuildOptions&) {
             std::ofstream(site_ / "huge.bin").close();
             // 1 << 31 is one more than the largest signed 32-bit number, and the archive's
             // offsets and sizes are of that type. A sparse file takes no real space on most file
             // systems.
             fs::resize_file(site_ / "huge.bin", std::uintmax_t{1} << 31);  // sparse
         },
         "2 GiB or larger"},
        {"unknown code page", [](BuildOptions& o) { o.codepage = "1253x"; }, ""},
        {"output folder missing", [this](BuildOptions& o) { o.output = Utf8FromPath(root_ / "no" / "out.exe"); },
         "does not exist"},
        {"ppmd or method typo", [](BuildOptions& o) { o.method = "zip"; }, "--method must be"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        BuildOptions o = Options();
        c.setup(o);
        std::string message;
        // Only the library's own error is caught. Any other exception would fail the test, as it
        // should.
        try {
            BuildPublication(o);
        } catch (const Error& e) {
            message = e.what();
        }
        // Separates a build that went through from one that was refused with the wrong words.
        EXPECT_NE(message, "");
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
        EXPECT_FALSE(fs::exists(o.output));
        // A refusal may come before or after writing has begun, so the partial files are looked
        // for as well as the output.
        EXPECT_FALSE(fs::exists(o.output + ".part"));
        EXPECT_FALSE(fs::exists(o.output + ".archive.part"));
    }
}

// The bitmaps the windows show pass the build's check, with their size.
TEST(PictureCheck, BitmapsTheWindowsShowPass) {
    // 2 x 2, 8 bits, two colours, as 8-bit runs: one run per row, end of
    // bitmap; file and image size left 0, as some writers do.
    const Bytes rle = zr::test::MakeBitmap({.bitsPerPixel = 8,
                                            .compression = 1,
                                            .palette = {0, 0},
                                            .pixels = {2, 0, 0, 0, 2, 1, 0, 1},
                                            .sizeFields = false});
    // 2 x 2, 16 bits with 5-6-5 masks after the 40-byte header.
    const Bytes fields = zr::test::MakeBitmap(
        {.bitsPerPixel = 16, .compression = 3, .masks = {0xF800, 0x07E0, 0x001F}, .sizeFields = false});
    // 3 x 1, 1 bit, with the old 12-byte header and a 3-byte-entry colour table.
    Bytes core(14 + 12 + 6 + 4, 0);
    // Built by hand: 14 bytes of file header, 12 of the old header, 6 for two colours of three
    // bytes and 4 for one row. Three pixels of one bit need a single byte, but rows are padded to
    // four.
    core[0] = 'B';
    core[1] = 'M';
    // The pixels start after both headers and the colour table, at offset 32.
    store_le32(&core[10], 14 + 12 + 6);
    store_le32(&core[14], 12);
    // In this header the width and height are 16-bit numbers, unlike the 32-bit ones of the
    // 40-byte header.
    store_le16(&core[18], 3);
    store_le16(&core[20], 1);
    store_le16(&core[22], 1);
    store_le16(&core[24], 1);
    // A negative height means that the first row in the file is the top one.
    const Bytes topDown = zr::test::MakeBitmap({.height = -2});
    struct Case {
        const char* what;
        Bytes file;
        int width, height;
    } cases[] = {
        {"24 bits, rows bottom-up", SmallBitmap(), 2, 2},
        {"24 bits, rows top-down", topDown, 2, 2},
        {"8-bit runs", rle, 2, 2},
        {"16 bits with colour masks", fields, 2, 2},
        {"the old header, 1 bit", core, 3, 1},
    };
    for (const Case& c : cases) {
        PictureSize size;
        // The assignment is inside the macro, so the size is there to compare once the call has
        // succeeded.
        EXPECT_NO_THROW(size = CheckBitmap(c.file, "the picture p.bmp")) << c.what;
        EXPECT_EQ(size.width, c.width) << c.what;
        // The row stored top-down has a height of -2 in its header, and the check must give 2.
        EXPECT_EQ(size.height, c.height) << c.what;
    }
}

// Looks at a folder given by the user, then at the folders searched when none is given.
TEST_F(Publication, RuntimeFilesAreFoundOrNamed) {
    EXPECT_EQ(FindRuntimeFiles(Utf8FromPath(runtime_)).module, Utf8FromPath(runtime_ / "DLLStub.dll"));
    fs::remove(runtime_ / "DLLStub.dll");
    try {
        FindRuntimeFiles(Utf8FromPath(runtime_));
        // Reached only if no error was raised, which must itself be a failure.
        ADD_FAILURE() << "a folder without DLLStub.dll was accepted";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("holds no DLLStub.dll"), std::string::npos) << e.what();
    }
    // Without --runtime: the installed share/zrsfx, beside zrsfx, then the
    // build tree's win32/bin.
    const std::vector<std::string> folders = RuntimeSearchFolders(std::nullopt);
    // The three lines after it index into the list. More folders may follow, so only the least
    // number is checked.
    ASSERT_GE(folders.size(), 3u);
    const fs::path self = PathFromUtf8(SelfExecutablePath()).parent_path();
    // The comparison is of the path text and not of real folders, so the ".." parts must be worked
    // out in the same way on both sides.
    EXPECT_EQ(PathFromUtf8(folders[0]), (self / ".." / "share" / "zrsfx").lexically_normal());
    EXPECT_EQ(PathFromUtf8(folders[1]), self);
    EXPECT_EQ(PathFromUtf8(folders[2]), (self / ".." / ".." / "win32" / "bin").lexically_normal());
}

TEST_F(Publication, CodePageOfNames) {
    Write(site_ / "\xE2\x82\xAC.html", "euro");  // U+20AC: 0x80 in Windows-1252, absent from ISO-8859-1
    BuildOptions o = Options();
    BuildPublication(o);
    bool found = false;
    // The stored name is in the code page, where the euro sign is the single byte 0x80.
    for (const auto& f : ReadPublicationInfo(o.output, std::nullopt).files) found |= f.name == "\x80.html";
    EXPECT_TRUE(found);
    o.codepage = "latin1";
    o.strict = true;
    // The accented letter of the other file is in ISO-8859-1, so the euro sign alone causes the
    // refusal.
    EXPECT_THROW(BuildPublication(o), Error) << "the euro sign is not in it: a warning, an error with --strict";
    o.strict = false;
    // The code page is recorded, by the name the tools know it by.
    fs::remove(site_ / "\xE2\x82\xAC.html");
    // Given by a short name and recorded in the full form, so different spellings of one code page
    // leave the same record.
    o.codepage = "cp1250";
    BuildPublication(o);
    EXPECT_EQ(RecordedCodePage(o.output), "windows-1250");
}

} // namespace
} // namespace zr
