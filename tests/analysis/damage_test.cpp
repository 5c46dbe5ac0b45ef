// The damage value and the merged copy on real images, the unreadable sectors given as GNU
// ddrescue mapfiles and read through the program's own drive table.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "analysis/Damage.h"
#include "analysis/Driver.h"
#include "analysis/MergedCopy.h"
#include "analysis/Tree.h"
#include "disk/DriveTable.h"
#include "tests/analysis/AnalysisSupport.h"
#include "tests/support/AnalysedVolume.h"
#include "tests/support/ScriptedInteraction.h"

namespace {

using namespace analysis;
using Sectors = std::vector<std::uint16_t>;

// Splits each line of the image's .damage file at its first '=', so a value may itself hold one.
// Lines without '=' are skipped. A file that cannot be opened gives an empty map, which shows up
// later as a throw from key().
std::map<std::string, std::string> damageKeys(const std::string& image) {
    std::map<std::string, std::string> kv;
    std::ifstream in(analysistest::imagePath(image + ".damage"));
    for (std::string line; std::getline(in, line);)
        if (const auto eq = line.find('='); eq != std::string::npos) kv[line.substr(0, eq)] = line.substr(eq + 1);
    return kv;
}

// A mapfile as ddrescue writes it: every 512-byte sector finished but the bad ones.
std::string writeMapfile(const std::string& name, std::uint64_t size, std::set<std::uint16_t> bad) {
    // Static, so the directory object is shared by all calls and is not destroyed on return, when
    // the path handed back has yet to be opened. Two calls with the same name would write the same
    // file.
    static const testsupport::TempDir dir("dravine-damage");
    const std::string path = dir.file(name + ".map");
    std::ofstream out(path);
    out << "# Mapfile. Created by GNU ddrescue version 1.27\n0x00000000     +               1\n";
    // pos is the first byte not yet described. The set yields sectors in ascending order, so the
    // extents follow one another without gaps: for {1, 5}, finished 0 to 0x200, bad at 0x200,
    // finished 0x400 for 0x600 bytes, bad at 0xa00, then the rest from 0xc00.
    std::uint64_t pos = 0;
    for (const std::uint16_t s : bad) {
        const std::uint64_t at = s * 512ull;
        // No finished extent is written when there is nothing between pos and the bad sector, as
        // with sector 0 or two bad sectors in a row; its length would be zero.
        if (at > pos) out << "0x" << std::hex << pos << "  0x" << at - pos << "  +\n";
        out << "0x" << std::hex << at << "  0x200  -\n";
        pos = at + 512;
    }
    // Covers what follows the last bad sector up to the image's size, and is left out when that
    // sector ends the image.
    if (pos < size) out << "0x" << std::hex << pos << "  0x" << size - pos << "  +\n";
    return path;
}

// An image with its drive table and scripted answers. analyse() passes the addresses of drives and
// ui to prepare(), so keep a Disk in place for as long as its volume is used.
struct Disk {
    testsupport::AnalysedVolume f;
    disk::DriveTable drives;
    testsupport::ScriptedInteraction ui;

    void analyse(const std::string& image, std::uint8_t row, const std::set<std::uint16_t>& bad, const std::string& name) {
        const std::string path = analysistest::imagePath(image + ".img");
        // With no bad sector the map path stays empty and no mapfile is written. Otherwise the
        // image's real size is passed, so that the extents cover it to its last byte.
        const std::string map = bad.empty() ? std::string{} : writeMapfile(name, std::filesystem::file_size(path), bad);
        drives.setSource(0, {path, map});
        analysistest::prepare(f, row, &drives, &ui);
        ANALYSE_DISQUETTE(f.volume(), f.findings());
        // A failed ASSERT_TRUE returns from this helper only, which is why it must be void; the
        // calling test continues with its next line.
        ASSERT_TRUE(f.TabSecteurs1 && f.pTeteArbreFAT1);
    }
    // Returns nullptr when the copy lists no damage for that path. The pointer leads into
    // c.entries, so the report it came from must outlive it.
    [[nodiscard]] const DamagedEntry* entry(const CopyDamage& c, const std::string& path) const {
        for (const DamagedEntry& e : c.entries)
            if (e.path == path) return &e;
        return nullptr;
    }
};

// The value is read as decimal. A key missing from the file throws from at() instead of passing
// for sector 0.
std::uint16_t key(const std::map<std::string, std::string>& kv, const std::string& k) {
    return static_cast<std::uint16_t>(std::stoi(kv.at(k)));
}

// One unreadable sector in each place that matters, on the 720 KB image of two sectors per cluster.
TEST(Damage, WhereAnUnreadableSectorLies) {
    const auto kv = damageKeys("damage");
    struct Case {
        const char* name;
        std::uint16_t sector;
        std::string path;           // the entry it makes not intact; empty: none
        FileStatus status;
        std::uint32_t bytesHit;
        // Whether the sector is expected among those no entry owns. That holds for the free
        // cluster alone: the slack sector damages nothing either, yet it still has an owner.
        bool unowned;
    };
    // The expected cost differs by place: a sector inside the file's size loses its 512 bytes, one
    // in the slack loses none, and a directory counts as damaged although no file bytes are hit.
    const Case cases[] = {
        {"inside_size", key(kv, "inside_sector"), "/inside.bin", FileStatus::Damaged, 512, false},
        {"slack_only", key(kv, "slack_sector"), "", FileStatus::Intact, 0, false},
        {"free_cluster", key(kv, "free_sector"), "", FileStatus::Intact, 0, true},
        {"directory", key(kv, "subdir_sector"), "/SUBDIR", FileStatus::Damaged, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Disk d;
        d.analyse("damage", 9, {c.sector}, c.name);
        const DamageReport r = damageReport(d.f.volume(), d.f.findings());
        EXPECT_EQ(r.unreadable, Sectors{c.sector});
        EXPECT_GT(r.neverRead, 0u);   // data sectors are never read by the analysis
        // Both FATs are readable in these cases, so the three copies must give the same answer.
        for (const Copy copy : {Copy::Fat1, Copy::Fat2, Copy::Merged}) {
            const CopyDamage& cd = r.of(copy);
            ASSERT_TRUE(cd.present);
            if (c.path.empty()) {
                EXPECT_TRUE(cd.entries.empty()) << cd.entries.front().path;
            } else {
                // Fatal on purpose, since the next line indexes the first entry. It also shows
                // that one bad sector blames one entry and no other.
                ASSERT_EQ(cd.entries.size(), 1u);
                const DamagedEntry& e = cd.entries[0];
                EXPECT_EQ(e.path, c.path);
                EXPECT_EQ(e.status, c.status);
                EXPECT_EQ(e.unreadable, Sectors{c.sector});
                EXPECT_EQ(e.bytesHit, c.bytesHit);
                EXPECT_EQ(e.listingIncomplete, e.directory);
            }
            EXPECT_EQ(cd.unownedUnreadable, c.unowned ? Sectors{c.sector} : Sectors{});
        }
    }
}

// Each copy unreadable in a different FAT sector: each cuts chains the other keeps, and the
// merged copy gives back every file that neither gives alone.
TEST(Damage, MergedCopyRecoversWhatNeitherCopyDoes) {
    Disk d;
    d.analyse("damage", 9, {1, 5}, "fats_apart");   // FAT 1's first sector, FAT 2's second
    ASSERT_TRUE(d.f.mergedMap && d.f.mergedTree);
    EXPECT_NE(d.f.mergedMap, d.f.TabSecteurs1);
    EXPECT_NE(d.f.mergedMap, d.f.TabSecteurs2);
    // One item per FAT sector, by its index within a copy. FAT 1 starts at sector 1 and FAT 2 at
    // sector 4, so bad sector 1 is index 0 and must come from FAT 2, while bad sector 5 is index 1
    // (5 - 4) and must come from FAT 1.
    ASSERT_EQ(d.f.merge.sectors.size(), 3u);
    EXPECT_EQ(d.f.merge.sectors[0].source, MergeSource::Fat2Only);
    EXPECT_EQ(d.f.merge.sectors[1].source, MergeSource::Fat1Only);
    EXPECT_EQ(d.f.merge.sectors[2].source, MergeSource::Same);

    const DamageReport r = damageReport(d.f.volume(), d.f.findings());
    const auto c1 = completeFiles(d.f.volume(), d.f.findings(), Copy::Fat1);
    const auto c2 = completeFiles(d.f.volume(), d.f.findings(), Copy::Fat2);
    const auto merged = completeFiles(d.f.volume(), d.f.findings(), Copy::Merged);
    // Collects the files incomplete under both copies. The check on /big.bin below keeps this set
    // from being empty, in which case the loop over it would prove nothing.
    std::set<std::string> neither;
    for (const char* p : {"/inside.bin", "/slack.bin", "/big.bin", "/SUBDIR/a.txt", "/SUBDIR/b.txt", "/SUBDIR/c.txt"})
        if (std::count(c1.begin(), c1.end(), p) == 0 && std::count(c2.begin(), c2.end(), p) == 0) neither.insert(p);
    EXPECT_TRUE(neither.count("/big.bin"));
    for (const std::string& p : neither) EXPECT_EQ(std::count(merged.begin(), merged.end(), p), 1) << p;
    EXPECT_TRUE(r.of(Copy::Merged).entries.empty());
    EXPECT_FALSE(d.f.consistencyMerged.any());
    const DamagedEntry* big1 = d.entry(r.of(Copy::Fat1), "/big.bin");
    const DamagedEntry* big2 = d.entry(r.of(Copy::Fat2), "/big.bin");
    ASSERT_TRUE(big1 && big2);
    EXPECT_TRUE(big1->cutByFat && big2->cutByFat);
    EXPECT_EQ(big2->status, FileStatus::ChainCut);
    // The merged file reads as mtools reads it.
    const auto image = testsupport::readFile(analysistest::imagePath("damage.img"));
    // The chain is followed through the merged map, and each sector number times 512 is its offset
    // in the image. Whole sectors are appended, so the text is then cut to mtools' length to drop
    // what lies past the file's end.
    std::string bytes;
    for (const std::uint16_t s : fileChain(*d.f.mergedMap, *analysistest::findNode(*d.f.mergedTree, "big.bin"), d.f.NbSecteurs))
        bytes.append(reinterpret_cast<const char*>(image.data()) + s * 512u, 512);
    const std::string want = testsupport::readText(analysistest::imagePath("damage.BIG.BIN.mtype"));
    bytes.resize(want.size());
    EXPECT_EQ(bytes, want);
    EXPECT_NE(TEXTE_RAPPORT(d.f.volume(), d.f.findings()).find("La FAT fusionnée récupère"), std::string::npos) << TEXTE_RAPPORT(d.f.volume(), d.f.findings());
}

// The same FAT sector unreadable in both copies: the merge cannot help, the chain is cut and
// said so in all three.
TEST(Damage, SameFatSectorInBothCopiesStaysCut) {
    Disk d;
    // Sectors 2 and 5 are the same sector of each copy, index 1 in both (2 - 1 and 5 - 4), so no
    // readable version of it is left to merge.
    d.analyse("damage", 9, {2, 5}, "fats_same");
    ASSERT_TRUE(d.f.mergedMap);
    EXPECT_EQ(d.f.merge.sectors[1].source, MergeSource::Neither);
    const DamageReport r = damageReport(d.f.volume(), d.f.findings());
    for (const Copy copy : {Copy::Fat1, Copy::Fat2, Copy::Merged}) {
        const DamagedEntry* big = d.entry(r.of(copy), "/big.bin");
        ASSERT_NE(big, nullptr) << copyName(copy);
        EXPECT_EQ(big->status, FileStatus::ChainCut);
        EXPECT_TRUE(big->cutByFat);
        EXPECT_EQ(r.of(copy).touched(), 1u);
    }
    EXPECT_EQ(r.unreadable, (Sectors{2, 5}));
    // FAT sectors belong to no file.
    EXPECT_EQ(r.of(Copy::Fat1).unownedUnreadable, (Sectors{2, 5}));
    // substr runs to the end of the report, so these three lines must also be its last. If the
    // heading is not found, substr throws on npos and the test fails.
    EXPECT_EQ(TEXTE_RAPPORT(d.f.volume(), d.f.findings()).substr(TEXTE_RAPPORT(d.f.volume(), d.f.findings()).find("\n\r\n\rFAT 1 : 1 fichier touché")),
              "\n\r\n\rFAT 1 : 1 fichier touché par des secteurs illisibles.\n\r"
              "FAT 2 : 1 fichier touché par des secteurs illisibles.\n\r"
              "FAT fusionnée : 1 fichier touché par des secteurs illisibles.");
}

TEST(Damage, CrossLinkedSectorHasTwoOwners) {
    Disk d;
    d.analyse("cross_link", 10, {}, "cross_link");
    const auto kv = damageKeys("cross_link");
    // No sector is unreadable here, so what the copy reports comes from the crossing alone.
    const CopyDamage c = copyDamage(d.f.volume(), d.f.findings(), Copy::Fat1, knownUnreadableSectors(d.f));
    ASSERT_EQ(c.crossLinked.size(), 1u);
    EXPECT_EQ(c.crossLinked[0].sector, key(kv, "shared_sector"));
    const auto paths = nodePaths(*d.f.pTeteArbreFAT1);
    EXPECT_EQ(paths.at(c.crossLinked[0].first), "/a1.bin");
    EXPECT_EQ(paths.at(c.crossLinked[0].second), "/a3.bin");
    // A set, so the order of the entries does not matter; comparing it whole also proves that no
    // third file is marked as crossed.
    std::set<std::string> crossed;
    for (const DamagedEntry& e : c.entries)
        if (e.status == FileStatus::CrossLinked) crossed.insert(e.path);
    EXPECT_EQ(crossed, (std::set<std::string>{"/a1.bin", "/a3.bin"}));
}

// Both copies read and differ: the sector comes from the copy more entries agree with.
TEST(Damage, DisputedSectorGoesToTheCopyTheEntriesAgreeWith) {
    struct Case { const char* image; MergeSource source; Copy equals; };
    for (const Case& c : {Case{"fats_differ", MergeSource::Disputed1, Copy::Fat1},
                          Case{"fat1_first_sector_zero", MergeSource::Disputed2, Copy::Fat2}}) {
        SCOPED_TRACE(c.image);
        Disk d;
        d.analyse(c.image, 10, {}, c.image);
        ASSERT_FALSE(d.f.merge.sectors.empty());
        // Exactly one sector is in dispute, whichever copy wins it. The checks below then expect
        // it at index 0.
        EXPECT_EQ(std::count_if(d.f.merge.sectors.begin(), d.f.merge.sectors.end(),
                                [](const MergeSector& s) { return s.source == MergeSource::Disputed1 || s.source == MergeSource::Disputed2; }),
                  1);
        const MergeSector& m = d.f.merge.sectors[0];
        EXPECT_EQ(m.source, c.source);
        // Unequal counts show that the entries settled the choice, not a tie.
        EXPECT_NE(m.agree1, m.agree2);
        // Every other sector is the same in both: the merge is that copy, map and tree.
        EXPECT_EQ(d.f.mergedMap.get(), mapOf(d.f, c.equals));
        EXPECT_EQ(d.f.mergedTree.get(), treeOf(d.f, c.equals));
    }
}

TEST(FatDifference, EveryDifferingClusterWithItsOwners) {
    Disk d;
    d.analyse("fats_differ", 10, {}, "fats_differ");
    const auto diffs = fatDifferences(d.f.volume(), d.f.findings());
    ASSERT_EQ(diffs.size(), 1u);
    const tDonneesFichier* frag1 = analysistest::findNode(*d.f.pTeteArbreFAT1, "frag.bin");
    EXPECT_EQ(diffs[0].cluster, frag1->ClusterDepart);
    // 0xFFF is an end-of-chain mark in FAT12: FAT 2 ends frag.bin at its very first cluster, where
    // FAT 1 holds another value.
    EXPECT_EQ(diffs[0].value2, 0xFFFu);
    EXPECT_NE(diffs[0].value1, 0xFFFu);
    // Owners are compared by address, each within its own copy's tree, so the same file name gives
    // two different nodes.
    EXPECT_EQ(diffs[0].owner1, frag1);
    EXPECT_EQ(diffs[0].owner2, analysistest::findNode(*d.f.pTeteArbreFAT2, "frag.bin"));

    Disk same;
    same.analyse("tree1440", 10, {}, "tree1440");
    EXPECT_TRUE(fatDifferences(same.f.volume(), same.f.findings()).empty());
    // Identical copies: the merge is FAT 1 itself.
    EXPECT_TRUE(ensureMerged(same.f.volume(), same.f.findings()));
    // Comparing shared pointers compares addresses: the map must be the same object, not an equal
    // one.
    EXPECT_EQ(same.f.mergedMap, same.f.TabSecteurs1);
}

}  // namespace

namespace {

// The merged tree does not spend a drive's retries again on a directory sector the copies'
// trees have just failed to read.
TEST(Damage, MergedTreeDoesNotRetryWhatFailed) {
    const auto kv = damageKeys("damage");
    const std::uint16_t subdir = key(kv, "subdir_sector");
    testsupport::AnalysedVolume f;
    // A memory disk instead of the drive table, because this test needs the number of reads made
    // of a given sector.
    testsupport::MemoryDisk disk(testsupport::readFile(analysistest::imagePath("damage.img")));
    testsupport::ScriptedInteraction ui;
    // Sectors 1 and 5 damage a different part of each FAT, so the merge equals neither copy and
    // cannot simply take over an existing tree. The directory sector is the one whose reads are
    // counted.
    disk.failing = {1, 5, subdir};
    analysistest::prepare(f, 9, &disk, &ui);
    f.NbEssais = 3;
    f.reportDamage = false;
    ANALYSE_DISQUETTE(f.volume(), f.findings());
    // Taken after the analysis and before the merge. It must be above zero, or the equality below
    // would hold even if nobody had tried the sector.
    const long before = disk.reads(subdir);
    EXPECT_GT(before, 0);
    ASSERT_TRUE(ensureMerged(f.volume(), f.findings()));
    EXPECT_NE(f.mergedMap, f.TabSecteurs1);
    EXPECT_NE(f.mergedMap, f.TabSecteurs2);
    EXPECT_EQ(disk.reads(subdir), before);
    EXPECT_TRUE(f.mergedTreeError);   // its listing is incomplete all the same
}

}  // namespace
