#include <gtest/gtest.h>

#include <map>
#include <string>

#include "analysis/Consistency.h"
#include "analysis/FatAnalysis.h"
#include "analysis/Tree.h"
#include "tests/analysis/AnalysisSupport.h"
#include "tests/support/AnalysedVolume.h"
#include "tests/support/ScriptedInteraction.h"

namespace {

using namespace analysis;

// The rule entry by entry, on a 1.44 MB floppy (one sector per cluster of 512 bytes).
TEST(Consistency, SizeAndChainRules) {
    testsupport::AnalysedVolume f;
    analysistest::Floppy fl(f.Formats[10]);
    testsupport::MemoryDisk disk;
    testsupport::ScriptedInteraction ui;
    const std::uint8_t file = 0x20;
    const std::map<std::string, Fault> expected{
        {"empty.txt", Fault::None},          {"zeroc.txt", Fault::TooLong},   {"nocl.txt", Fault::Cut},
        {"exact.txt", Fault::None},          {"short.txt", Fault::Cut},       {"long.txt", Fault::TooLong},
        {"free.txt", Fault::StartNotAllocated}, {"bad.txt", Fault::StartNotAllocated},
        {"linkfree.txt", Fault::Cut},        {"past.txt", Fault::OutsideDisk}, {"one.txt", Fault::OutsideDisk},
        {"loop.txt", Fault::Loop},           {"a.txt", Fault::CrossLinked},   {"b.txt", Fault::CrossLinked},
        {"NODATA", Fault::StartNotAllocated}, {"DIR", Fault::None},           {"AGAIN", Fault::DirectoryTwice},
        {"any.txt", Fault::None},
    };
    std::size_t i = 0;
    auto put = [&](const char* name11, std::uint8_t attr, std::uint16_t cluster, std::uint32_t size) {
        fl.entry(19, i++, name11, attr, cluster, size);
    };
    put("EMPTY   TXT", file, 0, 0);
    put("ZEROC   TXT", file, 2, 0);
    fl.chain({2});
    put("NOCL    TXT", file, 0, 10);
    put("EXACT   TXT", file, 3, 1024);
    fl.chain({3, 4});
    put("SHORT   TXT", file, 5, 1025);
    fl.chain({5, 6});
    put("LONG    TXT", file, 7, 512);
    fl.chain({7, 8});
    put("FREE    TXT", file, 9, 10);
    put("\xE5RASED  TXT", file, 9, 10);   // erased: not checked
    put("BAD     TXT", file, 10, 10);
    fl.fat12(10, 0xFF7);
    put("LINKFREETXT", file, 11, 1024);
    fl.fat12(11, 12);                     // 12 is free
    put("PAST    TXT", file, 13, 1024);
    fl.fat12(13, 4000);
    put("ONE     TXT", file, 1, 10);
    put("LOOP    TXT", file, 14, 3000);
    fl.fat12(14, 15);
    fl.fat12(15, 14);
    put("A       TXT", file, 16, 1024);
    fl.chain({16, 17});
    put("B       TXT", file, 18, 1024);
    fl.chain({18, 17});
    put("NODATA     ", 0x10, 0, 0);
    put("DIR        ", 0x10, 20, 0);
    fl.chain({20, 21, 22});               // a directory may have any length
    put("AGAIN      ", 0x10, 20, 0);
    fl.entry(fl.sectorOf(20), 0, ".          ", 0x10, 20, 0);
    fl.entry(fl.sectorOf(20), 1, "..         ", 0x10, 0, 0);
    fl.entry(fl.sectorOf(20), 2, "ANY     TXT", file, 0, 0);
    fl.entry(fl.sectorOf(20), 3, "LABEL      ", 0x08, 0, 99);   // a label: not checked

    disk.bytes = fl.bytes;
    analysistest::prepare(f, 10, &disk, &ui);
    ASSERT_TRUE(ANALYSE_FAT(f.volume(), f.findings(), 1));
    (void)ANALYSE_ARBORESCENCE(f.volume(), f.findings(), 1);
    const Consistency c = checkConsistency(f, *f.TabSecteurs1, *f.pTeteArbreFAT1);
    std::map<std::string, Fault> got;
    std::vector<const tRepertoire*> todo{f.pTeteArbreFAT1.get()};
    while (!todo.empty()) {
        const tRepertoire* r = todo.back();
        todo.pop_back();
        for (const auto& d : r->SousRepertoires) {
            got[d->Donnees.Nom.data()] = c.of(&d->Donnees);
            todo.push_back(d.get());
        }
        for (const auto& fi : r->Fichiers)
            if (!fi->Donnees.erased() && fi->Donnees.Attribut != 0x08) got[fi->Donnees.Nom.data()] = c.of(&fi->Donnees);
    }
    EXPECT_EQ(got, expected);
    EXPECT_TRUE(c.treeFault);   // NODATA and AGAIN are directories
    EXPECT_EQ(c.faults.size(), 14u);
    EXPECT_EQ(consistencyLine("FAT 1", c),
              "FAT 1 : 14 fichiers incohérents (sortie du disque : 2, début sur un cluster non alloué : 3, répertoire "
              "en double : 1, boucle : 1, chaîne coupée : 3, chaîne trop longue : 2, croisement : 2).");
}

// An entry whose chain reaches a cluster recorded in an unreadable FAT sector is not judged:
// that is damage, which the report gives as such.
TEST(Consistency, ChainIntoAnUnreadableFatSectorIsNotAFault) {
    testsupport::AnalysedVolume f;
    analysistest::Floppy fl(f.Formats[10]);
    testsupport::MemoryDisk disk;
    testsupport::ScriptedInteraction ui;
    fl.entry(19, 0, "BIG     TXT", 0x20, 2, 400 * 512);
    for (std::uint16_t k = 2; k < 401; ++k) fl.fat12(k, static_cast<std::uint16_t>(k + 1));
    fl.fat12(401, 0xFFF);
    disk.bytes = fl.bytes;
    disk.failing = {2};   // FAT 1's second sector: clusters 341 to 682
    analysistest::prepare(f, 10, &disk, &ui);
    ASSERT_TRUE(ANALYSE_FAT(f.volume(), f.findings(), 1));
    (void)ANALYSE_ARBORESCENCE(f.volume(), f.findings(), 1);
    EXPECT_FALSE(checkConsistency(f, *f.TabSecteurs1, *f.pTeteArbreFAT1).any());
}

}  // namespace
