// The sector content window: what each cell shows in each mode, its grid, its menu, its place.
#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>

#include "ui/recovery/DlgRecuperation.h"
#include "ui/GlyphTables.h"
#include "ui/ResourceIds.h"
#include "ui/FenetreContenu.h"
#include "ui/Menus.h"
#include "tests/ui/UiFixture.h"

namespace {

using uitest::WindowTest;

class Content : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        analyse = false;
        // Sector 33 (the first of the file area): bytes whose look differs from mode to mode.
        std::vector<std::uint8_t> bytes(512, 0x20);
        const std::uint8_t known[] = {0x41, 0x82, 0x00, 0x01, 0xE9, 0x80, 0xB0, 0xFF, 0x7F, 0x09, 0x81, 0xAD};
        std::copy(std::begin(known), std::end(known), bytes.begin());
        disk.setSector(33, 512, bytes);
    }
    ui::tFenetreContenu* content() { return w->contentWindow(); }
};

struct Cells {
    const char* name;
    std::int16_t mode;
    std::vector<QString> texts;   // cells 0..11
};
void PrintTo(const Cells& c, std::ostream* os) { *os << c.name; }


class CellTexts : public Content, public ::testing::WithParamInterface<Cells> {};

TEST_P(CellTexts, KnownSectorInEachMode) {
    ASSERT_TRUE(openDisk());
    w->handleCommand(ui::cm_ZoneFichiers);
    state().OptionsContenu.ModeAffichage = GetParam().mode;
    for (std::size_t k = 0; k < GetParam().texts.size(); ++k)
        EXPECT_EQ(content()->cellText(k), GetParam().texts[k]) << "cell " << k;
    EXPECT_EQ(content()->cellText(511), GetParam().mode == settings::id_HEXA ? QStringLiteral("20")
                                         : GetParam().mode == 999              ? QString()
                                                                               : QStringLiteral(" "));
    EXPECT_EQ(content()->cellText(512), QString()) << "only the sector's own bytes are shown";
}

const QString box = QString(QChar(ui::kMissingGlyph));
INSTANTIATE_TEST_SUITE_P(
    Table, CellTexts,
    ::testing::Values(
        Cells{"hexadecimal", settings::id_HEXA,
              {"41", "82", "00", "01", "E9", "80", "B0", "FF", "7F", "09", "81", "AD"}},
        Cells{"msdos_cp850", settings::id_ASCII,
              {"A", "é", " ", "\u263A", "Ú", "Ç", "\u2591", "\u00A0", "\u2302", "\u25CB", "ü", "¡"}},
        Cells{"windows_cp1252", settings::id_ANSI,
              {"A", "\u201A", " ", box, "é", "\u20AC", "°", "ÿ", box, box, box, "\u2010"}},
        Cells{"unknown_mode_draws_nothing", 999, {"", "", "", ""}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Content, GridOfThirtyTwoCellsALine) {
    ASSERT_TRUE(openDisk());
    ui::tFenetreContenu* c = content();
    EXPECT_EQ(c->lineCount(), 16);
    const int L = c->cellWidth(), H = c->cellHeight();
    EXPECT_EQ(c->cellPosition(0), QPoint(L / 2 + 2, 3));
    EXPECT_EQ(c->cellPosition(31), QPoint(L / 2 + 2 + 31 * L, 3));
    EXPECT_EQ(c->cellPosition(32), QPoint(L / 2 + 2, 3 + H));
    EXPECT_EQ(c->computedSize(), QSize(32 * L + 4, 16 * H + 4));
    EXPECT_EQ(c->size(), c->computedSize()) << "no rectangle saved: the window opens at the size of its grid";
    EXPECT_EQ(c->gridText().count(QLatin1Char('\n')), 16);

    // The frame: outlined in dark red, filled with the background colour.
    w->handleCommand(ui::cm_ZoneFichiers);
    QImage img(c->size(), QImage::Format_RGB32);
    c->render(&img);
    EXPECT_EQ(img.pixelColor(2, 2), QColor(0x80, 0, 0));
    EXPECT_EQ(img.pixelColor(32 * L + 1, 16 * H + 1), QColor(0x80, 0, 0));
    EXPECT_EQ(img.pixelColor(L * 20, H * 10), QColor(0, 0, 0));
}

TEST_F(Content, KiloByteSectorsGiveThirtyTwoLines) {
    disk.image.resize(2 * 80 * 9 * 1024);
    ASSERT_TRUE(openDisk(disk::kCustomRow, disk::tFormatDisquette{{0xF9, 2, 80, 9, 1024, 1, 1, 2, 2, 4, 0}}));
    EXPECT_EQ(content()->lineCount(), 32);
    EXPECT_EQ(content()->gridText().count(QLatin1Char('\n')), 32);
}

TEST_F(Content, FloatingMenuHoldsTheSectorCommands) {
    ASSERT_TRUE(openDisk());
    std::unique_ptr<QMenu> menu(content()->contextMenu());
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("&Secteurs"));
    QMenu* sub = menu->actions()[0]->menu();
    ASSERT_NE(sub, nullptr);
    const auto& expected = ui::sectorEntries();
    ASSERT_EQ(sub->actions().size(), static_cast<qsizetype>(expected.size()));
    QAction* plus10 = nullptr;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        QAction* a = sub->actions()[static_cast<qsizetype>(i)];
        EXPECT_EQ(a->isSeparator(), expected[i].command == 0);
        EXPECT_EQ(a->text(), expected[i].text);
        if (ui::commandOf(a) == ui::cm_10Suiv) plus10 = a;
    }
    ASSERT_NE(plus10, nullptr);
    EXPECT_EQ(plus10->text(), QStringLiteral("+ 10 se&cteurs"));
    plus10->trigger();
    EXPECT_EQ(state().SecteurLogique, 10);
    EXPECT_EQ(content()->windowTitle(), QStringLiteral("Dravine 2.00 - Secteur logique n° 10"));
}

TEST_F(Content, FloatingMenuIsGrayedAsTheMainMenu) {
    ASSERT_TRUE(openDisk());
    w->setCommandEnabled(ui::cm_10Suiv, false);
    std::unique_ptr<QMenu> menu(content()->contextMenu());
    QMenu* sub = menu->actions()[0]->menu();
    for (QAction* a : sub->actions()) {
        if (const std::uint16_t c = ui::commandOf(a); c != 0) {
            EXPECT_EQ(a->isEnabled(), c != ui::cm_10Suiv) << c;
        }
    }
}

TEST_F(Content, BytesPickedWithTheMouseAreWhatTheCopyTakes) {
    ASSERT_TRUE(openDisk());
    w->handleCommand(ui::cm_ZoneFichiers);
    ui::tFenetreContenu* c = content();
    const auto at = [c](std::size_t k) { return c->cellPosition(k) + QPoint(0, c->cellHeight() / 2); };
    QTest::mousePress(c, Qt::LeftButton, {}, at(1));
    QMouseEvent drag(QEvent::MouseMove, QPointF(at(3)), c->mapToGlobal(QPointF(at(3))), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(c, &drag);
    QTest::mouseRelease(c, Qt::LeftButton, {}, at(3));
    for (std::size_t k = 0; k < 6; ++k) EXPECT_EQ(c->cellHighlighted(k), k >= 1 && k <= 3) << k;
    EXPECT_EQ(w->highlight().sector, 33);
    EXPECT_EQ(w->highlight().start, 1);
    EXPECT_EQ(w->highlight().length, 3);
    EXPECT_EQ(w->sectorText(true), QStringLiteral("0001  82 00 01\n"));

    // Closed and opened again, the window shows the same bytes picked.
    w->handleCommand(ui::cm_ContenuSecteur);
    w->handleCommand(ui::cm_ContenuSecteur);
    ASSERT_NE(content(), nullptr);
    EXPECT_TRUE(content()->cellHighlighted(2));
    EXPECT_FALSE(content()->cellHighlighted(4));
}

TEST_F(Content, ClosingAndOpeningAgainKeepsItsRectangle) {
    ASSERT_TRUE(openDisk());
    content()->move(content()->pos() + QPoint(30, 40));
    content()->resize(content()->width() / 2, content()->height() - 10);
    const QRect before(content()->pos(), content()->size());
    w->handleCommand(ui::cm_ContenuSecteur);
    EXPECT_EQ(content(), nullptr);
    EXPECT_FALSE(w->action(ui::cm_ContenuSecteur)->isChecked());
    w->handleCommand(ui::cm_ContenuSecteur);
    ASSERT_NE(content(), nullptr);
    EXPECT_TRUE(w->action(ui::cm_ContenuSecteur)->isChecked());
    EXPECT_EQ(QRect(content()->pos(), content()->size()), before);

    // Closed by the user: the pointer and the check mark go with it.
    content()->close();
    uitest::settle();
    EXPECT_EQ(content(), nullptr);
    EXPECT_FALSE(w->action(ui::cm_ContenuSecteur)->isChecked());
}

TEST_F(Content, AddOpensTheRecoveryDialogFirst) {
    ASSERT_TRUE(openDisk());
    ASSERT_EQ(w->recoveryDialog(), nullptr);
    EXPECT_TRUE(ui::routeCommand(content(), ui::cm_Ajouter));
    ASSERT_NE(w->recoveryDialog(), nullptr);
    EXPECT_TRUE(w->action(ui::cm_ListeSecteurs)->isChecked());
    // The main menu's item does the same as the content window's.
    w->handleCommand(ui::cm_ListeSecteurs);
    EXPECT_EQ(w->recoveryDialog(), nullptr);
    EXPECT_FALSE(w->action(ui::cm_ListeSecteurs)->isChecked());
    w->handleCommand(ui::cm_Inserer);
    EXPECT_NE(w->recoveryDialog(), nullptr);
}

TEST_F(Content, OtherCommandsGoOnToTheMainWindow) {
    ASSERT_TRUE(openDisk());
    EXPECT_FALSE(content()->handleCommand(ui::cm_ContenuSecteur));
    EXPECT_TRUE(ui::routeCommand(content(), ui::cm_ContenuSecteur));
    EXPECT_EQ(content(), nullptr);
}

}  // namespace
