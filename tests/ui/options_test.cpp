// The two option dialogs (general, content display) and the settings file as the program uses
// it: saved by the general options' button, read again by the next start, written at shutdown
// when the saving choices ask for it, failures shown.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontDialog>
#include <QFontInfo>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <optional>

#include "ui/recovery/DlgRecuperation.h"
#include "settings/ProfileFile.h"
#include "settings/Settings.h"
#include "ui/ResourceIds.h"
#include "ui/DlgOptionsContenu.h"
#include "ui/DlgOptionsGenerales.h"
#include "ui/FenetreContenu.h"
#include "ui/FontMapping.h"
#include "tests/ui/UiFixture.h"

namespace {

namespace fs = std::filesystem;

// The cast gives null for an id that is not a push button of the dialog. Callers use the result at
// once, so pass ids of buttons known to be there.
QPushButton* button(const ui::ModalDialog& d, int id) { return qobject_cast<QPushButton*>(d.control(id)); }

// What a message box said, without its icon and buttons.
struct Box {
    std::string title, text;
};

// ---- general options ----

class GeneralOptions : public ::testing::Test {
protected:
    // The dialog gets these three by reference and writes into them on OK or on an immediate save,
    // so they must outlive it. Tests read them directly to see what was applied.
    std::uint8_t essais = 3;
    bool disposition = false, autoSave = true;
    int saves = 0;
    // What the save callback returns: an empty text stands for success, anything else is the
    // message to show.
    std::string saveError;
    std::vector<Box> boxes;

    // Builds the dialog on the fixture's fields. The callback counts saves instead of writing a
    // file, and message boxes are recorded and answered OK at once, so nothing waits for a user.
    std::unique_ptr<ui::tDlgOptionsGenerales> make() {
        auto d = std::make_unique<ui::tDlgOptionsGenerales>(nullptr, essais, disposition, autoSave, [this] {
            ++saves;
            return saveError;
        });
        d->messageBox = [this](std::string_view t, std::string_view x, interaction::Icon, interaction::Buttons) {
            boxes.push_back({std::string(t), std::string(x)});
            return interaction::id_Ok;
        };
        return d;
    }
};

TEST_F(GeneralOptions, ShowsTheOptionsAndOkWritesThem) {
    auto d = make();
    EXPECT_EQ(d->windowTitle(), QStringLiteral("Dravine 2.00 - Options générales"));
    EXPECT_EQ(d->essais()->text(), QStringLiteral("3"));
    // Three characters although the largest count is 10: a value such as 257 can be typed and has
    // to be refused by the check, not by the field.
    EXPECT_EQ(d->essais()->maxLength(), 3);
    EXPECT_FALSE(d->checkBox(ui::id_EnregistrerDisposition)->isChecked());
    EXPECT_TRUE(d->checkBox(ui::id_EnregistrerOptions)->isChecked());
    d->essais()->setText(QStringLiteral("10"));
    d->checkBox(ui::id_EnregistrerDisposition)->setChecked(true);
    d->checkBox(ui::id_EnregistrerOptions)->setChecked(false);
    // The buttons work without show() or exec(); the outcome is read from result().
    button(*d, ui::id_Ok)->click();
    EXPECT_EQ(d->result(), QDialog::Accepted);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(essais, 10);
    EXPECT_TRUE(disposition);
    EXPECT_FALSE(autoSave);
    EXPECT_EQ(saves, 0) << "OK applies, only button 104 writes the file";
}

TEST_F(GeneralOptions, TheFillerBoxShowsTheOptionAndOnlyOkWritesIt) {
    bool filler = true;
    {
        // The last argument is optional. Given a pointer, the dialog adds the filler box and
        // writes through the pointer on OK.
        ui::tDlgOptionsGenerales d(nullptr, essais, disposition, autoSave, [] { return std::string(); }, &filler);
        ASSERT_NE(d.checkBox(ui::id_FluxFillerUnreadable), nullptr);
        EXPECT_TRUE(d.checkBox(ui::id_FluxFillerUnreadable)->isChecked());
        d.checkBox(ui::id_FluxFillerUnreadable)->setChecked(false);
        button(d, ui::id_Cancel)->click();
        EXPECT_TRUE(filler);
    }
    // A fresh dialog on the same option, which the cancelled one has left at true.
    ui::tDlgOptionsGenerales d(nullptr, essais, disposition, autoSave, [] { return std::string(); }, &filler);
    d.checkBox(ui::id_FluxFillerUnreadable)->setChecked(false);
    button(d, ui::id_Ok)->click();
    EXPECT_FALSE(filler);
    // Without the option the dialog is as it always was.
    auto plain = make();
    EXPECT_EQ(plain->checkBox(ui::id_FluxFillerUnreadable), nullptr);
}

TEST_F(GeneralOptions, EmptyCountKeepsItsValueAndTheBoxesApply) {
    auto d = make();
    // An empty field is not treated as a bad number: there is no change to the count, and the
    // dialog still accepts and applies the two boxes. "0", on the other hand, is refused.
    d->essais()->clear();
    d->checkBox(ui::id_EnregistrerDisposition)->setChecked(true);
    button(*d, ui::id_Ok)->click();
    EXPECT_EQ(d->result(), QDialog::Accepted);
    EXPECT_EQ(essais, 3);
    EXPECT_TRUE(disposition);
}

TEST_F(GeneralOptions, CancelWritesNothingButKeepsWhatButton104Applied) {
    {
        auto d = make();
        d->essais()->setText(QStringLiteral("7"));
        d->checkBox(ui::id_EnregistrerOptions)->setChecked(false);
        button(*d, ui::id_Cancel)->click();
        EXPECT_EQ(d->result(), QDialog::Rejected);
        // The options stay as they were, since edits live in the widgets until they are applied.
        EXPECT_EQ(essais, 3);
        EXPECT_TRUE(autoSave);
    }
    auto d = make();
    // Shown so that isVisible() below can tell a dialog that stayed open from one that closed.
    d->show();
    d->essais()->setText(QStringLiteral("5"));
    button(*d, ui::id_EnregistrerMaintenant)->click();
    EXPECT_TRUE(d->isVisible()) << "the dialog stays open after a save";
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(essais, 5) << "applied before the file is written";
    // Typed after the save. Cancel drops this 9 but does not go back on the 5 already applied.
    d->essais()->setText(QStringLiteral("9"));
    button(*d, ui::id_Cancel)->click();
    EXPECT_EQ(essais, 5);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(GeneralOptions, FailedSaveIsShown) {
    // The callback's text has to reach the box unchanged, accents included.
    saveError = "Impossible d'écrire le fichier";
    auto d = make();
    button(*d, ui::id_EnregistrerMaintenant)->click();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "Erreur");
    EXPECT_EQ(boxes[0].text, saveError);
}

// Runs on the same dialog once for each refused count in the table below.
class GeneralOptionsChecks : public GeneralOptions, public ::testing::WithParamInterface<const char*> {};

TEST_P(GeneralOptionsChecks, BadCountIsReportedFocusedAndNothingIsAppliedOrSaved) {
    auto d = make();
    d->show();
    d->essais()->setText(QString::fromUtf8(GetParam()));
    // A valid change made beside the bad count. It must not get through either, which shows that
    // the count is checked before any option is written.
    d->checkBox(ui::id_EnregistrerDisposition)->setChecked(true);
    for (const int id : {int(ui::id_Ok), int(ui::id_EnregistrerMaintenant)}) {
        // Emptied for each button, so both OK and the immediate save must show a box of their own.
        boxes.clear();
        button(*d, id)->click();
        ASSERT_EQ(boxes.size(), 1u) << id;
        EXPECT_EQ(boxes[0].title, "Erreur");
        EXPECT_EQ(boxes[0].text, "Nombre d'essais de lecture de secteur : veuillez entrer un nombre entre 1 et 10");
        EXPECT_EQ(d->focusWidget(), d->essais());
        EXPECT_TRUE(d->isVisible());
    }
    EXPECT_EQ(essais, 3);
    EXPECT_FALSE(disposition);
    EXPECT_EQ(saves, 0);
}

// 0 and 11 lie just outside the range. 257 would become 1 if cut to eight bits before the check.
// "+5", "1a" and "4 5" would pass a lenient number parser, yet only plain digits are wanted.
INSTANTIATE_TEST_SUITE_P(Table, GeneralOptionsChecks, ::testing::Values("0", "11", "257", "-1", "+5", "a", "1a", "4 5"));

// ---- content display options ----

class ContentOptions : public ::testing::Test {
protected:
    // The state is used here without a main window: the dialog takes the sector shown in the
    // preview from it, and writes the options back to it on OK.
    interaction::tFenetrePrincipale f;
    void SetUp() override {
        // The cast wraps, so the buffer holds 0 to 255 twice (k = 256 gives 0 again) and the
        // preview has varied characters to draw.
        for (std::size_t k = 0; k < 512; ++k) f.ContenuSecteur[k] = static_cast<std::uint8_t>(k);
        f.OptionsContenu.ModeAffichage = settings::id_HEXA;
        f.OptionsContenu.CouleurFond = 0x0000FF;   // red
    }
    // Renders the widget into an image of its own size, so pixels can be checked without taking a
    // picture of the screen.
    static QImage draw(QWidget* w) {
        QImage img(w->size(), QImage::Format_RGB32);
        w->render(&img);
        return img;
    }
};

TEST_F(ContentOptions, OpensOnTheModeAndPreviewsTheCopyUntilOk) {
    // Reference copy: the dialog is given f.OptionsContenu itself, and these values must still be
    // there until OK.
    const settings::tOptionsContenu avant = f.OptionsContenu;
    ui::tDlgOptionsContenu d(nullptr, f, f.OptionsContenu);
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Dravine 2.00 - Options d'affichage de secteur"));
    EXPECT_TRUE(d.modeButton(settings::id_HEXA)->isChecked());
    d.show();
    const QImage hexa = draw(d.preview());
    EXPECT_EQ(hexa.pixelColor(0, 0), QColor(Qt::black)) << "a black outline";
    // One pixel inside the outline, where just the background is drawn.
    EXPECT_EQ(hexa.pixelColor(1, 1), QColor(255, 0, 0)) << "the copy's background";

    d.modeButton(settings::id_ANSI)->click();
    EXPECT_EQ(d.workingCopy().ModeAffichage, settings::id_ANSI);
    EXPECT_NE(draw(d.preview()), hexa) << "the preview follows the mode";
    EXPECT_EQ(f.OptionsContenu, avant) << "nothing outside the dialog changes before OK";

    // Replaces the real colour dialog, which would wait for a user. It also checks that the
    // chooser is offered the current background.
    d.setColourPicker([](settings::tCouleur initial, QWidget*) {
        EXPECT_EQ(initial, 0x0000FFu);
        return std::optional<settings::tCouleur>(0x00FF00);   // green
    });
    button(d, ui::id_CouleurFond)->click();
    // The new colour shows in the preview straight away, while the options outside still hold the
    // red.
    EXPECT_EQ(draw(d.preview()).pixelColor(1, 1), QColor(0, 255, 0));
    button(d, ui::id_Cancel)->click();
    EXPECT_EQ(f.OptionsContenu, avant);
}

TEST_F(ContentOptions, ChoosersCancelledChangeNothingAndOkHandsEverythingBack) {
    ui::tDlgOptionsContenu d(nullptr, f, f.OptionsContenu);
    // An empty optional is how a picker says that the user cancelled.
    d.setColourPicker([](settings::tCouleur, QWidget*) { return std::optional<settings::tCouleur>(); });
    d.setFontPicker([](const QFont&, QWidget*) { return std::optional<QFont>(); });
    const settings::tOptionsContenu avant = d.workingCopy();
    // All three choosers are tried in turn; the casts bring the ids to one type for the list.
    for (const int id : {int(ui::id_CouleurFond), int(ui::id_CouleurTexte), int(ui::id_Police)}) button(d, id)->click();
    EXPECT_EQ(d.workingCopy().CouleurFond, avant.CouleurFond);
    EXPECT_EQ(d.workingCopy().CouleurTexte, avant.CouleurTexte);
    EXPECT_EQ(d.workingCopy().TailleFonte, avant.TailleFonte);
    EXPECT_EQ(ui::fontName(d.workingCopy().Fonte), QStringLiteral("System"));

    d.setColourPicker([](settings::tCouleur, QWidget*) { return std::optional<settings::tCouleur>(0x123456); });
    button(d, ui::id_CouleurTexte)->click();
    QString face;
    d.setFontPicker([&face](const QFont& initial, QWidget*) {
        EXPECT_EQ(initial.pointSize(), 10);
        QFont chosen = initial;
        // The first family installed here, or "Sans" if the list is empty. It is kept outside the
        // lambda so the saved name can be compared with it later.
        face = QFontDatabase::families().value(0, QStringLiteral("Sans"));
        chosen.setFamily(face);
        // A fractional size, chosen so that dropping the fraction (24) and rounding (25) give
        // different results.
        chosen.setPointSizeF(24.6);
        chosen.setItalic(true);
        chosen.setWeight(QFont::Bold);
        return std::optional<QFont>(chosen);
    });
    button(d, ui::id_Police)->click();
    button(d, ui::id_Ok)->click();
    ASSERT_EQ(d.result(), QDialog::Accepted);
    const settings::tOptionsContenu& o = f.OptionsContenu;
    EXPECT_EQ(o.CouleurTexte, 0x123456u);
    EXPECT_EQ(o.TailleFonte, 24) << "whole points, the fraction dropped";
    EXPECT_EQ(ui::fontName(o.Fonte), face);
    EXPECT_EQ(o.Fonte.lfItalic, 1);
    // 700 is the weight that matches QFont::Bold on the LOGFONT scale.
    EXPECT_EQ(o.Fonte.lfWeight, 700);
    EXPECT_EQ(o.ModeAffichage, settings::id_HEXA);
}

TEST_F(ContentOptions, SystemFontTakenBackStaysSystem) {
    settings::tOptionsContenu o;
    // "System" is shown to the picker under the name of the family that replaces it on this
    // machine. If that same family comes back, the options must keep the name "System", or merely
    // confirming the dialog would store a local substitute.
    QFont same = ui::fontForPicker(o);
    EXPECT_EQ(same.family(), ui::familleEffective(QStringLiteral("System")));
    same.setPointSize(12);
    ui::chosenFont(o, same, 96);
    EXPECT_EQ(ui::fontName(o.Fonte), QStringLiteral("System"));
    EXPECT_EQ(o.Fonte.lfPitchAndFamily, 1);
    EXPECT_EQ(o.TailleFonte, 12);
    // At 96 dots per inch 12 points are 12 * 96 / 72 = 16 pixels. The minus sign follows the
    // LOGFONT convention: character height, not cell height.
    EXPECT_EQ(o.Fonte.lfHeight, -16);
}

// Qt's own font dialog, opened from the "Caractères" button and confirmed untouched: it shows the
// face and style the content window is drawn with, and OK leaves the options as they were.
TEST_F(ContentOptions, FontDialogOpensOnTheDrawnFontAndOkUntouchedChangesNothing) {
    struct Case {
        const char* name;
        const char* face;
        std::int16_t weight;
        std::uint8_t italic, pitch;
        std::int16_t size;
    };
    // Each row is a font as the options may hold it: face, weight, italic, pitch, size. The last
    // two are the awkward ones, since Qt can show a near match but must not replace what was
    // stored.
    const Case cases[] = {
        {"System, the default", "System", 400, 0, 1, 10},
        {"fixed face, regular", "DejaVu Sans Mono", 400, 0, 0x31, 12},
        {"proportional face, bold", "DejaVu Sans", 700, 0, 0x22, 9},
        {"serif face, italic", "DejaVu Serif", 400, 1, 0x12, 14},
        {"weight the face lacks", "DejaVu Sans Mono", 500, 0, 0x31, 10},
        {"face this machine lacks, weight left to the font", "Courier New Windows", 0, 0, 0x31, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui::setFontName(f.OptionsContenu.Fonte, QString::fromUtf8(c.face));
        f.OptionsContenu.Fonte.lfWeight = c.weight;
        f.OptionsContenu.Fonte.lfItalic = c.italic;
        f.OptionsContenu.Fonte.lfPitchAndFamily = c.pitch;
        f.OptionsContenu.TailleFonte = c.size;
        ui::tDlgOptionsContenu d(nullptr, f, f.OptionsContenu);
        settings::tOptionsContenu avant = d.workingCopy();
        // QFontInfo gives the family really used for drawing, so the comparison holds whichever of
        // these faces are installed.
        const QFontInfo drawn(ui::toQFont(avant.Fonte));

        bool seen = false;
        QFont openedOn;
        // Has to be queued before the click: the click does not return until the font dialog
        // closes, and the timer fires inside that dialog's own event loop.
        QTimer::singleShot(0, [&] {
            auto* chooser = qobject_cast<QFontDialog*>(QApplication::activeModalWidget());
            if (chooser == nullptr) return;
            seen = true;
            // Read before accept(), to know which font the dialog opened on.
            openedOn = chooser->currentFont();
            chooser->accept();
        });
        button(d, ui::id_Police)->click();
        ASSERT_TRUE(seen) << "Qt's font dialog did not open";
        EXPECT_EQ(openedOn.family(), drawn.family());
        EXPECT_EQ(openedOn.italic(), c.italic != 0);
        // Weights below 600 count as not bold, so both 500 and 0 have to open as regular.
        EXPECT_EQ(openedOn.bold(), c.weight >= 600);
        EXPECT_EQ(openedOn.pointSize(), c.size);

        avant.Fonte.lfHeight = d.workingCopy().Fonte.lfHeight;   // derived from the size at this screen
        // Apart from the height, nothing may differ after an untouched OK: neither the name of a
        // missing face nor a weight of 0 or 500 is replaced by what Qt found instead.
        EXPECT_EQ(d.workingCopy(), avant);
        button(d, ui::id_Ok)->click();
        EXPECT_EQ(ui::fontName(f.OptionsContenu.Fonte), QString::fromUtf8(c.face));
        EXPECT_EQ(f.OptionsContenu.Fonte.lfItalic, c.italic);
        EXPECT_EQ(f.OptionsContenu.Fonte.lfWeight, c.weight);
    }
}

TEST_F(ContentOptions, DefaultButtonAndAModeOfNoButton) {
    // A mode number that belongs to no button. The dialog must open with none of them checked.
    f.OptionsContenu.ModeAffichage = 999;
    f.OptionsContenu.TailleFonte = 30;
    ui::tDlgOptionsContenu d(nullptr, f, f.OptionsContenu);
    // Relies on the mode ids being consecutive, from id_ASCII to id_HEXA.
    for (int id = settings::id_ASCII; id <= settings::id_HEXA; ++id) EXPECT_FALSE(d.modeButton(id)->isChecked()) << id;
    button(d, ui::id_Defaut)->click();
    // The defaults are those of a freshly constructed structure; the button resets the working
    // copy, and OK then hands it back.
    EXPECT_EQ(d.workingCopy(), settings::tOptionsContenu{});
    EXPECT_TRUE(d.modeButton(settings::id_ASCII)->isChecked());
    button(d, ui::id_Ok)->click();
    EXPECT_EQ(f.OptionsContenu, settings::tOptionsContenu{});
}

// ---- through the window, with a settings file ----

class SettingsFile : public uitest::WindowTest {
protected:
    // Removed in TearDown, once the window (which may still save its settings there) has gone.
    std::optional<testsupport::TempDir> tmp;
    fs::path dir;
    std::string ini;

    void SetUp() override {
        // The base fixture is set up first; the folder then belongs to this test alone, and the
        // settings file does not exist in it yet.
        WindowTest::SetUp();
        analyse = false;
        dir = tmp.emplace("dravine-options").path();
        ini = (dir / "DRAVINE.INI").string();
    }
    void TearDown() override {
        WindowTest::TearDown();
        tmp.reset();
    }

    // A main window on this file, with a disk open.
    void start(const std::string& file) {
        // Replaces the window w with one that uses this settings file. Calling it again after
        // stop() plays the next start of the program.
        ui::MainWindowSetup setup;
        // The analysis does nothing, so opening the disk does not bring findings into tests about
        // settings.
        setup.analyse = [](analysis::Volume&, analysis::Findings&) {};
        setup.disk = &disk;
        setup.interaction = &ia;
        setup.startup = [](QWidget*) { return true; };
        setup.optionsFile = file;
        w = std::make_unique<ui::MainWindow>(setup);
        w->show();
        ASSERT_TRUE(openDisk());
        // Leaves the record empty, so a box found after stop() comes from the session itself or
        // from its shutdown.
        ia.calls.clear();
    }
    // Ends the session. What the shutdown writes is in the file once this returns, so checks of
    // the saved result belong after it.
    void stop() {
        w->close();
        w.reset();
        uitest::settle();
    }

    // The general options dialog, run from the menu command; act() works in it before Cancel.
    // Returns the title and text of each message box the dialog showed (each answered OK).
    std::vector<Box> generalOptions(const std::function<void(ui::tDlgOptionsGenerales&)>& act) {
        bool seen = false;
        std::vector<Box> shown;
        // A message box opened inside act() runs its own loop and holds act() up until it is
        // answered. This repeating timer still fires there and answers it.
        QTimer boxes;
        QObject::connect(&boxes, &QTimer::timeout, [&shown] {
            // The cast leaves other modal windows alone: while the options dialog itself is in
            // front, a tick does nothing.
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                shown.push_back({box->windowTitle().toStdString(), box->text().toStdString()});
                box->defaultButton()->click();
            }
        });
        boxes.start(20);
        // Queued before the command, because handleCommand() returns only after the dialog has
        // closed. The timer fires once the dialog's loop is running.
        QTimer::singleShot(0, [&] {
            auto* d = qobject_cast<ui::tDlgOptionsGenerales*>(QApplication::activeModalWidget());
            ASSERT_NE(d, nullptr);
            seen = true;
            act(*d);
            // Closes the dialog so that handleCommand() can return. Whatever act() typed without
            // saving is dropped here.
            button(*d, ui::id_Cancel)->click();
        });
        w->handleCommand(ui::cm_OptionsGenerales);
        // Without this a dialog that did not open would look like one that showed no box.
        EXPECT_TRUE(seen);
        return shown;
    }

    std::string fileText() {
        return testsupport::readText(ini);
    }
};

TEST_F(SettingsFile, SavedWithButton104AndBackAfterARestart) {
    start(ini);
    settings::tOptionsContenu contenu;
    contenu.ModeAffichage = settings::id_ANSI;
    contenu.CouleurFond = 0x202020;
    contenu.CouleurTexte = 0x00FFFF;
    contenu.TailleFonte = 14;
    // Set in the state directly, without the dialogs, since this test is about saving and reading
    // back.
    state().OptionsContenu = contenu;
    state().OptionsDlgRecup[110] = 0x345678;
    w->contentWindow()->move(60, 320);
    const auto shown = generalOptions([](ui::tDlgOptionsGenerales& d) {
        d.essais()->setText(QStringLiteral("6"));
        d.checkBox(ui::id_EnregistrerDisposition)->setChecked(true);
        button(d, ui::id_EnregistrerMaintenant)->click();
    });
    EXPECT_TRUE(shown.empty());
    // The save takes the window's current place into the state, which is why the position given by
    // move() is found here.
    const settings::TRect rectContenu = state().CoordFenetreContenu;
    EXPECT_EQ(rectContenu.left, 60);
    EXPECT_EQ(rectContenu.top, 320);
    ASSERT_NE(fileText().find("Essais=6"), std::string::npos);
    const std::string written = fileText();
    state().EnregistrerDisposition = false;   // so the shutdown writes nothing of its own
    stop();
    // The file is still the one written by button 104, so the values found after the restart come
    // from that save.
    EXPECT_EQ(fileText(), written);

    start(ini);
    EXPECT_EQ(state().NbEssais, 6);
    EXPECT_TRUE(state().EnregistrerDisposition);
    EXPECT_FALSE(state().EnregistrerOptions);
    contenu.Fonte.lfHeight = state().OptionsContenu.Fonte.lfHeight;   // recomputed from the size
    // Compares the whole structure, so a field that is not saved or not read back shows up too.
    EXPECT_EQ(state().OptionsContenu, contenu);
    EXPECT_EQ(state().OptionsDlgRecup[110], 0x345678u);
    EXPECT_TRUE(w->modeButton(settings::id_ANSI)->isChecked());
    // The window returns to the saved place because the layout was asked for before the save.
    EXPECT_EQ(w->contentWindow()->pos(), QPoint(60, 320));
}

// The language chosen in the list is kept as Options/Language and read back at the next start.
TEST_F(SettingsFile, TheLanguageChosenIsSavedForTheNextStart) {
    start(ini);
    (void)generalOptions([](ui::tDlgOptionsGenerales& d) {
        ASSERT_NE(d.languages(), nullptr);
        EXPECT_EQ(d.languages()->currentIndex(), 0) << "the locale's by default";
        // Looked up by the stored code, not by the label or the position in the list, which may
        // change.
        d.languages()->setCurrentIndex(d.languages()->findData(QStringLiteral("en")));
        button(d, ui::id_EnregistrerMaintenant)->click();
    });
    EXPECT_EQ(state().language, "en");
    // The text is checked with its line end: the file is written with carriage return and line
    // feed.
    EXPECT_NE(fileText().find("Language=en\r\n"), std::string::npos) << fileText();
    stop();
    start(ini);
    EXPECT_EQ(state().language, "en");
    (void)generalOptions([](ui::tDlgOptionsGenerales& d) {
        EXPECT_EQ(d.languages()->currentData().toString(), QStringLiteral("en"));
    });
}

TEST_F(SettingsFile, AutoSavesEverythingAtShutdown) {
    start(ini);
    state().EnregistrerOptions = true;
    state().NbEssais = 8;
    stop();
    settings::ProfileFile file;
    // Read back with the program's own parser, so the test does not depend on the order or spacing
    // of the lines.
    ASSERT_EQ(file.load(ini), settings::ProfileFile::LoadResult::Ok);
    EXPECT_EQ(file.get("Options", "Essais"), "8");
    EXPECT_EQ(file.get("Options", "Auto"), "1");
    // nullopt means the key is missing altogether, not present with an empty value.
    EXPECT_EQ(file.get("Disposition", "Contenu.Left"), std::nullopt) << "the layout only when asked for";
}

TEST_F(SettingsFile, LayoutAloneAtShutdownLeavesTheFilesOptions) {
    // The file has a section the program does not use, to see whether it survives a rewrite.
    std::ofstream(ini, std::ios::binary) << "[Options]\r\nEssais=7\r\n[Mine]\r\nkept=yes\r\n";
    start(ini);
    EXPECT_EQ(state().NbEssais, 7);
    // Differs from the 7 in the file, so the check after the shutdown can tell whether the options
    // were written.
    state().NbEssais = 2;   // not to be saved: only the layout is
    state().EnregistrerDisposition = true;
    w->contentWindow()->move(30, 400);
    stop();
    settings::ProfileFile file;
    ASSERT_EQ(file.load(ini), settings::ProfileFile::LoadResult::Ok);
    EXPECT_EQ(file.get("Options", "Essais"), "7");
    EXPECT_EQ(file.get("Disposition", "Contenu.Left"), "30");
    EXPECT_EQ(file.get("Disposition", "Contenu.Top"), "400");
    // Saving changes the keys it is concerned with and carries the rest of the file over.
    EXPECT_EQ(file.get("Mine", "kept"), "yes");
}

TEST_F(SettingsFile, FailedSavesAreShown) {
    // A folder that cannot be made: its place is taken by a plain file.
    std::ofstream((dir / "plain").string()) << "x";
    const std::string bad = (dir / "plain" / "DRAVINE.INI").string();
    // The program starts normally with a settings path that cannot be read; the trouble shows up
    // at the first save.
    start(bad);
    const auto shown = generalOptions([](ui::tDlgOptionsGenerales& d) {
        button(d, ui::id_EnregistrerMaintenant)->click();
    });
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, "Erreur");
    // The message names the file, so the user can see which path failed.
    EXPECT_NE(shown[0].text.find(bad), std::string::npos) << shown[0].text;

    // Asks for the save at shutdown, on the same impossible path.
    state().EnregistrerOptions = true;
    stop();
    // The shutdown reports through the interaction object, not through a message box of the
    // dialog, hence the other list of boxes.
    const auto boxes = ia.boxes();
    ASSERT_EQ(boxes.size(), 1u) << "the shutdown's save fails too, and says so";
    EXPECT_EQ(boxes[0].title, "Erreur");
    EXPECT_FALSE(boxes[0].text.empty());
}

TEST_F(SettingsFile, RecoveryDialogOpensAtItsSavedPlaceWhenThatIsOnAScreen) {
    // Plain line feeds here, while the program writes carriage returns too: both are accepted on
    // reading.
    std::ofstream(ini, std::ios::binary)
        << "[Disposition]\nRecup.Left=50\nRecup.Top=60\nRecup.Right=700\nRecup.Bottom=500\n";
    start(ini);
    EXPECT_EQ(state().CoordDlgRecuperation, (settings::TRect{50, 60, 700, 500}));
    w->handleCommand(ui::cm_ListeSecteurs);
    ASSERT_NE(w->recoveryDialog(), nullptr);
    // frameGeometry() includes the window frame, so the saved place is that of the outer corner.
    EXPECT_EQ(w->recoveryDialog()->frameGeometry().topLeft(), QPoint(50, 60));
    stop();

    // Opening the stream again replaces the whole file. This rectangle has a reasonable size but
    // lies far to the left of the screen.
    std::ofstream(ini, std::ios::binary)
        << "[Disposition]\nRecup.Left=-9000\nRecup.Top=60\nRecup.Right=-8000\nRecup.Bottom=500\n";
    start(ini);
    // A rectangle of zeros in the state says there is no saved place to use.
    EXPECT_EQ(state().CoordDlgRecuperation, settings::TRect{}) << "a place on no screen: centred instead";
}

// Rectangles a settings file may hold (any 16-bit values) are fitted to the screen and to a size
// the window can be used at, and a save writes the fitted values back.
TEST_F(SettingsFile, SavedRectanglesAreFittedToTheScreen) {
    struct Case { const char* name; const char* layout; };
    // In "huge" the main window is 1 + 32768 = 32769 wide, more than a signed 16-bit number holds,
    // so sizes need wider arithmetic. In "tiny" it is 3 by 29. In the last row the size is fine
    // but the place is off the screen.
    const Case cases[] = {
        {"huge", "Principale.Left=-32768\nPrincipale.Top=-32768\nPrincipale.Right=1\nPrincipale.Bottom=32767\n"
                 "Contenu.Left=32000\nContenu.Top=-32000\nContenu.Right=32767\nContenu.Bottom=32767\n"},
        {"tiny", "Principale.Left=10\nPrincipale.Top=10\nPrincipale.Right=13\nPrincipale.Bottom=39\n"
                 "Contenu.Left=100\nContenu.Top=100\nContenu.Right=103\nContenu.Bottom=129\n"},
        {"past_the_right_edge", "Principale.Left=5000\nPrincipale.Top=0\nPrincipale.Right=5470\nPrincipale.Bottom=150\n"
                                "Contenu.Left=790\nContenu.Top=590\nContenu.Right=1400\nContenu.Bottom=900\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Disposition=1 also makes the shutdown save the layout, which the second half of the loop
        // reads back.
        std::ofstream(ini, std::ios::binary) << "[Options]\nDisposition=1\n[Disposition]\n" << c.layout;
        start(ini);
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        for (QWidget* win : {static_cast<QWidget*>(w.get()), static_cast<QWidget*>(w->contentWindow())}) {
            ASSERT_NE(win, nullptr);
            // The whole window must fit, not just its corner, so position and size are checked
            // together.
            EXPECT_TRUE(area.contains(QRect(win->pos(), win->size()))) << win->x() << "," << win->y() << " " << win->width() << "x" << win->height();
            EXPECT_GE(win->width(), 100);
            EXPECT_GE(win->height(), 50);
        }
        stop();
        settings::ProfileFile file;
        ASSERT_EQ(file.load(ini), settings::ProfileFile::LoadResult::Ok);
        for (const char* window : {"Principale", "Contenu"}) {
            // A missing key counts as 0. If a rectangle were not saved at all its width would be
            // 0, and the check for at least 100 would fail.
            const auto get = [&](const char* edge) { return std::stoi(file.get("Disposition", std::string(window) + "." + edge).value_or("0")); };
            EXPECT_LE(get("Right") - get("Left"), area.width()) << window;
            EXPECT_GE(get("Right") - get("Left"), 100) << window;
            EXPECT_GE(get("Left"), area.left()) << window;
            // QRect::bottom() is the last row inside the area, while the saved Bottom is one past
            // it. For a screen 600 high starting at 0, bottom() is 599 and a Bottom of 600 still
            // fits.
            EXPECT_LE(get("Bottom"), area.bottom() + 1) << window;
        }
    }
}

TEST_F(SettingsFile, ContentOptionsOkReshapesTheWindowAndTheModeButtonsFollow) {
    start(ini);
    const QSize avant = w->contentWindow()->size();
    // Queued first, as the command below stays in the dialog until its OK is clicked.
    QTimer::singleShot(0, [] {
        auto* d = qobject_cast<ui::tDlgOptionsContenu*>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        // Returns the offered font with a new size, so the window's growth comes from the size and
        // not from another face.
        d->setFontPicker([](const QFont& f, QWidget*) {
            QFont g = f;
            g.setPointSize(20);
            return std::optional<QFont>(g);
        });
        button(*d, ui::id_Police)->click();
        d->modeButton(settings::id_HEXA)->click();
        button(*d, ui::id_Ok)->click();
    });
    w->handleCommand(ui::cm_OptionsContenu);
    EXPECT_EQ(state().OptionsContenu.TailleFonte, 20);
    ui::tFenetreContenu* c = w->contentWindow();
    // OK gives the window the size computed for the new font and mode, instead of keeping the one
    // it had.
    EXPECT_EQ(c->size(), c->computedSize());
    EXPECT_GT(c->width(), avant.width());
    // The first byte of the boot sector, the jump instruction 0xEB, now spelled in hexadecimal.
    EXPECT_EQ(c->cellText(0), QStringLiteral("EB"));
    // The mode chosen in the dialog must also show on the main window's own buttons.
    EXPECT_TRUE(w->modeButton(settings::id_HEXA)->isChecked());
}

}  // namespace
