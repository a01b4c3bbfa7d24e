// The runs' records: their text read back, and the rules of the sweep and
// of the folder lock (which folders overlap, which records a sweep may act
// on), with no system involved.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/run/run_record.hpp"

namespace zr {
namespace {

// The closing backslash matters: the paths below are made by plain concatenation, as in kTemp +
// "ZR1A2B.TMP".
const std::string kTemp = "C:\\USERS\\READER\\TEMP\\";

// A run that has already made a folder and one file in it. The chain starts with the folder's own
// identity, so its first element {0xAB, 7} is also that of the first made entry; {0xAB, 5} stands
// for the folder above. Tests that change one of these have to keep the two in step.
RunRecord SampleRecord() {
    RunRecord r;
    r.lock = "Local\\ZerolithSFX.Run.0123456789ABCDEF";
    r.temp = kTemp;
    r.folder = kTemp + "VENDOR\\GUIDE\\";
    r.module = kTemp + "ZR1A2B.TMP";
    r.moduleId = {0x1234, 0x99};
    r.chain = {{0xAB, 7}, {0xAB, 5}};
    r.made = {{EntryKind::Folder, {0xAB, 7}, "VENDOR\\GUIDE"}, {EntryKind::File, {0xAB, 8}, "VENDOR\\GUIDE\\INDEX.HTML"}};
    return r;
}

TEST(RunRecord, ReadsBackWhatItWrites) {
    const RunRecord r = SampleRecord();
    std::string text = RecordHeaderText(r);
    // A planned entry has no identity yet, hence the empty braces; the made line that follows
    // supplies {0xAB, 9} for the same name.
    text += PlanLine({EntryKind::File, {}, "VENDOR\\GUIDE\\LATE.HTML"});
    text += MadeLine({EntryKind::File, {0xAB, 9}, "VENDOR\\GUIDE\\LATE.HTML"});
    text += ChainLine({{0xAB, 70}});  // a later chain replaces the first
    const std::optional<RunRecord> back = ParseRunRecord(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->lock, r.lock);
    EXPECT_EQ(back->temp, r.temp);
    EXPECT_EQ(back->folder, r.folder);
    EXPECT_EQ(back->module, r.module);
    EXPECT_EQ(back->moduleId, r.moduleId);
    EXPECT_EQ(back->chain, (std::vector<FileIdentity>{{0xAB, 70}}));
    const std::vector<MadeEntry> entries = back->Entries();
    ASSERT_EQ(entries.size(), 3u);  // the planned entry that was made counts once, with its identity
    // Index 2, since the header already carries the sample's two made entries and the appended one
    // comes after them.
    EXPECT_EQ(entries[2].relative, "VENDOR\\GUIDE\\LATE.HTML");
    EXPECT_EQ(entries[2].id, (FileIdentity{0xAB, 9}));
}

TEST(RunRecord, ALastLineCutShortIsLeftOutAndAForeignFileIsNoRecord) {
    // The line is well formed up to its end and lacks only the line feed, so nothing but that
    // missing end can tell the parser that the name is incomplete.
    std::string text = RecordHeaderText(SampleRecord()) + "made F 000000AB:000000000000000A VENDOR\\GUIDE\\CU";
    const std::optional<RunRecord> cut = ParseRunRecord(text);
    ASSERT_TRUE(cut);
    // Two entries are the sample's own; a third would mean that the shortened name "CU" was taken
    // for a real file.
    EXPECT_EQ(cut->made.size(), 2u);
    const struct {
        const char* what;
        std::string text;
    } rows[] = {
        {"empty", ""},
        {"another signature", "zrsfx-run 2\nlock x\ntemp C:\\T\\\n"},
        {"no lock", "zrsfx-run 1\ntemp C:\\T\\\n"},
        {"a folder without its separator", "zrsfx-run 1\nlock x\ntemp C:\\T\\\nfolder C:\\T\\A\n"},
        {"an entry that climbs out", "zrsfx-run 1\nlock x\ntemp C:\\T\\\nmade F 00000001:0000000000000001 ..\\X\n"},
        {"an entry with a drive", "zrsfx-run 1\nlock x\ntemp C:\\T\\\nmade F 00000001:0000000000000001 C:\\X\n"},
        {"a bad identity", "zrsfx-run 1\nlock x\ntemp C:\\T\\\nmade F 1:Z A\n"},
        {"an unknown line", "zrsfx-run 1\nlock x\ntemp C:\\T\\\nremove everything\n"},
    };
    // The bad lines here end in a line feed, so none can pass as a last line cut short: a complete
    // line that breaks the rules rejects the whole record.
    for (const auto& row : rows) EXPECT_FALSE(ParseRunRecord(row.text)) << row.what;
}

// The closing separator is what makes a plain prefix comparison work by components: "C:\T\A\" is
// no prefix of "C:\T\AB\". The last row shows the precondition, as a path without that separator
// does not even overlap its own canonical form.
TEST(RunRecord, FoldersOverlapByWholeComponents) {
    const struct {
        const char* a;
        const char* b;
        bool overlap;
    } rows[] = {
        {"C:\\T\\A\\", "C:\\T\\A\\", true},      {"C:\\T\\A\\", "C:\\T\\A\\B\\", true},
        {"C:\\T\\A\\B\\", "C:\\T\\A\\", true},   {"C:\\T\\A\\", "C:\\T\\AB\\", false},
        {"C:\\T\\A\\", "C:\\T\\B\\", false},     {"C:\\T\\A", "C:\\T\\A\\", false},  // not canonical
    };
    for (const auto& row : rows) EXPECT_EQ(FoldersOverlap(row.a, row.b), row.overlap) << row.a << " " << row.b;
    // By identity: the same folder under another spelling.
    const FolderFootprint guide{"C:\\T\\VENDOR\\GUIDE\\", {{1, 20}, {1, 10}}};
    // The texts differ, but the alias's own identity {1, 10} appears in guide's chain as the
    // folder above it.
    EXPECT_TRUE(FootprintsOverlap(guide, {"C:\\T\\ALIAS\\", {{1, 10}}}));   // around it
    EXPECT_TRUE(FootprintsOverlap({"C:\\T\\X\\", {{1, 20}}}, guide));       // the folder itself
    // Both chains contain {1, 10}, yet only as a parent. A shared parent must not count, or two
    // publications side by side in one folder would block each other.
    EXPECT_FALSE(FootprintsOverlap(guide, {"C:\\T\\OTHER\\", {{1, 30}, {1, 10}}}));  // a sibling
    // With an empty chain only the path texts are left to compare.
    EXPECT_FALSE(FootprintsOverlap(guide, {"C:\\T\\NEW\\", {}}));
}

// Keep is expected where the record belongs to another temporary folder or a running publication
// overlaps it. Drop is expected where its folder is not strictly below the temporary folder, or
// lies directly below a drive or share root.
TEST(RunRecord, TheSweepActsOnlyOnWhatItMay) {
    const struct {
        const char* what;
        std::string temp;       // the sweeping run's temporary folder
        std::string folder;     // the record's
        std::vector<FolderFootprint> running;
        SweepVerdict verdict;
    } rows[] = {
        {"a folder of this temporary folder", kTemp, kTemp + "ZRS0011AABB\\", {}, SweepVerdict::Sweep},
        {"a named path", kTemp, kTemp + "VENDOR\\GUIDE\\", {}, SweepVerdict::Sweep},
        {"no folder yet: its module only", kTemp, "", {}, SweepVerdict::Sweep},
        {"another temporary folder's", "D:\\TEMP\\", kTemp + "ZRS0011AABB\\", {}, SweepVerdict::Keep},
        {"a running publication inside it", kTemp, kTemp + "VENDOR\\",
         {{kTemp + "VENDOR\\GUIDE\\", {}}}, SweepVerdict::Keep},
        {"a running publication around it", kTemp, kTemp + "VENDOR\\GUIDE\\",
         {{kTemp + "VENDOR\\", {}}}, SweepVerdict::Keep},
        {"the temporary folder itself", kTemp, kTemp, {}, SweepVerdict::Drop},
        {"outside the temporary folder", kTemp, "C:\\USERS\\READER\\DOCUMENTS\\", {}, SweepVerdict::Drop},
        {"a name that climbs out", kTemp, kTemp + "..\\DOCUMENTS\\", {}, SweepVerdict::Drop},
        {"a drive root's child", "C:\\", "C:\\CANARYROOT\\", {}, SweepVerdict::Drop},
        {"a share root's child", "\\\\SERVER\\SHARE\\", "\\\\SERVER\\SHARE\\X\\", {}, SweepVerdict::Drop},
    };
    for (const auto& row : rows) {
        RunRecord r = SampleRecord();
        // The row's temp is that of the sweeping run. The record normally gets the same one; only
        // for "D:\TEMP\" does it stay at kTemp, which makes the two differ.
        r.temp = row.temp == "D:\\TEMP\\" ? kTemp : row.temp;
        r.folder = row.folder;
        // The sample's identities do not fit the row's folder, so they go, and overlap is decided
        // by path text alone.
        r.chain.clear();
        EXPECT_EQ(JudgeRecord(r, row.temp, row.running), row.verdict) << row.what;
    }
}

// Folders above count because making "VENDOR\GUIDE" can mean making "VENDOR" first. "VENDORX" and
// "VENDOR\GUIDEX\A" share only leading letters, not a whole component.
TEST(RunRecord, AnEntryBelongsToItsFolderOrAFolderAboveIt) {
    const struct {
        const char* entry;
        bool belongs;
    } rows[] = {
        {"VENDOR\\GUIDE", true}, {"VENDOR", true},       {"VENDOR\\GUIDE\\A.HTML", true},
        {"VENDOR\\OTHER", false}, {"VENDORX", false},    {"OTHER\\A.HTML", false},
        {"VENDOR\\GUIDEX\\A", false}, {"", false},
    };
    for (const auto& row : rows) EXPECT_EQ(EntryBelongsToFolder(row.entry, "VENDOR\\GUIDE"), row.belongs) << row.entry;
    EXPECT_TRUE(IsRootFolder("C:\\"));
    // Server and share together form the root, so a network path needs a third component before it
    // is an ordinary folder.
    EXPECT_TRUE(IsRootFolder("\\\\SERVER\\SHARE\\"));
    EXPECT_FALSE(IsRootFolder("C:\\TEMP\\"));
    EXPECT_FALSE(IsRootFolder("\\\\SERVER\\SHARE\\TEMP\\"));
}

} // namespace
} // namespace zr
