#include <gtest/gtest.h>

#include <array>
#include <string>

#include "analysis/FatAnalysis.h"
#include "analysis/UsageMap.h"
#include "tests/analysis/AnalysisSupport.h"
#include "tests/support/AnalysedVolume.h"
#include "tests/support/MemoryDisk.h"
#include "tests/support/ScriptedInteraction.h"

namespace {

using namespace analysis;
using analysistest::Floppy;
using testsupport::MemoryDisk;
using interaction::Icon;

constexpr const char* kDefectText =
    "La FAT contient malheureusement au moins un secteur défectueux.\n\r"
    "Le programme fera de son mieux pour exploiter la partie non défectueuse.";
constexpr const char* kMemoryText =
    "La mémoire est insuffisante pour charger et analyser la FAT.\n\r\n\r"
    "Vous pouvez essayer de fermer d'autres applications pour libérer de la mémoire puis presser la touche F3.";

// The map comes from zeroed memory: zero bytes must be the initial record on this platform too.
TEST(SectorMap, EveryRecordStartsAtItsInitialValue) {
    const auto map = analysis::newSectorMap();
    const analysis::tDonneesSecteur initial{};
    for (const auto& rec : *map) {
        ASSERT_EQ(rec.Utilisation, initial.Utilisation);
        ASSERT_EQ(rec.FichierHote, initial.FichierHote);
        ASSERT_EQ(rec.SectSuiv, initial.SectSuiv);
    }
}

TEST(Compare, OrderOfTheFirstDifference) {
    const std::uint8_t a[] = {0x61, 0x62};
    const std::uint8_t b[] = {0x61, 0x63};
    EXPECT_EQ(COMPARE(a, b, 2), 2);
    EXPECT_EQ(COMPARE(b, a, 2), 1);
    EXPECT_EQ(COMPARE(a, b, 1), 0);
    EXPECT_EQ(COMPARE(a, b, 0), 0);
    // Bytes compare as unsigned: 0x80 is above 0x7F.
    const std::uint8_t high[] = {0x61, 0x80, 0x00};
    const std::uint8_t low[] = {0x61, 0x7F, 0xFF};
    EXPECT_EQ(COMPARE(high, low, 3), 1);
    EXPECT_EQ(COMPARE(low, high, 3), 2);
}

// A 1.44 MB floppy in memory (R 1, S 9, Z 33) with both FATs starting F0 FF FF.
class FatOnRow : public ::testing::Test {
protected:
    void build(std::uint8_t row) {
        floppy = std::make_unique<Floppy>(f.Formats[row]);
        for (int c = 0; c < 2; ++c) {
            std::uint8_t* fat = floppy->fatCopy(c);
            fat[0] = static_cast<std::uint8_t>(floppy->row[disk::id_Media]);
            fat[1] = 0xFF;
            fat[2] = 0xFF;
        }
        rowNumber = row;
    }
    void SetUp() override { build(10); }
    const tTabSecteurs& analyse(std::uint16_t copy = 1) {
        disk.bytes = floppy->bytes;
        analysistest::prepare(f, rowNumber, &disk, &ui);
        EXPECT_TRUE(ANALYSE_FAT(f.volume(), f.findings(), copy));
        const tTabSecteurs* map = mapOf(f, copy == 1 ? Copy::Fat1 : Copy::Fat2);
        EXPECT_TRUE(map);
        return *map;
    }

    testsupport::AnalysedVolume f;
    std::unique_ptr<Floppy> floppy;
    std::uint8_t rowNumber = 10;
    MemoryDisk disk;
    testsupport::ScriptedInteraction ui;
};

TEST_F(FatOnRow, TwelveBitPairAndZones) {
    // F0 FF FF 03 40 00: cluster 2 is the low 12 bits of 0x4003, cluster 3 the word 0x0040 >> 4.
    floppy->fatCopy(0)[3] = 0x03;
    floppy->fatCopy(0)[4] = 0x40;
    floppy->fatCopy(0)[5] = 0x00;
    const tTabSecteurs& m = analyse();
    EXPECT_EQ(m[33].Utilisation, us_Alloue);
    EXPECT_EQ(m[33].SectSuiv, 34);
    EXPECT_EQ(m[34].Utilisation, us_Alloue);
    EXPECT_EQ(m[34].SectSuiv, 35);
    EXPECT_EQ(m[35].Utilisation, us_Libre);
    EXPECT_EQ(m[0].Utilisation, us_Amorcage);
    for (std::size_t s = 1; s <= 9; ++s) EXPECT_EQ(m[s].Utilisation, us_FAT1) << s;
    for (std::size_t s = 10; s <= 18; ++s) EXPECT_EQ(m[s].Utilisation, us_FAT1 + 1) << s;
    for (std::size_t s = 19; s <= 32; ++s) EXPECT_EQ(m[s].Utilisation, us_Racine) << s;
    for (std::size_t s = 0; s < 33; ++s) EXPECT_EQ(m[s].SectSuiv, 0) << s;
    EXPECT_TRUE(ui.boxes().empty());
    // Past the disk the records keep their cleared state.
    EXPECT_EQ(m[2880].Utilisation, us_Libre);
    EXPECT_EQ(m[9359].SectSuiv, 0);
}

TEST_F(FatOnRow, ClassificationOfEntries) {
    struct Case { std::uint16_t v; std::uint8_t code; std::uint16_t next; };
    // 1.44 MB: cluster k starts at sector 31 + k; the last cluster, 2848, is sector 2879.
    const std::array<Case, 10> cases{{
        {0x000, us_Libre, 0},     {0x001, us_Alloue, 0},   {0x005, us_Alloue, 36},
        {0xB20, us_Alloue, 2879}, {0xB21, us_Alloue, 0}, {0xFE0, us_Alloue, 0},
        {0xFF0, us_Reserve, 0},   {0xFF6, us_Reserve, 0},  {0xFF7, us_Endommage, 0},
        {0xFF8, us_FinDeChaine, 0},
    }};
    for (std::size_t i = 0; i < cases.size(); ++i) floppy->fat12(static_cast<std::uint32_t>(2 + i), cases[i].v, 1);
    floppy->fat12(12, 0xFFF, 1);
    const tTabSecteurs& m = analyse();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE("entry " + std::to_string(cases[i].v));
        EXPECT_EQ(m[33 + i].Utilisation, cases[i].code);
        EXPECT_EQ(m[33 + i].SectSuiv, cases[i].next);
    }
    EXPECT_EQ(m[43].Utilisation, us_FinDeChaine);
}

TEST_F(FatOnRow, TwoSectorsPerClusterSpreadOverTheCluster) {
    build(9);   // 720 KB: C 2, Z 14
    floppy->fat12(2, 0xFFF);   // sectors 14, 15
    floppy->fat12(3, 0x000);   // 16, 17
    floppy->fat12(4, 0x005);   // 18, 19 -> 20
    floppy->fat12(5, 0xFF7);   // 20, 21
    const tTabSecteurs& m = analyse();
    EXPECT_EQ(m[14].Utilisation, us_Alloue);
    EXPECT_EQ(m[14].SectSuiv, 15);
    EXPECT_EQ(m[15].Utilisation, us_FinDeChaine);
    EXPECT_EQ(m[15].SectSuiv, 0);
    EXPECT_EQ(m[16].Utilisation, us_Libre);
    EXPECT_EQ(m[16].SectSuiv, 17);
    EXPECT_EQ(m[17].SectSuiv, 0);
    EXPECT_EQ(m[18].SectSuiv, 19);
    EXPECT_EQ(m[19].Utilisation, us_Alloue);
    EXPECT_EQ(m[19].SectSuiv, 20);
    EXPECT_EQ(m[20].Utilisation, us_Endommage);
    EXPECT_EQ(m[21].Utilisation, us_Endommage);
    EXPECT_EQ(m[20].SectSuiv, 21);
}

TEST_F(FatOnRow, EntryWidthChangesAbove4096ClustersNotAt) {
    // Bytes 3, 4, 5 = 00 05 00: a 12-bit cluster 2 reads 0x500, a 16-bit one reads 0x0005.
    for (const auto& [tracks, spt, sixteen] : {std::tuple{128, 16, false}, std::tuple{241, 17, true}}) {
        SCOPED_TRACE(std::to_string(tracks * spt) + " sectors");
        disk::tFormatDisquette row = f.Formats[10];
        row[disk::id_NbFaces] = 1;
        row[disk::id_NbPistesFace] = static_cast<std::uint16_t>(tracks);
        row[disk::id_NbSecteursPiste] = static_cast<std::uint16_t>(spt);
        row[disk::id_NbSecteursFAT] = 17;
        f.Formats[disk::kCustomRow] = row;
        build(disk::kCustomRow);
        floppy->fatCopy(0)[4] = 0x05;
        const std::uint16_t Z = floppy->zone();   // 49
        const tTabSecteurs& m = analyse();
        EXPECT_EQ(m[Z].SectSuiv, sixteen ? Z + 3 : Z + 0x500 - 2);
    }
}

TEST_F(FatOnRow, EntriesPastTheBytesReadAreFree) {
    // Row 11: 5760 sectors, one per cluster, so 16-bit entries; its 17 FAT sectors hold the
    // entries of clusters 2 to 4351 only. Everything on the disk is 0xFF, FAT 2 and root too.
    build(11);
    std::fill(floppy->bytes.begin(), floppy->bytes.end(), 0xFF);
    const tTabSecteurs& m = analyse();
    const std::uint16_t Z = 63;
    EXPECT_EQ(m[Z].Utilisation, us_FinDeChaine);
    EXPECT_EQ(m[Z + 4351 - 2].Utilisation, us_FinDeChaine);
    for (std::size_t s = std::size_t{Z} + 4352 - 2; s < 5760; ++s) ASSERT_EQ(m[s].Utilisation, us_Libre) << s;
}

TEST_F(FatOnRow, LastClusterSpreadStopsAtTheMapsEnd) {
    // 9360 sectors, 7 per cluster: the last cluster starts at 9354 and would spread to 9360.
    disk::tFormatDisquette row = f.Formats[10];
    row[disk::id_NbFaces] = 2;
    row[disk::id_NbPistesFace] = 180;
    row[disk::id_NbSecteursPiste] = 26;
    row[disk::id_NbSecteursCluster] = 7;
    row[disk::id_NbSecteursFAT] = 4;
    f.Formats[disk::kCustomRow] = row;
    build(disk::kCustomRow);
    ASSERT_EQ(floppy->zone(), 23);
    floppy->fat12(1335, 0xFFF);   // the cluster at 9354
    const tTabSecteurs& m = analyse();
    EXPECT_EQ(m[9354].Utilisation, us_Alloue);
    EXPECT_EQ(m[9358].SectSuiv, 9359);
    EXPECT_EQ(m[9358].Utilisation, us_Alloue);
    EXPECT_EQ(m[9359].Utilisation, us_FinDeChaine);   // the last record the map has ends the chain
    EXPECT_EQ(m[9359].SectSuiv, 0);
}

TEST_F(FatOnRow, UnreadableFatSectorMarksItsEntriesBothBoundsIncluded) {
    for (const std::uint16_t copy : std::initializer_list<std::uint16_t>{1, 2}) {
        SCOPED_TRACE("copy " + std::to_string(copy));
        testsupport::ScriptedInteraction boxes;
        build(10);
        for (std::uint32_t k = 2; k < 2849; ++k) floppy->fat12(k, 0xFFF);
        disk.bytes = floppy->bytes;
        disk.failing = {static_cast<std::uint64_t>(copy == 1 ? 2 : 11)};   // FAT sector 1: bytes 512 to 1023
        analysistest::prepare(f, 10, &disk, &boxes);
        ASSERT_TRUE(ANALYSE_FAT(f.volume(), f.findings(), copy));
        const tTabSecteurs& m = copy == 1 ? *f.TabSecteurs1 : *f.TabSecteurs2;
        // Entry offsets 3k/2 from 512 to 1024: clusters 342 to 683, sectors 373 to 714; and
        // cluster 341 at offset 511, whose second byte lies in the unreadable sector.
        EXPECT_EQ(m[371].Utilisation, us_FinDeChaine);
        EXPECT_EQ(m[372].Utilisation, us_FATDefectueuse);
        EXPECT_EQ(m[372].SectSuiv, 0);
        EXPECT_EQ(m[373].Utilisation, us_FATDefectueuse);
        EXPECT_EQ(m[714].Utilisation, us_FATDefectueuse);
        EXPECT_EQ(m[715].Utilisation, us_FinDeChaine);
        const auto shown = boxes.boxes();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].title, copy == 1 ? "Analyse de la FAT 1" : "Analyse de la FAT 2");
        EXPECT_EQ(shown[0].text, kDefectText);
        EXPECT_EQ(shown[0].icon, Icon::Information);
        disk.failing.clear();
    }
}

TEST_F(FatOnRow, MemoryShortageLeavesNoMapAndOneStopBox) {
    // The FAT image, the map, then the node of the unreadable FAT sector.
    for (long allocation = 0; allocation < 3; ++allocation) {
        SCOPED_TRACE("allocation " + std::to_string(allocation));
        testsupport::ScriptedInteraction boxes;
        disk.bytes = floppy->bytes;
        disk.failing = {3};
        disk.countReads = false;   // the double's own bookkeeping must not take the failure
        analysistest::prepare(f, 10, &disk, &boxes);
        f.TabSecteurs1 = std::make_shared<tTabSecteurs>();   // left by an earlier analysis
        bool ok = true;
        {
            analysistest::AllocationFailure shortage(allocation);
            ok = ANALYSE_FAT(f.volume(), f.findings(), 1);
            EXPECT_TRUE(shortage.failed());
        }
        EXPECT_FALSE(ok);
        EXPECT_FALSE(f.TabSecteurs1);
        const auto shown = boxes.boxes();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].title, "Analyse de la FAT 1");
        EXPECT_EQ(shown[0].text, kMemoryText);
        EXPECT_EQ(shown[0].icon, Icon::Stop);
    }
}

class FatComparison : public FatOnRow {
protected:
    bool compare() {
        disk.bytes = floppy->bytes;
        analysistest::prepare(f, 10, &disk, &ui);
        f.ErreurFAT1 = f.ErreurFAT2 = true;   // stale flags from an earlier disk
        return FATS_IDENTIQUES(f.volume(), f.findings());
    }
};

TEST_F(FatComparison, IdenticalCopiesReadWhole) {
    floppy->chain({2, 3, 4});
    EXPECT_TRUE(compare());
    EXPECT_FALSE(f.ErreurFAT1);
    EXPECT_FALSE(f.ErreurFAT2);
    EXPECT_EQ(disk.reads(9), 1);
    EXPECT_EQ(disk.reads(18), 1);
}

TEST_F(FatComparison, StopsAtTheFirstDifference) {
    floppy->fat12(2, 0xFFF, 2);
    EXPECT_FALSE(compare());
    EXPECT_FALSE(f.ErreurFAT1 || f.ErreurFAT2);
    EXPECT_EQ(disk.reads(1), 1);
    EXPECT_EQ(disk.reads(10), 1);
    EXPECT_EQ(disk.reads(2), 0);
}

TEST_F(FatComparison, UnreadableSectorEndsIt) {
    disk.failing = {1};
    EXPECT_FALSE(compare());
    EXPECT_TRUE(f.ErreurFAT1);
    EXPECT_FALSE(f.ErreurFAT2);
    EXPECT_EQ(disk.reads(10), 0);   // FAT 2 is not read

    disk.failing = {12};
    disk.readsOf.clear();
    EXPECT_FALSE(compare());
    EXPECT_FALSE(f.ErreurFAT1);
    EXPECT_TRUE(f.ErreurFAT2);
    EXPECT_EQ(disk.reads(4), 0);   // a later unreadable sector would go unnoticed
}

}  // namespace
