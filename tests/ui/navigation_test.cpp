// Moving through the sectors: the twelve commands, the four bars, the read after each move.
#include <QTest>
#include <cstdlib>

#include "ui/BarreDefil.h"
#include "ui/ResourceIds.h"
#include "ui/FenetreContenu.h"
#include "tests/ui/UiFixture.h"

namespace {

using uitest::WindowTest;

// Common base of the tests here. open() puts a disk in the drive and forgets what happened
// meanwhile, and expectShown() then compares the widgets with the position held in state().
class Navigation : public WindowTest {
protected:
    void open(std::optional<std::uint8_t> row = std::nullopt, std::optional<disk::tFormatDisquette> custom = std::nullopt) {
        analyse = false;
        ASSERT_TRUE(openDisk(row, custom));
        // Calls recorded while the disk was being opened are dropped, so that a later look at
        // ia.boxes() finds just what the test itself caused.
        ia.calls.clear();
    }
    // The four bars and the caption show the current sector.
    void expectShown(int n) {
        // Face, track and sector bars are compared with the state's own fields, not with numbers
        // worked out from n. A test that cares about the conversion itself has to check those
        // numbers separately.
        const auto& f = state();
        EXPECT_EQ(f.SecteurLogique, n);
        EXPECT_EQ(w->scrollBar(ui::id_ScrollSecteurLogique)->value(), n);
        EXPECT_EQ(w->scrollBar(ui::id_ScrollSecteurLogique)->valueLabel()->text(), QString::number(n));
        EXPECT_EQ(w->scrollBar(ui::id_ScrollFace)->value(), f.Face);
        EXPECT_EQ(w->scrollBar(ui::id_ScrollPiste)->value(), f.Piste);
        EXPECT_EQ(w->scrollBar(ui::id_ScrollSecteur)->value(), f.Secteur);
        // Guards the dereference on the next line. A failed ASSERT leaves this helper, not the
        // test that called it.
        ASSERT_NE(w->contentWindow(), nullptr);
        EXPECT_EQ(w->contentWindow()->windowTitle(), QStringLiteral("Dravine 2.00 - Secteur logique n° %1").arg(n));
    }
};

// First logical sector of each area for one row of the format table. On the 1.44 MB row the FATs
// start at 1 and 10, nine sectors each, the root directory at 19, and the files at 33, fourteen
// sectors later.
struct Areas {
    const char* name;
    std::uint8_t row;
    int fat1, fat2, root, files;
};
// googletest finds this by argument-dependent lookup to print the parameter in its messages, so it
// has to stay in the same namespace as the struct.
void PrintTo(const Areas& c, std::ostream* os) { *os << c.name; }


class AreaCommands : public Navigation, public ::testing::WithParamInterface<Areas> {};

TEST_P(AreaCommands, GoToTheStartOfEachArea) {
    const Areas& a = GetParam();
    open(a.row);
    for (auto [command, target] : {std::pair{ui::cm_FAT1, a.fat1}, std::pair{ui::cm_FAT2, a.fat2},
                                   std::pair{ui::cm_Racine, a.root}, std::pair{ui::cm_ZoneFichiers, a.files}}) {
        // Counted per sector and taken afresh in each round, so reads made by the opening or by
        // the previous command do not disturb the sum.
        const int before = disk.readsOf(static_cast<std::uint32_t>(target));
        w->handleCommand(command);
        expectShown(target);
        EXPECT_EQ(disk.readsOf(static_cast<std::uint32_t>(target)), before + 1) << command;
        // Already there: the area commands read again.
        w->handleCommand(command);
        EXPECT_EQ(disk.readsOf(static_cast<std::uint32_t>(target)), before + 2) << command;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, AreaCommands,
                         ::testing::Values(Areas{"row10_144mb", 10, 1, 10, 19, 33}, Areas{"row3_360kb", 3, 1, 3, 5, 12},
                                           Areas{"row0_160kb", 0, 1, 2, 3, 7}),
                         [](const auto& info) { return std::string(info.param.name); });

// One command given from a known sector of the default disk, with the sector expected afterwards.
struct Step {
    const char* name;
    int from;
    std::uint16_t command;
    int to;   // -1: the command does nothing, not even a read
};
void PrintTo(const Step& c, std::ostream* os) { *os << c.name; }


class StepCommands : public Navigation, public ::testing::WithParamInterface<Step> {};

TEST_P(StepCommands, MoveOrDoNothing) {
    const Step& s = GetParam();
    open();
    w->goToSector(static_cast<std::uint16_t>(s.from));
    // Taken after the move to the starting sector, so that the difference below is due to the
    // command alone.
    const int reads = disk.reads;
    // The command counts as handled even when there is nowhere to go; the return value does not
    // tell whether the position moved.
    ASSERT_TRUE(w->handleCommand(s.command));
    if (s.to < 0) {
        expectShown(s.from);
        EXPECT_EQ(disk.reads, reads);
    } else {
        expectShown(s.to);
        EXPECT_EQ(disk.reads, reads + 1);
    }
    // Reaching either end of the disk is silent: a refused step shows no message.
    EXPECT_TRUE(ia.boxes().empty());
}

// Sectors run from 0 to 2879. The pairs sit on either side of the exact fit: ten forward from 2868
// gives 2878, from 2869 exactly the last sector, and a hundred back from 100 gives exactly 0.
INSTANTIATE_TEST_SUITE_P(
    Table, StepCommands,
    ::testing::Values(Step{"home_at_0", 0, ui::cm_Debut, -1}, Step{"up_at_0", 0, ui::cm_SecteurPrec, -1},
                      Step{"pageup_at_0", 0, ui::cm_10Prec, -1}, Step{"ctrl_pageup_at_0", 0, ui::cm_100Prec, -1},
                      Step{"end_at_last", 2879, ui::cm_Fin, -1}, Step{"down_at_last", 2879, ui::cm_SecteurSuiv, -1},
                      Step{"pagedown_at_last", 2879, ui::cm_10Suiv, -1},
                      Step{"ctrl_pagedown_at_last", 2879, ui::cm_100Suiv, -1}, Step{"home", 7, ui::cm_Debut, 0},
                      Step{"end", 7, ui::cm_Fin, 2879}, Step{"up", 5, ui::cm_SecteurPrec, 4},
                      Step{"down", 5, ui::cm_SecteurSuiv, 6}, Step{"pageup_from_10", 10, ui::cm_10Prec, 0},
                      Step{"pageup_from_11", 11, ui::cm_10Prec, 1}, Step{"pagedown_from_2868", 2868, ui::cm_10Suiv, 2878},
                      Step{"pagedown_from_2869", 2869, ui::cm_10Suiv, 2879},
                      Step{"ctrl_pageup_from_150", 150, ui::cm_100Prec, 50},
                      Step{"ctrl_pageup_from_100", 100, ui::cm_100Prec, 0},
                      Step{"ctrl_pagedown_from_2700", 2700, ui::cm_100Suiv, 2800},
                      Step{"ctrl_pagedown_from_2779", 2779, ui::cm_100Suiv, 2879}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Navigation, EightSectorDiskStopsAtItsLastSector) {
    disk::tFormatDisquette tiny{{0xF0, 1, 1, 8, 512, 1, 1, 2, 1, 1, 0}};
    open(disk::kCustomRow, tiny);
    // The last sector is therefore number 7, closer to sector 0 than a single step of ten. Both
    // jumps below overshoot and have to be cut short at 7 rather than refused.
    ASSERT_EQ(state().NbSecteurs, 8);
    w->handleCommand(ui::cm_10Suiv);
    expectShown(7);
    // Back to sector 0 first: from 7 the jump of a hundred would have nothing left to do, and the
    // check after it would prove nothing.
    w->handleCommand(ui::cm_Debut);
    w->handleCommand(ui::cm_100Suiv);
    expectShown(7);
}

TEST_F(Navigation, KeysActFromTheContentWindowToo) {
    open();
    ui::tFenetreContenu* c = w->contentWindow();
    c->activateWindow();
    QApplication::setActiveWindow(c);
    // Page Down is the step of ten, with Control the step of a hundred: 0, then 10, then 110. End
    // goes to the last sector.
    QTest::keyClick(c, Qt::Key_PageDown);
    expectShown(10);
    QTest::keyClick(c, Qt::Key_PageDown, Qt::ControlModifier);
    expectShown(110);
    QTest::keyClick(c, Qt::Key_End);
    expectShown(2879);
}

TEST_F(Navigation, UnreadableSectorIsReportedAndShownAsFF) {
    open();
    disk.alwaysFail(17);
    // In hexadecimal each cell spells out its byte, so the 0xFF filling can be read back as text
    // below.
    w->modeButton(settings::id_HEXA)->click();
    w->goToSector(17);
    const auto boxes = ia.boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "Erreur");
    EXPECT_EQ(boxes[0].text, "Impossible de lire le secteur n° 17");
    EXPECT_EQ(boxes[0].icon, interaction::Icon::Exclamation);
    expectShown(17);   // the position stays on the unreadable sector
    // ASSERT rather than EXPECT, so the first wrong cell ends the test instead of giving up to 512
    // messages.
    for (std::size_t k = 0; k < 512; ++k) ASSERT_EQ(w->contentWindow()->cellText(k), QStringLiteral("FF")) << k;
    EXPECT_TRUE(std::all_of(state().ContenuSecteur.begin(), state().ContenuSecteur.end(),
                            [](std::uint8_t b) { return b == 0xFF; }));
    // In the MS-DOS mode 0xFF is a blank: the hatch in the unreadable colour tells it from an
    // empty sector, and goes with the next sector read.
    w->modeButton(settings::id_ASCII)->click();
    // Counts the pixels that have exactly the unreadable colour in a 56 by 56 square near the top
    // left corner of the content window.
    const auto hatched = [this] {
        const QImage shot = w->contentWindow()->grab().toImage();
        // The setting keeps red in the low byte, then green, then blue: 0x345678 would be red
        // 0x78, green 0x56, blue 0x34. QColor takes them in the order red, green, blue.
        const QRgb bad = QColor(static_cast<int>(state().OptionsDlgRecup[settings::kUnreadableColour] & 0xFF),
                                static_cast<int>((state().OptionsDlgRecup[settings::kUnreadableColour] >> 8) & 0xFF),
                                static_cast<int>((state().OptionsDlgRecup[settings::kUnreadableColour] >> 16) & 0xFF)).rgb();
        int n = 0;
        for (int y = 4; y < 60; ++y)
            for (int x = 4; x < 60; ++x) n += shot.pixel(x, y) == bad;
        return n;
    };
    EXPECT_TRUE(w->contentWindow()->sectorUnreadable());
    // A loose lower bound out of 3,136 pixels, so the test does not depend on the exact spacing of
    // the hatch lines.
    EXPECT_GT(hatched(), 50);
    w->goToSector(18);
    EXPECT_FALSE(w->contentWindow()->sectorUnreadable());
    EXPECT_EQ(hatched(), 0);
}

TEST_F(Navigation, DraggingTheLogicalBarReadsOnceAtTheRelease) {
    open();
    ui::tBarreDefil* logical = w->scrollBar(ui::id_ScrollSecteurLogique);
    const int reads = disk.reads;
    for (int p : {500, 1500, 2879}) logical->setSliderPosition(p);   // the thumb dragged
    // While the thumb moves, the other bars and the label follow, but the disk is left alone until
    // the release.
    EXPECT_EQ(disk.reads, reads);
    // 2879 is 79 tracks of 36 sectors (2844), plus 18 for face 1, plus 17. The sector bar counts
    // from 1, hence 18.
    EXPECT_EQ(w->scrollBar(ui::id_ScrollFace)->value(), 1);
    EXPECT_EQ(w->scrollBar(ui::id_ScrollPiste)->value(), 79);
    EXPECT_EQ(w->scrollBar(ui::id_ScrollSecteur)->value(), 18);
    EXPECT_EQ(logical->valueLabel()->text(), QStringLiteral("2879"));
    QTest::mouseRelease(logical, Qt::LeftButton, {}, QPoint(logical->width() - 2, logical->height() / 2));
    EXPECT_EQ(disk.reads, reads + 1);
    expectShown(2879);
}

TEST_F(Navigation, TheSectorBarMovesTheLogicalOne) {
    open();
    w->goToSector(35);   // face 1, track 0, sector 18
    ui::tBarreDefil* sector = w->scrollBar(ui::id_ScrollSecteur);
    ASSERT_EQ(sector->value(), 18);
    const int reads = disk.reads;
    // One click on the left arrow: one step, then the end of the action.
    QTest::mouseClick(sector, Qt::LeftButton, {}, QPoint(3, sector->height() / 2));
    // Sector 18 to 17 on the same face and track is logical sector 35 to 34, with one read for the
    // whole click.
    EXPECT_EQ(sector->value(), 17);
    EXPECT_EQ(disk.reads, reads + 1);
    expectShown(34);
}

TEST_F(Navigation, SwitchingTheModeRepaintsWithoutReading) {
    open();
    w->goToSector(33);
    const int reads = disk.reads;
    w->modeButton(settings::id_HEXA)->click();
    EXPECT_EQ(state().OptionsContenu.ModeAffichage, settings::id_HEXA);
    // Kept to show that the cell really changes with the mode; an unchanged read count alone would
    // also pass if nothing were repainted.
    const QString hex = w->contentWindow()->cellText(0);
    w->modeButton(settings::id_ANSI)->click();
    EXPECT_EQ(state().OptionsContenu.ModeAffichage, settings::id_ANSI);
    EXPECT_NE(w->contentWindow()->cellText(0), hex);
    EXPECT_EQ(disk.reads, reads);
}

}  // namespace

// mkfs.fat's 64 heads of 32 sectors on 2,500 KiB: 4,992 sectors, two whole cylinders and a
// third of 28 heads. The face and track bars reach past its end there; a move is brought back
// to the last sector, and nothing past the disk is read.
TEST_F(Navigation, TheBarsOfAPartialLastCylinderStopAtTheLastSector) {
    const testsupport::TempDir tmp("dravine-ui-partial");
    // 2,500 KiB is 5,000 sectors of 512 bytes; mkfs.fat keeps whole tracks of 32, hence 156 times
    // 32, or 4,992.
    const std::string cmd = "cd '" + tmp.path().string() +
                            "' && mkfs.fat -C -F 16 -s 1 -g 64/32 --invariant f.img 2500 >/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    disk.image = testsupport::readFile(tmp.path() / "f.img");
    std::uint32_t farthest = 0;
    // Set before open(), so that the reads made while opening the disk are watched too.
    disk.onRead = [&](const testsupport::ScriptedDisk::Read& r) { farthest = std::max(farthest, r.logical); };
    open();
    ASSERT_EQ(state().NbSecteurs, 4992);
    // A cylinder is 64 times 32, or 2,048 sectors. Tracks 0 and 1 take 4,096 and the remaining 896
    // make the 28 faces of track 2.
    ASSERT_EQ(w->scrollBar(ui::id_ScrollPiste)->maximum(), 2);
    struct Case {
        int from, bar;
    };
    // Face 27 of track 2 is its last; face 40 of track 1 has no track 2.
    for (const Case c : {Case{4991, ui::id_ScrollFace}, Case{2048 + 40 * 32, ui::id_ScrollPiste}}) {
        SCOPED_TRACE(c.bar);
        w->goToSector(static_cast<std::uint16_t>(c.from));
        ui::tBarreDefil* bar = w->scrollBar(c.bar);
        const int before = bar->value();
        const int reads = disk.reads;
        QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() - 3, bar->height() / 2));   // right arrow
        EXPECT_EQ(disk.reads, reads + 1);
        expectShown(4991);
        // The bar may stay where it was (the face goes back to 27) or gain one step (the track
        // goes from 1 to 2), but it must not run further.
        EXPECT_LE(bar->value(), before + 1);
    }
    EXPECT_EQ(state().Face, 27);
    EXPECT_EQ(state().Piste, 2);
    EXPECT_EQ(state().Secteur, 32);
    // Equality says two things: no read went past the end, and the last sector was really read.
    EXPECT_EQ(farthest, 4991u);
}
