// The text search as the user meets it: the dialog's checks, then searches on a real FAT image
// through the main window, with F3, the highlight, the messages and the progress dialog.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "search/TextSearch.h"
#include "ui/BarreDefil.h"
#include "ui/ResourceIds.h"
#include "ui/DlgRecherche.h"
#include "ui/FenetreContenu.h"
#include "tests/ui/UiFixture.h"

namespace {

namespace fs = std::filesystem;

QPushButton* button(const ui::ModalDialog& d, int id) { return qobject_cast<QPushButton*>(d.control(id)); }

// ---- the dialog alone ----

class SearchDialog : public ::testing::Test {
protected:
    interaction::tFenetrePrincipale f;
    interaction::tDonneesRecherche donnees;
    void SetUp() override {
        f.NbSecteurs = 2880;
        f.ZoneFichiers = 33;
        donnees = {"ancien", true, 40, 50, 45};
    }
};

TEST_F(SearchDialog, ShowsTheRecordAndOkHandsTheCheckedRangeBack) {
    ui::tDlgRecherche d(nullptr, f, donnees);
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Dravine 2.00 - Recherche de texte"));
    EXPECT_EQ(d.edit(search::id_Texte)->text(), QStringLiteral("ancien"));
    EXPECT_TRUE(d.casse()->isChecked());
    EXPECT_EQ(d.edit(search::id_Secteur1)->text(), QStringLiteral("40"));
    EXPECT_EQ(d.edit(search::id_Secteur2)->text(), QStringLiteral("50"));
    EXPECT_EQ(d.edit(search::id_Texte)->maxLength(), 255);
    EXPECT_EQ(d.edit(search::id_Secteur1)->maxLength(), 5);
    EXPECT_EQ(d.edit(search::id_Secteur2)->maxLength(), 5);

    d.edit(search::id_Texte)->setText(QStringLiteral("réunion"));
    d.casse()->setChecked(false);
    d.edit(search::id_Secteur1)->setText(QStringLiteral("100"));
    d.edit(search::id_Secteur2)->setText(QStringLiteral(" 50 "));
    button(d, ui::id_Ok)->click();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(donnees.Texte, "réunion");
    EXPECT_FALSE(donnees.RespecterCasse);
    EXPECT_EQ(donnees.Secteur1, 50) << "a range typed backwards is put in order";
    EXPECT_EQ(donnees.Secteur2, 100);
    EXPECT_EQ(donnees.SecteurActuel, 50);
}

TEST_F(SearchDialog, EmptyRangeFieldsMeanTheWholeFileArea) {
    ui::tDlgRecherche d(nullptr, f, donnees);
    d.edit(search::id_Secteur1)->clear();
    d.edit(search::id_Secteur2)->clear();
    button(d, ui::id_Ok)->click();
    ASSERT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(donnees.Secteur1, 33);
    EXPECT_EQ(donnees.Secteur2, 2879);
    EXPECT_EQ(donnees.SecteurActuel, 33);
}

TEST_F(SearchDialog, CancelWritesNothing) {
    const interaction::tDonneesRecherche avant = donnees;
    ui::tDlgRecherche d(nullptr, f, donnees);
    d.edit(search::id_Texte)->setText(QStringLiteral("autre"));
    d.edit(search::id_Secteur1)->setText(QStringLiteral("7"));
    button(d, ui::id_Cancel)->click();
    EXPECT_EQ(d.result(), QDialog::Rejected);
    EXPECT_EQ(donnees.Texte, avant.Texte);
    EXPECT_EQ(donnees.Secteur1, avant.Secteur1);
    EXPECT_EQ(donnees.SecteurActuel, avant.SecteurActuel);
}

struct BadSearch {
    const char* name;
    const char *texte, *secteur1, *secteur2;
    int faulty;
};
void PrintTo(const BadSearch& c, std::ostream* os) { *os << c.name; }

class SearchDialogChecks : public SearchDialog, public ::testing::WithParamInterface<BadSearch> {};

TEST_P(SearchDialogChecks, FirstFaultyFieldIsSelectedAndFocusedWithoutAMessage) {
    const BadSearch& c = GetParam();
    ui::tDlgRecherche d(nullptr, f, donnees);
    bool boxShown = false;
    d.messageBox = [&](std::string_view, std::string_view, interaction::Icon, interaction::Buttons) {
        boxShown = true;
        return interaction::id_Ok;
    };
    d.show();
    d.edit(search::id_Texte)->setText(QString::fromUtf8(c.texte));
    d.edit(search::id_Secteur1)->setText(QString::fromUtf8(c.secteur1));
    d.edit(search::id_Secteur2)->setText(QString::fromUtf8(c.secteur2));
    button(d, ui::id_Ok)->click();
    EXPECT_TRUE(d.isVisible()) << "the dialog stays open";
    EXPECT_FALSE(boxShown);
    QLineEdit* e = d.edit(c.faulty);
    EXPECT_EQ(d.focusWidget(), e);
    EXPECT_EQ(e->selectedText(), e->text());
    EXPECT_EQ(donnees.Texte, "ancien");
    EXPECT_EQ(donnees.Secteur1, 40);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SearchDialogChecks,
    ::testing::Values(BadSearch{"empty_text_first", "", "x", "y", search::id_Texte},
                      BadSearch{"end_before_start", "a", "x", "y", search::id_Secteur2},
                      BadSearch{"end_too_big", "a", "1", "65536", search::id_Secteur2},
                      BadSearch{"end_negative", "a", "1", "-1", search::id_Secteur2},
                      BadSearch{"start_letters", "a", "1a", "10", search::id_Secteur1},
                      BadSearch{"start_hex", "a", "$10", "", search::id_Secteur1},
                      BadSearch{"start_two_numbers", "a", "1 2", "", search::id_Secteur1}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- searches on a real image ----

// Where the test file puts its texts: offsets in the file, whose first sector is sector 33 of
// the 1.44 MB floppy (cluster 2).
constexpr std::uint16_t kPremier = 33;
const std::string kReunion1252 = "r\xE9union";          // "réunion" written by Windows
const std::string kReunion850Maj = "R\x90UNION";        // "RÉUNION" written by MS-DOS
struct Placed {
    std::size_t at;
    std::string bytes;
};
const Placed kPlaced[] = {
    {100, "Compte rendu de la " + kReunion1252},   // sector 33, "réunion" at 119
    {2 * 512 + 20, kReunion850Maj},                  // sector 35, at 20
    {5 * 512 - 3, kReunion1252},                     // sectors 37 (509..511) and 38 (0..3)
};

class SearchOnImage : public uitest::WindowTest {
protected:
    static inline std::vector<std::uint8_t> s_image;

    static void SetUpTestSuite() {
        const testsupport::TempDir tmp("dravine-ui-search");
        const fs::path& dir = tmp.path();
        std::string file(8 * 512, '.');
        for (const Placed& p : kPlaced) file.replace(p.at, p.bytes.size(), p.bytes);
        std::ofstream((dir / "RAPPORT.TXT").string(), std::ios::binary) << file;
        const std::string cmd = "cd '" + dir.string() +
                                "' && mkfs.fat -C -F 12 -f 2 -r 224 -s 1 -S 512 -h 0 --invariant f.img 1440 >/dev/null"
                                " && MTOOLS_SKIP_CHECK=1 mcopy -i f.img RAPPORT.TXT ::RAPPORT.TXT";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        s_image = testsupport::readFile(dir / "f.img");
        ASSERT_EQ(s_image.size(), 1440u * 1024u);
    }

    void SetUp() override {
        WindowTest::SetUp();
        ASSERT_FALSE(s_image.empty());
        disk.image = s_image;
        analyse = false;
    }

    // Opens the disk and moves to a sector well away from the texts.
    void open(std::uint16_t at = 200) {
        ASSERT_TRUE(openDisk());
        w->goToSector(at);
        ia.calls.clear();
    }

    // Alt+F3, with the dialog answered as given (nullptr: Cancel).
    void chercher(const char* texte, bool casse = false, const char* s1 = "", const char* s2 = "", bool hexa = false) {
        bool seen = false;
        QTimer::singleShot(0, [&] {
            auto* d = qobject_cast<ui::tDlgRecherche*>(QApplication::activeModalWidget());
            ASSERT_NE(d, nullptr);
            seen = true;
            if (texte == nullptr) {
                button(*d, ui::id_Cancel)->click();
                return;
            }
            d->edit(search::id_Texte)->setText(QString::fromUtf8(texte));
            d->casse()->setChecked(casse);
            d->hexadecimal()->setChecked(hexa);
            EXPECT_EQ(d->casse()->isEnabled(), !hexa) << "bytes have no case";
            d->edit(search::id_Secteur1)->setText(QString::fromUtf8(s1));
            d->edit(search::id_Secteur2)->setText(QString::fromUtf8(s2));
            button(*d, ui::id_Ok)->click();
        });
        w->handleCommand(ui::cm_Chercher);
        EXPECT_TRUE(seen) << "the search dialog was shown";
    }

    ui::tFenetreContenu* content() { return w->contentWindow(); }

    // The sector on show everywhere: the state, its bytes, the scroll bar, the caption.
    void expectShown(std::uint16_t n) {
        EXPECT_EQ(state().SecteurLogique, n);
        EXPECT_EQ(w->scrollBar(ui::id_ScrollSecteurLogique)->value(), n);
        ASSERT_NE(content(), nullptr);
        EXPECT_EQ(content()->windowTitle(), ui::contentTitle(n));
        EXPECT_TRUE(std::equal(state().ContenuSecteur.begin(), state().ContenuSecteur.begin() + 512,
                               s_image.begin() + std::ptrdiff_t{n} * 512))
            << "the bytes of sector " << n;
    }

    std::vector<std::size_t> highlighted() {
        std::vector<std::size_t> out;
        for (std::size_t k = 0; k < 512; ++k)
            if (content()->cellHighlighted(k)) out.push_back(k);
        return out;
    }
    static std::vector<std::size_t> range(std::size_t from, std::size_t to) {
        std::vector<std::size_t> out;
        for (std::size_t k = from; k < to; ++k) out.push_back(k);
        return out;
    }
};

TEST_F(SearchOnImage, FindsEachMatchInTurnWithF3ThenSaysNoFurther) {
    open();
    chercher("réunion");
    EXPECT_TRUE(ia.boxes().empty()) << "a match needs no message";
    expectShown(kPremier);
    EXPECT_EQ(highlighted(), range(119, 126));
    EXPECT_EQ(state().DonneesRecherche.SecteurActuel, kPremier + 1);

    // F3, pressed in the content window: the MS-DOS upper-case one, then the one across two sectors.
    content()->activateWindow();
    QApplication::setActiveWindow(content());
    QTest::keyClick(content(), Qt::Key_F3);
    expectShown(kPremier + 2);
    EXPECT_EQ(highlighted(), range(20, 27));
    w->handleCommand(ui::cm_ChercherSuivant);
    expectShown(kPremier + 4);
    EXPECT_EQ(highlighted(), range(509, 512));
    // The rest of the match is highlighted in the next sector when the user moves on to it.
    w->handleCommand(ui::cm_SecteurSuiv);
    expectShown(kPremier + 5);
    EXPECT_EQ(highlighted(), range(0, 4));
    w->handleCommand(ui::cm_SecteurPrec);

    EXPECT_TRUE(ia.boxes().empty());
    w->handleCommand(ui::cm_ChercherSuivant);
    const auto boxes = ia.boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "Dravine 2.00 - Recherche de texte");
    EXPECT_EQ(boxes[0].text, "Le texte « réunion » n'a pas été trouvé plus loin\n\r(jusqu'au secteur logique n° 2879).");
    expectShown(kPremier + 4);   // the sector from before, its match still marked
    EXPECT_EQ(highlighted(), range(509, 512));
    EXPECT_EQ(state().DonneesRecherche.SecteurActuel, 2880);
}

TEST_F(SearchOnImage, RespectedCaseSkipsTheUpperCaseOne) {
    open();
    chercher("réunion", true, "34");
    expectShown(kPremier + 4);
    EXPECT_EQ(highlighted(), range(509, 512));
}

TEST_F(SearchOnImage, HighlightShowsInEveryModeAsReversedColours) {
    open();
    chercher("réunion");
    ui::tFenetreContenu* c = content();
    for (const std::int16_t mode : {settings::id_ASCII, settings::id_ANSI, settings::id_HEXA}) {
        w->modeButton(mode)->click();
        QImage img(c->size(), QImage::Format_RGB32);
        c->render(&img);
        // Byte 119 is cell 23 of line 3; byte 100 (cell 4 of line 3) is not part of the match.
        const QPoint dans = c->cellPosition(119) + QPoint(-c->cellWidth() / 2 + 1, 1);
        const QPoint hors = c->cellPosition(100) + QPoint(-c->cellWidth() / 2 + 1, 1);
        EXPECT_EQ(img.pixelColor(dans), QColor(Qt::white)) << "mode " << mode;
        EXPECT_EQ(img.pixelColor(hors), QColor(Qt::black)) << "mode " << mode;
    }
}

TEST_F(SearchOnImage, NotFoundSaysSoAndShowsTheSectorFromBefore) {
    open(200);
    state().NbEssais = 1;
    disk.alwaysFail(40);
    chercher("introuvable", false, "33", "45");
    const auto boxes = ia.boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].icon, interaction::Icon::Information);
    EXPECT_EQ(boxes[0].text,
              "Le texte « introuvable » n'a pas été trouvé\n\rentre les secteurs logiques n° 33 et 45."
              "\n\r\n\r1 secteur illisible a été passé.");
    expectShown(200);
    EXPECT_TRUE(highlighted().empty());
    EXPECT_EQ(state().DonneesRecherche.SecteurActuel, 46);
}

TEST_F(SearchOnImage, UnreadableSectorIsPassedOver) {
    open();
    state().NbEssais = 1;
    disk.alwaysFail(kPremier);
    chercher("réunion");
    expectShown(kPremier + 2);
}

TEST_F(SearchOnImage, RangeBeyondTheDiskEndsAtItsLastSector) {
    open();
    const int readsBefore = disk.reads;
    chercher("réunion", false, "2870", "65535");
    EXPECT_EQ(disk.reads - readsBefore, 10) << "sectors 2870..2879 only";
    ASSERT_EQ(ia.boxes().size(), 1u);
    EXPECT_NE(ia.boxes()[0].text.find("entre les secteurs logiques n° 2870 et 2879"), std::string::npos);

    ia.calls.clear();
    chercher("réunion", false, "3000", "4000");
    ASSERT_EQ(ia.boxes().size(), 1u);
    EXPECT_EQ(ia.boxes()[0].text,
              "Le texte « réunion » n'a pas été cherché : la disquette n'a pas de secteur logique n° 3000\n\r"
              "(le dernier est le n° 2879).");
    expectShown(200);
}

// A text neither code page can write is looked for as UTF-8.
TEST_F(SearchOnImage, TextOfNeitherCodePageIsLookedForAsUtf8) {
    open();
    chercher("日本");
    const auto boxes = ia.boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Le texte « 日本 » n'a pas été trouvé\n\rentre les secteurs logiques n° 33 et 2879.");
    expectShown(200);
}

// Bytes typed in hexadecimal: "RÉU" as MS-DOS wrote it, found and highlighted.
TEST_F(SearchOnImage, BytesInHexadecimalAreFoundAsTheyAre) {
    open();
    chercher("52 90 55", false, "", "", true);
    expectShown(35);
    EXPECT_TRUE(state().DonneesRecherche.Hexadecimal);
    EXPECT_EQ(w->highlightedBytes(35), (std::pair<std::size_t, std::size_t>{20, 23}));
    EXPECT_TRUE(ia.boxes().empty());
}

TEST_F(SearchOnImage, CancelledDialogReadsNothingAndF3WithNoTextOpensTheDialog) {
    open();
    const int readsBefore = disk.reads;
    chercher(nullptr);
    EXPECT_EQ(disk.reads, readsBefore);
    EXPECT_EQ(state().DonneesRecherche.Texte, "");

    bool seen = false;
    QTimer::singleShot(0, [&] {
        auto* d = qobject_cast<ui::tDlgRecherche*>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        seen = true;
        d->edit(search::id_Texte)->setText(QStringLiteral("RÉUNION"));
        button(*d, ui::id_Ok)->click();
    });
    w->handleCommand(ui::cm_ChercherSuivant);
    EXPECT_TRUE(seen);
    expectShown(kPremier);
}

TEST_F(SearchOnImage, ProgressDialogCancelStopsTheScanAndF3GoesOnFromThere) {
    open();
    QString label;
    int readsSeen = 0;
    disk.onRead = [&](const testsupport::ScriptedDisk::Read&) {
        if (++readsSeen != 3) return;
        auto* p = w->findChild<QProgressDialog*>(QStringLiteral("ProgressionRecherche"));
        ASSERT_NE(p, nullptr);
        label = p->labelText();
        EXPECT_EQ(p->maximum(), 2879 - 34 + 1);
        p->cancel();
    };
    chercher("réunion", true, "34");
    disk.onRead = nullptr;
    EXPECT_EQ(label, QStringLiteral("Recherche en cours..."));
    EXPECT_TRUE(ia.boxes().empty()) << "a cancel needs no message";
    expectShown(200);
    EXPECT_EQ(state().DonneesRecherche.SecteurActuel, 37) << "34, 35 and 36 were scanned";
    EXPECT_EQ(w->findChild<QProgressDialog*>(), nullptr) << "the progress dialog is gone";
    w->handleCommand(ui::cm_ChercherSuivant);
    expectShown(kPremier + 4);
}

TEST_F(SearchOnImage, NewDiskForgetsTheMatch) {
    open();
    chercher("réunion");
    ASSERT_FALSE(highlighted().empty());
    ia.drives = {0};
    ia.answers = {interaction::id_Ok};
    ia.diskTypes = {{true}};
    w->handleCommand(ui::cm_Nouveau);
    w->goToSector(kPremier);
    EXPECT_TRUE(highlighted().empty());
    EXPECT_EQ(state().DonneesRecherche.Texte, "");
}

}  // namespace
