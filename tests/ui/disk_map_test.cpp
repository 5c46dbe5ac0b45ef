// The map of the disk, in the real main window on a real image behind a ddrescue mapfile: the
// colours of its cells, a click, the colour options, the chain chosen in the recovery dialog.

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QListView>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <algorithm>
#include <functional>
#include <memory>
#include <sstream>

#include "analysis/Tree.h"
#include "disk/ImageDisk.h"
#include "disk/Mapfile.h"
#include "ui/recovery/DlgOptionsRecup.h"
#include "ui/recovery/DlgRecuperation.h"
#include "ui/recovery/RecoveryLists.h"
#include "tests/ui/UiFixture.h"
#include "ui/ResourceIds.h"
#include "ui/CatalogTranslator.h"
#include "ui/DamagedFilesWindow.h"
#include "ui/DiskMapWindow.h"
#include <QLabel>
#include <QTreeWidget>

namespace {

using ui::DiskMapWindow;

// One unreadable sector is free and the other belongs to a file, so the tests can tell damage that
// touches a file from damage that touches none. With 36 sectors to a track (two heads of 18), 2500
// = 69 × 36 + 16 falls in column 69 of the map.
constexpr std::uint16_t kBad = 2500;    // free on tree1440.img, unreadable by the mapfile
// 33 = 1 boot sector + 18 FAT sectors + 14 root directory sectors on a 1.44 MB disk.
constexpr std::uint16_t kBadData = 33;  // the first sector of the file area, a file's, unreadable too
constexpr std::uint16_t kFat = 1;
constexpr std::uint16_t kFree = 2000;

QRgb rgbOf(settings::tCouleur c) {
    // A tCouleur keeps red in its low byte, then green, then blue, while a QRgb has blue lowest:
    // 0x00C0FFEE becomes 0xEEFFC0. The mask drops the opaque alpha that qRgb() sets, so that the
    // result compares with pixel(), which masks in the same way.
    return qRgb(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>((c >> 16) & 0xFF)) & 0xFFFFFF;
}

class DiskMapOnImage : public uitest::WindowTest {
protected:
    // The window receives only a raw pointer to this disk; the fixture owns it.
    std::unique_ptr<disk::DiskService> source;

    void SetUp() override {
        auto opened = disk::ImageDisk::open(uitest::imagePath("tree1440.img"));
        ASSERT_TRUE(opened) << opened.error;
        std::ostringstream text;
        text << std::hex << "# Mapfile\n0x0 + 1\n0x0 0x" << kBadData * 512 << " +\n0x" << kBadData * 512 << " 0x200 -\n0x"
             << (kBadData + 1) * 512 << " 0x" << (kBad - kBadData - 1) * 512 << " +\n0x" << kBad * 512 << " 0x200 -\n0x"
             << (kBad + 1) * 512 << " 0x" << (2880 - kBad - 1) * 512 << " +\n";
        auto parsed = disk::Mapfile::parse(text.str());
        ASSERT_TRUE(parsed) << parsed.error;
        source = std::make_unique<disk::MapfileDisk>(std::move(opened.disk), std::move(*parsed.map));
        service = source.get();
        make();
        ASSERT_TRUE(openDisk());
        w->handleCommand(ui::cm_CarteDisquette);
        ASSERT_NE(map(), nullptr);
        map()->resize(700, 420);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(map()));
    }

    DiskMapWindow* map() const { return w->diskMapWindow(); }
    // A pixel of a sector's cell, (1, 1) its upper left inside, (6, 6) its lower right.
    QRgb pixel(std::uint16_t sector, int dx, int dy) const {
        // The centre less half the pitch is the cell's origin in the image; the tests look for the
        // rings at (0, 0). These are image coordinates, whereas a mouse event needs viewPoint().
        const QPoint c = map()->cellCentre(sector) - QPoint(DiskMapWindow::kPitch / 2, DiskMapWindow::kPitch / 2);
        return map()->image().pixel(c + QPoint(dx, dy)) & 0xFFFFFF;
    }
    settings::tOptionsDlgRecup& colours() { return state().OptionsDlgRecup; }
};

TEST_F(DiskMapOnImage, CellsTakeTheUsageColoursAndTheUnreadableOneOverIt) {
    EXPECT_EQ(pixel(kFat, 3, 3), rgbOf(colours()[104]));
    EXPECT_EQ(pixel(kFree, 3, 3), rgbOf(colours()[110]));
    EXPECT_EQ(pixel(kFree, 6, 6), rgbOf(colours()[110]));
    // Both show: the usage in the upper left half, the unreadable colour in the lower right.
    EXPECT_EQ(pixel(kBad, 1, 1), rgbOf(colours()[110]));
    EXPECT_EQ(pixel(kBad, 6, 6), rgbOf(colours()[settings::kUnreadableColour]));
    EXPECT_EQ(map()->legendText(settings::kUnreadableColour), QStringLiteral("Secteur illisible : 2"));
    EXPECT_EQ(map()->legendText(104), QStringLiteral("Secteur de FAT : 18"));
    // Head 1 lies below head 0 in the same column: a track is one column.
    const analysis::DiskMap& m = map()->diskMap();
    EXPECT_EQ(m.position(18).column, 0);
    EXPECT_EQ(m.position(18).row, 19);
    EXPECT_EQ(m.position(36).column, 1);
    EXPECT_EQ(m.sectorAt(0, 18), std::nullopt) << "the gap between the heads";
    EXPECT_EQ(map()->sectorAt(map()->viewPoint(kBad)), kBad);
}

// Usage kinds that share a colour (boot sector, FAT and directory are all blue by default)
// carry a mark each but the first, on the map and in the legend; the colour itself stays.
TEST_F(DiskMapOnImage, KindsOfOneColourAreToldApartOnTheMapAndInTheLegend) {
    constexpr std::uint16_t kBoot = 0, kRoot = 19;
    ASSERT_EQ(colours()[102], colours()[104]);
    ASSERT_EQ(colours()[102], colours()[106]);
    const auto cell = [&](std::uint16_t n) {
        std::vector<QRgb> px;
        for (int y = 1; y < DiskMapWindow::kPitch - 1; ++y)
            for (int x = 1; x < DiskMapWindow::kPitch - 1; ++x) px.push_back(pixel(n, x, y));
        return px;
    };
    for (const std::uint16_t n : {kBoot, kFat, kRoot}) EXPECT_EQ(pixel(n, 1, 1), rgbOf(colours()[102])) << n;
    EXPECT_NE(cell(kBoot), cell(kFat));
    EXPECT_NE(cell(kBoot), cell(kRoot));
    EXPECT_NE(cell(kFat), cell(kRoot));
    const auto swatch = [&](int entry) {
        auto* l = map()->findChild<QLabel*>(QStringLiteral("pastille%1").arg(entry));
        return l == nullptr ? QImage() : l->pixmap().toImage();
    };
    EXPECT_FALSE(swatch(102).isNull());
    EXPECT_NE(swatch(102), swatch(104));
    EXPECT_NE(swatch(104), swatch(106));
    // A colour of its own again: the mark goes.
    colours()[104] = 0x00C0FFEE;
    w->APPLIQUER_OPTIONS_RECUP();
    std::vector<QRgb> plain(cell(kFat).size(), rgbOf(0x00C0FFEE));
    EXPECT_EQ(cell(kFat), plain);
}

TEST_F(DiskMapOnImage, HoverNamesTheSectorItsPlaceAndItsOwner) {
    const analysis::DiskMap& m = map()->diskMap();
    std::uint16_t owned = 0;
    for (std::uint16_t n = 33; n < m.sectors && owned == 0; ++n)
        if (m.owner(n) != nullptr) owned = n;
    ASSERT_NE(owned, 0);
    const QString tip = map()->toolTip(owned);
    EXPECT_TRUE(tip.startsWith(QStringLiteral("Secteur n° %1\n").arg(owned))) << tip.toStdString();
    EXPECT_TRUE(tip.contains(QString::fromStdString(analysis::physicalPosition(m, owned))));
    EXPECT_TRUE(tip.contains(QLatin1Char('/') + recovery::ui::shownName(*m.owner(owned)))) << tip.toStdString();
    EXPECT_EQ(analysis::physicalPosition(m, 2879), "face 1, piste 79, secteur 18");
    EXPECT_TRUE(map()->toolTip(kBad).contains(QStringLiteral("Secteur libre, illisible")));
    // The root's sectors are nobody's, though an empty file's first sector, (0 - 2) x 1 + 33, is 31.
    for (std::uint16_t n = 19; n < 33; ++n)
        EXPECT_EQ(map()->toolTip(n).count(QLatin1Char('\n')), 2) << map()->toolTip(n).toStdString();
}

TEST_F(DiskMapOnImage, AClickMakesTheCurrentSector) {
    QTest::mouseClick(map()->view(), Qt::LeftButton, {}, map()->viewPoint(kFree));
    EXPECT_EQ(state().SecteurLogique, kFree);
    // White marks the current sector; the chain of a file is ringed in yellow, 0xFFFF00.
    EXPECT_EQ(pixel(kFree, 0, 0), 0xFFFFFFu) << "the current sector is ringed";
    // A click on the unreadable one reads it, fails, and says so as the navigation does.
    QTest::mouseClick(map()->view(), Qt::LeftButton, {}, map()->viewPoint(kBad));
    EXPECT_EQ(state().SecteurLogique, kBad);
}

TEST_F(DiskMapOnImage, AColourEditedInTheOptionsShowsOnTheMap) {
    recovery::ui::DlgOptionsRecup options(colours(), w.get(), [this] { w->APPLIQUER_OPTIONS_RECUP(); });
    options.setColourPicker([](settings::tCouleur, QWidget*) { return std::optional<settings::tCouleur>(0x00C0FFEE); });
    options.show();
    options.pickColour(110);
    options.pickColour(settings::kUnreadableColour);
    QTest::mouseClick(qobject_cast<QWidget*>(options.control(1)), Qt::LeftButton);
    EXPECT_EQ(pixel(kFree, 3, 3), rgbOf(0x00C0FFEE));
    EXPECT_EQ(pixel(kBad, 6, 6), rgbOf(0x00C0FFEE));
}

// The double-click opens the recovery dialog (F6) when it is closed.
TEST_F(DiskMapOnImage, TheRecoveryDialogsChainIsRingedAndADoubleClickChoosesIt) {
    ASSERT_EQ(w->recoveryDialog(), nullptr);
    const analysis::DiskMap& m = map()->diskMap();
    // The file that owns the most sectors, so its chain is more than one cell.
    const analysis::tDonneesFichier* file = nullptr;
    std::uint16_t cell = 0;
    for (std::uint16_t n = 33; n < m.sectors; ++n)
        if (const auto* o = m.owner(n); o != nullptr && !(o->Attribut & 0x10) && file == nullptr) {
            file = o;
            cell = n;
        }
    ASSERT_NE(file, nullptr);
    const std::vector<std::uint16_t> chain = analysis::fileChain(*state().TabSecteurs1, *file, state().NbSecteurs);
    QTest::mouseDClick(map()->view(), Qt::LeftButton, {}, map()->viewPoint(cell));
    recovery::ui::DlgRecuperation* dlg = w->recoveryDialog();
    ASSERT_NE(dlg, nullptr);
    EXPECT_TRUE(w->action(ui::cm_ListeSecteurs)->isChecked());
    const QModelIndexList chosen = dlg->list(recovery::ui::id_Arborescence1)->selectionModel()->selectedRows();
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(reinterpret_cast<const analysis::tDonneesFichier*>(chosen.front().data(recovery::ui::kNodeRole).value<quintptr>()), file);
    EXPECT_EQ(dlg->list(recovery::ui::id_Secteurs1)->selectionModel()->selectedRows().size(), static_cast<int>(chain.size()));
    for (const std::uint16_t n : chain) EXPECT_EQ(pixel(n, 0, 0), 0xFFFF00u) << n;
    EXPECT_NE(pixel(kFree, 0, 0), 0xFFFF00u);
    // Closing the dialog takes the rings away.
    w->handleCommand(ui::cm_ListeSecteurs);
    for (const std::uint16_t n : chain)
        if (n != state().SecteurLogique) { EXPECT_NE(pixel(n, 0, 0), 0xFFFF00u) << n; }
}

// A new disk (F4) releases the old analysis: the open map follows the new one, and never
// points into what was released.
TEST_F(DiskMapOnImage, ANewDiskRedrawsTheMap) {
    const analysis::tTabSecteurs* before = state().TabSecteurs1.get();
    ASSERT_EQ(map()->diskMap().map, before);
    ia.drives = {0};
    ia.answers = {interaction::id_Ok};
    ia.diskTypes = {{true, std::nullopt, std::nullopt}};
    w->CMNOUVEAU();
    ASSERT_NE(map(), nullptr) << "the map stays open";
    EXPECT_EQ(map()->diskMap().map, state().TabSecteurs1.get());
    EXPECT_NE(state().TabSecteurs1.get(), nullptr);
    EXPECT_EQ(pixel(kFat, 3, 3), rgbOf(colours()[104]));
    EXPECT_EQ(pixel(kBad, 6, 6), rgbOf(colours()[settings::kUnreadableColour]));
}

TEST_F(DiskMapOnImage, TheMergedCopyCanBeShownAndTheMenuItemFollowsTheWindow) {
    auto* merged = map()->findChild<QRadioButton*>(QStringLiteral("fusionnee"));
    ASSERT_NE(merged, nullptr);
    QTest::mouseClick(merged, Qt::LeftButton);
    EXPECT_EQ(map()->copy(), analysis::Copy::Merged);
    EXPECT_NE(map()->diskMap().map, nullptr);
    EXPECT_EQ(pixel(kFat, 3, 3), rgbOf(colours()[104]));
    EXPECT_TRUE(w->action(ui::cm_CarteDisquette)->isChecked());
    // A file of the merged copy, double-clicked: selected in the dialog, which shows that copy when
    // neither FAT's tree holds it.
    const analysis::DiskMap& m = map()->diskMap();
    std::uint16_t cell = 34;
    while (cell < m.sectors && (m.owner(cell) == nullptr || (m.owner(cell)->Attribut & 0x10))) ++cell;
    ASSERT_LT(cell, m.sectors);
    QTest::mouseDClick(map()->view(), Qt::LeftButton, {}, map()->viewPoint(cell));
    ASSERT_NE(w->recoveryDialog(), nullptr);
    const QModelIndexList chosen = w->recoveryDialog()->list(recovery::ui::id_Arborescence1)->selectionModel()->selectedRows();
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(reinterpret_cast<const analysis::tDonneesFichier*>(chosen.front().data(recovery::ui::kNodeRole).value<quintptr>()),
              m.owner(cell));
    map()->close();
    uitest::settle();
    EXPECT_EQ(w->diskMapWindow(), nullptr);
    EXPECT_FALSE(w->action(ui::cm_CarteDisquette)->isChecked());
}

// The files an unreadable sector touches, per copy side by side; a double-click goes to the
// file's first unreadable sector.
TEST_F(DiskMapOnImage, DamagedFilesListTheTouchedFileAndGoToItsUnreadableSector) {
    const analysis::tDonneesFichier* owner = map()->diskMap().owner(kBadData);
    ASSERT_NE(owner, nullptr);
    w->handleCommand(ui::cm_FichiersEndommages);
    ui::DamagedFilesWindow* d = w->damagedFilesWindow();
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(d));
    EXPECT_TRUE(w->action(ui::cm_FichiersEndommages)->isChecked());
    for (const analysis::Copy c : {analysis::Copy::Fat1, analysis::Copy::Fat2, analysis::Copy::Merged}) {
        QTreeWidget* l = d->list(c);
        ASSERT_EQ(l->topLevelItemCount(), 1) << static_cast<int>(c);
        EXPECT_TRUE(l->topLevelItem(0)->text(0).contains(recovery::ui::shownName(*owner))) << l->topLevelItem(0)->text(0).toStdString();
        EXPECT_EQ(l->topLevelItem(0)->text(2), QStringLiteral("33"));
        EXPECT_TRUE(d->summary(c)->text().startsWith(QStringLiteral("1 fichier touché par des secteurs illisibles.")));
        EXPECT_TRUE(d->summary(c)->text().contains(QStringLiteral("Secteurs illisibles sans fichier : 2500.")));
    }
    QTreeWidget* l = d->list(analysis::Copy::Fat2);
    const QPoint at = l->visualItemRect(l->topLevelItem(0)).center();
    QTest::mouseClick(l->viewport(), Qt::LeftButton, {}, at);   // a double-click's first press names the item
    QTest::mouseDClick(l->viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(state().SecteurLogique, kBadData);
    d->close();
    uitest::settle();
    EXPECT_FALSE(w->action(ui::cm_FichiersEndommages)->isChecked());
}

// The damaged files window's sentences in English, counts and lists inside them, built while the
// window is in English; and the disk map's tooltip lines.
TEST_F(DiskMapOnImage, DamagedFilesAndTheMapReadInEnglish) {
    struct French {
        ~French() { ui::setUpLanguage(std::string("fr"), std::string()); }
    } restore;
    ui::setUpLanguage(std::string("en"), std::string());
    w->handleCommand(ui::cm_FichiersEndommages);
    ui::DamagedFilesWindow* d = w->damagedFilesWindow();
    ASSERT_NE(d, nullptr);
    QTreeWidget* l = d->list(analysis::Copy::Fat1);
    ASSERT_EQ(l->topLevelItemCount(), 1);
    EXPECT_EQ(l->headerItem()->text(0), QStringLiteral("File"));
    EXPECT_TRUE(l->topLevelItem(0)->text(1).endsWith(QStringLiteral(" (1 sector)"))) << l->topLevelItem(0)->text(1).toStdString();
    EXPECT_EQ(d->summary(analysis::Copy::Fat1)->text(),
              QStringLiteral("1 file affected by unreadable sectors.\nUnreadable sectors in no file: 2500."));
    const QString tip = map()->toolTip(kBad);
    EXPECT_TRUE(tip.startsWith(QStringLiteral("Sector %1\n").arg(kBad))) << tip.toStdString();
    EXPECT_TRUE(tip.contains(QStringLiteral(", unreadable"))) << tip.toStdString();
}

// However long a damaged file's path, its status stays in sight, also in a narrower window.
TEST_F(DiskMapOnImage, TheStatusOfADamagedFileWithALongPathStaysInSight) {
    w.reset();
    uitest::settle();
    testsupport::ScriptedDisk longNames(uitest::readFile(uitest::imagePath("long_names.img")));
    service = &longNames;
    make();
    ia.checkLeftovers = false;
    ASSERT_TRUE(openDisk());
    const analysis::tDonneesFichier* deep = nullptr;
    const std::function<void(const analysis::tRepertoire&)> find = [&](const analysis::tRepertoire& r) {
        for (const auto& f : r.Fichiers)
            if (f->Donnees.longName == "Fichier numéro 1.txt") deep = &f->Donnees;
        for (const auto& d : r.SousRepertoires) find(*d);
    };
    find(*state().pTeteArbreFAT1);
    ASSERT_NE(deep, nullptr);
    longNames.alwaysFail(deep->SecteurDepart);
    w->goToSector(deep->SecteurDepart);   // the read fails: the file is touched
    w->handleCommand(ui::cm_FichiersEndommages);
    ui::DamagedFilesWindow* d = w->damagedFilesWindow();
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(d));
    for (const int width : {960, 600}) {
        d->resize(width, 360);
        QCoreApplication::processEvents();
        QTreeWidget* l = d->list(analysis::Copy::Fat1);
        ASSERT_EQ(l->topLevelItemCount(), 1);
        EXPECT_TRUE(l->topLevelItem(0)->toolTip(0).contains(QStringLiteral("Fichier numéro 1.txt")));
        const QHeaderView* h = l->header();
        EXPECT_LE(h->sectionViewportPosition(1) + h->sectionSize(1), l->viewport()->width()) << width;
        EXPECT_GE(h->sectionSize(1), l->fontMetrics().horizontalAdvance(l->topLevelItem(0)->text(1))) << width;
    }
}

}  // namespace
