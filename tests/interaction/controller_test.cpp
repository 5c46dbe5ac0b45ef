// The controller both front ends drive: where the navigation commands lead, the bytes a match
// covers, and a disk opened without questions, on real images.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "analysis/Driver.h"
#include "base/Commands.h"
#include "interaction/MainController.h"
#include "tests/support/ScriptedDisk.h"
#include "tests/support/ScriptedInteraction.h"
#include "tests/support/TestFiles.h"

namespace {

using namespace base::commands;
using interaction::Highlight;
using interaction::MainController;

std::vector<std::uint8_t> imageBytes(const char* name) {
    return testsupport::readFile(std::string(DRAVINE_TEST_IMAGES) + "/" + name);
}

struct NavigationCase {
    const char* name;
    std::uint16_t from;
    std::uint16_t command;
    std::optional<std::uint16_t> to;
};

class Navigation : public ::testing::TestWithParam<NavigationCase> {};

// The 1.44 MB row: 2880 sectors, FAT 1 at 1, FAT 2 at 10, the root at 19, the files at 33.
TEST_P(Navigation, TargetFromTheCurrentSector) {
    MainController c(nullptr, nullptr, {});
    c.state().NumeroFormat = 10;
    c.state().NbSecteurs = 2880;
    c.moveTo(GetParam().from);
    EXPECT_EQ(c.navigationTarget(GetParam().command), GetParam().to);
}

INSTANTIATE_TEST_SUITE_P(Table, Navigation, ::testing::Values(
    NavigationCase{"start_from_start", 0, cm_Debut, std::nullopt},
    NavigationCase{"start", 5, cm_Debut, 0},
    NavigationCase{"end_from_end", 2879, cm_Fin, std::nullopt},
    NavigationCase{"end", 0, cm_Fin, 2879},
    NavigationCase{"previous_from_start", 0, cm_SecteurPrec, std::nullopt},
    NavigationCase{"next_from_end", 2879, cm_SecteurSuiv, std::nullopt},
    NavigationCase{"next", 40, cm_SecteurSuiv, 41},
    NavigationCase{"back_10_stops_at_0", 7, cm_10Prec, 0},
    NavigationCase{"back_10", 25, cm_10Prec, 15},
    NavigationCase{"on_10_stops_at_the_end", 2875, cm_10Suiv, 2879},
    NavigationCase{"back_100_stops_at_0", 99, cm_100Prec, 0},
    NavigationCase{"on_100", 2700, cm_100Suiv, 2800},
    NavigationCase{"on_100_stops_at_the_end", 2780, cm_100Suiv, 2879},
    NavigationCase{"fat_1", 2000, cm_FAT1, 1},
    NavigationCase{"fat_2", 0, cm_FAT2, 10},
    NavigationCase{"root", 0, cm_Racine, 19},
    NavigationCase{"file_area", 0, cm_ZoneFichiers, 33},
    NavigationCase{"not_a_navigation_command", 5, cm_Nouveau, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Navigation, NoDiskGoesNowhere) {
    MainController c(nullptr, nullptr, {});
    EXPECT_EQ(c.navigationTarget(cm_Fin), std::nullopt);
    EXPECT_EQ(c.navigationTarget(cm_FAT1), std::nullopt);
}

struct HighlightCase {
    const char* name;
    bool active;
    std::uint16_t sector;
    std::size_t first, second;
};

class Highlighted : public ::testing::TestWithParam<HighlightCase> {};

// A match of 12 + 1100 bytes from byte 500 of sector 40, in 512-byte sectors.
TEST_P(Highlighted, BytesOfEachSector) {
    MainController c(nullptr, nullptr, {});
    c.state().NumeroFormat = 10;
    const Highlight h{GetParam().active, 40, 500, 12, 1100};
    const auto [first, second] = c.highlightedBytes(h, GetParam().sector);
    EXPECT_EQ(first, GetParam().first);
    EXPECT_EQ(second, GetParam().second);
}

INSTANTIATE_TEST_SUITE_P(Table, Highlighted, ::testing::Values(
    HighlightCase{"before", true, 39, 0, 0},
    HighlightCase{"where_it_starts", true, 40, 500, 512},
    HighlightCase{"whole_sector_after", true, 41, 0, 512},
    HighlightCase{"last_part", true, 43, 0, 76},
    HighlightCase{"past_it", true, 44, 0, 0},
    HighlightCase{"none", false, 40, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

class OpenWithoutQuestions : public ::testing::Test {
protected:
    testsupport::ScriptedDisk disk{imageBytes("plain144.img")};
    testsupport::ScriptedInteraction ui;
    MainController c{&disk, &ui, &analysis::ANALYSE_DISQUETTE};
};

TEST_F(OpenWithoutQuestions, AStandardDiskNeedsNoNoteAndIsAnalysed) {
    ASSERT_EQ(disk.image.size(), 1474560u);
    const interaction::OpenedDisk opened = c.openWithoutQuestions(std::nullopt, true);
    EXPECT_TRUE(opened.usable());
    EXPECT_TRUE(opened.notes.empty());
    EXPECT_EQ(c.state().NumeroFormat, 10);
    EXPECT_EQ(c.state().NbSecteurs, 2880);
    EXPECT_EQ(c.state().ZoneFichiers, 33);

    // The results as values: the same as the progress rows and the report box showed.
    const analysis::AnalysisOutcome& outcome = c.state().lastAnalysis;
    EXPECT_TRUE(outcome.analysed);
    for (std::uint8_t n = 0; n < outcome.results.size(); ++n)
        EXPECT_EQ(analysis::resultLabel(outcome.results[n]), ui.progressResults[n]) << int{n};
    const auto boxes = ui.boxes();
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back().title, "Dravine 2.00 - Résultat de l'analyse");
    EXPECT_EQ(boxes.back().text, outcome.report);
    // The boot sector is back on show.
    EXPECT_EQ(c.state().SecteurLogique, 0);
    EXPECT_EQ(c.state().ContenuSecteur[0], disk.image[0]);
}

TEST_F(OpenWithoutQuestions, WithoutAnalysisNothingIsBuilt) {
    EXPECT_TRUE(c.openWithoutQuestions(std::nullopt, false).usable());
    EXPECT_FALSE(c.state().lastAnalysis.analysed);
    EXPECT_FALSE(c.state().TabSecteurs1);
    EXPECT_TRUE(ui.boxes().empty());
}

struct FallbackCase {
    const char* name;
    bool unreadable;    // else the boot sector is wiped
    bool sizeKnown;
    std::optional<std::uint8_t> format;
    const char* note;
};

class Fallback : public OpenWithoutQuestions, public ::testing::WithParamInterface<FallbackCase> {};

TEST_P(Fallback, OneNoteNamesTheRowUsed) {
    const FallbackCase& k = GetParam();
    if (k.unreadable)
        disk.alwaysFail(0);
    else
        std::fill(disk.image.begin(), disk.image.begin() + 512, std::uint8_t{0});
    if (k.sizeKnown) disk.size = disk.image.size();
    const interaction::OpenedDisk opened = c.openWithoutQuestions(k.format, false);
    EXPECT_TRUE(opened.usable());
    ASSERT_EQ(opened.notes.size(), 1u);
    EXPECT_EQ(opened.notes[0], k.note);
}

INSTANTIATE_TEST_SUITE_P(Table, Fallback, ::testing::Values(
    FallbackCase{"unreadable_row_10", true, false, std::nullopt,
                 "attention : le secteur d'amorçage est illisible ; format n° 10 utilisé (3\"1/2 HD - 2 faces/1.44 Mb)"},
    FallbackCase{"unreadable_row_given", true, false, 9,
                 "attention : le secteur d'amorçage est illisible ; format n° 9 utilisé (3\"1/2 2D - 2 faces/720 Kb)"},
    FallbackCase{"wiped_row_of_the_size", false, true, std::nullopt,
                 "attention : les données du secteur d'amorçage semblent absurdes ; format n° 10 utilisé "
                 "(3\"1/2 HD - 2 faces/1.44 Mb)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(OpenWithoutQuestions, NoMediumIsSaidApart) {
    disk.alwaysFail(0, disk::kStatusNoMedium);
    const interaction::OpenedDisk opened = c.openWithoutQuestions(std::nullopt, true);
    EXPECT_TRUE(opened.noMedium);
    EXPECT_FALSE(opened.usable());
    EXPECT_FALSE(c.state().lastAnalysis.analysed);
}

}  // namespace
