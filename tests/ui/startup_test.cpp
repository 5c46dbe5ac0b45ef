// Start-up and the new-disk command, through the real identification and analysis, on a real
// 1.44 MB FAT12 image.
#include <QApplication>
#include <QRadioButton>
#include <QTest>

#include "disk/Formats.h"
#include "ui/BarreDefil.h"
#include "ui/ResourceIds.h"
#include "ui/FenetreContenu.h"
#include "ui/OffThread.h"
#include "tests/ui/UiFixture.h"

namespace {

using uitest::settle;
using uitest::WindowTest;

class Startup : public WindowTest {};

TEST_F(Startup, WholeNewDiskFlowLeavesTheBootSectorOnShow) {
    ASSERT_TRUE(openDisk());
    auto& f = state();
    EXPECT_EQ(startupDialogs, 1);
    EXPECT_EQ(f.Lecteur, 0);
    EXPECT_EQ(f.NumeroFormat, 10);
    EXPECT_EQ(f.NbSecteurs, 2880);
    EXPECT_EQ(f.ZoneFichiers, 33);
    // Drive dialog, insert prompt, the identification message, the disk type dialog, the
    // five progress rows, then the report.
    const auto boxes = ia.boxes();
    ASSERT_GE(boxes.size(), 3u);
    EXPECT_EQ(boxes[0].title, "C'est parti !");
    EXPECT_EQ(boxes[0].text, "Veuillez insérer la disquette à analyser dans le lecteur A:");
    EXPECT_EQ(boxes[0].buttons, interaction::Buttons::OkCancel);
    EXPECT_EQ(boxes[1].title, "C'est plutôt bien parti !");
    EXPECT_EQ(boxes.back().title, "Dravine 2.00 - Résultat de l'analyse");
    EXPECT_EQ(ia.diskTypeOpenedOn, std::vector<std::uint8_t>{10});
    EXPECT_EQ(ia.progressBegins, 1);
    EXPECT_EQ(ia.progressEnds, 1);

    EXPECT_EQ(w->windowTitle(), QStringLiteral("Dravine 2.00 - 3\"1/2 HD - 2 faces/1.44 Mb dans le lecteur A:"));
    EXPECT_EQ(f.SecteurLogique, 0);
    EXPECT_EQ(f.Face, 0);
    EXPECT_EQ(f.Piste, 0);
    EXPECT_EQ(f.Secteur, 1);
    EXPECT_TRUE(std::equal(f.ContenuSecteur.begin(), f.ContenuSecteur.begin() + 512, disk.image.begin()));
    // The bars: ranges from the format, all on the boot sector; the mode button of the options.
    struct Bar { int id, min, max, pos; };
    for (const Bar b : {Bar{ui::id_ScrollSecteurLogique, 0, 2879, 0}, Bar{ui::id_ScrollFace, 0, 1, 0},
                        Bar{ui::id_ScrollPiste, 0, 79, 0}, Bar{ui::id_ScrollSecteur, 1, 18, 1}}) {
        ui::tBarreDefil* bar = w->scrollBar(b.id);
        EXPECT_EQ(bar->minimum(), b.min) << b.id;
        EXPECT_EQ(bar->maximum(), b.max) << b.id;
        EXPECT_EQ(bar->value(), b.pos) << b.id;
        EXPECT_EQ(bar->valueLabel()->text(), QString::number(b.pos)) << b.id;
    }
    EXPECT_TRUE(w->modeButton(settings::id_ASCII)->isChecked());
    ASSERT_NE(w->contentWindow(), nullptr);
    EXPECT_TRUE(w->action(ui::cm_ContenuSecteur)->isChecked());
    EXPECT_EQ(w->contentWindow()->windowTitle(), QStringLiteral("Dravine 2.00 - Secteur logique n° 0"));
    settle();
    EXPECT_EQ(closed->count(), 0);
}

TEST_F(Startup, CommandLineDriveSkipsTheDriveDialog) {
    make(1);
    disk.onlyDrive = 1;
    ia.answers = {interaction::id_Ok};
    ia.diskTypes = {{true}};
    ASSERT_TRUE(w->SETUPWINDOW());
    for (const auto& c : ia.calls) EXPECT_NE(c.kind, "drive");
    EXPECT_EQ(ia.boxes().front().text, "Veuillez insérer la disquette à analyser dans le lecteur B:");
    EXPECT_TRUE(w->windowTitle().endsWith(QStringLiteral("dans le lecteur B:")));
}

TEST_F(Startup, RefusedCommandLineSourceIsReportedAndTheDriveAsked) {
    make(0, [](std::uint8_t) { return std::string("Fichier de correspondance illisible, ligne 7 : statut inconnu"); });
    ASSERT_TRUE(openDisk());
    const auto boxes = ia.boxes();
    EXPECT_EQ(boxes.front().title, "Erreur");
    EXPECT_EQ(boxes.front().text, "Fichier de correspondance illisible, ligne 7 : statut inconnu");
    EXPECT_EQ(boxes.front().icon, interaction::Icon::Exclamation);
    EXPECT_EQ(ia.calls[1].kind, "drive");
}

TEST_F(Startup, NoDiskBringsTheInsertPromptBack) {
    make();
    state().NbEssais = 1;
    disk.script(0, {0x80, 0x80, 0x80});
    ia.drives = {0};
    ia.answers = {interaction::id_Ok, interaction::id_Ok, interaction::id_Ok, interaction::id_Ok};
    ia.diskTypes = {{true}};
    ASSERT_TRUE(w->SETUPWINDOW());
    int prompts = 0;
    for (const auto& b : ia.boxes()) prompts += b.title == "C'est parti !";
    EXPECT_EQ(prompts, 4);
}

TEST_F(Startup, CloseDuringTheAnalysisWaitsForItsEnd) {
    make();
    bool asked = false;
    // The window manager's close button, clicked while the analysis reads the disk.
    disk.onRead = [this, &asked](const testsupport::ScriptedDisk::Read& r) {
        if (r.logical == 1 && !asked) {
            asked = true;
            // The analysis reads on its own thread: the close comes from the window's.
            ui::onWindowThread([this] {
                w->close();
                EXPECT_EQ(closed->count(), 0);
            });
        }
    };
    EXPECT_FALSE(openDisk());
    EXPECT_TRUE(asked);
    EXPECT_EQ(ia.progressEnds, 1) << "the analysis ran to its end";
    settle();
    EXPECT_EQ(closed->count(), 1);
}

// Every way of backing out closes the program, and the start-up refusal reads nothing.
struct BackOut {
    const char* name;
    bool startup;
    std::uint8_t drive;
    interaction::Answer insert;
    bool diskType;
};
void PrintTo(const BackOut& c, std::ostream* os) { *os << c.name; }


class BackOutCloses : public WindowTest, public ::testing::WithParamInterface<BackOut> {};

TEST_P(BackOutCloses, ProgramEnds) {
    const BackOut& c = GetParam();
    startupAnswer = c.startup;
    make();
    if (c.startup) ia.drives = {c.drive};
    if (c.startup && c.drive != 255) ia.answers = {c.insert};
    if (c.startup && c.drive != 255 && c.insert == interaction::id_Ok) ia.diskTypes = {{c.diskType}};
    EXPECT_FALSE(w->SETUPWINDOW());
    EXPECT_TRUE(w->closeRequested());
    EXPECT_EQ(closed->count(), 0) << "the close is posted, not done inside the procedure";
    settle();
    EXPECT_EQ(closed->count(), 1);
    EXPECT_FALSE(w->isVisible());
    if (!c.startup) { EXPECT_EQ(disk.reads, 0); }
}

INSTANTIATE_TEST_SUITE_P(Table, BackOutCloses,
                         ::testing::Values(BackOut{"startup_quit", false, 0, interaction::id_Ok, true},
                                           BackOut{"drive_quit", true, 255, interaction::id_Ok, true},
                                           BackOut{"insert_cancel", true, 0, interaction::id_Cancel, true},
                                           BackOut{"disk_type_cancel", true, 0, interaction::id_Ok, false}),
                         [](const auto& info) { return std::string(info.param.name); });

class NewDisk : public WindowTest {};

// F4 with a disk open asks for the drive (even one the command line named) before anything of
// that disk goes: going back from the choice leaves the disk, its windows and the list of sectors
// built by hand as they were, and the program open. A drive chosen closes the children.
TEST_F(NewDisk, F4AsksForTheDriveFirstAndGoingBackKeepsTheDiskAsItWas) {
    make(0);
    ia.answers = {interaction::id_Ok};
    ia.diskTypes = {{true}};
    ASSERT_TRUE(w->SETUPWINDOW());
    w->goToSector(40);
    ASSERT_NE(w->contentWindow(), nullptr);
    w->currentSectorToRecovery(false);
    w->goToSector(41);
    w->currentSectorToRecovery(false);
    ASSERT_NE(w->recoveryDialog(), nullptr);
    const std::vector<std::int32_t> byHand = w->controller().sectorList().items();
    ASSERT_EQ(byHand.size(), 2u);
    const auto map = state().TabSecteurs1;

    ia.drives = {255};
    w->activateWindow();
    QApplication::setActiveWindow(w.get());
    QTest::keyClick(w.get(), Qt::Key_F4);
    EXPECT_EQ(ia.calls.back().kind, "drive");
    EXPECT_NE(w->contentWindow(), nullptr);
    EXPECT_TRUE(w->action(ui::cm_ContenuSecteur)->isChecked());
    ASSERT_NE(w->recoveryDialog(), nullptr);
    EXPECT_EQ(w->controller().sectorList().items(), byHand);
    EXPECT_EQ(state().Lecteur, 0);
    EXPECT_EQ(state().SecteurLogique, 41);
    EXPECT_EQ(state().TabSecteurs1, map);
    settle();
    EXPECT_EQ(closed->count(), 0);

    // Chosen this time: the children go, the disk is read afresh from the drive chosen.
    ia.drives = {1};
    ia.answers = {interaction::id_Ok};
    ia.diskTypes = {{true}};
    QTest::keyClick(w.get(), Qt::Key_F4);
    EXPECT_EQ(w->recoveryDialog(), nullptr);
    EXPECT_TRUE(w->controller().sectorList().empty());
    EXPECT_EQ(state().Lecteur, 1);
    EXPECT_EQ(state().SecteurLogique, 0);
    int drives = 0;
    for (const auto& c : ia.calls) drives += c.kind == "drive";
    EXPECT_EQ(drives, 2) << "the drive is asked once per F4";
    settle();
    EXPECT_EQ(closed->count(), 0);
}

TEST_F(NewDisk, SecondDiskIsIdentifiedAfresh) {
    analyse = false;
    ASSERT_TRUE(openDisk());
    w->goToSector(100);
    ia.drives = {1};
    ia.answers = {interaction::id_Ok};
    ia.diskTypes = {{true, std::uint8_t{9}}};   // the user says: 720 KB
    ASSERT_TRUE(w->handleCommand(ui::cm_Nouveau));
    EXPECT_EQ(state().NumeroFormat, 9);
    EXPECT_EQ(state().NbSecteurs, 1440);
    EXPECT_EQ(state().SecteurLogique, 0);
    EXPECT_EQ(w->scrollBar(ui::id_ScrollSecteurLogique)->maximum(), 1439);
    EXPECT_EQ(w->scrollBar(ui::id_ScrollSecteur)->maximum(), 9);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Dravine 2.00 - 3\"1/2 2D - 2 faces/720 Kb dans le lecteur B:"));
    ASSERT_NE(w->contentWindow(), nullptr);
    EXPECT_EQ(w->contentWindow()->windowTitle(), QStringLiteral("Dravine 2.00 - Secteur logique n° 0"));
    settle();
    EXPECT_EQ(closed->count(), 0);
}

TEST_F(NewDisk, TheFatCommandsComeBackWithADiskThatHasBothCopies) {
    // The user describes a disk with one FAT: the analysis grays "FAT n° 2".
    ASSERT_TRUE(openDisk(disk::kCustomRow, disk::tFormatDisquette{{0xF0, 2, 80, 18, 512, 1, 1, 1, 9, 14, 0}}));
    EXPECT_FALSE(w->action(ui::cm_FAT2)->isEnabled());
    EXPECT_TRUE(w->action(ui::cm_FAT1)->isEnabled());
    ia.drives = {0};
    ia.answers = {interaction::id_Ok};
    ia.diskTypes = {{true, std::uint8_t{10}}};
    w->CMNOUVEAU();
    EXPECT_TRUE(w->action(ui::cm_FAT2)->isEnabled());
    EXPECT_TRUE(w->action(ui::cm_FAT1)->isEnabled());
}

}  // namespace
