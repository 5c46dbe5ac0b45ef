#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <set>
#include <string>

#include "analysis/Driver.h"
#include "analysis/Tree.h"
#include "analysis/UsageMap.h"
#include "tests/analysis/AnalysisSupport.h"
#include "tests/support/AnalysedVolume.h"
#include "tests/support/ScriptedInteraction.h"

namespace {

using namespace analysis;
using namespace base::commands;
using analysistest::Floppy;
using testsupport::MemoryDisk;
using Rows = std::array<std::string, 5>;

const Rows kCaptions{
    "Comparaison des FATs 1 et 2",
    "Analyse de la FAT 1",
    "Analyse de la FAT 2",
    "Création de l'arborescence des fichiers (FAT 1)",
    "Création de l'arborescence des fichiers (FAT 2)",
};
const std::string kOk = "OK", kErr = "Erreur !", kNa = "Pas d'application";

const std::string kA12 = "     Module de récupération (F6) avec la FAT 1 ou 2.";
const std::string kA1 = "     Module de récupération (F6) avec la FAT 1.";
const std::string kA2 = "     Module de récupération (F6) avec la FAT 2.";
const std::string kP = "     Parcourir la disquette manuellement.";
const std::string kE = "     Eventuellement, parcourir la disquette manuellement.";

std::string report(const char* fat1, const char* tree1, const char* fat2, const char* tree2, const std::string& advice) {
    return std::string("FAT 1 : ") + fat1 + "\n\r     Arborescence de fichiers : " + tree1 + "\n\rFAT 2 : " + fat2 +
           "\n\r     Arborescence de fichiers : " + tree2 + "\n\r\n\rMéthode de travail conseillée :\n\r" + advice;
}

class Driver : public ::testing::Test {
protected:
    // The report's lines on deleted files and lost chains have their own tests (deleted_test.cpp).
    Driver() { f.reportDeletedAndLost = false; }
    void runImage(const std::string& name) {
        disk.bytes = testsupport::readFile(analysistest::imagePath(name));
        ASSERT_EQ(disk.bytes.size(), 1474560u) << name;
        run(10);
    }
    void run(std::uint8_t row) {
        analysistest::prepare(f, row, &disk, &ui);
        ANALYSE_DISQUETTE(f.volume(), f.findings());
    }
    // The report box, which closes every analysis.
    [[nodiscard]] std::string reportShown() const {
        EXPECT_FALSE(ui.calls.empty());
        if (ui.calls.empty()) return {};
        const auto& last = ui.calls.back();
        EXPECT_EQ(last.kind, "box");
        EXPECT_EQ(last.title, "Dravine 2.00 - Résultat de l'analyse");
        EXPECT_EQ(last.icon, interaction::Icon::Information);
        EXPECT_EQ(last.buttons, interaction::Buttons::Ok);
        return last.text;
    }
    void expectRows(const Rows& results) const {
        EXPECT_EQ(ui.progressCaptions, kCaptions);
        EXPECT_EQ(ui.progressResults, results);
        EXPECT_EQ(ui.progressBegins, 1);
        EXPECT_EQ(ui.progressEnds, 1);
    }
    // A one-sector-per-cluster floppy with a custom number of FATs and a file in the root.
    void customFats(std::uint16_t fats) {
        disk::tFormatDisquette row = f.Formats[10];
        row[disk::id_NbFATs] = fats;
        f.Formats[disk::kCustomRow] = row;
        Floppy fl(row);
        fl.entry(fl.racine(), 0, "README  TXT", 0x20, 2, 10);
        if (fats > 0) fl.chain({2});
        disk.bytes = fl.bytes;
    }

    testsupport::AnalysedVolume f;
    MemoryDisk disk;
    testsupport::ScriptedInteraction ui;
};

TEST_F(Driver, IdenticalFatsShareMapAndTree) {
    runImage("tree1440.img");
    expectRows({kOk, kOk, kNa, kOk, kNa});
    ASSERT_TRUE(f.TabSecteurs1 && f.pTeteArbreFAT1);
    EXPECT_EQ(f.TabSecteurs2, f.TabSecteurs1);
    EXPECT_EQ(f.pTeteArbreFAT2, f.pTeteArbreFAT1);
    EXPECT_TRUE(f.FATsIdentiques);
    EXPECT_EQ(reportShown(), report("correcte.", "correcte.", "correcte.", "correcte.", kA12));
    EXPECT_EQ(ui.boxes().size(), 1u);
    EXPECT_TRUE(ui.commands.at(cm_FAT1));
    EXPECT_TRUE(ui.commands.at(cm_FAT2));

    // A new analysis releases the last one's results, the shared map once.
    const std::weak_ptr<tTabSecteurs> oldMap = f.TabSecteurs1;
    const std::weak_ptr<tRepertoire> oldTree = f.pTeteArbreFAT1;
    run(10);
    EXPECT_TRUE(oldMap.expired());
    EXPECT_TRUE(oldTree.expired());
}

TEST_F(Driver, DifferingFatsGetAMapAndTreeEach) {
    runImage("fats_differ.img");
    expectRows({kErr, kOk, kOk, kOk, kOk});
    ASSERT_TRUE(f.TabSecteurs1 && f.TabSecteurs2 && f.pTeteArbreFAT1 && f.pTeteArbreFAT2);
    EXPECT_NE(f.TabSecteurs1, f.TabSecteurs2);
    EXPECT_NE(f.pTeteArbreFAT1, f.pTeteArbreFAT2);
    EXPECT_FALSE(f.FATsIdentiques);
    // FAT 2 cut FRAG.BIN after its first cluster: its chain contradicts the entry's size.
    EXPECT_EQ(reportShown(), report("correcte.", "correcte.", "endommagée.", "correcte.", kA1) +
                                 "\n\r\n\rFAT 2 : 1 fichier incohérent (chaîne coupée : 1).");
    const auto* frag1 = analysistest::findNode(*f.pTeteArbreFAT1, "frag.bin");
    const auto* frag2 = analysistest::findNode(*f.pTeteArbreFAT2, "frag.bin");
    ASSERT_TRUE(frag1 && frag2);
    EXPECT_EQ(fileChain(*f.TabSecteurs1, *frag1, f.NbSecteurs).size(), 4u);
    EXPECT_EQ(fileChain(*f.TabSecteurs2, *frag2, f.NbSecteurs).size(), 1u);
}

TEST_F(Driver, UnreadableFatOneSectorDuringTheComparison) {
    disk.failing = {1};
    runImage("tree1440.img");
    expectRows({kErr, kOk, kOk, kOk, kOk});
    const auto boxes = ui.boxes();
    ASSERT_EQ(boxes.size(), 2u);   // the defective-FAT box of step 4, then the report
    EXPECT_EQ(boxes[0].title, "Analyse de la FAT 1");
    // The sector holds the first entries of every chain: FAT 1 cuts them all, FAT 2 none.
    EXPECT_EQ(reportShown(), report("endommagée.", "correcte.", "correcte.", "correcte.", kA2) +
                                 "\n\r\n\rFAT 1 : 8 fichiers touchés par des secteurs illisibles.\n\r"
                                 "FAT 2 : 0 fichier touché par des secteurs illisibles.\n\r"
                                 "FAT fusionnée : 0 fichier touché par des secteurs illisibles.");
}

TEST_F(Driver, TreeOfFatOneFailsOnTheSharedMap) {
    disk.failuresLeft[19] = 1;   // the first root sector fails once, then reads
    runImage("tree1440.img");
    expectRows({kOk, kOk, kNa, kErr, kOk});
    EXPECT_EQ(f.TabSecteurs2, f.TabSecteurs1);
    ASSERT_TRUE(f.pTeteArbreFAT2);
    EXPECT_NE(f.pTeteArbreFAT2, f.pTeteArbreFAT1);
    EXPECT_TRUE(f.ErreurArborescence1);
    EXPECT_FALSE(f.ErreurArborescence2);
    EXPECT_EQ(reportShown(), report("correcte.", "endommagée.", "correcte.", "correcte.", kA2));
}

TEST_F(Driver, MemoryShortageForFatOneLeavesFatTwoItsOwn) {
    disk.bytes = testsupport::readFile(analysistest::imagePath("tree1440.img"));
    analysistest::prepare(f, 10, &disk, &ui);
    {
        // The FAT image (the bytes of the copy's sectors) is the first allocation of its size.
        const std::size_t fatBytes = std::size_t{f.F()[disk::id_NbSecteursFAT]} * f.F()[disk::id_NbOctetsSecteur];
        analysistest::AllocationFailure shortage(0, fatBytes);
        ANALYSE_DISQUETTE(f.volume(), f.findings());
        EXPECT_TRUE(shortage.failed());
    }
    expectRows({kOk, kErr, kOk, kErr, kOk});
    EXPECT_FALSE(f.TabSecteurs1);
    EXPECT_FALSE(f.pTeteArbreFAT1);
    EXPECT_TRUE(f.TabSecteurs2 && f.pTeteArbreFAT2);
    EXPECT_EQ(ui.boxes().front().icon, interaction::Icon::Stop);
    EXPECT_EQ(reportShown(), report("correcte.", "endommagée.", "correcte.", "correcte.", kA2));
}

TEST_F(Driver, OneFatGraysFatTwoAndTheNextDiskRestoresIt) {
    customFats(1);
    run(disk::kCustomRow);
    expectRows({kNa, kOk, kNa, kOk, kNa});
    EXPECT_FALSE(ui.commands.at(cm_FAT2));
    EXPECT_TRUE(ui.commands.at(cm_FAT1));
    EXPECT_TRUE(f.TabSecteurs1 && f.pTeteArbreFAT1);
    EXPECT_FALSE(f.TabSecteurs2 || f.pTeteArbreFAT2);
    EXPECT_EQ(reportShown(), report("correcte.", "correcte.", "inexistante.", "inexistante.", kA1));

    disk.failing = {disk::firstRootSector(f.F())};
    ui.calls.clear();
    run(disk::kCustomRow);
    EXPECT_EQ(reportShown(), report("correcte.", "endommagée.", "inexistante.", "inexistante.", kA1 + "\n\r" + kE) +
                                 "\n\r\n\rFAT 1 : 1 fichier touché par des secteurs illisibles.");   // the root

    disk.failing.clear();
    ui.progressBegins = ui.progressEnds = 0;
    runImage("tree1440.img");
    EXPECT_TRUE(ui.commands.at(cm_FAT2));
}

// A FAT copy is judged by its first entry against the boot sector's media byte (the row's own
// when the boot sector's parameter block is blank); the second entry never is. A disk of zeros
// says so in its own line, first after the advice.
TEST_F(Driver, FirstFatEntryAgainstTheMediaByteAndTheBlankDisk) {
    const std::string blankLine =
        "\n\r\n\rLa disquette est vierge : secteur d'amorçage, FATs et répertoire racine ne contiennent que des zéros.";
    struct Case {
        const char* name;
        std::optional<std::uint8_t> bootMedia;   // a parameter block with this media byte; nothing: blank
        std::uint16_t entry0copy1, entry0copy2, entry1;
        bool zeros;                              // the whole disk zeros
        std::string expected;
    };
    const Case cases[] = {
        {"as formatted", std::nullopt, 0xFF0, 0xFF0, 0xFFF, false,
         report("correcte.", "correcte.", "correcte.", "correcte.", kA12)},
        {"as formatted, the boot sector's media byte", 0xF0, 0xFF0, 0xFF0, 0xFFF, false,
         report("correcte.", "correcte.", "correcte.", "correcte.", kA12)},
        {"flags kept in the second entry", 0xF0, 0xFF0, 0xFF0, 0x7FF, false,
         report("correcte.", "correcte.", "correcte.", "correcte.", kA12)},
        {"FAT 1's first entry zero", 0xF0, 0x000, 0xFF0, 0xFFF, false,
         report("endommagée.", "correcte.", "correcte.", "correcte.", kA2)},
        {"FAT 2's first entry of another media", 0xF0, 0xFF0, 0xFF9, 0xFFF, false,
         report("correcte.", "correcte.", "endommagée.", "correcte.", kA1)},
        {"both against the boot sector's media byte", 0xF9, 0xFF0, 0xFF0, 0xFFF, false,
         report("endommagée.", "correcte.", "endommagée.", "correcte.", kP)},
        {"zeros", std::nullopt, 0, 0, 0, true,
         report("endommagée.", "correcte.", "endommagée.", "correcte.", kP) + blankLine},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Floppy fl(f.Formats[10]);
        if (c.zeros) {
            std::fill(fl.bytes.begin(), fl.bytes.end(), std::uint8_t{0});
        } else {
            if (c.bootMedia) {
                fl.bytes[0x0B] = 0x00;   // 512 bytes per sector: no longer a blank parameter block
                fl.bytes[0x0C] = 0x02;
                fl.bytes[0x15] = *c.bootMedia;
            }
            fl.fat12(0, c.entry0copy1, 1);
            fl.fat12(0, c.entry0copy2, 2);
            fl.fat12(1, c.entry1);
            fl.entry(fl.racine(), 0, "README  TXT", 0x20, 2, 10);
            fl.chain({2});
        }
        disk.bytes = fl.bytes;
        ui.calls.clear();
        run(10);
        EXPECT_EQ(reportShown(), c.expected);
    }
}

TEST_F(Driver, NoFatAppliesNothing) {
    customFats(0);
    run(disk::kCustomRow);
    expectRows({kNa, kNa, kNa, kNa, kNa});
    EXPECT_FALSE(ui.commands.at(cm_FAT1));
    EXPECT_FALSE(ui.commands.at(cm_FAT2));
    EXPECT_FALSE(f.TabSecteurs1 || f.TabSecteurs2 || f.pTeteArbreFAT1 || f.pTeteArbreFAT2);
    EXPECT_EQ(reportShown(), report("inexistante.", "inexistante.", "inexistante.", "inexistante.", kP));
}

TEST_F(Driver, FormatTheBuffersCannotHoldIsRefusedWithOneBox) {
    struct Case { std::uint16_t word; std::uint16_t value; };
    const Case cases[] = {
        {disk::id_NbSecteursPiste, 60},      // 2 x 80 x 60 = 9600 sectors, past the map
        {disk::id_NbOctetsSecteur, 2048},    // past the sector buffer
        {disk::id_NbSecteursFAT, 200},       // 200 x 512 bytes, past the FAT image
        {disk::id_NbSecteursCluster, 0},
        {disk::id_NbSecteursRacine, 3000},   // system zones larger than the disk
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("word " + std::to_string(c.word) + " = " + std::to_string(c.value));
        testsupport::ScriptedInteraction boxes;
        disk::tFormatDisquette row = f.Formats[10];
        row[c.word] = c.value;
        f.Formats[disk::kCustomRow] = row;
        disk.bytes.assign(1474560, 0);
        analysistest::prepare(f, disk::kCustomRow, &disk, &boxes);
        f.TabSecteurs1 = std::make_shared<tTabSecteurs>();   // an earlier disk's results go
        ANALYSE_DISQUETTE(f.volume(), f.findings());
        ASSERT_EQ(boxes.calls.size(), 1u);
        EXPECT_EQ(boxes.calls[0].kind, "box");
        EXPECT_EQ(boxes.calls[0].title, "Erreur");
        EXPECT_EQ(boxes.calls[0].text, disk::formatBeyondLimits(row));
        EXPECT_FALSE(boxes.calls[0].text.empty());
        EXPECT_EQ(boxes.progressBegins, 0);
        EXPECT_FALSE(f.TabSecteurs1 || f.TabSecteurs2 || f.pTeteArbreFAT1 || f.pTeteArbreFAT2);
        EXPECT_EQ(TEXTE_RAPPORT(f.volume(), f.findings()), report("endommagée.", "endommagée.", "endommagée.", "endommagée.", kP));
    }
}

TEST(Report, AdviceForEveryCombinationOfFlags) {
    // The advice table, first matching row; -1 stands for "any value".
    struct Row { int fat1, tree1, fat2, tree2; std::string advice; };
    const Row twoFats[] = {
        {1, -1, 1, -1, kP},
        {1, -1, 0, 1, kA2 + "\n\r" + kE},
        {1, -1, 0, 0, kA2},
        {0, 1, 1, -1, kA1 + "\n\r" + kE},
        {0, 1, 0, 1, kA12 + "\n\r" + kE},
        {0, 1, 0, 0, kA2},
        // A sound FAT 1 and tree: "FAT 1 ou 2" only when FAT 2 and its tree are as sound.
        {0, 0, 1, -1, kA1},
        {0, 0, 0, 1, kA1},
        {0, 0, 0, 0, kA12},
    };
    testsupport::AnalysedVolume f;
    auto matches = [](int want, bool have) { return want < 0 || want == static_cast<int>(have); };
    for (const std::uint16_t fats : std::initializer_list<std::uint16_t>{2, 3, 1, 0}) {
        f.Formats[disk::kCustomRow][disk::id_NbFATs] = fats;
        f.NumeroFormat = disk::kCustomRow;
        for (int bits = 0; bits < 16; ++bits) {
            f.ErreurFAT1 = bits & 1;
            f.ErreurArborescence1 = bits & 2;
            f.ErreurFAT2 = bits & 4;
            f.ErreurArborescence2 = bits & 8;
            std::string advice;
            if (fats >= 2) {
                for (const Row& r : twoFats)
                    if (matches(r.fat1, f.ErreurFAT1) && matches(r.tree1, f.ErreurArborescence1) &&
                        matches(r.fat2, f.ErreurFAT2) && matches(r.tree2, f.ErreurArborescence2)) {
                        advice = r.advice;
                        break;
                    }
            } else if (fats == 1) {
                advice = f.ErreurArborescence1 ? kA1 + "\n\r" + kE : kA1;
            } else {
                advice = kP;
            }
            auto word = [&](bool missing, bool damaged) {
                return missing ? "inexistante." : damaged ? "endommagée." : "correcte.";
            };
            SCOPED_TRACE("FATs " + std::to_string(fats) + ", flags " + std::to_string(bits));
            EXPECT_EQ(TEXTE_RAPPORT(f.volume(), f.findings()),
                      report(word(fats == 0, f.ErreurFAT1), word(fats == 0, f.ErreurArborescence1),
                             word(fats < 2, f.ErreurFAT2), word(fats < 2, f.ErreurArborescence2), advice));
        }
    }
}

TEST(Report, CaptionAndResultTexts) {
    for (std::uint8_t op = 0; op < 5; ++op) EXPECT_EQ(operationLabel(op), kCaptions[op]);
    EXPECT_TRUE(operationLabel(5).empty());
    EXPECT_EQ(resultLabel(interaction::ops_OK), kOk);
    EXPECT_EQ(resultLabel(interaction::ops_Erreur), kErr);
    EXPECT_EQ(resultLabel(interaction::ops_PasDApplication), kNa);
    EXPECT_TRUE(resultLabel(-1).empty());
    EXPECT_TRUE(resultLabel(3).empty());
}

// The report on real damaged images: a copy in which the analysis met an unreadable sector, or
// whose chains contradict the directory entries, is never "correcte.".
struct DamageCase {
    const char* name;
    const char* image;
    std::set<std::uint64_t> failing;
    const char *fat1, *tree1, *fat2, *tree2;
    std::string advice;
    std::string lines;   // after the advice and an empty line
};
void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

class ReportOnDamage : public ::testing::TestWithParam<DamageCase> {};
TEST_P(ReportOnDamage, ConditionsAdviceAndCounts) {
    const DamageCase& c = GetParam();
    testsupport::AnalysedVolume f;
    MemoryDisk disk;
    testsupport::ScriptedInteraction ui;
    disk.bytes = testsupport::readFile(analysistest::imagePath(std::string(c.image) + ".img"));
    ASSERT_FALSE(disk.bytes.empty()) << c.image;
    disk.failing = c.failing;
    analysistest::prepare(f, 10, &disk, &ui);
    f.reportDeletedAndLost = false;   // tested in deleted_test.cpp
    ANALYSE_DISQUETTE(f.volume(), f.findings());
    std::string want = report(c.fat1, c.tree1, c.fat2, c.tree2, c.advice);
    if (!c.lines.empty()) want += "\n\r\n\r" + c.lines;
    EXPECT_EQ(TEXTE_RAPPORT(f.volume(), f.findings()), want);
}

const char* const kOkW = "correcte.";
const char* const kBad = "endommagée.";
INSTANTIATE_TEST_SUITE_P(
    Images, ReportOnDamage,
    ::testing::Values(
        DamageCase{"intact", "tree1440", {}, kOkW, kOkW, kOkW, kOkW, kA12, ""},
        // The comparison stops at FAT 1's first sector, which differs: it never meets sector 9.
        // The merged copy, which takes sector 9 from FAT 2, is advised: what it gives follows the advice.
        DamageCase{"unreadable_fat1_sector_past_a_difference", "fats_differ", {9}, kBad, kOkW, kBad, kOkW,
                   kP + "\n\rLa FAT fusionnée récupère 50 fichiers.", "FAT 2 : 1 fichier incohérent (chaîne coupée : 1)."},
        DamageCase{"unreadable_fat2_sector", "tree1440", {18}, kOkW, kOkW, kBad, kOkW, kA1, ""},
        DamageCase{"fat1_first_sector_zero", "fat1_first_sector_zero", {}, kBad, kBad, kOkW, kOkW, kA2,
                   "FAT 1 : 27 fichiers incohérents (début sur un cluster non alloué : 27)."},
        DamageCase{"cross_link", "cross_link", {}, kBad, kOkW, kBad, kOkW, kP,
                   "FAT 1 : 2 fichiers incohérents (chaîne trop longue : 1, croisement : 1).\n\r"
                   "FAT 2 : 2 fichiers incohérents (chaîne trop longue : 1, croisement : 1)."},
        DamageCase{"loop_in_chain", "loop_in_chain", {}, kBad, kBad, kBad, kBad, kP,
                   "FAT 1 : 2 fichiers incohérents (boucle : 2).\n\rFAT 2 : 2 fichiers incohérents (boucle : 2)."},
        DamageCase{"dir_loop", "dir_loop", {}, kBad, kBad, kBad, kBad, kP,
                   // SUB2's listing stops where its chain runs into SUB1's, read already.
                   "FAT 1 : 3 fichiers incohérents (répertoire en double : 1, croisement : 2).\n\r"
                   "FAT 2 : 3 fichiers incohérents (répertoire en double : 1, croisement : 2)."},
        DamageCase{"chain_past_disk", "chain_past_disk", {}, kBad, kBad, kBad, kBad, kP,
                   "FAT 1 : 3 fichiers incohérents (sortie du disque : 3).\n\r"
                   "FAT 2 : 3 fichiers incohérents (sortie du disque : 3)."},
        DamageCase{"fats_differ", "fats_differ", {}, kOkW, kOkW, kBad, kOkW, kA1,
                   "FAT 2 : 1 fichier incohérent (chaîne coupée : 1)."}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
