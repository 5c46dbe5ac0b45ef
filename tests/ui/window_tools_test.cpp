// What people used to other tools look for in the window, on the real drive table and real
// images: opening an image by name, by a drop or from the recent ones (kept in the settings
// file), the folder of the last file dialog, a sector by number, the sector on the clipboard, the
// image's SHA-256, and the report's line on a flux tool's filler.

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QTest>
#include <QUrl>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "disk/DriveTable.h"
#include "settings/Settings.h"
#include "tests/ui/UiFixture.h"
#include "ui/ResourceIds.h"
#include "ui/DriveTableSources.h"
#include "ui/FenetreContenu.h"
#include "ui/Launch.h"

namespace {

namespace fs = std::filesystem;
using uitest::imagePath;
using uitest::settle;

std::string sha256sum(const std::string& path) {
    std::string out;
    if (FILE* p = ::popen(("sha256sum '" + path + "'").c_str(), "r")) {
        char line[256];
        if (std::fgets(line, sizeof line, p) != nullptr) out = std::string(line).substr(0, 64);
        ::pclose(p);
    }
    return out;
}

// The real window over the real drive table, as the program makes it, with scripted answers.
class WindowOnDrives : public ::testing::Test {
protected:
    testsupport::TempDir tmp{"dravine-tools"};
    std::string settingsFile = (tmp.path() / "DRAVINE.INI").string();
    std::string plain = copy("plain144.img", "plain.img");
    std::string tree = copy("tree1440.img", "arbre.img");
    disk::DriveTable drives{disk::SourceSpec{plain, {}, false}, disk::defaultSource(1)};
    ui::DriveTableSources sources{drives};
    testsupport::ScriptedInteraction ia;
    std::unique_ptr<ui::MainWindow> w;

    std::string copy(const char* image, const char* as) {
        const fs::path to = tmp.path() / "images" / as;
        fs::create_directories(to.parent_path());
        fs::copy_file(imagePath(image), to, fs::copy_options::overwrite_existing);
        return to.string();
    }
    void make() {
        ia.checkLeftovers = false;
        ui::MainWindowSetup setup;
        setup.disk = &drives;
        setup.interaction = &ia;
        setup.sources = &sources;
        setup.drive = 0;
        setup.optionsFile = settingsFile;
        setup.startup = [](QWidget*) { return true; };
        setup.reportNote = ui::fillerReportNote(drives);
        w = std::make_unique<ui::MainWindow>(setup);
        w->show();
    }
    // The insert prompt and the disk type dialog of a new disk, answered.
    void answerNewDisk() {
        ia.answers.push_back(interaction::id_Ok);
        ia.diskTypes.push_back({true});
    }
    void open() {
        make();
        answerNewDisk();
        ASSERT_TRUE(w->SETUPWINDOW());
    }
    void TearDown() override {
        w.reset();
        settle();
    }
    interaction::tFenetrePrincipale& state() { return w->state(); }
    std::string settingsText() const {
        std::ifstream in(settingsFile, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
};

// Every menu of the bar, and the floating menu's sectors: no two items share a mnemonic.
TEST_F(WindowOnDrives, NoTwoItemsOfAMenuShareAMnemonic) {
    open();
    for (QAction* top : w->menuBar()->actions()) {
        QMenu* menu = top->menu();
        if (menu == nullptr) continue;
        std::map<QChar, QString> seen;
        for (QAction* a : menu->actions()) {
            const QString t = a->text();
            const qsizetype amp = t.indexOf(QLatin1Char('&'));
            if (a->isSeparator() || amp < 0 || amp + 1 >= t.size()) continue;
            const QChar key = t.at(amp + 1).toLower();
            EXPECT_FALSE(seen.count(key)) << menu->title().toStdString() << ": " << t.toStdString() << " and "
                                          << seen[key].toStdString();
            seen[key] = t;
        }
    }
    EXPECT_NE(w->action(ui::cm_OuvrirImage), nullptr);
    EXPECT_EQ(w->action(ui::cm_OuvrirImage)->text(), QStringLiteral("&Ouvrir une image...\tCtrl+O"));
    EXPECT_EQ(w->action(ui::cm_AllerSecteur)->text(), QStringLiteral("A&ller au secteur...\tCtrl+G"));
}

// Ctrl+O opens the image chosen in the drive in use, in the folder of the last file dialog; the
// image joins the recent ones, kept in the settings file; a drop opens an image the same way.
TEST_F(WindowOnDrives, AnImageOpenedByNameByADropOrFromTheRecentOnes) {
    open();
    ASSERT_EQ(state().NbSecteurs, 2880u);
    QString startedIn;
    w->pickImage = [&](QWidget*, const QString& folder) {
        startedIn = folder;
        return QString::fromStdString(tree);
    };
    answerNewDisk();
    w->activateWindow();
    QApplication::setActiveWindow(w.get());
    QTest::keyClick(w.get(), Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(drives.source(0).path, tree);
    ASSERT_NE(state().pTeteArbreFAT1, nullptr);
    EXPECT_FALSE(state().pTeteArbreFAT1->Fichiers.empty()) << "the new image is analysed";
    EXPECT_EQ(state().recentImages[0], tree);
    EXPECT_EQ(state().Repertoire, fs::path(tree).parent_path().string());
    EXPECT_NE(settingsText().find("Image1=" + tree), std::string::npos);
    EXPECT_NE(settingsText().find("Dossier=" + fs::path(tree).parent_path().string()), std::string::npos);
    ASSERT_NE(w->recentMenu(), nullptr);
    ASSERT_EQ(w->recentMenu()->actions().size(), 1);
    EXPECT_EQ(w->recentMenu()->actions()[0]->text(), QStringLiteral("&1 arbre.img"));

    // Dropped: the other image, now first of two.
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(plain))});
    answerNewDisk();
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w.get(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w.get(), &drop);
    settle();
    EXPECT_EQ(drives.source(0).path, plain);
    EXPECT_EQ(state().recentImages[0], plain);
    EXPECT_EQ(state().recentImages[1], tree);

    // The recent one, from its menu item.
    answerNewDisk();
    w->recentMenu()->actions()[1]->trigger();
    EXPECT_EQ(drives.source(0).path, tree);
    EXPECT_EQ(state().recentImages[0], tree);

    // The next run starts with them, and its file dialog in the same folder.
    w.reset();
    settle();
    make();
    EXPECT_EQ(state().recentImages[0], tree);
    EXPECT_EQ(state().recentImages[1], plain);
    EXPECT_EQ(state().Repertoire, fs::path(tree).parent_path().string());
    answerNewDisk();
    ASSERT_TRUE(w->SETUPWINDOW());
    w->pickImage = [&](QWidget*, const QString& folder) {
        startedIn = folder;
        return QString();
    };
    w->CMOUVRIRIMAGE();
    EXPECT_EQ(startedIn.toStdString(), fs::path(tree).parent_path().string());
}

TEST(RecentImages, TheLatestFirstFiveAtMostEachOnce) {
    settings::OptionsState f;
    for (const char* p : {"/a", "/b", "/c", "/d", "/e", "/f"}) settings::rememberImage(f, p);
    EXPECT_EQ(f.recentImages, (std::array<std::string, 5>{"/f", "/e", "/d", "/c", "/b"}));
    settings::rememberImage(f, "/c");
    EXPECT_EQ(f.recentImages, (std::array<std::string, 5>{"/c", "/f", "/e", "/d", "/b"}));
}

// Ctrl+G asks for the number and goes there; a number past the disk is not offered.
TEST_F(WindowOnDrives, CtrlGGoesToTheSectorAsked) {
    open();
    int last = -1;
    w->askSector = [&](QWidget*, int, int max) {
        last = max;
        return std::optional<int>(1234);
    };
    w->activateWindow();
    QApplication::setActiveWindow(w.get());
    QTest::keyClick(w.get(), Qt::Key_G, Qt::ControlModifier);
    EXPECT_EQ(last, 2879);
    EXPECT_EQ(state().SecteurLogique, 1234);
    w->askSector = [](QWidget*, int, int) { return std::optional<int>(); };
    w->handleCommand(ui::cm_AllerSecteur);
    EXPECT_EQ(state().SecteurLogique, 1234) << "cancelled: stays";
}

// The sector on the clipboard: 32 lines of 16 bytes in hexadecimal, or the text of the code page
// shown, without control characters; bytes picked with the mouse in the content window alone.
TEST_F(WindowOnDrives, TheCurrentSectorGoesToTheClipboardAsHexOrText) {
    open();
    w->goToSector(0);
    const std::vector<std::uint8_t> image = uitest::readFile(plain);
    ASSERT_TRUE(w->handleCommand(ui::cm_CopierHexa));
    const QStringList lines = QGuiApplication::clipboard()->text().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 32);
    QString first = QStringLiteral("0000 ");
    for (int i = 0; i < 16; ++i) first += QStringLiteral(" %1").arg(image[static_cast<std::size_t>(i)], 2, 16, QLatin1Char('0')).toUpper();
    EXPECT_EQ(lines[0], first);
    EXPECT_TRUE(lines[31].startsWith(QStringLiteral("01F0  ")));
    EXPECT_TRUE(lines[31].endsWith(QStringLiteral("55 AA")));
    ASSERT_TRUE(w->handleCommand(ui::cm_CopierTexte));
    const QString text = QGuiApplication::clipboard()->text();
    EXPECT_EQ(text.size(), 512);
    EXPECT_TRUE(text.contains(QStringLiteral("FAT12")));
    for (const QChar c : text) EXPECT_GE(c.unicode(), 0x20) << "no control character";

    // Bytes 3 to 10, the OEM name of the boot sector, picked by a drag.
    ui::tFenetreContenu* content = w->contentWindow();
    ASSERT_NE(content, nullptr);
    const auto at = [&](std::size_t k) { return content->cellPosition(k) + QPoint(0, content->cellHeight() / 2); };
    QTest::mousePress(content, Qt::LeftButton, {}, at(3));
    QMouseEvent move(QEvent::MouseMove, QPointF(at(10)), content->mapToGlobal(QPointF(at(10))), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(content, &move);
    QTest::mouseRelease(content, Qt::LeftButton, {}, at(10));
    EXPECT_TRUE(content->cellHighlighted(3));
    EXPECT_TRUE(content->cellHighlighted(10));
    EXPECT_FALSE(content->cellHighlighted(11));
    ASSERT_TRUE(w->handleCommand(ui::cm_CopierTexte));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromLatin1(reinterpret_cast<const char*>(image.data()) + 3, 8));
    ASSERT_TRUE(w->handleCommand(ui::cm_CopierHexa));
    EXPECT_TRUE(QGuiApplication::clipboard()->text().startsWith(QStringLiteral("0003  %1").arg(image[3], 2, 16, QLatin1Char('0')).toUpper()));
    EXPECT_EQ(QGuiApplication::clipboard()->text().count(QLatin1Char(' ')), 1 + 8);
}

// The information view names the image and gives its SHA-256 as sha256sum does.
TEST_F(WindowOnDrives, TheImageInformationGivesItsSha256) {
    open();
    const std::string want = sha256sum(plain);
    ASSERT_EQ(want.size(), 64u);
    ASSERT_TRUE(w->handleCommand(ui::cm_InfosImage));
    const auto boxes = ia.boxes();
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back().title, "Informations sur l'image");
    EXPECT_NE(boxes.back().text.find("SHA-256 du fichier : " + want), std::string::npos) << boxes.back().text;
    EXPECT_NE(boxes.back().text.find("plain.img"), std::string::npos);
    EXPECT_NE(boxes.back().text.find("2880 secteurs de 512 octets"), std::string::npos);
}

// A raw image holding a flux tool's filler: the window's report ends with the line that
// dravine-cli report prints.
TEST_F(WindowOnDrives, TheReportSaysWhatTheFluxToolsFillerIs) {
    {
        std::fstream img(plain, std::ios::in | std::ios::out | std::ios::binary);
        img.seekp(2700 * 512);
        for (int i = 0; i < 32; ++i) img << "-=[BAD SECTOR]=-";
    }
    open();
    bool seen = false;
    for (const auto& c : ia.boxes())
        if (c.title == interaction::reportTitle()) {
            seen = true;
            EXPECT_NE(c.text.find("Remplissage de lecteur de flux : 1 secteur « -=[BAD SECTOR]=- », compté comme illisible."),
                      std::string::npos)
                << c.text;
        }
    EXPECT_TRUE(seen);
}

}  // namespace
