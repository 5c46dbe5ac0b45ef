#include <gtest/gtest.h>

#include <set>
#include <string>

#include "analysis/FatAnalysis.h"
#include "analysis/Tree.h"
#include "tests/analysis/AnalysisSupport.h"
#include "tests/support/AnalysedVolume.h"
#include "tests/support/ScriptedInteraction.h"

namespace {

using namespace analysis;
using analysistest::findDir;
using analysistest::findNode;
using analysistest::Floppy;
using analysistest::names;
using Names = std::vector<std::string>;

constexpr std::uint8_t kDir = 0x10;
constexpr std::uint8_t kFile = 0x20;

TEST(NameOfEntry, EightDotThree) {
    struct Case { const char* entry; const char* name; };
    const Case cases[] = {
        {"AB      C  ", "AB.C"},
        {"AB         ", "AB"},
        {"MY FILE TXT", "MY.TXT"},        // a space ends the name
        {"ABCDEFGHIJK", "ABCDEFGH.IJK"},
        {"A\0B     TXT", "A.TXT"},        // so does a NUL byte
        {"\x05" "EADME  TXT", "\xE5" "EADME.TXT"},   // 0x05 stands for a leading 0xE5
        {"\xE5" "EL     TXT", "\xE5" "EL.TXT"},
    };
    for (const Case& c : cases) {
        std::uint8_t entry[32] = {};
        std::memcpy(entry, c.entry, 11);
        char name[13];
        std::memset(name, '#', sizeof name);
        CONSTRUCTION_NOM_FICHIER(entry, name);
        EXPECT_STREQ(name, c.name) << c.entry;
    }
}

// A 1.44 MB floppy in memory: root sectors 19 to 32, cluster k at sector 31 + k, B 512.
class TreeOnFloppy : public ::testing::Test {
protected:
    TreeOnFloppy() : fl(f.Formats[10]) {}

    std::uint8_t build(std::uint16_t copy = 1) {
        disk.bytes = fl.bytes;
        analysistest::prepare(f, 10, &disk, &ui);
        EXPECT_TRUE(ANALYSE_FAT(f.volume(), f.findings(), copy));
        disk.readsOf.clear();
        return ANALYSE_ARBORESCENCE(f.volume(), f.findings(), copy);
    }
    const tRepertoire& root() const { return *f.pTeteArbreFAT1; }
    const tTabSecteurs& map() const { return *f.TabSecteurs1; }
    static std::uint16_t sec(std::uint16_t cluster) { return static_cast<std::uint16_t>(31 + cluster); }

    // Every owner in the map is a node of the tree: no pointer outlives or escapes it.
    void expectOwnersInTree() const {
        std::set<const tDonneesFichier*> nodes;
        std::vector<const tRepertoire*> todo{f.pTeteArbreFAT1.get()};
        while (!todo.empty()) {
            const tRepertoire* r = todo.back();
            todo.pop_back();
            nodes.insert(&r->Donnees);
            for (const auto& fi : r->Fichiers) nodes.insert(&fi->Donnees);
            for (const auto& d : r->SousRepertoires) todo.push_back(d.get());
        }
        for (std::size_t s = 0; s < map().size(); ++s)
            if (map()[s].FichierHote != nullptr) { ASSERT_TRUE(nodes.count(map()[s].FichierHote)) << s; }
    }

    testsupport::AnalysedVolume f;
    Floppy fl;
    testsupport::MemoryDisk disk;
    testsupport::ScriptedInteraction ui;
};

TEST_F(TreeOnFloppy, RootEntriesLabelAndEnd) {
    fl.entry(19, 0, "README  TXT", kFile, 2, 100);
    fl.entry(19, 1, "DOCS       ", kDir, 3);
    fl.entry(19, 2, "DRAVINE    ", 0x08, 0);
    fl.entry(19, 3, "LONGNAME   ", 0x0F, 0);
    fl.entry(20, 0, "LATER   TXT", kFile, 4, 1);   // after the zero entry: never read
    fl.chain({2});
    fl.chain({3});
    fl.entry(sec(3), 0, ".          ", kDir, 3);
    fl.entry(sec(3), 1, "..         ", kDir, 0);
    ASSERT_EQ(build(), er_Aucune);

    EXPECT_STREQ(root().Donnees.Nom.data(), "\\");
    EXPECT_EQ(root().Donnees.Attribut, 0x14);
    EXPECT_EQ(names(root().Fichiers), (Names{"readme.txt"}));
    EXPECT_EQ(names(root().SousRepertoires), (Names{"DOCS"}));
    EXPECT_EQ(disk.reads(20), 0);
    const tDonneesFichier& readme = root().Fichiers[0]->Donnees;
    EXPECT_EQ(readme.Attribut, kFile);
    EXPECT_EQ(readme.Heure, 0x2821);
    EXPECT_EQ(readme.Date, 0x2A21);
    EXPECT_EQ(readme.Taille, 100);
    EXPECT_EQ(readme.SecteurDepart, 33);
    EXPECT_EQ(readme.Niveau, 0);
    const tRepertoire& docs = *root().SousRepertoires[0];
    EXPECT_EQ(docs.Donnees.Taille, 512);
    EXPECT_TRUE(docs.Fichiers.empty() && docs.SousRepertoires.empty());
    EXPECT_EQ(map()[33].FichierHote, &readme);
    EXPECT_EQ(map()[34].FichierHote, &docs.Donnees);
}

TEST_F(TreeOnFloppy, SubDirectoryAlongItsChain) {
    fl.entry(19, 0, "DOCS       ", kDir, 3);
    fl.chain({3, 4});
    fl.entry(sec(3), 0, ".          ", kDir, 3);
    fl.entry(sec(3), 1, "..         ", kDir, 0);
    fl.entry(sec(3), 2, "A       TXT", kFile, 0);
    // A zero entry ends this sector only: the next one of the chain is still read.
    fl.entry(sec(4), 0, "B       TXT", kFile, 0);
    fl.entry(sec(4), 1, "LONG       ", 0x0F, 0);   // a long-name slot is no node, here as in the root
    fl.entry(sec(4), 2, ".       DOT", kFile, 0);   // a dot entry without the directory bit too: "." + "." + ext
    fl.entry(sec(4), 3, "SUB        ", kDir, 5, 77);
    fl.chain({5});
    fl.entry(sec(5), 0, "C       TXT", kFile, 0);
    ASSERT_EQ(build(), er_Aucune);

    const tRepertoire* docs = findDir(root(), "DOCS");
    ASSERT_NE(docs, nullptr);
    EXPECT_EQ(names(docs->Fichiers), (Names{"a.txt", "b.txt", "..dot"}));
    EXPECT_EQ(docs->Donnees.Taille, 2 * 512);
    EXPECT_EQ(docs->Donnees.Niveau, 0);
    EXPECT_EQ(docs->Fichiers[0]->Donnees.Niveau, 1);
    const tRepertoire* sub = findDir(root(), "DOCS/SUB");
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->Donnees.Niveau, 1);
    EXPECT_EQ(sub->Donnees.Taille, 77 + 512);   // a deeper directory starts from its entry's size
    EXPECT_EQ(names(sub->Fichiers), (Names{"c.txt"}));
    EXPECT_EQ(sub->Fichiers[0]->Donnees.Niveau, 2);
    EXPECT_EQ(map()[sec(3)].FichierHote, &docs->Donnees);
    EXPECT_EQ(map()[sec(4)].FichierHote, &docs->Donnees);
}

TEST_F(TreeOnFloppy, ErasedEntriesStayAndLeading05ShowsAsE5) {
    fl.entry(19, 0, "\xE5ILE    TXT", kFile, 2, 5);
    fl.entry(19, 1, "\xE5OLD       ", kDir, 3);
    fl.entry(19, 2, "\x05" "EADME  TXT", kFile, 4, 5);
    fl.chain({3});
    fl.entry(sec(3), 0, ".          ", kDir, 3);
    fl.entry(sec(3), 1, "..         ", kDir, 0);
    fl.entry(sec(3), 2, "GONE    TXT", kFile, 0);
    ASSERT_EQ(build(), er_Aucune);

    ASSERT_EQ(root().Fichiers.size(), 2u);
    const tDonneesFichier& erased = root().Fichiers[0]->Donnees;
    EXPECT_STREQ(erased.Nom.data(), "\xE5ile.txt");
    EXPECT_TRUE(erased.erased());
    const tDonneesFichier& e5 = root().Fichiers[1]->Donnees;
    EXPECT_STREQ(e5.Nom.data(), "\xE5" "eadme.txt");
    EXPECT_EQ(e5.PremierOctet, 0x05);
    EXPECT_FALSE(e5.erased());
    const tRepertoire* old = findDir(root(), "\xE5OLD");
    ASSERT_NE(old, nullptr);
    EXPECT_TRUE(old->Donnees.erased());
    EXPECT_EQ(names(old->Fichiers), (Names{"gone.txt"}));
}

TEST_F(TreeOnFloppy, DeletedFolderIsReadOnlyWhereItStillStartsAsOneAndKeepsOnlyWhatCanBeEntries) {
    fl.entry(19, 0, "\xE5OLD       ", kDir, 3);   // still starts with "." and ".."
    fl.entry(19, 1, "\xE5GONE      ", kDir, 4);   // its cluster now holds a file's bytes
    fl.entry(19, 2, "LIVE    TXT", kFile, 0);
    fl.chain({3});
    fl.chain({4});
    fl.entry(sec(3), 0, ".          ", kDir, 3);
    fl.entry(sec(3), 1, "..         ", kDir, 0);
    fl.entry(sec(3), 2, "\xE5" "EPT    TXT", kFile, 0);
    fl.entry(sec(3), 3, "A?B     TXT", kFile, 0);       // no name holds '?'
    fl.entry(sec(3), 4, "ODD     TXT", 0xC0, 0);        // reserved attribute bits
    fl.entry(sec(3), 5, "FAR     TXT", kFile, 4000);    // past the disk
    fl.entry(sec(4), 0, "NOISE   TXT", kFile, 0);
    ASSERT_EQ(build(), er_Aucune);
    const tRepertoire* old = findDir(root(), "\xE5OLD");
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(names(old->Fichiers), (Names{"\xE5" "ept.txt"}));
    const tRepertoire* gone = findDir(root(), "\xE5GONE");
    ASSERT_NE(gone, nullptr);
    EXPECT_TRUE(gone->Fichiers.empty() && gone->SousRepertoires.empty());
}

// Clusters 0 and 1 hold no data: an entry on either keeps its first sector, (k - 2) x C + 33, a
// root sector, but owns none, and has no chain.
TEST_F(TreeOnFloppy, FirstClusterBelowTwoOwnsNoSectorAndHasNoChain) {
    fl.entry(19, 0, "EMPTY   TXT", kFile, 0, 0);
    fl.entry(19, 1, "ONE     TXT", kFile, 1, 0);
    fl.entry(19, 2, "NODATA     ", kDir, 0);
    fl.entry(19, 3, "README  TXT", kFile, 2, 100);
    fl.chain({2});
    ASSERT_EQ(build(), er_Aucune);
    const tDonneesFichier& empty = root().Fichiers[0]->Donnees;
    const tDonneesFichier& one = root().Fichiers[1]->Donnees;
    EXPECT_EQ(empty.SecteurDepart, 31);
    EXPECT_EQ(one.SecteurDepart, 32);
    for (std::size_t s = 0; s < 33; ++s) EXPECT_EQ(map()[s].FichierHote, nullptr) << s;
    EXPECT_EQ(map()[sec(2)].FichierHote, &root().Fichiers[2]->Donnees);
    EXPECT_TRUE(fileChain(map(), empty, f.NbSecteurs).empty());
    EXPECT_TRUE(fileChain(map(), one, f.NbSecteurs).empty());
    // A directory without data is listed but not read: sector 31 is a root sector, whose entries
    // are not the directory's.
    EXPECT_EQ(disk.reads(31), 0);
    EXPECT_TRUE(root().SousRepertoires[0]->Fichiers.empty());
}

TEST_F(TreeOnFloppy, CrossLinkedSectorBelongsToTheLaterFile) {
    fl.entry(19, 0, "P       TXT", kFile, 2, 1024);
    fl.entry(19, 1, "Q       TXT", kFile, 4, 1024);
    fl.chain({2, 3});
    fl.chain({4, 3});
    ASSERT_EQ(build(), er_Aucune);
    EXPECT_EQ(map()[sec(2)].FichierHote, &root().Fichiers[0]->Donnees);
    EXPECT_EQ(map()[sec(3)].FichierHote, &root().Fichiers[1]->Donnees);
    EXPECT_EQ(fileChain(map(), root().Fichiers[1]->Donnees, f.NbSecteurs),
              (std::vector<std::uint16_t>{sec(4), sec(3)}));
}

// Root: DOCS, LATE.TXT and 14 more files fill sector 19; R2.TXT is in sector 20. DOCS holds SUB
// then AFTER.TXT; SUB's chain is two clusters, the second holding S2.TXT.
class TreeWithDepth : public TreeOnFloppy {
protected:
    void SetUp() override {
        fl.entry(19, 0, "DOCS       ", kDir, 3);
        fl.entry(19, 1, "LATE    TXT", kFile, 0);
        for (std::size_t i = 2; i < 16; ++i) {
            std::string name = "Fxx     TXT";
            name[1] = static_cast<char>('0' + i / 10);
            name[2] = static_cast<char>('0' + i % 10);
            fl.entry(19, i, name, kFile, 0);
        }
        fl.entry(20, 0, "R2      TXT", kFile, 0);
        fl.chain({3});
        fl.entry(sec(3), 0, "SUB        ", kDir, 4);
        fl.entry(sec(3), 1, "AFTER   TXT", kFile, 0);
        fl.chain({4, 6});
        fl.entry(sec(4), 0, "S1      TXT", kFile, 0);
        fl.entry(sec(6), 0, "S2      TXT", kFile, 0);
    }
};

TEST_F(TreeWithDepth, UnreadableSectorDeepDownHidesNothingElse) {
    disk.failing = {sec(4)};
    EXPECT_EQ(build(), er_LectureSecteur);
    ASSERT_TRUE(f.pTeteArbreFAT1);
    EXPECT_NE(findNode(root(), "late.txt"), nullptr);
    EXPECT_NE(findNode(root(), "r2.txt"), nullptr);
    EXPECT_NE(findNode(root(), "DOCS/after.txt"), nullptr);
    const tRepertoire* sub = findDir(root(), "DOCS/SUB");
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(names(sub->Fichiers), (Names{"s2.txt"}));
    EXPECT_EQ(sub->Donnees.Taille, 2 * 512);   // the unreadable sector counts too
}

TEST_F(TreeWithDepth, UnreadableRootSectorHidesNotTheNext) {
    disk.failing = {19};
    EXPECT_EQ(build(), er_LectureSecteur);
    EXPECT_EQ(names(root().Fichiers), (Names{"r2.txt"}));
}

TEST_F(TreeWithDepth, MemoryShortageEndsTheScanAndKeepsATreeOfItsOwn) {
    for (long allocation = 0; allocation < 200; ++allocation) {
        SCOPED_TRACE("allocation " + std::to_string(allocation));
        disk.bytes = fl.bytes;
        disk.countReads = false;   // the double's own bookkeeping must not take the failure
        analysistest::prepare(f, 10, &disk, &ui);
        ASSERT_TRUE(ANALYSE_FAT(f.volume(), f.findings(), 1));
        std::uint8_t code = er_Aucune;
        bool failed = false;
        {
            analysistest::AllocationFailure shortage(allocation);
            code = ANALYSE_ARBORESCENCE(f.volume(), f.findings(), 1);
            failed = shortage.failed();
        }
        if (!failed) {
            EXPECT_EQ(code, er_Aucune);
            EXPECT_NE(findNode(root(), "r2.txt"), nullptr);
            return;
        }
        EXPECT_EQ(code, er_Memoire);
        if (allocation == 0) {
            EXPECT_FALSE(f.pTeteArbreFAT1);
            continue;
        }
        ASSERT_TRUE(f.pTeteArbreFAT1);
        expectOwnersInTree();
        // The scan ended there: R2.TXT, in the last root sector read, comes last of all.
        EXPECT_EQ(findNode(root(), "r2.txt"), nullptr);
    }
    FAIL() << "the scan never completed";
}

TEST_F(TreeOnFloppy, LoopingChainsEnd) {
    fl.entry(19, 0, "LOOP    TXT", kFile, 2, 4096);
    fl.fat12(2, 3);
    fl.fat12(3, 2);
    fl.entry(19, 1, "DOCS       ", kDir, 4);
    fl.fat12(4, 5);
    fl.fat12(5, 4);
    fl.entry(sec(4), 0, "A       TXT", kFile, 0);
    fl.entry(sec(5), 0, "B       TXT", kFile, 0);
    ASSERT_EQ(build(), er_Aucune);
    const tDonneesFichier& loop = root().Fichiers[0]->Donnees;
    EXPECT_EQ(fileChain(map(), loop, f.NbSecteurs), (std::vector<std::uint16_t>{sec(2), sec(3)}));
    EXPECT_EQ(map()[sec(3)].FichierHote, &loop);
    const tRepertoire* docs = findDir(root(), "DOCS");
    EXPECT_EQ(names(docs->Fichiers), (Names{"a.txt", "b.txt"}));
    EXPECT_EQ(docs->Donnees.Taille, 2 * 512);
}

TEST_F(TreeOnFloppy, DirectoryNamingItselfOrAnAncestorIsNotReadAgain) {
    fl.entry(19, 0, "DOCS       ", kDir, 3);
    fl.chain({3});
    fl.chain({4});
    fl.entry(sec(3), 0, "SELF       ", kDir, 3);
    fl.entry(sec(3), 1, "SUB        ", kDir, 4);
    fl.entry(sec(4), 0, "UP         ", kDir, 3);
    ASSERT_EQ(build(), er_Aucune);
    EXPECT_EQ(disk.reads(sec(3)), 1);
    const tRepertoire* self = findDir(root(), "DOCS/SELF");
    const tRepertoire* up = findDir(root(), "DOCS/SUB/UP");
    ASSERT_TRUE(self && up);
    EXPECT_TRUE(self->SousRepertoires.empty() && self->Fichiers.empty());
    EXPECT_TRUE(up->SousRepertoires.empty());
    EXPECT_EQ(up->Donnees.Taille, 0);
}

TEST_F(TreeOnFloppy, NestingDeeperThanTheLimitIsListedNotReadAndTheTreeIsIncomplete) {
    fl.entry(19, 0, "D          ", kDir, 2);
    for (std::uint16_t k = 2; k < 102; ++k) {
        fl.chain({k});
        fl.entry(sec(k), 0, "D          ", kDir, static_cast<std::uint16_t>(k + 1));
    }
    ASSERT_EQ(build(), er_LectureSecteur);   // listed, not read: the report says "endommagée."
    const tRepertoire* r = &root();
    int depth = 0;
    while (!r->SousRepertoires.empty()) {
        r = r->SousRepertoires[0].get();
        ++depth;
    }
    EXPECT_EQ(depth, kMaxDepth + 1);
    EXPECT_EQ(r->Donnees.Niveau, kMaxDepth);
    EXPECT_NE(r->Donnees.entryFlags & kListingCut, 0);
    EXPECT_EQ(disk.reads(sec(2 + kMaxDepth)), 0);
}

TEST_F(TreeOnFloppy, DirectoriesNamingTheSameDirectoryTwiceAreListedOnce) {
    // Each of 40 directories names the next one twice: read naively, 2^40 directories.
    fl.entry(19, 0, "D          ", kDir, 2);
    for (std::uint16_t k = 2; k < 42; ++k) {
        fl.chain({k});
        fl.entry(sec(k), 0, "A          ", kDir, static_cast<std::uint16_t>(k + 1));
        fl.entry(sec(k), 1, "B          ", kDir, static_cast<std::uint16_t>(k + 1));
    }
    ASSERT_EQ(build(), er_Aucune);
    long total = 0;
    for (const auto& [sector, n] : disk.readsOf) total += n;
    EXPECT_EQ(total, 41 + 1);   // each directory once, and the root's sector
    const tRepertoire* r = &root();
    std::size_t nodes = 0;
    while (!r->SousRepertoires.empty()) {
        nodes += r->SousRepertoires.size();
        ASSERT_TRUE(r->SousRepertoires.size() == 1 || r->SousRepertoires[1]->SousRepertoires.empty());
        r = r->SousRepertoires[0].get();
    }
    EXPECT_EQ(nodes, 1u + 2u * 40u);
}

TEST_F(TreeOnFloppy, StartOutsideTheDiskIsRecordedNotUsed) {
    fl.entry(19, 0, "FAR     TXT", kFile, 4000, 10);      // sector 4031, past 2880
    fl.entry(19, 1, "FARDIR     ", kDir, 0xFFFF);         // past what 16 bits hold
    ASSERT_EQ(build(), er_Aucune);
    const tDonneesFichier& far = root().Fichiers[0]->Donnees;
    EXPECT_EQ(far.SecteurDepart, 4031);
    EXPECT_EQ(far.ClusterDepart, 4000);
    EXPECT_EQ(root().SousRepertoires[0]->Donnees.SecteurDepart, 0xFFFF);
    for (std::size_t s = 0; s < map().size(); ++s) ASSERT_EQ(map()[s].FichierHote, nullptr) << s;
    EXPECT_TRUE(fileChain(map(), far, f.NbSecteurs).empty());
}

TEST_F(TreeOnFloppy, SectorsLargerThanTheBufferAreReadUpToIt) {
    // Sectors of 2048 bytes: only the first 1024 reach the buffer, so only their entries count.
    disk::tFormatDisquette row = f.Formats[10];
    row[disk::id_NbOctetsSecteur] = 2048;
    row[disk::id_NbSecteursPiste] = 9;
    f.Formats[disk::kCustomRow] = row;
    Floppy big(row);
    Names expected;
    for (std::size_t i = 0; i <= 32; ++i) {
        std::string name = "Fxx     TXT";
        name[1] = static_cast<char>('0' + i / 10);
        name[2] = static_cast<char>('0' + i % 10);
        big.entry(big.racine(), i, name, kFile, 0);
        if (i < 32) expected.push_back("f" + name.substr(1, 2) + ".txt");
    }
    disk.bytes = big.bytes;
    analysistest::prepare(f, disk::kCustomRow, &disk, &ui);
    ASSERT_TRUE(ANALYSE_FAT(f.volume(), f.findings(), 1));
    (void)ANALYSE_ARBORESCENCE(f.volume(), f.findings(), 1);
    EXPECT_EQ(names(root().Fichiers), expected);   // entry 32, at byte 1024, is not taken
}

TEST(ChainOfEntry, StopsAtZeroRevisitAndTheDisksEnd) {
    tTabSecteurs map{};
    tDonneesFichier d;
    d.ClusterDepart = 2;
    d.SecteurDepart = 40;
    map[40].SectSuiv = 41;
    map[41].SectSuiv = 50;
    EXPECT_EQ(fileChain(map, d, 2880), (std::vector<std::uint16_t>{40, 41, 50}));
    map[50].SectSuiv = 41;
    EXPECT_EQ(fileChain(map, d, 2880), (std::vector<std::uint16_t>{40, 41, 50}));
    map[50].SectSuiv = 3000;
    EXPECT_EQ(fileChain(map, d, 2880), (std::vector<std::uint16_t>{40, 41, 50}));
    EXPECT_EQ(fileChain(map, d, 45), (std::vector<std::uint16_t>{40, 41}));
    d.SecteurDepart = 9400;
    EXPECT_TRUE(fileChain(map, d, 65535).empty());

    // Ownership walks stop the same way, and mark the start even outside the file area.
    tDonneesFichier owner;
    map[9359].SectSuiv = 9358;
    map[9358].SectSuiv = 9359;
    ATTRIBUTION_FICHIER_SECTEURS(map, 9358, &owner);
    EXPECT_EQ(map[9359].FichierHote, &owner);
    ATTRIBUTION_FICHIER_SECTEURS(map, 5, &owner);
    EXPECT_EQ(map[5].FichierHote, &owner);
    // A loop after a tail (40 -> 41 -> 50 -> 41): every sector of both, and nothing else.
    map[50].SectSuiv = 41;
    tDonneesFichier looped;
    ATTRIBUTION_FICHIER_SECTEURS(map, 40, &looped);
    for (const std::size_t n : {40u, 41u, 50u}) EXPECT_EQ(map[n].FichierHote, &looped) << n;
    EXPECT_EQ(map[42].FichierHote, nullptr);
    EXPECT_EQ(map[5].FichierHote, &owner);
}

}  // namespace
