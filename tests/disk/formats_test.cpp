// The format table, what follows from each row, and the two sector conversions.

#include <gtest/gtest.h>

#include <tuple>

#include "disk/Formats.h"
#include "disk/SectorReader.h"
#include "tests/support/AnalysedVolume.h"

namespace {

using namespace disk;

struct Derived {
    std::uint16_t sectorCount, dernier, fat1, fat2, racine, zone;
};

// Worked out by hand from the table's words, not from the code.
constexpr std::array<Derived, kFormatCount> kDerived{{
    {320, 319, 1, 2, 3, 7},
    {640, 639, 1, 2, 3, 10},
    {360, 359, 1, 3, 5, 9},
    {720, 719, 1, 3, 5, 12},
    {640, 639, 1, 3, 5, 12},
    {1280, 1279, 1, 4, 7, 14},
    {2400, 2399, 1, 8, 15, 29},
    {640, 639, 1, 3, 5, 12},
    {1280, 1279, 1, 4, 7, 14},
    {1440, 1439, 1, 4, 7, 14},
    {2880, 2879, 1, 10, 19, 33},
    {5760, 5759, 1, 18, 35, 63},
    {2880, 2879, 1, 10, 19, 33},
}};

TEST(Formats, DerivedQuantitiesOfEveryRow) {
    const tTabFormats formats = initialFormats();
    for (std::size_t row = 0; row < kFormatCount; ++row) {
        SCOPED_TRACE("row " + std::to_string(row));
        const auto& f = formats[row];
        const Derived& d = kDerived[row];
        EXPECT_EQ(sectorCount(f), d.sectorCount);
        EXPECT_EQ(static_cast<std::uint16_t>(sectorCount(f) - 1), d.dernier);
        EXPECT_EQ(firstFat1Sector(f), d.fat1);
        EXPECT_EQ(firstFat2Sector(f), d.fat2);
        EXPECT_EQ(firstRootSector(f), d.racine);
        EXPECT_EQ(fileAreaStart(f), d.zone);
        EXPECT_EQ(f[id_NbOctetsSecteur], 512);
        EXPECT_TRUE(formatBeyondLimits(f).empty());
    }
}

TEST(Formats, TableRowsAndLabels) {
    const tTabFormats formats = initialFormats();
    const std::array<std::string_view, kFormatCount> labels{
        "5\"1/4 2D - 1 face\t160 Kb",   "5\"1/4 2D - 2 faces\t320 Kb",  "5\"1/4 2D - 1 face\t180 Kb",
        "5\"1/4 2D - 2 faces\t360 Kb",  "5\"1/4 HD - 1 face\t320 Kb",   "5\"1/4 HD - 2 faces\t640 Kb",
        "5\"1/4 HD - 2 faces\t1.2 Mb",  "3\"1/2 2D - 1 face\t320 Kb",   "3\"1/2 2D - 2 faces\t640 Kb",
        "3\"1/2 2D - 2 faces\t720 Kb",  "3\"1/2 HD - 2 faces\t1.44 Mb", "3\"1/2 EHD - 2 faces\t2.88 Mb",
        "(format non \"officiel\")",
    };
    const std::array<std::uint16_t, kFormatCount> media{0xFE, 0xFF, 0xFC, 0xFD, 0xFA, 0xFB, 0xF9,
                                                      0xFA, 0xFB, 0xF9, 0xF0, 0xF0, 0xF0};
    for (std::size_t row = 0; row < kFormatCount; ++row) {
        SCOPED_TRACE("row " + std::to_string(row));
        EXPECT_EQ(rowLabel(row), labels[row]);
        EXPECT_EQ(formats[row][id_Media], media[row]);
        EXPECT_EQ(markedRow(row), row == 3 || row == 6 || row == 9 || row == 10);
    }
    EXPECT_TRUE(rowLabel(kFormatCount).empty());
    EXPECT_EQ(formats[7], formats[4]);
    EXPECT_EQ(formats[8], formats[5]);
    EXPECT_EQ(formats[kCustomRow], formats[10]);
    EXPECT_EQ(formats[11][id_NbSecteursCluster], 1);
    EXPECT_EQ(formats[11][id_NbSecteursFAT], 17);
    EXPECT_EQ(formats[11][id_NbSecteursRacine], 28);
}

TEST(Formats, HiddenSectorsMoveOnlyTheFileArea) {
    tFormatDisquette f = initialFormats()[10];
    f[id_NbSecteursCaches] = 5;
    EXPECT_EQ(firstFat2Sector(f), 10);
    EXPECT_EQ(firstRootSector(f), 19);
    EXPECT_EQ(fileAreaStart(f), 38);
}

TEST(Formats, ProductsKeepTheirLow16Bits) {
    tFormatDisquette f = initialFormats()[10];
    f[id_NbFaces] = 255;
    f[id_NbPistesFace] = 2;
    f[id_NbSecteursPiste] = 255;   // 130050 sectors
    EXPECT_EQ(sectorCount(f), 130050 % 65536);
    f[id_NbFATs] = 300;
    f[id_NbSecteursFAT] = 300;     // 90000 FAT sectors
    EXPECT_EQ(firstRootSector(f), (1 + 90000) % 65536);
    EXPECT_EQ(fileAreaStart(f), (90000 + 1 + 14) % 65536);
    EXPECT_FALSE(formatBeyondLimits(f).empty());
}

class Conversions : public ::testing::Test {
protected:
    testsupport::AnalysedVolume f;
    std::tuple<int, int, int> physical(std::uint8_t row, std::uint16_t n) {
        f.NumeroFormat = row;
        f.SecteurLogique = n;
        CALCUL_COORDONNEES_PHYSIQUES(f);
        return {f.Face, f.Piste, f.Secteur};
    }
};

TEST_F(Conversions, StateStartsOnRow10AtTheFirstSector) {
    EXPECT_EQ(f.NumeroFormat, 10);
    EXPECT_EQ(f.Lecteur, 255);
    EXPECT_EQ(std::make_tuple(f.Face, f.Piste, f.Secteur, f.SecteurLogique), std::make_tuple(0, 0, 1, 0));
    for (const auto b : f.ContenuSecteur) ASSERT_EQ(b, 0xFF);
}

TEST_F(Conversions, KnownPositions) {
    struct Case {
        std::uint8_t row;
        std::uint16_t n;
        int face, track, sector;
    };
    const Case cases[] = {
        {10, 0, 0, 0, 1},  {10, 17, 0, 0, 18}, {10, 18, 1, 0, 1},   {10, 36, 0, 1, 1},
        {10, 2879, 1, 79, 18}, {0, 8, 0, 1, 1}, {0, 319, 0, 39, 8}, {11, 5759, 1, 79, 36},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("row " + std::to_string(c.row) + " sector " + std::to_string(c.n));
        EXPECT_EQ(physical(c.row, c.n), std::make_tuple(c.face, c.track, c.sector));
        f.SecteurLogique = 0xFFFF;
        CALCUL_COORDONNEES_LOGIQUES(f);
        EXPECT_EQ(f.SecteurLogique, c.n);
    }
}

TEST_F(Conversions, RoundTripOfEverySectorOfEveryRow) {
    for (std::uint8_t row = 0; row < kFormatCount; ++row) {
        const auto& fmt = f.Formats[row];
        const std::uint16_t total = sectorCount(fmt);
        std::tuple<int, int, int> previous{-1, -1, -1};
        for (std::uint32_t n = 0; n < total; ++n) {
            const auto [face, track, sector] = physical(row, static_cast<std::uint16_t>(n));
            ASSERT_LT(face, fmt[id_NbFaces]) << "row " << int(row) << " sector " << n;
            ASSERT_LT(track, fmt[id_NbPistesFace]) << "row " << int(row) << " sector " << n;
            ASSERT_GE(sector, 1);
            ASSERT_LE(sector, fmt[id_NbSecteursPiste]);
            // Track, then face, then sector: the logical order walks the disk in that order.
            const std::tuple<int, int, int> order{track, face, sector};
            ASSERT_LT(previous, order) << "row " << int(row) << " sector " << n;
            previous = order;
            f.SecteurLogique = 0xFFFF;
            CALCUL_COORDONNEES_LOGIQUES(f);
            ASSERT_EQ(f.SecteurLogique, n) << "row " << int(row);
        }
    }
}

TEST_F(Conversions, NeitherConversionChecksTheDiskSize) {
    EXPECT_EQ(physical(10, 2880), std::make_tuple(0, 80, 1));
    f.Face = 1;
    f.Piste = 200;
    f.Secteur = 18;
    CALCUL_COORDONNEES_LOGIQUES(f);
    EXPECT_EQ(f.SecteurLogique, 200 * 36 + 18 + 17);

    f.Formats[kCustomRow][id_NbFaces] = 255;
    f.Formats[kCustomRow][id_NbSecteursPiste] = 255;
    f.NumeroFormat = kCustomRow;
    f.Face = 0;
    f.Piste = 10;
    f.Secteur = 1;
    CALCUL_COORDONNEES_LOGIQUES(f);
    EXPECT_EQ(f.SecteurLogique, (10 * 255 * 255) % 65536);
}

}  // namespace
