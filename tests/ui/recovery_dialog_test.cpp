// The recovery dialog, the file information dialog and the colour options, driven like a user
// would (clicks and keys on the widgets), on real FAT images analysed by the real analysis, with
// scripted answers standing in for the message boxes and the save dialog.

#include <gtest/gtest.h>

#include "ui/recovery/TreeRecoveryRun.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QImage>
#include <QLabel>
#include <QListView>
#include <QProgressDialog>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "analysis/Driver.h"
#include "disk/Identification.h"
#include "disk/ImageDisk.h"
#include "disk/Mapfile.h"
#include "disk/SectorReader.h"
#include "interaction/MainState.h"
#include "recovery/Rebuild.h"
#include "ui/recovery/DlgInfosFichier.h"
#include "ui/recovery/DlgOptionsRecup.h"
#include "ui/recovery/DlgRecuperation.h"
#include "ui/recovery/RecoveryLists.h"
#include "ui/CatalogTranslator.h"
#include "tests/support/ReadGate.h"
#include "tests/support/ScriptedDisk.h"
#include "tests/support/ScriptedInteraction.h"
#include "tests/support/TestFiles.h"

namespace {

namespace fs = std::filesystem;
using namespace recovery::ui;
using testsupport::ScriptedInteraction;

// Makes the one QApplication the widget tests need and does nothing when it already exists, so
// fixtures and plain tests may both call it in any order. The object is deliberately not deleted:
// widgets can still be used by later tests in the same process.
void ensureApplication() {
    if (QApplication::instance()) return;
    // Qt reads the platform variable while QApplication is constructed, so it must be set before
    // that. A value already present in the environment wins, which lets a developer run the tests
    // on a visible display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // QApplication keeps a reference to argc and uses argv for its whole life, so these have to be
    // static; locals would dangle as soon as this function returned.
    static int argc = 1;
    static char name[] = "test_ui";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);   // lives until the process ends
}

using testsupport::readFile;
using testsupport::TempDir;

std::string image(const char* name) { return std::string(DRAVINE_TEST_IMAGES) + "/" + name; }

// An independent reading of a FAT12 image, as the oracle: the sectors of a file's chain in FAT
// copy `copy` (0 or 1), in chain order.
std::vector<std::uint16_t> fat12Chain(const std::vector<std::uint8_t>& img, std::uint16_t cluster, int copy = 0) {
    // Little-endian 16-bit read at a byte offset, as FAT stores its numbers. It serves both for
    // the boot sector fields and for the pairs of bytes that hold a FAT12 entry.
    const auto u16 = [&](std::size_t o) { return static_cast<unsigned>(img[o] | img[o + 1] << 8); };
    // Boot sector fields: bytes per sector at 11, sectors per cluster at 13, reserved sectors at
    // 14, number of FATs at 16, root entries at 17, sectors per FAT at 22.
    const unsigned bps = u16(11), spc = img[13], res = u16(14), nfats = img[16], rootents = u16(17), spf = u16(22);
    // First sector of the data area, after the reserved sectors, the FATs and the root directory.
    // On a 1.44 MB disk: 1 + 2 * 9 + 224 * 32 / 512 = 1 + 18 + 14 = 33.
    const unsigned zone = res + nfats * spf + rootents * 32 / bps;
    // Byte offset of the chosen FAT copy. With 1 reserved sector and 9 sectors per FAT, copy 0
    // starts at sector 1 and copy 1 at sector 10.
    const std::size_t fat = (res + static_cast<unsigned>(copy) * spf) * bps;
    std::vector<std::uint16_t> out;
    std::vector<unsigned> seen;
    // The walk ends on a free or reserved number below 2, on 0xFF0 and above (reserved, bad or end
    // of chain), or on a cluster already met. The last test keeps a FAT that loops back on itself
    // from hanging the test.
    while (cluster >= 2 && cluster < 0xFF0 && std::find(seen.begin(), seen.end(), cluster) == seen.end()) {
        seen.push_back(cluster);
        // Clusters are numbered from 2, so cluster 2 is the first of the data area. With one
        // sector per cluster and the area at 33, cluster 5 is sector 33 + (5 - 2) = 36.
        for (unsigned s = 0; s < spc; ++s) out.push_back(static_cast<std::uint16_t>(zone + (cluster - 2u) * spc + s));
        // FAT12 packs two entries in three bytes. Cluster 4 reads the word at byte 6 and takes its
        // low 12 bits; cluster 5 reads the word at byte 15 / 2 = 7 and takes its high 12 bits.
        const unsigned w = u16(fat + cluster * 3u / 2u);
        cluster = static_cast<std::uint16_t>(cluster & 1 ? w >> 4 : w & 0xFFF);
    }
    return out;
}

// Concatenates 512-byte sectors in the order given, repeats included, which is what a rebuild of
// whole sectors should write. Each number must lie inside the image, since the iterators are not
// checked.
std::vector<std::uint8_t> sectorsOf(const std::vector<std::uint8_t>& img, const std::vector<std::uint16_t>& sectors) {
    std::vector<std::uint8_t> out;
    for (const std::uint16_t s : sectors) out.insert(out.end(), img.begin() + s * 512, img.begin() + (s + 1) * 512);
    return out;
}

// An Interaction that lets a test act while the save question of a rebuild waits.
class WaitingInteraction : public ScriptedInteraction {
public:
    // Runs inside the save question, before the scripted answer is taken, so the rebuild is still
    // under way. Left empty, the class behaves like a plain ScriptedInteraction.
    std::function<void()> whileAsked;
    std::optional<std::string> askSaveFile(std::string_view caption, std::string_view proposedName,
                                           std::string_view initialFolder) override {
        if (whileAsked) whileAsked();
        return ScriptedInteraction::askSaveFile(caption, proposedName, initialFolder);
    }
};

// A disk image (optionally behind a ddrescue mapfile) analysed as the program does once the
// format is confirmed, and a recovery dialog on it.
class RecoveryOnImage : public ::testing::Test {
protected:
    void open(const std::string& path, const std::string& mapfileText = {}) {
        ensureApplication();
        bytes = readFile(path);
        auto opened = disk::ImageDisk::open(path);
        ASSERT_TRUE(opened) << opened.error;
        if (mapfileText.empty()) {
            disque = std::move(opened.disk);
        } else {
            auto map = disk::Mapfile::parse(mapfileText);
            ASSERT_TRUE(map) << map.error;
            disque = std::make_unique<disk::MapfileDisk>(std::move(opened.disk), std::move(*map.map));
        }
        f.Disque = disque.get();
        f.Dialogue = &ui;
        f.Lecteur = 0;
        ASSERT_EQ(disk::readLogicalSector(f, 0), 0);
        f.NumeroFormat = disk::identifierSecteurAmorcage(f.ContenuSecteur, f.Formats).row;
        f.NbSecteurs = disk::sectorCount(f.F());
        f.ZoneFichiers = disk::fileAreaStart(f.F());
        analysis::ANALYSE_DISQUETTE(f.volume(), f.findings());
        ASSERT_TRUE(f.TabSecteurs1);
        ui.calls.clear();
        // The user is looking at sector 100.
        ASSERT_EQ(disk::readLogicalSector(f, 100), 0);
        shown = f.ContenuSecteur;
        dlg = new DlgRecuperation(controller, nullptr);
        dlg->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg));
    }
    void TearDown() override {
        if (dlg) delete dlg.data();
    }

    int rowOf(int tree, const char* name) const {
        QAbstractItemModel* m = dlg->list(tree)->model();
        for (int r = 0; r < m->rowCount(); ++r) {
            const auto* d = reinterpret_cast<const analysis::tDonneesFichier*>(m->index(r, 0).data(kNodeRole).value<quintptr>());
            if (std::string(d->Nom.data()) == name) return r;
        }
        ADD_FAILURE() << "no " << name << " in list " << tree;
        return -1;
    }
    const analysis::tDonneesFichier* node(int tree, int row) const {
        return reinterpret_cast<const analysis::tDonneesFichier*>(
            dlg->list(tree)->model()->index(row, 0).data(kNodeRole).value<quintptr>());
    }
    void clickRow(int id, int row, Qt::KeyboardModifiers mods = {}) {
        QListView* v = dlg->list(id);
        const QModelIndex i = v->model()->index(row, 0);
        v->scrollTo(i);
        QTest::mouseClick(v->viewport(), Qt::LeftButton, mods, v->visualRect(i).center());
    }
    void click(const char* button) {
        auto* b = dlg->findChild<QPushButton*>(QString::fromLatin1(button));
        ASSERT_NE(b, nullptr) << button;
        QTest::mouseClick(b, Qt::LeftButton);
    }
    std::vector<std::uint16_t> selectedSectors(int id) const {
        std::vector<std::uint16_t> out;
        for (const QModelIndex& i : dlg->list(id)->selectionModel()->selectedRows()) out.push_back(static_cast<std::uint16_t>(i.row()));
        std::sort(out.begin(), out.end());
        return out;
    }
    std::vector<std::uint16_t> chainOf(int tree, const char* name, int copy = 0) {
        return fat12Chain(bytes, node(tree, rowOf(tree, name))->ClusterDepart, copy);
    }
    // Picks a file in a tree, adds its sectors and rebuilds it into the scratch folder.
    std::vector<std::uint8_t> rebuild(int tree, const char* name, const char* add, const std::string& out) {
        click("id_Vider");
        clickRow(tree, rowOf(tree, name));
        click(add);
        ui.saveFiles.push_back(out);
        click("id_Recuperer");
        return readFile(out);
    }
    // The classic rebuild: whole sectors, whatever the entry's size (one box to untick).
    void wholeSectors() {
        auto* box = dlg->findChild<QCheckBox*>(QStringLiteral("trimRebuiltFile"));
        ASSERT_NE(box, nullptr);
        ASSERT_TRUE(box->isChecked());
        box->setChecked(false);
        ASSERT_FALSE(f.trimRebuiltFile);
    }
    void expectPositionKept() const {
        EXPECT_EQ(f.SecteurLogique, 100);
        EXPECT_EQ(f.ContenuSecteur, shown);
    }

    std::vector<std::uint8_t> bytes;
    std::unique_ptr<disk::DiskService> disque;
    WaitingInteraction ui;
    interaction::MainController controller{nullptr, nullptr, {}};
    interaction::tFenetrePrincipale& f = controller.state();
    interaction::tTab1024 shown{};
    QPointer<DlgRecuperation> dlg;
    TempDir tmp;
};

TEST_F(RecoveryOnImage, ClickingAFileSelectsExactlyItsChainOnItsSide) {
    // In this image the two FAT copies disagree about the same file, so each tree must follow its
    // own copy: using FAT 1 for both sides would show up at once.
    open(image("fats_differ.img"));
    // FAT 2 cuts FRAG.BIN after its first cluster; FAT 1 has the whole fragmented chain.
    const std::vector<std::uint16_t> whole = chainOf(id_Arborescence1, "frag.bin", 0);
    ASSERT_GT(whole.size(), 2u);
    // An unbroken run 40, 41, 42 gives 42 - 40 + 1 = 3, its own length. The file must not be like
    // that, or a dialog that merely took consecutive sectors from the first one would pass too.
    ASSERT_NE(whole.back() - whole.front() + 1u, whole.size()) << "the file should be fragmented";

    clickRow(id_Arborescence1, rowOf(id_Arborescence1, "frag.bin"));
    std::vector<std::uint16_t> sorted = whole;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(selectedSectors(id_Secteurs1), sorted);
    // The current row is the first sector of the chain, not the lowest selected number; the
    // unsorted chain is used here for that reason.
    EXPECT_EQ(dlg->list(id_Secteurs1)->currentIndex().row(), whole.front());
    EXPECT_TRUE(selectedSectors(id_Secteurs2).empty());

    clickRow(id_Arborescence2, rowOf(id_Arborescence2, "frag.bin"));
    EXPECT_EQ(selectedSectors(id_Secteurs2), fat12Chain(bytes, node(id_Arborescence2, rowOf(id_Arborescence2, "frag.bin"))->ClusterDepart, 1));
    EXPECT_EQ(selectedSectors(id_Secteurs2).size(), 1u);
    EXPECT_EQ(selectedSectors(id_Secteurs1), sorted) << "the other side keeps its selection";

    // A selection changed by hand comes back by clicking the file again.
    clickRow(id_Secteurs1, 0);
    // The file is already the current row of the tree, so no change of current item takes place:
    // the click itself has to restore the selection.
    clickRow(id_Arborescence1, rowOf(id_Arborescence1, "frag.bin"));
    EXPECT_EQ(selectedSectors(id_Secteurs1), sorted);
}

// An erased file selects its guess: on this image each one is intact, so the run of sectors its
// size needs from its first one.
TEST_F(RecoveryOnImage, ErasedEntriesSelectTheirGuessButA05NameIsALiveFile) {
    open(image("e5_name.img"));
    // README.TXT's first byte is stored as 0x05: the name shows 0xE5, but the entry is alive.
    int live = -1, erased = -1;
    for (int r = 0; r < dlg->list(id_Arborescence1)->model()->rowCount(); ++r) {
        const auto* d = node(id_Arborescence1, r);
        if (static_cast<unsigned char>(d->Nom[0]) == 0xE5 && !d->erased() && std::string(d->Nom.data() + 1) == "eadme.txt") live = r;
        if (d->erased() && !(d->Attribut & 0x10) && erased == -1) erased = r;
    }
    ASSERT_NE(live, -1);
    ASSERT_NE(erased, -1);

    clickRow(id_Arborescence1, live);
    EXPECT_EQ(selectedSectors(id_Secteurs1), chainOf(id_Arborescence1, "\xE5" "eadme.txt"));
    EXPECT_EQ(shownName(*node(id_Arborescence1, live)), QString::fromUtf8("Õeadme.txt"));

    clickRow(id_Arborescence1, erased);
    const auto* gone = node(id_Arborescence1, erased);
    std::vector<std::uint16_t> run;
    for (int i = 0; i < (gone->Taille + 511) / 512; ++i) run.push_back(static_cast<std::uint16_t>(gone->SecteurDepart + i));
    ASSERT_FALSE(run.empty());
    EXPECT_EQ(selectedSectors(id_Secteurs1), run);
    EXPECT_TRUE(shownName(*node(id_Arborescence1, erased)).startsWith(QLatin1Char('?')));
    EXPECT_EQ(static_cast<unsigned char>(node(id_Arborescence1, erased)->Nom[0]), 0xE5) << "the node keeps its byte";
}

// Deleted entries in their own colour, with their first character restored and a mark; each
// selects its guess (an overwritten one, nothing); the option hides them all.
TEST_F(RecoveryOnImage, DeletedEntriesShowTheirGuessAndCanBeHidden) {
    open(image("deleted1440.img"));
    const auto rowNamed = [&](const QString& shown) {
        QAbstractItemModel* m = dlg->list(id_Arborescence1)->model();
        for (int r = 0; r < m->rowCount(); ++r)
            if (m->index(r, 0).data(Qt::AccessibleTextRole).toString() == shown) return r;
        return -1;
    };
    const int releve = rowNamed(QStringLiteral("relevÉ~1.txt (Relevé de comptes.txt) (effacé)"));
    ASSERT_NE(releve, -1) << "the first character comes back from the long name";
    const auto* d = node(id_Arborescence1, releve);
    EXPECT_EQ(static_cast<unsigned char>(d->Nom[0]), 0xE5) << "the node keeps its byte";
    const auto* delegue = qobject_cast<RecoveryDelegate*>(dlg->list(id_Arborescence1)->itemDelegate());
    ASSERT_NE(delegue, nullptr);
    const QModelIndex i = dlg->list(id_Arborescence1)->model()->index(releve, 0);
    EXPECT_EQ(delegue->textColour(i), toQColor(f.OptionsDlgRecup[settings::kDeletedColour]));
    EXPECT_NE(delegue->textColour(i), toQColor(f.OptionsDlgRecup[123]));

    // Intact: the two clusters its 1019 bytes need, from its first sector on.
    clickRow(id_Arborescence1, releve);
    EXPECT_EQ(selectedSectors(id_Secteurs1), (std::vector<std::uint16_t>{d->SecteurDepart,
                                                                         static_cast<std::uint16_t>(d->SecteurDepart + 1)}));
    click("id_Ajouter1");
    EXPECT_EQ(dlg->list(id_Secteurs)->model()->rowCount(), 2);
    // GAP.BIN had no long name (its first character stays unknown) and OVER.BIN took its clusters.
    const int gap = rowNamed(QStringLiteral("?ap.bin (effacé)"));
    ASSERT_NE(gap, -1);
    clickRow(id_Arborescence1, gap);
    EXPECT_TRUE(selectedSectors(id_Secteurs1).empty());

    const int before = dlg->list(id_Arborescence1)->model()->rowCount();
    DlgOptionsRecup options(f.OptionsDlgRecup, nullptr, [&] { dlg->APPLIQUER_OPTIONS_RECUP(); });
    options.show();
    auto* masquer = options.findChild<QCheckBox*>(QStringLiteral("id_MasquerEffaces"));
    ASSERT_NE(masquer, nullptr);
    QTest::mouseClick(masquer, Qt::LeftButton);
    QTest::mouseClick(qobject_cast<QWidget*>(options.control(1)), Qt::LeftButton);
    EXPECT_TRUE(f.OptionsDlgRecup.hideDeleted);
    QAbstractItemModel* m = dlg->list(id_Arborescence1)->model();
    // SUB/GAP.BIN, FragD.bin, Relevé..., LONG/..., OLD and its two files.
    EXPECT_EQ(m->rowCount(), before - 7);
    for (int r = 0; r < m->rowCount(); ++r) EXPECT_FALSE(node(id_Arborescence1, r)->erased()) << r;
    // The new model still picks files.
    clickRow(id_Arborescence1, rowOf(id_Arborescence1, "wall.bin"));
    EXPECT_EQ(selectedSectors(id_Secteurs1).size(), 1u);
}

// A deleted file's guess, added as it was picked, comes back as recover --deleted writes it: cut
// to its entry's size and dated; the name proposed stays the one for a file no map names. The
// guess changed by hand is written whole.
TEST_F(RecoveryOnImage, ADeletedFileRebuiltFromItsGuessIsCutToItsSizeAndDated) {
    open(image("deleted1440.img"));
    int releve = -1;
    QAbstractItemModel* m = dlg->list(id_Arborescence1)->model();
    for (int r = 0; r < m->rowCount(); ++r)
        if (m->index(r, 0).data(Qt::AccessibleTextRole).toString() == QStringLiteral("relevÉ~1.txt (Relevé de comptes.txt) (effacé)"))
            releve = r;
    ASSERT_NE(releve, -1);
    const auto* d = node(id_Arborescence1, releve);
    ASSERT_EQ(d->Taille, 1019);
    click("id_Vider");
    clickRow(id_Arborescence1, releve);
    click("id_Ajouter1");
    ui.saveFiles.push_back(tmp.file("releve"));
    click("id_Recuperer");
    const std::vector<std::uint8_t> run =
        sectorsOf(bytes, {d->SecteurDepart, static_cast<std::uint16_t>(d->SecteurDepart + 1)});
    EXPECT_EQ(readFile(tmp.file("releve")), std::vector<std::uint8_t>(run.begin(), run.begin() + 1019));
    EXPECT_EQ(fs::last_write_time(tmp.file("releve")),
              fs::file_time_type::clock::from_sys(std::chrono::system_clock::from_time_t(*recovery::entryTime(d->Date, d->Heure))));
    bool proposed = false;
    for (const auto& c : ui.calls)
        if (c.kind == "save") proposed = c.text.rfind("dravine.dta|", 0) == 0;
    EXPECT_TRUE(proposed);

    // One sector more by hand: no longer the guess, so whole sectors.
    click("id_Vider");
    clickRow(id_Arborescence1, releve);
    click("id_Ajouter1");
    dlg->AJOUTER_SECTEUR_COURANT();
    ui.saveFiles.push_back(tmp.file("by-hand"));
    click("id_Recuperer");
    EXPECT_EQ(fs::file_size(tmp.file("by-hand")), 3u * 512);
}

// A directory whose entry was zeroed and the file after it, below "<chaînes perdues>" at the end
// of both trees; a lost file selects its chain.
// Each FAT copy unreadable in another sector (FAT 1's first, FAT 2's second) cuts BIG.BIN; the
// merged copy, put in place of either column, gives its whole chain, and the sectors added from it
// are described by the merged map, which names the file to write.
TEST_F(RecoveryOnImage, TheMergedCopyTakesTheColumnItIsChosenFor) {
    std::ostringstream map;
    map << std::hex << "# Mapfile\n0x0 + 1\n0x0 0x200 +\n0x200 0x200 -\n0x400 0x600 +\n0xa00 0x200 -\n0xc00 0x"
        << (1440 - 6) * 512 << " +\n";
    open(image("damage.img"), map.str());
    const auto chosen = [&](int tree) {
        clickRow(tree, rowOf(tree, "big.bin"));
        return selectedSectors(tree == id_Arborescence1 ? id_Secteurs1 : id_Secteurs2);
    };
    const std::size_t cut1 = chosen(id_Arborescence1).size(), cut2 = chosen(id_Arborescence2).size();
    ASSERT_LT(cut1, 840u);
    ASSERT_LT(cut2, 840u);
    auto* copie1 = dlg->findChild<QToolButton*>(QStringLiteral("id_Copie1"));
    ASSERT_NE(copie1, nullptr);
    EXPECT_EQ(copie1->text(), QStringLiteral("FAT 1"));

    for (const int column : {1, 2}) {
        const int tree = column == 1 ? id_Arborescence1 : id_Arborescence2;
        const int sectors = column == 1 ? id_Secteurs1 : id_Secteurs2;
        ASSERT_TRUE(dlg->setMergedColumn(column, true));
        EXPECT_TRUE(dlg->columnMerged(column));
        EXPECT_EQ(dlg->findChild<QToolButton*>(QStringLiteral("id_Copie%1").arg(column))->text(), QStringLiteral("FAT fusionnée"));
        EXPECT_EQ(chosen(tree).size(), 840u) << "420 clusters of 2 sectors, whole";
        click(column == 1 ? "id_Ajouter1" : "id_Ajouter2");
        const std::vector<std::int32_t> items = dlg->sectorsToRecover();
        ASSERT_EQ(items.size(), 840u);
        for (const std::int32_t v : items) ASSERT_EQ(listeDe(v), kListMerged);
        EXPECT_EQ(recovery::proposedFileName(f, items), "big.bin");
        click("id_Vider");
        ASSERT_TRUE(dlg->setMergedColumn(column, false));
        EXPECT_EQ(chosen(tree).size(), column == 1 ? cut1 : cut2) << "the column's own FAT again";
        EXPECT_EQ(listeDe(dlg->list(sectors)->model()->index(0, 0).data(kValueRole).toInt()), sectors);
    }
}

// Lost chains are gathered under a heading placed after the ordinary entries. The test finds that
// heading in both trees and checks the rows that follow it, then clicks the lost file and compares
// its sectors with the raw FAT.
TEST_F(RecoveryOnImage, LostChainsComeLastInBothTrees) {
    open(image("zeroed_dir.img"));
    for (const int tree : {id_Arborescence1, id_Arborescence2}) {
        QAbstractItemModel* m = dlg->list(tree)->model();
        std::vector<QString> tail;
        for (int r = 0; r < m->rowCount(); ++r) tail.push_back(m->index(r, 0).data(Qt::AccessibleTextRole).toString());
        // Rows are compared by displayed text in list order; the length check must come before
        // at[1] to at[3] are read, as the heading could be the last row.
        const auto at = std::find(tail.begin(), tail.end(), QStringLiteral("<chaînes perdues>"));
        ASSERT_NE(at, tail.end()) << tree;
        // Its lost file first, then the lost directory and what it holds.
        ASSERT_GE(tail.end() - at, 4);
        EXPECT_EQ(at[1], QStringLiteral("PERDU0001.BIN"));
        EXPECT_EQ(at[2], QStringLiteral("PERDU0001"));
        EXPECT_EQ(at[3], QStringLiteral("x.txt"));
    }
    QAbstractItemModel* m = dlg->list(id_Arborescence1)->model();
    int lost = -1;
    for (int r = 0; r < m->rowCount(); ++r)
        if (m->index(r, 0).data(Qt::AccessibleTextRole).toString() == QStringLiteral("PERDU0001.BIN")) lost = r;
    clickRow(id_Arborescence1, lost);
    const auto* d = node(id_Arborescence1, lost);
    // NOTE.TXT's chain in FAT 1, as an independent reading of the image gives it.
    EXPECT_EQ(selectedSectors(id_Secteurs1), fat12Chain(bytes, d->ClusterDepart));
    // Fixes the length as well, so that two empty or cut chains cannot agree by accident.
    EXPECT_EQ(selectedSectors(id_Secteurs1).size(), 2u);
}

TEST_F(RecoveryOnImage, AFileFromATreeIsCutToItsSizeAndDatedAndAnEmptyOneWrittenEmpty) {
    open(image("tree1440.img"));
    for (const char* name : {"readme.txt", "frag.bin"}) {
        const std::string upper = name == std::string("readme.txt") ? "README.TXT" : "FRAG.BIN";
        // The .mtype files hold the contents expected for the files of the image, at their exact
        // size. With the trimming box left ticked the rebuilt file must be equal byte for byte,
        // without the slack of its last sector.
        const std::vector<std::uint8_t> mtype = readFile(image(("tree1440." + upper + ".mtype").c_str()));
        EXPECT_EQ(rebuild(id_Arborescence1, name, "id_Ajouter1", tmp.file(name)), mtype) << name;
        const auto* d = node(id_Arborescence1, rowOf(id_Arborescence1, name));
        // The written file takes the date of its directory entry. The entry's time passes through
        // the system clock into the filesystem clock, since last_write_time is expressed in the
        // latter.
        EXPECT_EQ(fs::last_write_time(tmp.file(name)),
                  fs::file_time_type::clock::from_sys(std::chrono::system_clock::from_time_t(*recovery::entryTime(d->Date, d->Heure))))
            << name;
    }
    // A list changed by hand is written whole, as always: here the chain and one sector more.
    click("id_Vider");
    clickRow(id_Arborescence1, rowOf(id_Arborescence1, "readme.txt"));
    click("id_Ajouter1");
    // Adds the displayed sector, 100 since open. The list no longer matches the tree's file, so
    // its size is not applied and the result is a multiple of 512 bytes.
    dlg->AJOUTER_SECTEUR_COURANT();
    ui.saveFiles.push_back(tmp.file("by-hand"));
    click("id_Recuperer");
    EXPECT_EQ(fs::file_size(tmp.file("by-hand")), dlg->sectorsToRecover().size() * 512);

    // The empty file: no sector to add, and it comes back empty, under its name.
    click("id_Vider");
    clickRow(id_Arborescence1, rowOf(id_Arborescence1, "empty.txt"));
    click("id_Ajouter1");
    // Adding an empty file puts nothing in the list and says so in a box. The dialog still has to
    // remember which file was meant, because the next click on Recuperer writes it, empty and
    // under its own name.
    EXPECT_EQ(ui.boxes().back().title, "Fichier vide");
    EXPECT_TRUE(dlg->sectorsToRecover().empty());
    ui.saveFiles.push_back(tmp.file("empty"));
    click("id_Recuperer");
    ASSERT_TRUE(fs::exists(tmp.file("empty")));
    EXPECT_EQ(fs::file_size(tmp.file("empty")), 0u);
    EXPECT_EQ(ui.boxes().back().text, "Opération effectuée sans erreur !");
    bool proposed = false;
    // The recorded text of a save question is the proposed name, a bar, then the folder. The loop
    // overwrites the flag each time, so the last question decides.
    for (const auto& c : ui.calls)
        if (c.kind == "save") proposed = c.text.rfind("EMPTY.TXT|", 0) == 0;
    EXPECT_TRUE(proposed);
}

TEST_F(RecoveryOnImage, AddThenRebuildGivesTheFileAsMtypeReadsItPaddedToWholeSectors) {
    open(image("tree1440.img"));
    wholeSectors();
    // Counts how often the dialog announces a change of the current sector: one signal is expected
    // for each of the two rebuilds, although many sectors are read in between.
    QSignalSpy changed(dlg.data(), &DlgRecuperation::currentSectorChanged);
    for (const char* name : {"readme.txt", "frag.bin"}) {
        const std::string upper = name == std::string("readme.txt") ? "README.TXT" : "FRAG.BIN";
        const std::vector<std::uint8_t> mtype = readFile(image(("tree1440." + upper + ".mtype").c_str()));
        const std::vector<std::uint8_t> got = rebuild(id_Arborescence1, name, "id_Ajouter1", tmp.file(name));
        // Rounded up to whole sectors: the 1998 bytes of FRAG.BIN give (1998 + 511) / 512 = 4
        // sectors, so 2048 bytes.
        ASSERT_EQ(got.size(), (mtype.size() + 511) / 512 * 512) << name;
        EXPECT_TRUE(std::equal(mtype.begin(), mtype.end(), got.begin())) << name;
        // The slack of the last sector is the disk's, as the sectors were written whole.
        EXPECT_EQ(got, sectorsOf(bytes, chainOf(id_Arborescence1, name))) << name;
        EXPECT_EQ(ui.boxes().back().text, "Opération effectuée sans erreur !");
        expectPositionKept();
    }
    EXPECT_EQ(changed.count(), 2);
    EXPECT_FALSE(dlg->rebuildRunning());
}

TEST_F(RecoveryOnImage, TheFat2SideRebuildsWhatFat2Says) {
    open(image("fats_differ.img"));
    // FAT 2 ends the chain after one cluster, so the rebuild from that side gives 512 bytes even
    // though the entry's size is larger. The same file taken from the FAT 1 side comes out whole.
    const std::vector<std::uint8_t> one = rebuild(id_Arborescence2, "frag.bin", "id_Ajouter2", tmp.file("f2"));
    EXPECT_EQ(one, sectorsOf(bytes, chainOf(id_Arborescence2, "frag.bin", 1)));
    EXPECT_EQ(one.size(), 512u);
    const std::vector<std::uint8_t> whole = rebuild(id_Arborescence1, "frag.bin", "id_Ajouter1", tmp.file("f1"));
    const std::vector<std::uint8_t> mtype = readFile(image("tree1440.FRAG.BIN.mtype"));
    // The size is tested first because std::equal, given only the start of the second range, would
    // read past the end of a file that is too short.
    EXPECT_TRUE(whole.size() >= mtype.size() && std::equal(mtype.begin(), mtype.end(), whole.begin()));
}

// Unreadable: FRAG.BIN's second sector is marked bad in a ddrescue mapfile.
class UnreadableSector : public RecoveryOnImage {
protected:
    void SetUp() override {
        const std::string path = image("tree1440.img");
        const auto img = readFile(path);
        // The chain from the root entry, read independently.
        std::uint16_t cluster = 0;
        for (std::size_t o = 19 * 512; o < 33 * 512; o += 32)
            if (std::string(reinterpret_cast<const char*>(&img[o]), 11) == "FRAG    BIN") cluster = static_cast<std::uint16_t>(img[o + 26] | img[o + 27] << 8);
        ASSERT_NE(cluster, 0);
        chain = fat12Chain(img, cluster);
        ASSERT_GE(chain.size(), 3u);
        bad = chain[1];
        std::ostringstream map;
        const std::size_t badAt = std::size_t{bad} * 512;
        map << std::hex << "# Mapfile\n0x0 + 1\n0x0 0x" << badAt << " +\n0x" << badAt << " 0x200 -\n0x"
            << badAt + 512 << " 0x" << img.size() - badAt - 512 << " +\n";
        open(path, map.str());
    }
    std::vector<std::uint16_t> chain;
    std::uint16_t bad = 0;
};

// The mapfile's bad sector is drawn in the unreadable colour in both sector lists and in the
// list to recover, the others in their usage colour.
TEST_F(UnreadableSector, KnownUnreadableSectorsShowInTheirOwnColour) {
    clickRow(id_Arborescence1, rowOf(id_Arborescence1, "frag.bin"));
    click("id_Ajouter1");
    const QColor illisible = toQColor(f.OptionsDlgRecup[settings::kUnreadableColour]);
    for (const int id : {id_Secteurs1, id_Secteurs2, id_Secteurs}) {
        QListView* v = dlg->list(id);
        const auto* delegue = qobject_cast<RecoveryDelegate*>(v->itemDelegate());
        ASSERT_NE(delegue, nullptr);
        for (int r = 0; r < v->model()->rowCount(); ++r) {
            const QModelIndex i = v->model()->index(r, 0);
            const std::uint16_t n = secteurDe(i.data(kValueRole).toInt());
            if (n != bad && n != chain[0]) continue;
            EXPECT_EQ(delegue->textColour(i) == illisible, n == bad) << id << " sector " << n;
        }
    }
}

TEST_F(UnreadableSector, YesKeepsGoingWithZerosNoStopsAfterTheGoodSectors) {
    wholeSectors();
    const std::string question =
        "Au moins un des secteurs à récupérer est illisible.\n\rPar conséquent, le fichier recréé risque d'être "
        "inutilisable !\n\r\n\rSecteur illisible : " +
        std::to_string(bad) + ".\n\r\n\rDésirez-vous poursuivre la récupération ?";
    // Answers the question about the unreadable sector; it has to be queued before the rebuild
    // that asks it.
    ui.answers.push_back(interaction::id_Yes);
    const std::vector<std::uint8_t> kept = rebuild(id_Arborescence1, "frag.bin", "id_Ajouter1", tmp.file("yes"));
    // The file keeps its length and order: the missing sector takes up its 512 bytes as zeros, so
    // what follows stays at its proper offset.
    std::vector<std::uint8_t> expected = sectorsOf(bytes, chain);
    std::fill(expected.begin() + 512, expected.begin() + 1024, 0);   // the drive delivered nothing there
    EXPECT_EQ(kept, expected);
    auto boxes = ui.boxes();
    ASSERT_GE(boxes.size(), 2u);
    // The question is the last box but one, as the result box follows it.
    EXPECT_EQ(boxes[boxes.size() - 2].text, question);
    EXPECT_EQ(boxes[boxes.size() - 2].buttons, interaction::Buttons::YesNo);
    EXPECT_EQ(boxes.back().title, "Résultat de la récupération");
    EXPECT_EQ(boxes.back().text, "Le fichier est peut-être inutilisable.");
    expectPositionKept();

    ui.answers.push_back(interaction::id_No);
    const std::vector<std::uint8_t> stopped = rebuild(id_Arborescence1, "frag.bin", "id_Ajouter1", tmp.file("no"));
    // After No, the sectors written before the bad one stay in the file: here just the first of
    // the chain.
    EXPECT_EQ(stopped, sectorsOf(bytes, {chain[0]}));
    EXPECT_EQ(ui.boxes().back().text, "Opération stoppée pour cause de secteur(s) illisible(s).");
    expectPositionKept();
}

TEST_F(RecoveryOnImage, ProposedNameAndFolder) {
    open(image("tree1440.img"));
    // The text of the most recent save question, found by walking the calls backwards, or an empty
    // string when none was asked. Several questions are asked in this test, so older ones must not
    // be read by mistake.
    const auto proposal = [&] {
        for (auto it = ui.calls.rbegin(); it != ui.calls.rend(); ++it)
            if (it->kind == "save") return it->text;
        return std::string();
    };
    // The highest sector number, as they count from 0: a disk of 2880 sectors ends at 2879.
    const std::uint16_t last = static_cast<std::uint16_t>(f.NbSecteurs - 1);   // a free sector
    const std::uint16_t readme = chainOf(id_Arborescence1, "readme.txt").front();
    const int erasedRow = rowOf(id_Arborescence1, "\xE5" "el.txt");
    const std::uint16_t erased = node(id_Arborescence1, erasedRow)->SecteurDepart;

    // Free sector, then a sector of a named file taken from the FAT 2 list: the file's name.
    clickRow(id_Secteurs1, last);
    click("id_Ajouter1");
    clickRow(id_Secteurs2, readme);
    click("id_Ajouter2");
    ui.saveFiles.push_back(std::nullopt);   // cancelled: nothing written, nothing shown
    click("id_Recuperer");
    // The free sector comes first in the list but belongs to no file, so the name comes from the
    // next item. It was added from the other FAT's list, so both origins are searched.
    EXPECT_EQ(proposal().substr(0, proposal().find('|')), "readme.txt");
    EXPECT_TRUE(ui.boxes().empty());

    // Only a free sector and the start of an erased entry: the default name.
    click("id_Vider");
    clickRow(id_Secteurs1, last);
    click("id_Ajouter1");
    clickRow(id_Secteurs1, erased);
    click("id_Ajouter1");
    // The folder of this answer matters as well as its name: the last check of the test expects it
    // to be proposed at the following rebuild.
    ui.saveFiles.push_back(tmp.file("first.dta"));
    click("id_Recuperer");
    EXPECT_EQ(proposal().substr(0, proposal().find('|')), "dravine.dta");

    // The folder of the last rebuild is proposed next time.
    ui.saveFiles.push_back(std::nullopt);
    click("id_Recuperer");
    EXPECT_EQ(proposal().substr(proposal().find('|') + 1), tmp.path().string());
}

// The list of sectors to recover: one table of operations, each from a known list and current item.
struct ListCase {
    const char* name;
    // Initial contents, added one click at a time so that repeats and any order are possible.
    std::vector<std::uint16_t> before;   // sectors, all from list 201
    int current;                         // −1: none
    std::vector<std::uint16_t> picked;   // ctrl-clicked in list 201, in this order
    const char* button;                  // or "current:add" / "current:insert" for the content window's commands
    // Expected sector numbers in list order; the order is part of the check.
    std::vector<std::uint16_t> after;
    // Index the current item must have afterwards, -1 when there should be none.
    int currentAfter;
    bool message = false;                // "Il n'y a aucun secteur selectionné"
};

// GoogleTest finds this overload by argument type and prints the case's name in failure messages;
// without it the struct would be dumped as raw bytes.
void PrintTo(const ListCase& c, std::ostream* os) { *os << c.name; }

// Joins the fixture that opens an image with the parameter source, so each table row runs on a
// freshly opened dialog.
class ListOperations : public RecoveryOnImage, public ::testing::WithParamInterface<ListCase> {};

TEST_P(ListOperations, ChangeTheListAsDesigned) {
    const ListCase& c = GetParam();
    open(image("tree1440.img"));
    // A click without a modifier replaces the source selection, so each press of the button adds
    // exactly one sector and the list gets the order of the table.
    for (const std::uint16_t s : c.before) {
        clickRow(id_Secteurs1, s);
        click("id_Ajouter1");
    }
    // The last sector clicked above is still selected; unless it is cleared, the Ctrl-clicks would
    // add to it and the operation would take one sector too many.
    dlg->list(id_Secteurs1)->clearSelection();
    dlg->setCurrentItem(c.current);
    for (const std::uint16_t s : c.picked) clickRow(id_Secteurs1, s, Qt::ControlModifier);
    // A recognisable sector for the two commands that take the displayed one; button cases do not
    // expect it anywhere.
    f.SecteurLogique = 40;
    const std::string b = c.button;
    if (b == "current:add")
        dlg->AJOUTER_SECTEUR_COURANT();
    else if (b == "current:insert")
        dlg->INSERER_SECTEUR_COURANT();
    else
        click(c.button);

    std::vector<std::uint16_t> got;
    for (const std::int32_t v : dlg->sectorsToRecover()) got.push_back(secteurDe(v));
    EXPECT_EQ(got, c.after);
    EXPECT_EQ(dlg->currentItem(), c.currentAfter);
    // Holds for the content window's commands too: the sector they add is recorded as coming from
    // the FAT 1 list.
    for (const std::int32_t v : dlg->sectorsToRecover()) EXPECT_EQ(listeDe(v), id_Secteurs1);
    const auto boxes = ui.boxes();
    // An equality, so the message must appear where the table asks for it and must be absent in
    // the other cases.
    EXPECT_EQ(!boxes.empty() && boxes.back().text == "Il n'y a aucun secteur selectionné", c.message);
    EXPECT_EQ(selectedSectors(id_Secteurs1).size(), c.picked.size()) << "the source selection stays";
}

// Inserting puts the sorted picks before the current item, which stays current: 10 and 11 go
// before sector 2, whose index moves from 1 to 3. Deleting keeps the index, so the next item
// becomes current: index 1 of {1, 2, 3} leaves {1, 3} with 3 current. Deleting the last item steps
// back to the new last one, and an emptied list has none.
INSTANTIATE_TEST_SUITE_P(Table, ListOperations, ::testing::Values(
    ListCase{"add_in_increasing_order", {}, -1, {7, 3}, "id_Ajouter1", {3, 7}, -1},
    ListCase{"add_twice_lists_twice", {5}, -1, {5}, "id_Ajouter1", {5, 5}, -1},
    ListCase{"add_nothing_selected", {1}, -1, {}, "id_Ajouter1", {1}, -1, true},
    ListCase{"insert_before_current_which_stays", {1, 2, 3}, 1, {11, 10}, "id_Inserer1", {1, 10, 11, 2, 3}, 3},
    ListCase{"insert_without_current_appends", {1, 2}, -1, {10}, "id_Inserer1", {1, 2, 10}, -1},
    ListCase{"insert_nothing_selected", {1}, 0, {}, "id_Inserer1", {1}, 0, true},
    ListCase{"up", {1, 2, 3}, 1, {}, "id_Haut", {2, 1, 3}, 0},
    ListCase{"up_on_first", {1, 2, 3}, 0, {}, "id_Haut", {1, 2, 3}, 0},
    ListCase{"up_without_current", {1, 2}, -1, {}, "id_Haut", {1, 2}, -1},
    ListCase{"down", {1, 2, 3}, 1, {}, "id_Bas", {1, 3, 2}, 2},
    ListCase{"down_on_last", {1, 2, 3}, 2, {}, "id_Bas", {1, 2, 3}, 2},
    ListCase{"delete_middle", {1, 2, 3}, 1, {}, "id_Supprimer", {1, 3}, 1},
    ListCase{"delete_last_makes_new_last_current", {1, 2, 3}, 2, {}, "id_Supprimer", {1, 2}, 1},
    ListCase{"delete_only_item", {1}, 0, {}, "id_Supprimer", {}, -1},
    ListCase{"delete_without_current", {1, 2}, -1, {}, "id_Supprimer", {1, 2}, -1},
    ListCase{"empty", {1, 2, 3}, 1, {}, "id_Vider", {}, -1},
    ListCase{"current_sector_added", {1, 2}, 0, {}, "current:add", {1, 2, 40}, 0},
    ListCase{"current_sector_inserted", {1, 2}, 1, {}, "current:insert", {1, 40, 2}, 2},
    ListCase{"current_sector_inserted_without_current", {1}, -1, {}, "current:insert", {1, 40}, -1}),
    [](const auto& info) { return std::string(info.param.name); });

// The item picked by hand in the list is the one the buttons move, and the list's selection
// follows what they did.
TEST_F(RecoveryOnImage, TheItemPickedInTheListIsTheOneMoved) {
    open(image("tree1440.img"));
    for (const std::uint16_t s : std::initializer_list<std::uint16_t>{1, 2, 3}) {
        clickRow(id_Secteurs1, s);
        click("id_Ajouter1");
    }
    clickRow(id_Secteurs, 2);
    EXPECT_EQ(dlg->currentItem(), 2);
    click("id_Haut");
    std::vector<std::uint16_t> got;
    for (const std::int32_t v : dlg->sectorsToRecover()) got.push_back(secteurDe(v));
    EXPECT_EQ(got, (std::vector<std::uint16_t>{1, 3, 2}));
    EXPECT_EQ(selectedSectors(id_Secteurs), (std::vector<std::uint16_t>{1})) << "row 1 selected";

    // Unpicked by hand: the buttons have no item to work on.
    clickRow(id_Secteurs, 1, Qt::ControlModifier);
    EXPECT_EQ(dlg->currentItem(), -1);
    click("id_Supprimer");
    EXPECT_EQ(dlg->sectorsToRecover().size(), 3u);
}

TEST_F(RecoveryOnImage, AClosingCommandWaitsForTheRebuild) {
    open(image("tree1440.img"));
    wholeSectors();
    clickRow(id_Arborescence1, rowOf(id_Arborescence1, "readme.txt"));
    click("id_Ajouter1");
    const std::vector<std::int32_t> listed = dlg->sectorsToRecover();
    ui.whileAsked = [&] {
        EXPECT_TRUE(dlg->rebuildRunning());
        EXPECT_FALSE(dlg->close());
        dlg->reject();   // "&Fermer" and Escape take this path
        QApplication::processEvents();
        ASSERT_FALSE(dlg.isNull());
        EXPECT_TRUE(dlg->isVisible());
        // The content window adds the current sector meanwhile: not written by this rebuild.
        dlg->AJOUTER_SECTEUR_COURANT();
    };
    ui.saveFiles.push_back(tmp.file("waited"));
    click("id_Recuperer");
    ui.whileAsked = nullptr;
    const auto boxes = ui.boxes();
    ASSERT_GE(boxes.size(), 3u);
    EXPECT_EQ(boxes[0].title, "Erreur");
    EXPECT_EQ(fs::file_size(tmp.file("waited")), listed.size() * 512);
    EXPECT_EQ(dlg->sectorsToRecover().size(), listed.size() + 1);

    // Once it is over the dialog closes, and leaves its rectangle behind.
    dlg->move(123, 77);
    QSignalSpy closed(dlg.data(), &DlgRecuperation::closed);
    EXPECT_TRUE(dlg->close());
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dlg.isNull());
    EXPECT_EQ(f.CoordDlgRecuperation.left, 123);
    EXPECT_EQ(f.CoordDlgRecuperation.top, 77);
    EXPECT_NE(f.CoordDlgRecuperation.right, 0);

    auto* again = new DlgRecuperation(controller, nullptr);
    again->show();
    EXPECT_EQ(again->frameGeometry().topLeft(), QPoint(123, 77));
    EXPECT_EQ(again->frameGeometry().width(), f.CoordDlgRecuperation.right - f.CoordDlgRecuperation.left);
    EXPECT_TRUE(again->sectorsToRecover().empty()) << "the list is lost with the dialog";
    dlg = again;
}

TEST_F(RecoveryOnImage, KeyboardMnemonicsEnterAndEscape) {
    open(image("tree1440.img"));
    dlg->activateWindow();
    // Alt mnemonics and keyboard focus work only in the active window, so the keys must wait for
    // that.
    ASSERT_TRUE(QTest::qWaitForWindowActive(dlg));
    // Alt+S goes to the FAT 1 sector list (its label's mnemonic); the arrows move in it.
    QTest::keyClick(dlg, Qt::Key_S, Qt::AltModifier);
    ASSERT_EQ(QApplication::focusWidget(), dlg->list(id_Secteurs1));
    // Down moves from sector 0 to 1, and Shift+Down extends the selection to 2, which gives the
    // two sectors expected below.
    QTest::keyClick(dlg->list(id_Secteurs1), Qt::Key_Down);
    QTest::keyClick(dlg->list(id_Secteurs1), Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(dlg, Qt::Key_A, Qt::AltModifier);   // "&Ajouter -->", pressed as a click is (animated)
    // A mnemonic presses the button with an animation and the click comes on release, a moment
    // later. A check made at once would find the list still empty.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dlg->sectorsToRecover().empty(); }, 2000));
    std::vector<std::uint16_t> got;
    for (const std::int32_t v : dlg->sectorsToRecover()) got.push_back(secteurDe(v));
    EXPECT_EQ(got, (std::vector<std::uint16_t>{1, 2}));
    // Enter in a list presses nothing: no save question comes (the script has none).
    QTest::keyClick(dlg->list(id_Secteurs1), Qt::Key_Return);
    EXPECT_TRUE(ui.calls.empty());
    QTest::keyClick(dlg->list(id_Secteurs1), Qt::Key_Escape);
    // Delivers the pending deletion, without which the pointer would still be set although the
    // window is closed.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dlg.isNull()) << "Escape closes through \"&Fermer\"";
}

TEST_F(RecoveryOnImage, FiveThousandSevenHundredSixtySectorsScrollAndSelectAtOnce) {
    using clock = std::chrono::steady_clock;
    const auto t0 = clock::now();
    open(image("tree2880.img"));
    const auto t1 = clock::now();
    ASSERT_EQ(dlg->list(id_Secteurs1)->model()->rowCount(), 5760);
    QListView* v = dlg->list(id_Secteurs1);
    v->setFocus();
    QTest::keyClick(v, Qt::Key_A, Qt::ControlModifier);   // every sector of the disk
    click("id_Ajouter1");
    ASSERT_EQ(dlg->sectorsToRecover().size(), 5760u);
    QTest::keyClick(v, Qt::Key_End);
    QTest::keyClick(dlg->list(id_Secteurs), Qt::Key_End);
    (void)v->grab();
    (void)dlg->list(id_Secteurs)->grab();
    clickRow(id_Arborescence1, rowOf(id_Arborescence1, "frag.bin"));
    const auto t2 = clock::now();
    const auto ms = [](auto d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); };
    // Both times go into the test report as properties. The limit below applies just to the
    // selecting, adding and scrolling; opening and analysis are recorded without a bound.
    RecordProperty("open_ms", static_cast<int>(ms(t1 - t0)));
    RecordProperty("select_add_scroll_ms", static_cast<int>(ms(t2 - t1)));
    std::printf("analysis+dialog %lld ms; select all, add 5760, scroll, repaint, pick a file %lld ms\n",
                static_cast<long long>(ms(t1 - t0)), static_cast<long long>(ms(t2 - t1)));
    EXPECT_LT(ms(t2 - t1), 1500) << "a user would see that";
}

// What an item of a sector list says, by usage code.
TEST(RecoveryLists, SectorDescriptions) {
    analysis::tDonneesFichier hote;
    std::snprintf(hote.Nom.data(), hote.Nom.size(), "readme.txt");
    const struct { std::uint8_t us; const analysis::tDonneesFichier* h; std::uint16_t next; const char* text; int colour; } cases[] = {
        {analysis::us_Alloue, &hote, 57, "readme.txt --> 57", 108},
        {analysis::us_Alloue, nullptr, 57, "Fichier indéterminé --> 57", 108},
        {analysis::us_FinDeChaine, &hote, 0, "readme.txt - Fin", 109},
        {analysis::us_FinDeChaine, nullptr, 0, "Fichier indéterminé - Fin", 109},
        {analysis::us_Libre, nullptr, 0, "Secteur libre", 110},
        {analysis::us_Cache, nullptr, 0, "Secteur caché", 107},
        {analysis::us_FATDefectueuse, nullptr, 0, "??? FAT endommagée", 105},
        {analysis::us_Amorcage, nullptr, 0, "Zone d'amorçage", 102},
        {12, nullptr, 0, "FAT n° 2", 104},
    };
    for (const auto& c : cases) {
        const analysis::tDonneesSecteur s{c.us, c.h, c.next};
        EXPECT_EQ(sectorDescription(s).toStdString(), c.text);
        EXPECT_EQ(sectorColourEntry(c.us), c.colour) << c.text;
    }
}

TEST(RecoveryLists, TreeListsFilesFirstThenEachDirectoryWithItsContents) {
    const auto nom = [](analysis::tDonneesFichier& d, const char* n, std::uint16_t niveau) {
        std::snprintf(d.Nom.data(), d.Nom.size(), "%s", n);
        d.Niveau = niveau;
    };
    analysis::tRepertoire racine;
    auto fichier = [&](analysis::tRepertoire& r, const char* n, std::uint16_t niveau) {
        r.Fichiers.push_back(std::make_unique<analysis::tFichier>());
        nom(r.Fichiers.back()->Donnees, n, niveau);
    };
    auto rep = [&](analysis::tRepertoire& r, const char* n, std::uint16_t niveau) -> analysis::tRepertoire& {
        r.SousRepertoires.push_back(std::make_unique<analysis::tRepertoire>());
        nom(r.SousRepertoires.back()->Donnees, n, niveau);
        return *r.SousRepertoires.back();
    };
    fichier(racine, "a", 0);
    analysis::tRepertoire& d = rep(racine, "D", 0);
    fichier(racine, "z", 0);
    fichier(d, "b", 1);
    analysis::tRepertoire& e = rep(d, "E", 1);
    fichier(e, "c", 2);
    rep(racine, "F", 0);
    const TreeListModel m(&racine);
    std::string order;
    for (int r = 0; r < m.rowCount(); ++r) order += m.node(r)->Nom.data();
    EXPECT_EQ(order, "azDbEcF");
    EXPECT_EQ(TreeListModel(nullptr).rowCount(), 0);
}

TEST(FileInformation, DateTimeAndSectorCount) {
    const struct { std::uint16_t date, heure; const char* text; } dates[] = {
        {static_cast<std::uint16_t>(21 << 9 | 1 << 5 | 1), static_cast<std::uint16_t>(13 << 11 | 32 << 5 | 15), "  01-01-2001 à 13:32:30"},
        {0, 0, "  00-00-1980 à 00:00:00"},
        {static_cast<std::uint16_t>(127 << 9 | 13 << 5 | 31), 0xFFFF, "  31-13-2107 à 31:63:62"},
    };
    for (const auto& d : dates) EXPECT_EQ(dateTimeText(d.date, d.heure).toStdString(), d.text);
    const struct { std::int32_t taille; std::uint16_t b; const char* text; } sizes[] = {
        {0, 512, "  0"}, {512, 512, "  1"}, {513, 512, "  2"}, {1024, 512, "  2"}, {1024, 1024, "  1"},
        {0x7FFFFFFF, 512, "  4194304"},   // a damaged entry's size: no 16-bit wrap
    };
    for (const auto& s : sizes) EXPECT_EQ(sectorCountText(s.taille, s.b).toStdString(), s.text) << s.taille;
}

// The demo disk: fixed dates (12 March 1999, 14:30), a deleted file, two unreadable sectors.
class OnDemoDisk : public RecoveryOnImage {
protected:
    // Builds the image with the project's own script in the scratch folder, which belongs to the
    // base fixture and so exists by now. A non-zero exit status stops the set-up before the image
    // is opened.
    void SetUp() override {
        const std::string cmd = "bash '" + std::string(DRAVINE_SOURCE_DIR) + "/scripts/make-demo-disk.sh' '" +
                                tmp.path().string() + "' >/dev/null";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        open(tmp.file("demo.img"));
    }
};

TEST_F(OnDemoDisk, FileInformationOfAKnownEntry) {
    const int row = rowOf(id_Arborescence1, "notes.txt");
    clickRow(id_Arborescence1, row);
    const analysis::tDonneesFichier* notes = node(id_Arborescence1, row);
    bool seen = false;
    QTimer::singleShot(0, [&] {
        auto* info = qobject_cast<DlgInfosFichier*>(QApplication::activeModalWidget());
        ASSERT_NE(info, nullptr);
        seen = true;
        EXPECT_EQ(info->windowTitle(), QString::fromUtf8("Dravine 2.00 - Infos du fichier sélectionné"));
        EXPECT_EQ(info->labelText(id_NomFichier), QStringLiteral("  notes.txt"));
        EXPECT_EQ(info->labelText(id_DateHeure), QString::fromUtf8("  12-03-1999 à 14:30:00"));
        EXPECT_EQ(info->labelText(id_TailleOctets), QStringLiteral("  ") + QString::number(notes->Taille));
        EXPECT_EQ(info->labelText(id_TailleSecteurs), QStringLiteral("  ") + QString::number((notes->Taille + 511) / 512));
        EXPECT_TRUE(info->checked(id_AttributA));
        for (const int id : {id_AttributD, id_AttributH, id_AttributS, id_AttributR}) EXPECT_FALSE(info->checked(id)) << id;
        // The check boxes only show.
        QTest::mouseClick(qobject_cast<QWidget*>(info->control(id_AttributH)), Qt::LeftButton);
        EXPECT_FALSE(info->checked(id_AttributH));
        QTest::mouseClick(qobject_cast<QWidget*>(info->control(1)), Qt::LeftButton);
    });
    click("id_InfosFichier1");
    EXPECT_TRUE(seen);
}

// An entry with a long name keeps its 8.3 name and shows the long one beside it, in the tree and
// in the information dialog; one without shows its 8.3 name alone.
TEST_F(OnDemoDisk, TheLongNameStandsBesideTheShortOne) {
    const int row = rowOf(id_Arborescence1, "budget~1.txt");
    QAbstractItemModel* m = dlg->list(id_Arborescence1)->model();
    EXPECT_EQ(m->index(row, 0).data(Qt::AccessibleTextRole).toString(), QStringLiteral("budget~1.txt (budget-previsionnel-2027.txt)"));
    EXPECT_EQ(m->index(rowOf(id_Arborescence1, "notes.txt"), 0).data(Qt::AccessibleTextRole).toString(), QStringLiteral("notes.txt"));
    clickRow(id_Arborescence1, row);
    bool seen = false;
    QTimer::singleShot(0, [&] {
        auto* info = qobject_cast<DlgInfosFichier*>(QApplication::activeModalWidget());
        ASSERT_NE(info, nullptr);
        seen = true;
        EXPECT_EQ(info->labelText(id_NomFichier), QStringLiteral("  budget~1.txt"));
        EXPECT_EQ(info->labelText(id_NomLong), QStringLiteral("  budget-previsionnel-2027.txt"));
        QTest::mouseClick(qobject_cast<QWidget*>(info->control(1)), Qt::LeftButton);
    });
    click("id_InfosFichier1");
    EXPECT_TRUE(seen);
}

// The dialog can be made larger, never smaller than laid out: the lists take the room, the
// buttons keep their size; a row wider than its list scrolls into view, and the size is kept.
TEST_F(OnDemoDisk, TheDialogGrowsAndItsListsShowTheirWholeText) {
    const QSize laidOut = dlg->size();
    EXPECT_EQ(dlg->minimumSize(), laidOut);
    EXPECT_GT(dlg->maximumWidth(), laidOut.width());
    QListView* tree = dlg->list(id_Arborescence1);
    const int row = rowOf(id_Arborescence1, "budget~1.txt");
    const QString text = tree->model()->index(row, 0).data(Qt::AccessibleTextRole).toString();
    const auto reach = [&] { return tree->viewport()->width() + tree->horizontalScrollBar()->maximum(); };
    EXPECT_GE(reach(), tree->fontMetrics().horizontalAdvance(text)) << "the long name can be scrolled to";

    auto* recuperer = dlg->findChild<QPushButton*>(QStringLiteral("id_Recuperer"));
    const QSize button = recuperer->size();
    const QRect before101 = dlg->list(id_Secteurs)->geometry(), before202 = tree->geometry();
    dlg->resize(laidOut + QSize(240, 150));
    QCoreApplication::processEvents();
    EXPECT_EQ(dlg->size(), laidOut + QSize(240, 150));
    EXPECT_GT(tree->width(), before202.width() + 60);
    EXPECT_GT(tree->height(), before202.height() + 60);
    EXPECT_GT(dlg->list(id_Secteurs)->height(), before101.height() + 130);
    EXPECT_EQ(recuperer->size(), button);
    // Nothing overlaps: each side's sector list starts below its tree's button.
    EXPECT_GT(dlg->list(id_Secteurs1)->geometry().top(), dlg->findChild<QPushButton*>(QStringLiteral("id_InfosFichier1"))->geometry().bottom());
    EXPECT_LE(dlg->list(id_Secteurs2)->geometry().right(), dlg->width());
    EXPECT_GE(reach(), tree->fontMetrics().horizontalAdvance(text));

    const QSize grown = dlg->frameGeometry().size();
    delete dlg.data();
    auto* again = new DlgRecuperation(controller, nullptr);
    again->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(again));
    EXPECT_EQ(again->frameGeometry().size(), grown) << "the size comes back with the place";
    dlg = again;
}

TEST_F(OnDemoDisk, AColourEditedInTheOptionsShowsInTheLists) {
    const std::uint16_t libre = static_cast<std::uint16_t>(f.NbSecteurs - 1);
    QListView* v = dlg->list(id_Secteurs1);
    v->scrollTo(v->model()->index(libre, 0));
    const auto hasPixel = [&](QRgb colour) {
        const QImage img = v->viewport()->grab(v->visualRect(v->model()->index(libre, 0))).toImage();
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if ((img.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF)) return true;
        return false;
    };
    ASSERT_TRUE(hasPixel(qRgb(0, 0x80, 0))) << "free sectors start green";

    f.OptionsDlgRecup[115] = 0x123456;   // never used, must come back as it was
    DlgOptionsRecup options(f.OptionsDlgRecup, nullptr, [&] { dlg->APPLIQUER_OPTIONS_RECUP(); });
    options.setColourPicker([](settings::tCouleur initial, QWidget*) -> std::optional<settings::tCouleur> {
        EXPECT_EQ(initial, settings::Vert);
        return 0x0000FF;   // pure red, 0x00BBGGRR
    });
    options.show();
    QTest::mouseClick(qobject_cast<QWidget*>(options.control(id_BtnSecteurLibre)), Qt::LeftButton);
    const QImage swatch = options.control(210)->grab().toImage();
    EXPECT_EQ(swatch.pixel(swatch.width() / 2, swatch.height() / 2) & 0xFFFFFF, qRgb(255, 0, 0) & 0xFFFFFF);
    EXPECT_EQ(f.OptionsDlgRecup[110], settings::Vert) << "only OK writes back";
    QTest::mouseClick(qobject_cast<QWidget*>(options.control(1)), Qt::LeftButton);
    EXPECT_EQ(f.OptionsDlgRecup[110], 0x0000FFu);
    EXPECT_EQ(f.OptionsDlgRecup[115], 0x123456u);
    EXPECT_TRUE(hasPixel(qRgb(255, 0, 0)));
    EXPECT_FALSE(hasPixel(qRgb(0, 0x80, 0)));
}

TEST(ColourOptions, DefaultThenCancelOrOk) {
    ensureApplication();
    settings::tOptionsDlgRecup table = settings::initialColours();
    ASSERT_EQ(table[107], settings::Violet);
    table[112] = 42;
    {
        DlgOptionsRecup d(table, nullptr);
        QTest::mouseClick(qobject_cast<QWidget*>(d.control(id_Defaut)), Qt::LeftButton);
        EXPECT_EQ(d.workingCopy()[107], settings::Bleu);
        QTest::mouseClick(qobject_cast<QWidget*>(d.control(2)), Qt::LeftButton);
    }
    EXPECT_EQ(table[107], settings::Violet) << "Annuler keeps the table";
    {
        DlgOptionsRecup d(table, nullptr);
        d.setColourPicker([](settings::tCouleur, QWidget*) { return std::optional<settings::tCouleur>{}; });
        QTest::mouseClick(qobject_cast<QWidget*>(d.control(id_BtnFichier)), Qt::LeftButton);   // chooser cancelled
        QTest::mouseClick(qobject_cast<QWidget*>(d.control(id_Defaut)), Qt::LeftButton);
        QTest::mouseClick(qobject_cast<QWidget*>(d.control(1)), Qt::LeftButton);
    }
    EXPECT_EQ(table[107], settings::Bleu);
    EXPECT_EQ(table[123], settings::Noir);
    EXPECT_EQ(table[112], 42u);
}

// Not a check: with DRAVINE_SCREENSHOTS=DIR, leaves DIR/recovery.png of the dialog on the demo
// disk, a file of the FAT 1 tree picked and added.
TEST_F(OnDemoDisk, Screenshot) {
    const QByteArray dir = qgetenv("DRAVINE_SCREENSHOTS");
    if (dir.isEmpty()) GTEST_SKIP() << "set DRAVINE_SCREENSHOTS to a folder";
    clickRow(id_Arborescence1, rowOf(id_Arborescence1, "notes.txt"));
    click("id_Ajouter1");
    dlg->setCurrentItem(1);
    dlg->list(id_Secteurs1)->setFocus();
    dlg->resize(dlg->size() + QSize(200, 60));   // enlarged: the long names show whole
    QApplication::processEvents();
    ASSERT_TRUE(dlg->grab().save(QString::fromUtf8(dir) + QStringLiteral("/recovery.png")));
}


// ---- Every file at once ------------------------------------------------------------------------

// The whole tree's dialog answered as proposed, into the next folder of folders (none left: cancelled);
// each proposal is kept.
void answerWholeTree(DlgRecuperation* dlg, std::vector<std::string>& folders, std::vector<WholeTreeChoice>& proposals,
                     std::function<void(WholeTreeChoice&)> change = {}) {
    dlg->treeRecovery().chooseWholeTree = [&folders, &proposals, change](QWidget*, const WholeTreeChoice& proposed,
                                                                         const std::vector<analysis::Copy>&) {
        proposals.push_back(proposed);
        if (folders.empty()) return std::optional<WholeTreeChoice>();
        WholeTreeChoice c = proposed;
        c.folder = folders.front();
        folders.erase(folders.begin());
        if (change) change(c);
        return std::optional<WholeTreeChoice>(c);
    };
}

class TreeRecoveryOnImage : public RecoveryOnImage {
protected:
    void SetUp() override {
        open(image("tree1440.img"));
        dlg->treeRecovery().chooseFolder = [this](QWidget*, const std::string& start) -> std::optional<std::string> {
            starts.push_back(start);
            if (folders.empty()) return std::nullopt;
            const std::string next = folders.front();
            folders.erase(folders.begin());
            return next;
        };
        dlg->treeRecovery().openFolder = [this](const std::string& folder) { opened.push_back(folder); };
        answerWholeTree(dlg, folders, proposals);
    }
    nlohmann::json manifest(const std::string& folder) const {
        return nlohmann::json::parse(readText(folder + "/dravine-manifest.json"));
    }
    static std::string readText(const std::string& path) {
        const auto b = readFile(path);
        return {b.begin(), b.end()};
    }
    std::vector<std::string> folders, starts, opened;
    std::vector<WholeTreeChoice> proposals;
};

TEST_F(TreeRecoveryOnImage, BothTreesOfferTheirFolderAndTheWholeTree) {
    for (const int tree : {id_Arborescence1, id_Arborescence2}) {
        std::unique_ptr<QMenu> onFolder(dlg->treeMenu(tree, rowOf(tree, "DOCS")));
        ASSERT_EQ(onFolder->actions().size(), 2);
        EXPECT_EQ(onFolder->actions()[0]->text(), QString::fromUtf8("Récupérer ce dossier..."));
        EXPECT_EQ(onFolder->actions()[1]->text(), QString::fromUtf8("Récupérer toute l'arborescence..."));
        EXPECT_TRUE(onFolder->actions()[0]->isEnabled());
        std::unique_ptr<QMenu> onFile(dlg->treeMenu(tree, rowOf(tree, "readme.txt")));
        EXPECT_FALSE(onFile->actions()[0]->isEnabled());
        EXPECT_TRUE(onFile->actions()[1]->isEnabled());
    }

    // DOCS of FAT 2's tree, from its context menu.
    folders.push_back(tmp.file("docs"));
    ui.answers.push_back(interaction::id_No);
    std::unique_ptr<QMenu> menu(dlg->treeMenu(id_Arborescence2, rowOf(id_Arborescence2, "DOCS")));
    menu->actions()[0]->trigger();
    EXPECT_EQ(readText(tmp.file("docs") + "/SUB1/X.TXT"), readText(image("tree1440.DOCS_SUB1_X.TXT.mtype")));
    EXPECT_TRUE(fs::exists(tmp.file("docs") + "/SUB1/SUB2/Nom long dans sous-rep.txt"));
    const auto m = manifest(tmp.file("docs"));
    EXPECT_EQ(m["fat"], "2");
    EXPECT_EQ(m["folder"], "/DOCS");
    EXPECT_TRUE(m["complete"]);
    const auto box = ui.boxes().back();
    EXPECT_EQ(box.title, "Résultat de la récupération");
    EXPECT_EQ(box.text, "Récupération dans " + tmp.file("docs") + " :\n\r4 fichiers (FAT 2) : 4 intacts, 0 endommagé." +
                            "\n\r\n\rOuvrir le dossier " + tmp.file("docs") + " ?");
    EXPECT_EQ(box.buttons, interaction::Buttons::YesNo);
    EXPECT_TRUE(opened.empty());
    expectPositionKept();

    // The button proposes the advised copy (here "avec la FAT 1 ou 2": the merged one), whatever
    // side was picked last; Yes opens the folder.
    clickRow(id_Arborescence2, rowOf(id_Arborescence2, "readme.txt"));
    folders.push_back(tmp.file("all"));
    ui.answers.push_back(interaction::id_Yes);
    click("recoverAll");
    ASSERT_FALSE(proposals.empty());
    EXPECT_EQ(proposals.back().folder, tmp.file("docs"));   // the folder used last
    EXPECT_EQ(proposals.back().copy, analysis::Copy::Merged);
    EXPECT_EQ(readText(tmp.file("all") + "/README.TXT"), readText(image("tree1440.README.TXT.mtype")));
    EXPECT_EQ(fs::file_size(tmp.file("all") + "/EMPTY.TXT"), 0u);
    EXPECT_EQ(manifest(tmp.file("all"))["fat"], "merged");
    EXPECT_EQ(opened, std::vector<std::string>{tmp.file("all")});

    // Cancelled folder dialog: nothing at all.
    const std::size_t boxes = ui.boxes().size();
    click("recoverAll");
    EXPECT_EQ(ui.boxes().size(), boxes);

    // The same folder again: asked before anything is replaced; No leaves it as it is.
    folders.push_back(tmp.file("all"));
    ui.answers.push_back(interaction::id_No);
    click("recoverAll");
    EXPECT_NE(ui.boxes().back().text.find("contient déjà une récupération complète"), std::string::npos);
    EXPECT_EQ(ui.boxes().back().buttons, interaction::Buttons::YesNo);
}

// A refusal is known by its kind, not by its words: a folder whose name holds those of the
// "already complete" refusal, and another recovery's manifest, is refused with no question (a Yes
// there would replace that other recovery).
TEST_F(TreeRecoveryOnImage, AnotherRecoveryIsRefusedWhateverTheFolderIsCalled) {
    const std::string folder = tmp.file("récupération complète");
    folders.push_back(folder);
    ui.answers.push_back(interaction::id_No);
    std::unique_ptr<QMenu> menu(dlg->treeMenu(id_Arborescence2, rowOf(id_Arborescence2, "DOCS")));
    menu->actions()[0]->trigger();
    ASSERT_EQ(manifest(folder)["folder"], "/DOCS");

    folders.push_back(folder);
    click("recoverAll");
    const auto box = ui.boxes().back();
    EXPECT_EQ(box.title, "Erreur");
    EXPECT_EQ(box.text, "Le dossier " + folder + " contient le manifeste d'une autre récupération.");
    EXPECT_EQ(manifest(folder)["folder"], "/DOCS");
}

TEST_F(TreeRecoveryOnImage, ACancelLeavesAManifestThatSaysSoAndTheNextRunGoesOn) {
    folders.push_back(tmp.file("cut"));
    ui.answers.push_back(interaction::id_No);
    // The recovery is modal and has its own progress window, so the cancel is scheduled first and
    // fires when the run lets events through. The window is found by type among the top-level
    // widgets.
    QTimer::singleShot(0, [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* p = qobject_cast<QProgressDialog*>(w)) p->cancel();
    });
    click("recoverAll");
    const auto m = manifest(tmp.file("cut"));
    EXPECT_FALSE(m["complete"]);
    EXPECT_EQ(m["stopped"], "interrompue par l'utilisateur");
    EXPECT_NE(ui.boxes().back().text.find("Récupération interrompue : interrompue par l'utilisateur."), std::string::npos);

    folders.push_back(tmp.file("cut"));
    // A single answer is enough: the folder holds an unfinished recovery, so it is continued
    // without a question about replacing, and the No goes to the final box.
    ui.answers.push_back(interaction::id_No);
    click("recoverAll");
    EXPECT_TRUE(manifest(tmp.file("cut"))["complete"]);
    EXPECT_NE(ui.boxes().back().text.find("Suite d'une récupération interrompue"), std::string::npos);
}

// A read of the recovery that hangs: the dialog goes on painting, and the progress's cancel takes
// effect at that read (its track's request); the run then reads nothing more and says it was
// stopped.
TEST_F(TreeRecoveryOnImage, ACancelWhileAReadHangsStopsAtThatRead) {
    testsupport::ScriptedDisk hanging{bytes};
    testsupport::ReadGate gate;
    hanging.onRead = [&gate](const testsupport::ScriptedDisk::Read&) { gate.pass(); };
    f.Disque = &hanging;
    folders.push_back(tmp.file("hang"));
    ui.answers.push_back(interaction::id_No);
    int ticks = 0, paints = 0, readsAtCancel = -1;
    struct PaintCount : QObject {
        testsupport::ReadGate& gate;
        int& paints;
        PaintCount(testsupport::ReadGate& g, int& p) : gate(g), paints(p) {}
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint && gate.blocked()) ++paints;
            return false;
        }
    } count(gate, paints);
    dlg->installEventFilter(&count);
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (readsAtCancel >= 0 || !gate.blocked()) return;
        if (++ticks == 1) dlg->update();
        if (paints == 0 && ticks < 500) return;
        QProgressDialog* progress = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* p = qobject_cast<QProgressDialog*>(w)) progress = p;
        ASSERT_NE(progress, nullptr);
        readsAtCancel = hanging.reads;
        progress->findChild<QPushButton*>()->click();   // its "Annuler"
        gate.release();
    });
    watch.start(2);
    gate.holdRead(10);
    click("recoverAll");

    EXPECT_FALSE(gate.timedOut()) << "the window did not run while the read blocked";
    EXPECT_GT(paints, 0);
    ASSERT_GE(readsAtCancel, 0);
    // A whole track is one request of the drive, which the double serves sector by sector: the
    // rest of the blocked read's track may follow it, nothing else.
    const auto& blocked = hanging.log[static_cast<std::size_t>(readsAtCancel - 1)];
    for (std::size_t i = static_cast<std::size_t>(readsAtCancel); i < hanging.log.size(); ++i)
        EXPECT_TRUE(hanging.log[i].head == blocked.head && hanging.log[i].track == blocked.track) << "a read after the cancel: " << i;
    const auto m = manifest(tmp.file("hang"));
    EXPECT_FALSE(m["complete"]);
    EXPECT_EQ(m["stopped"], "interrompue par l'utilisateur");
}

TEST_F(UnreadableSector, TheSummaryListsTheDamagedFile) {
    std::vector<std::string> folders{tmp.file("bad")};
    std::vector<WholeTreeChoice> proposals;
    answerWholeTree(dlg, folders, proposals);
    ui.answers.push_back(interaction::id_No);
    click("recoverAll");
    const auto box = ui.boxes().back();
    EXPECT_EQ(box.icon, interaction::Icon::Exclamation);
    EXPECT_NE(box.text.find("1 endommagé"), std::string::npos);
    EXPECT_NE(box.text.find("Fichiers à vérifier :\n\rFRAG.BIN : endommagé, secteur illisible " + std::to_string(bad)),
              std::string::npos);
    EXPECT_EQ(fs::file_size(tmp.file("bad") + "/FRAG.BIN"), 1998u);
}

// The copy "Récupérer tout..." proposes, writes and names is the one the report advises, and it
// recovers from it what dravine-cli recover does (its summary line, for each disk).
struct AdvisedCase {
    const char* image;
    bool fatsApart;   // FAT 1's first sector and FAT 2's second unreadable
    analysis::Copy copy;
    const char* key;
    const char* label;
    const char* summary;
};
void PrintTo(const AdvisedCase& c, std::ostream* os) { *os << c.image << (c.fatsApart ? " (FATs apart)" : ""); }

class AdvisedCopyInTheWindow : public RecoveryOnImage, public ::testing::WithParamInterface<AdvisedCase> {};

TEST_P(AdvisedCopyInTheWindow, RecoverAllProposesWritesAndNamesIt) {
    const AdvisedCase& c = GetParam();
    std::string map;
    if (c.fatsApart) {
        std::ostringstream m;
        m << std::hex << "# Mapfile\n0x0 + 1\n0x0 0x200 +\n0x200 0x200 -\n0x400 0x600 +\n0xa00 0x200 -\n0xc00 0x"
          << (1440 - 6) * 512 << " +\n";
        map = m.str();
    }
    open(image((std::string(c.image) + ".img").c_str()), map);
    std::vector<std::string> folders{tmp.file("all")};
    std::vector<WholeTreeChoice> proposals;
    answerWholeTree(dlg, folders, proposals);
    ui.answers.push_back(interaction::id_No);
    click("recoverAll");
    ASSERT_EQ(proposals.size(), 1u);
    EXPECT_EQ(proposals[0].copy, c.copy);
    const auto m = nlohmann::json::parse(readFile(tmp.file("all") + "/dravine-manifest.json"));
    EXPECT_EQ(m["fat"], c.key);
    EXPECT_EQ(m["fat_copy"], c.key);
    EXPECT_NE(ui.boxes().back().text.find(std::string(" fichiers (") + c.label + ") : "), std::string::npos)
        << ui.boxes().back().text;
    EXPECT_EQ(ui.boxes().back().text.substr(0, ui.boxes().back().text.find(".\n\r")),
              "Récupération dans " + tmp.file("all") + " :\n\r" + c.summary);
    // Only the merged copy reaches every file of this disk whole.
    if (c.fatsApart)
        for (const char* name : {"BIG.BIN", "INSIDE.BIN", "SLACK.BIN", "SUBDIR/A.TXT"}) {
            std::string golden = std::string("damage.") + name + ".mtype";
            std::replace(golden.begin(), golden.end(), '/', '_');
            EXPECT_EQ(readFile(tmp.file("all") + "/" + name), readFile(image(golden.c_str()))) << name;
        }
}

INSTANTIATE_TEST_SUITE_P(Reports, AdvisedCopyInTheWindow, ::testing::Values(
    AdvisedCase{"fats_differ", false, analysis::Copy::Fat1, "1", "FAT 1",                         // "avec la FAT 1."
                "50 fichiers (FAT 1) : 50 intacts, 0 endommagé"},
    AdvisedCase{"fat1_first_sector_zero", false, analysis::Copy::Fat2, "2", "FAT 2",              // "avec la FAT 2."
                "50 fichiers (FAT 2) : 50 intacts, 0 endommagé"},
    AdvisedCase{"tree1440", false, analysis::Copy::Merged, "merged", "FAT fusionnée",             // "avec la FAT 1 ou 2."
                "50 fichiers (FAT fusionnée) : 50 intacts, 0 endommagé"},
    AdvisedCase{"cross_link", false, analysis::Copy::Merged, "merged", "FAT fusionnée",           // "Parcourir ..."
                "50 fichiers (FAT fusionnée) : 48 intacts, 2 endommagés"},
    AdvisedCase{"damage", true, analysis::Copy::Merged, "merged", "FAT fusionnée",                // "avec la FAT fusionnée."
                "6 fichiers (FAT fusionnée) : 6 intacts, 0 endommagé"}));

// A column switched to the merged copy recovers that copy: its folder, and its whole tree proposed.
TEST_F(RecoveryOnImage, AMergedColumnRecoversTheMergedCopy) {
    std::ostringstream map;
    map << std::hex << "# Mapfile\n0x0 + 1\n0x0 0x200 +\n0x200 0x200 -\n0x400 0x600 +\n0xa00 0x200 -\n0xc00 0x"
        << (1440 - 6) * 512 << " +\n";
    open(image("damage.img"), map.str());
    std::vector<std::string> folders;
    std::vector<WholeTreeChoice> proposals;
    answerWholeTree(dlg, folders, proposals);
    dlg->treeRecovery().chooseFolder = [this](QWidget*, const std::string&) { return std::optional<std::string>(tmp.file("sub")); };
    ASSERT_TRUE(dlg->setMergedColumn(1, true));
    ui.answers.push_back(interaction::id_No);
    std::unique_ptr<QMenu> menu(dlg->treeMenu(id_Arborescence1, rowOf(id_Arborescence1, "SUBDIR")));
    ASSERT_TRUE(menu->actions()[0]->isEnabled());
    menu->actions()[0]->trigger();
    const auto m = nlohmann::json::parse(readFile(tmp.file("sub") + "/dravine-manifest.json"));
    EXPECT_EQ(m["fat_copy"], "merged");
    EXPECT_EQ(m["folder"], "/SUBDIR");
    EXPECT_EQ(readFile(tmp.file("sub") + "/A.TXT"), readFile(image("damage.SUBDIR_A.TXT.mtype")));

    // "Récupérer toute l'arborescence..." proposes what each column shows.
    for (const auto& [tree, copy] : {std::pair{id_Arborescence1, analysis::Copy::Merged}, std::pair{id_Arborescence2, analysis::Copy::Fat2}}) {
        std::unique_ptr<QMenu> whole(dlg->treeMenu(tree, 0));
        whole->actions()[1]->trigger();
        ASSERT_FALSE(proposals.empty());
        EXPECT_EQ(proposals.back().copy, copy);
    }
}

// "<chaînes perdues>" is in no folder of the tree: the box says so, nothing is written. The
// whole tree's dialog takes them, with what to do of unreadable sectors.
TEST_F(RecoveryOnImage, LostChainsAreNoFolderButTheWholeTreeTakesThem) {
    open(image("zeroed_dir.img"));
    QAbstractItemModel* m = dlg->list(id_Arborescence1)->model();
    int lost = -1;
    for (int r = 0; r < m->rowCount(); ++r)
        if (m->index(r, 0).data(Qt::AccessibleTextRole).toString() == QStringLiteral("<chaînes perdues>")) lost = r;
    ASSERT_GE(lost, 0);
    bool asked = false;
    dlg->treeRecovery().chooseFolder = [&asked](QWidget*, const std::string&) {
        asked = true;
        return std::optional<std::string>();
    };
    std::unique_ptr<QMenu> menu(dlg->treeMenu(id_Arborescence1, lost));
    ASSERT_TRUE(menu->actions()[0]->isEnabled());
    menu->actions()[0]->trigger();
    EXPECT_FALSE(asked);
    ASSERT_FALSE(ui.boxes().empty());
    EXPECT_EQ(ui.boxes().back().title, "Récupérer ce dossier");
    EXPECT_NE(ui.boxes().back().text.find("Les chaînes perdues ne sont dans aucun dossier"), std::string::npos);

    std::vector<std::string> folders{tmp.file("all")};
    std::vector<WholeTreeChoice> proposals;
    answerWholeTree(dlg, folders, proposals, [](WholeTreeChoice& c) {
        c.lost = true;
        c.onBad = recovery::OnBad::Mark;
    });
    ui.answers.push_back(interaction::id_No);
    click("recoverAll");
    const auto manifest = nlohmann::json::parse(readFile(tmp.file("all") + "/dravine-manifest.json"));
    EXPECT_EQ(manifest["on_bad"], "mark");
    EXPECT_TRUE(fs::exists(tmp.file("all") + "/<chaînes perdues>/PERDU0001.BIN"));
}

// The dialog itself: filled in as proposed, and what is changed there is what it returns.
TEST(WholeTreeDialog, ProposesThenReturnsWhatIsChosen) {
    ensureApplication();
    WholeTreeChoice proposed;
    proposed.folder = "/tmp/ici";
    proposed.copy = analysis::Copy::Fat2;
    QTimer::singleShot(0, [] {
        QDialog* d = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QStringLiteral("wholeTreeDialog") && w->isVisible()) d = qobject_cast<QDialog*>(w);
        ASSERT_NE(d, nullptr);
        auto* copy = d->findChild<QComboBox*>(QStringLiteral("wholeCopy"));
        EXPECT_EQ(copy->count(), 3);
        EXPECT_EQ(copy->currentText(), QStringLiteral("FAT 2"));
        EXPECT_EQ(d->findChild<QLineEdit*>(QStringLiteral("wholeFolder"))->text(), QStringLiteral("/tmp/ici"));
        EXPECT_FALSE(d->findChild<QCheckBox*>(QStringLiteral("wholeLost"))->isChecked());
        copy->setCurrentIndex(2);
        d->findChild<QCheckBox*>(QStringLiteral("wholeDeleted"))->setChecked(true);
        d->findChild<QComboBox*>(QStringLiteral("wholeOnBad"))->setCurrentIndex(2);
        d->findChild<QPushButton*>(QStringLiteral("wholeOk"))->click();
    });
    const auto chosen = askWholeTree(nullptr, proposed, {analysis::Copy::Fat1, analysis::Copy::Fat2, analysis::Copy::Merged}, {});
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->folder, "/tmp/ici");
    EXPECT_EQ(chosen->copy, analysis::Copy::Merged);
    EXPECT_TRUE(chosen->deleted);
    EXPECT_FALSE(chosen->lost);
    EXPECT_EQ(chosen->onBad, recovery::OnBad::Skip);
}

TEST(TreeRecoveryBox, AFolderReadInPartIsNamedInTheSummaryBox) {
    recovery::RecoveryResult r;
    r.end = recovery::RunEnd::Complete;
    r.incompleteFolders.push_back({"/", {19}});
    const std::string text = recovery::ui::resultBoxText(r, "/tmp/x");
    EXPECT_NE(text.find("1 dossier incomplet"), std::string::npos) << text;
    EXPECT_NE(text.find("Dossiers lus en partie"), std::string::npos) << text;
    EXPECT_NE(text.find("/, secteur illisible 19"), std::string::npos) << text;
    // The count agrees with what it counts: the folder is no file "récupéré".
    EXPECT_TRUE(text.starts_with("Récupération dans /tmp/x :\n\r0 fichier (FAT 1) : 0 intact, 0 endommagé ; 1 dossier incomplet."))
        << text;
}


// ---- In English --------------------------------------------------------------------------------

// English for the test's life (the window's texts and the core's), French again afterwards.
class InEnglish {
public:
    InEnglish() {
        ensureApplication();
        ui::setUpLanguage(std::string("en"), "/nonexistent/DRAVINE.INI");
    }
    ~InEnglish() { ui::setUpLanguage(std::string("fr"), "/nonexistent/DRAVINE.INI"); }
    InEnglish(const InEnglish&) = delete;
    InEnglish& operator=(const InEnglish&) = delete;
};

// A stopped run that resumed another, with a folder read in part and more files to check than
// the box lists: every sentence the box builds around the core's counts.
recovery::RecoveryResult stoppedRun() {
    recovery::RecoveryResult r;
    r.end = recovery::RunEnd::WriteError;
    r.error = "write failed";
    r.resumed = true;
    r.keptFromEarlierRun = 2;
    r.incompleteFolders.push_back({"/DOCS", {40, 41}});
    for (int i = 1; i <= 32; ++i) {
        recovery::RecoveredFile file;
        file.path = "/F" + std::to_string(i) + ".TXT";
        file.status = i == 2 ? recovery::FileStatus::Skipped : recovery::FileStatus::Damaged;
        if (i == 1) file.badSectors = {50};
        if (i == 2) file.reason = "why";
        r.files.push_back(file);
    }
    return r;
}

TEST(TreeRecoveryBox, ReadsAsBeforeInFrenchAndAsSentencesInEnglish) {
    const recovery::RecoveryResult r = stoppedRun();
    const std::string french = recovery::ui::resultBoxText(r, "/tmp/x");
    EXPECT_TRUE(french.starts_with("Récupération dans /tmp/x :\n\r32 fichiers (FAT 1) : 0 intact, 31 endommagés, 1 ignoré ; "
                                   "1 dossier incomplet.\n\rSuite d'une récupération interrompue : 2 fichiers déjà "
                                   "récupérés gardés.\n\r\n\rDossiers lus en partie (les entrées de leurs secteurs "
                                   "illisibles manquent) :\n\r/DOCS, secteurs illisibles 40 41\n\r\n\rFichiers à vérifier :"
                                   "\n\r/F1.TXT : endommagé, secteur illisible 50\n\r/F2.TXT : ignoré (why)\n\r/F3.TXT : endommagé"))
        << french;
    EXPECT_TRUE(french.ends_with("\n\r/F30.TXT : endommagé\n\r... et 2 autres, dans dravine-manifest.txt.\n\r\n\r"
                                 "Récupération interrompue : write failed.\n\rLe fichier dravine-manifest.json du dossier dit "
                                 "où elle s'est arrêtée ; une nouvelle récupération vers le même dossier la poursuit."))
        << french;

    const InEnglish en;
    const std::string english = recovery::ui::resultBoxText(r, "/tmp/x");
    // The counts between are the core's, in its own words: only the box's sentences are checked.
    for (const char* text : {"Recovery into /tmp/x:\n\r", "\n\rResuming an interrupted recovery: ",
                             "\n\r\n\rDirectories read in part (the entries in their unreadable sectors are missing):\n\r/DOCS, ",
                             "\n\r\n\rFiles to check:\n\r/F1.TXT: damaged, ", "\n\r/F2.TXT: skipped (why)",
                             "\n\r/F30.TXT: damaged\n\r... and 2 others, in dravine-manifest.txt.\n\r\n\rRecovery stopped: write failed."
                             "\n\rThe file dravine-manifest.json in the folder tells where it stopped; recovering into the same "
                             "folder again carries it on."})
        EXPECT_NE(english.find(text), std::string::npos) << text << "\n" << english;
    EXPECT_TRUE(english.starts_with("Recovery into ")) << english;
}

// The lists and boxes in English, the lost chains' node by its English caption; the folder the
// whole tree's recovery writes them into keeps its one name, which the check box tells.
TEST_F(RecoveryOnImage, InEnglishTheDialogSpeaksEnglishAndTheLostChainsFolderKeepsItsName) {
    const InEnglish en;
    open(image("zeroed_dir.img"));
    EXPECT_TRUE(dlg->windowTitle().endsWith(QStringLiteral(" - File recovery"))) << dlg->windowTitle().toStdString();
    EXPECT_EQ(dlg->findChild<QPushButton*>(QStringLiteral("id_Recuperer"))->text(), QStringLiteral("Reco&ver!"));
    // Unlike the French ones, the English letters are each taken once: Alt+letter reaches every control.
    std::map<QChar, QString> letters;
    QStringList marked;
    for (const QAbstractButton* b : dlg->findChildren<QAbstractButton*>()) marked << b->text();
    for (const QLabel* l : dlg->findChildren<QLabel*>())
        if (l->buddy() != nullptr) marked << l->text();
    for (const QString& t : marked) {
        const qsizetype at = t.indexOf(QLatin1Char('&'));
        if (at < 0 || at + 1 >= t.size()) continue;
        const auto [it, fresh] = letters.emplace(t[at + 1].toLower(), t);
        EXPECT_TRUE(fresh) << t.toStdString() << " and " << it->second.toStdString();
    }
    EXPECT_GE(letters.size(), 19u);
    QAbstractItemModel* m = dlg->list(id_Arborescence1)->model();
    int lost = -1;
    for (int r = 0; r < m->rowCount(); ++r) {
        const QString name = m->index(r, 0).data(Qt::AccessibleTextRole).toString();
        EXPECT_FALSE(name.contains(QStringLiteral("chaînes"))) << name.toStdString();
        if (name == QStringLiteral("<lost chains>")) lost = r;
    }
    ASSERT_GE(lost, 0);
    EXPECT_EQ(DlgInfosFichier(f, *node(id_Arborescence1, lost), nullptr).labelText(id_NomLong), QStringLiteral("  <lost chains>"));

    // The box names the menu item as the menu shows it.
    std::unique_ptr<QMenu> menu(dlg->treeMenu(id_Arborescence1, lost));
    const std::string wholeItem = menu->actions()[1]->text().toStdString();
    EXPECT_EQ(wholeItem, "Recover the whole file tree...");
    menu->actions()[0]->trigger();
    ASSERT_FALSE(ui.boxes().empty());
    EXPECT_EQ(ui.boxes().back().title, "Recover this directory");
    EXPECT_NE(ui.boxes().back().text.find("choose \"" + wholeItem + "\""), std::string::npos) << ui.boxes().back().text;

    std::vector<std::string> folders{tmp.file("all")};
    std::vector<WholeTreeChoice> proposals;
    answerWholeTree(dlg, folders, proposals, [](WholeTreeChoice& c) { c.lost = true; });
    ui.answers.push_back(interaction::id_No);
    click("recoverAll");
    ASSERT_FALSE(ui.boxes().empty());
    EXPECT_EQ(ui.boxes().back().title, "Recovery result");
    EXPECT_TRUE(ui.boxes().back().text.starts_with("Recovery into " + tmp.file("all") + ":")) << ui.boxes().back().text;
    EXPECT_TRUE(fs::exists(tmp.file("all") + "/<chaînes perdues>/PERDU0001.BIN"));
    EXPECT_FALSE(fs::exists(tmp.file("all") + "/<lost chains>"));
}

// The whole tree's dialog says the folder's real name in English too.
TEST(WholeTreeDialog, InEnglishNamesTheLostChainsFolderAsItIsWritten) {
    const InEnglish en;
    QTimer::singleShot(0, [] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->objectName() != QStringLiteral("wholeTreeDialog") || !w->isVisible()) continue;
            EXPECT_EQ(w->findChild<QCheckBox*>(QStringLiteral("wholeLost"))->text(),
                      QStringLiteral("The &lost chains, in the folder \"<chaînes perdues>\""));
            EXPECT_EQ(w->findChild<QComboBox*>(QStringLiteral("wholeCopy"))->itemText(2), QStringLiteral("Merged FAT"));
            qobject_cast<QDialog*>(w)->reject();
        }
    });
    EXPECT_FALSE(askWholeTree(nullptr, WholeTreeChoice{}, {analysis::Copy::Fat1, analysis::Copy::Fat2, analysis::Copy::Merged}, {}));
}

}  // namespace
