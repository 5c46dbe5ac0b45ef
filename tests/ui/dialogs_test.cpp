// The identification windows, driven as a user would: the disk type dialog's checks, the
// drive choice, the start-up dialog, the progress rows and the message boxes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "ui/ResourceIds.h"
#include "ui/DialogUnits.h"
#include "ui/DlgChoixLecteur.h"
#include "ui/DlgDemarrage.h"
#include "ui/DlgOperation.h"
#include "ui/DlgTypeDisquette.h"
#include "ui/DriveSources.h"
#include "ui/ModalDialog.h"
#include "ui/QtInteraction.h"

namespace {

struct Box {
    std::string title, text;
    interaction::Icon icon;
};

// Puts a recorder where a dialog shows its message boxes.
std::vector<Box>* record(ui::ModalDialog& d) {
    auto* boxes = new std::vector<Box>;
    d.messageBox = [boxes](std::string_view t, std::string_view x, interaction::Icon i, interaction::Buttons) {
        boxes->push_back({std::string(t), std::string(x), i});
        return interaction::id_Ok;
    };
    return boxes;
}

QPushButton* button(const ui::ModalDialog& d, int id) { return qobject_cast<QPushButton*>(d.control(id)); }

class DiskTypeDialog : public ::testing::Test {
protected:
    disk::tTabFormats formats = disk::initialFormats();
    std::uint8_t row = 10;
};

TEST_F(DiskTypeDialog, StandardRowShowsItsValuesDisabledAndOkHandsItBack) {
    ui::tDlgTypeDisquette d(nullptr, row, formats);
    EXPECT_EQ(d.list()->currentRow(), 10);
    EXPECT_EQ(d.list()->count(), 13);
    EXPECT_TRUE(d.list()->item(10)->text().startsWith(QStringLiteral(" \u00BB\t3\"1/2 HD")));
    EXPECT_TRUE(d.list()->item(11)->text().startsWith(QStringLiteral("\t3\"1/2 EHD")));
    const char* shown[] = {"F0", "2", "80", "18", "512", "1", "1", "2", "9", "14", "0"};
    for (int id = 102; id <= 112; ++id) {
        EXPECT_EQ(d.edit(id)->text(), QString::fromLatin1(shown[id - 102])) << id;
        EXPECT_FALSE(d.edit(id)->isEnabled()) << id;
    }
    d.edit(104)->setText(QStringLiteral("zz"));   // not read for a standard row
    button(d, 1)->click();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(row, 10);
    EXPECT_EQ(formats, disk::initialFormats());
}

// A label that needs more room than designed pushes its field; the others follow, so the
// eleven fields stay one column inside the dialog.
TEST_F(DiskTypeDialog, FieldsStandInOneColumn) {
    ui::tDlgTypeDisquette d(nullptr, row, formats);
    d.show();
    const int x = d.edit(disk::id_Media)->x();
    for (int id = disk::id_Media; id <= disk::id_NbSecteursCaches; ++id) {
        EXPECT_EQ(d.edit(id)->x(), x) << id;
        EXPECT_LE(d.edit(id)->geometry().right(), d.width()) << id;
    }
}

TEST_F(DiskTypeDialog, CustomRowTakesTheTypedValues) {
    row = 12;
    formats[12][disk::id_NbSecteursCaches] = 1;   // as read from a boot sector
    ui::tDlgTypeDisquette d(nullptr, row, formats);
    EXPECT_TRUE(d.edit(102)->isEnabled());
    EXPECT_EQ(d.edit(112)->text(), QStringLiteral("1"));
    d.show();
    QTest::keyClicks(d.edit(102), QStringLiteral("f"), Qt::NoModifier);
    d.edit(102)->clear();
    QTest::keyClicks(d.edit(102), QStringLiteral("f9"));
    EXPECT_EQ(d.edit(102)->text(), QStringLiteral("F9")) << "letters turn upper case as they are typed";
    d.edit(105)->setText(QStringLiteral("9"));
    d.edit(110)->setText(QStringLiteral("3"));
    d.edit(108)->setText(QStringLiteral("0"));   // 0 allowed for reserved and hidden sectors
    d.edit(112)->setText(QStringLiteral("0"));
    auto* boxes = record(d);
    button(d, 1)->click();
    EXPECT_TRUE(boxes->empty());
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(row, 12);
    const disk::tFormatDisquette typed{{0xF9, 2, 80, 9, 512, 1, 0, 2, 3, 14, 0}};
    EXPECT_EQ(formats[12], typed);
    delete boxes;
}

// Values read from a boot sector that a typed value may not have (64 heads) show whole and pass
// OK as long as they are left as they are; once the row is edited, every field is checked again.
TEST_F(DiskTypeDialog, ValuesReadLeftUntouchedPassOkWhateverTheirRange) {
    const disk::tFormatDisquette read{{0xF8, 64, 2, 32, 512, 1, 1, 2, 20, 32, 0}};
    for (const bool edited : {false, true}) {
        SCOPED_TRACE(edited ? "edited" : "untouched");
        formats = disk::initialFormats();
        formats[12] = read;
        row = 12;
        ui::tDlgTypeDisquette d(nullptr, row, formats);
        d.show();
        EXPECT_EQ(d.edit(disk::id_NbFaces)->text(), QStringLiteral("64"));
        if (edited) d.edit(disk::id_NbPistesFace)->setText(QStringLiteral("3"));
        auto* boxes = record(d);
        button(d, 1)->click();
        if (edited) {
            ASSERT_EQ(boxes->size(), 1u);
            EXPECT_EQ((*boxes)[0].text, "Données manquantes ou erronées à la rubrique :\n\rNombre de faces.");
            EXPECT_TRUE(d.isVisible());
        } else {
            EXPECT_TRUE(boxes->empty());
            EXPECT_EQ(d.result(), QDialog::Accepted);
        }
        EXPECT_EQ(row, 12);
        EXPECT_EQ(formats[12], read);
        delete boxes;
    }
}

TEST_F(DiskTypeDialog, SelectingRowsRefillsAndEnablesTheFields) {
    ui::tDlgTypeDisquette d(nullptr, row, formats);
    d.list()->setCurrentRow(11);
    EXPECT_EQ(d.edit(105)->text(), QStringLiteral("36"));
    EXPECT_FALSE(d.edit(105)->isEnabled());
    d.list()->setCurrentRow(12);
    EXPECT_TRUE(d.edit(105)->isEnabled());
    EXPECT_EQ(d.edit(105)->text(), QStringLiteral("18"));
    d.edit(105)->setText(QStringLiteral("21"));
    d.list()->setCurrentRow(3);
    d.list()->setCurrentRow(12);
    EXPECT_EQ(d.edit(105)->text(), QStringLiteral("18")) << "typed values are lost on leaving the row";
}

TEST_F(DiskTypeDialog, CancelWritesNothing) {
    row = 12;
    ui::tDlgTypeDisquette d(nullptr, row, formats);
    d.edit(103)->setText(QStringLiteral("1"));
    d.list()->setCurrentRow(5);
    button(d, 2)->click();
    EXPECT_EQ(d.result(), QDialog::Rejected);
    EXPECT_EQ(row, 12);
    EXPECT_EQ(formats, disk::initialFormats());
}

struct BadField {
    const char* name;
    std::vector<std::pair<int, const char*>> typed;
    int faulty;
    const char* rubrique;
};
void PrintTo(const BadField& c, std::ostream* os) { *os << c.name; }


class DiskTypeChecks : public ::testing::TestWithParam<BadField> {};

TEST_P(DiskTypeChecks, FirstFaultyFieldIsReportedAndFocused) {
    disk::tTabFormats formats = disk::initialFormats();
    std::uint8_t row = 12;
    ui::tDlgTypeDisquette d(nullptr, row, formats);
    d.show();
    for (const auto& [id, text] : GetParam().typed) d.edit(id)->setText(QString::fromUtf8(text));
    auto* boxes = record(d);
    button(d, 1)->click();
    ASSERT_EQ(boxes->size(), 1u);
    EXPECT_EQ((*boxes)[0].title, "Erreur");
    EXPECT_EQ((*boxes)[0].icon, interaction::Icon::Exclamation);
    EXPECT_EQ((*boxes)[0].text, std::string("Données manquantes ou erronées à la rubrique :\n\r") + GetParam().rubrique);
    EXPECT_EQ(d.focusWidget(), d.edit(GetParam().faulty));
    EXPECT_EQ(d.edit(GetParam().faulty)->selectedText(), d.edit(GetParam().faulty)->text());
    EXPECT_TRUE(d.isVisible()) << "the dialog stays open";
    EXPECT_EQ(row, 12);
    EXPECT_EQ(formats, disk::initialFormats());
    delete boxes;
}

INSTANTIATE_TEST_SUITE_P(
    Table, DiskTypeChecks,
    ::testing::Values(BadField{"media_one_digit", {{102, "F"}}, 102, "Descripteur de média."},
                      BadField{"media_not_hex", {{102, "FG"}}, 102, "Descripteur de média."},
                      BadField{"media_empty", {{102, ""}}, 102, "Descripteur de média."},
                      BadField{"faces_3", {{103, "3"}}, 103, "Nombre de faces."},
                      BadField{"faces_0", {{103, "0"}}, 103, "Nombre de faces."},
                      BadField{"tracks_0", {{104, "0"}}, 104, "Nombre de pistes par face."},
                      BadField{"sectors_digit_letter", {{105, "1a"}}, 105, "Nombre de secteurs par piste."},
                      BadField{"bytes_empty", {{106, ""}}, 106, "Nombre d'octets par secteur."},
                      BadField{"cluster_signed", {{107, "+1"}}, 107, "Nombre de secteurs par cluster."},
                      BadField{"reserved_blank", {{108, " 1"}}, 108, "Nombre de secteurs réservés."},
                      BadField{"fats_0", {{109, "0"}}, 109, "Nombre de FATs."},
                      BadField{"fat_sectors_0", {{110, "0"}}, 110, "Nombre de secteurs par FAT."},
                      BadField{"root_0", {{111, "0"}}, 111, "Nombre de secteurs du répertoire racine."},
                      BadField{"hidden_letters", {{112, "x"}}, 112, "Nombre de secteurs cachés."},
                      BadField{"two_faults_first_wins", {{110, "0"}, {104, ""}}, 104, "Nombre de pistes par face."}),
    [](const auto& info) { return std::string(info.param.name); });

// The real error box of the disk type dialog, for every field: it stands clear of the field it
// names and of that field's label, and the field has the focus when the box closes.
TEST_F(DiskTypeDialog, ErrorBoxLeavesTheFieldItNamesInSight) {
    for (int id = disk::id_Media; id <= disk::id_NbSecteursCaches; ++id) {
        SCOPED_TRACE(id);
        row = 12;
        ui::tDlgTypeDisquette d(nullptr, row, formats);
        d.show();
        QLineEdit* field = d.edit(id);
        field->setText(QStringLiteral("x"));
        QRect area(field->mapToGlobal(QPoint(0, 0)), field->size());
        for (const QLabel* l : d.findChildren<QLabel*>())
            if (l->buddy() == field) area |= QRect(l->mapToGlobal(QPoint(0, 0)), l->size());
        QRect boxRect;
        QString boxText;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr) return;
            boxRect = box->frameGeometry();
            boxText = box->text();
            box->button(QMessageBox::Ok) ? box->button(QMessageBox::Ok)->click() : box->accept();
            if (box->isVisible()) box->done(0);
        });
        button(d, 1)->click();
        ASSERT_FALSE(boxRect.isNull()) << "no error box";
        EXPECT_TRUE(boxText.contains(QString::fromUtf8(ui::tDlgTypeDisquette::fieldName(id)))) << boxText.toStdString();
        EXPECT_FALSE(boxRect.intersects(area)) << "box at " << boxRect.x() << "," << boxRect.y() << " " << boxRect.width()
                                               << "x" << boxRect.height() << ", field and label at " << area.x() << ","
                                               << area.y() << " " << area.width() << "x" << area.height();
        EXPECT_EQ(d.focusWidget(), field);
        EXPECT_TRUE(d.isVisible());
    }
}

class FakeSources : public ui::DriveSources {
public:
    std::string a = "Périphérique /dev/fd0", b = "Périphérique /dev/fd1", refuse;
    std::vector<std::pair<int, std::string>> used;
    std::string describe(std::uint8_t d) const override { return d == 0 ? a : b; }
    std::string useImage(std::uint8_t d, const std::string& path) override {
        used.emplace_back(d, path);
        if (!refuse.empty()) return refuse;
        (d == 0 ? a : b) = "Image " + path;
        return {};
    }
};

TEST(DriveChoice, ButtonsStoreTheDrive) {
    for (auto [id, expected] : {std::pair{int(ui::id_LecteurA), 0}, std::pair{int(ui::id_LecteurB), 1}, std::pair{2, 255}}) {
        std::uint8_t lecteur = 255;
        ui::tDlgChoixLecteur d(nullptr, lecteur, nullptr);
        button(d, id)->click();
        EXPECT_EQ(lecteur, expected) << id;
        EXPECT_EQ(d.result(), id == 2 ? QDialog::Rejected : QDialog::Accepted);
    }
    std::uint8_t lecteur = 255;
    ui::tDlgChoixLecteur d(nullptr, lecteur, nullptr);
    EXPECT_TRUE(button(d, ui::id_LecteurA)->isDefault()) << "Enter chooses A:";
}

TEST(DriveChoice, BrowsePutsAnImageInTheDriveOrReportsWhyNot) {
    FakeSources sources;
    std::uint8_t lecteur = 255;
    ui::tDlgChoixLecteur d(nullptr, lecteur, &sources);
    EXPECT_EQ(d.description(0), QStringLiteral("Périphérique /dev/fd0"));
    d.pickImage = [](QWidget*) { return QStringLiteral("/tmp/disque.img"); };
    auto* boxes = record(d);
    button(d, 202)->click();   // "Pa&rcourir..." of B:
    ASSERT_EQ(sources.used.size(), 1u);
    EXPECT_EQ(sources.used[0], (std::pair<int, std::string>{1, "/tmp/disque.img"}));
    EXPECT_EQ(d.description(1), QStringLiteral("Image /tmp/disque.img"));
    EXPECT_TRUE(boxes->empty());
    EXPECT_EQ(lecteur, 255) << "browsing does not choose the drive";

    sources.refuse = "Fichier de correspondance illisible, ligne 3 : nombre attendu";
    button(d, 201)->click();
    ASSERT_EQ(boxes->size(), 1u);
    EXPECT_EQ((*boxes)[0].title, "Erreur");
    EXPECT_EQ((*boxes)[0].text, sources.refuse);
    EXPECT_EQ(d.description(0), QStringLiteral("Périphérique /dev/fd0"));

    d.pickImage = [](QWidget*) { return QString(); };   // cancelled
    button(d, 201)->click();
    EXPECT_EQ(sources.used.size(), 2u);
    delete boxes;
}

TEST(StartupDialog, HelpKeepsTheDialogOpen) {
    ui::tDlgDemarrage d(nullptr);
    int guides = 0;
    d.openGuide = [&guides](QWidget*) { ++guides; };
    d.show();
    button(d, ui::id_Help)->click();
    EXPECT_EQ(guides, 1);
    EXPECT_TRUE(d.isVisible());
    button(d, 1)->click();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    ui::tDlgDemarrage q(nullptr);
    button(q, 2)->click();
    EXPECT_EQ(q.result(), QDialog::Rejected);
}

TEST(Progress, RowsFillAsTheAnalysisGoes) {
    ui::QtInteraction qt;
    qt.progressBegin();
    ui::tDlgOperation* d = qt.progressDialog();
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(d->windowTitle(), QStringLiteral("Dravine 2.00 - Analyse de la disquette en cours ..."));
    for (std::uint8_t k = 0; k < 5; ++k) EXPECT_TRUE(d->operationText(k).isEmpty());
    qt.progressOperation(1, "Analyse de la FAT 1");
    EXPECT_EQ(d->operationText(1), QStringLiteral("Analyse de la FAT 1"));
    EXPECT_TRUE(d->resultText(1).isEmpty());
    qt.progressResult(1, "Pas d'application");
    EXPECT_EQ(d->resultText(1), QStringLiteral("Pas d'application"));
    EXPECT_FALSE(d->close()) << "only the end of the analysis closes it";
    QPointer<ui::tDlgOperation> gone(d);
    qt.progressEnd();
    EXPECT_EQ(qt.progressDialog(), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(gone.isNull());
}

// What a message box showed.
struct SeenBox {
    QString title, text;
    QStringList buttons;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
};

TEST(MessageBoxes, FrenchButtonsAndLineBreaks) {
    ui::QtInteraction qt;
    struct Case {
        interaction::Buttons buttons;
        interaction::Icon icon;
        QString click;
        QStringList shown;
        QMessageBox::Icon qicon;
        interaction::Answer answer;
    };
    for (const Case& c : {Case{interaction::Buttons::OkCancel, interaction::Icon::Exclamation, "Annuler", {"OK", "Annuler"},
                               QMessageBox::Warning, interaction::id_Cancel},
                          Case{interaction::Buttons::YesNo, interaction::Icon::Question, "Oui", {"Oui", "Non"},
                               QMessageBox::Question, interaction::id_Yes},
                          Case{interaction::Buttons::Ok, interaction::Icon::Stop, "OK", {"OK"}, QMessageBox::Critical,
                               interaction::id_Ok}}) {
        SeenBox seen;
        QTimer::singleShot(0, [&seen, click = c.click] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            seen.title = box->windowTitle();
            seen.text = box->text();
            seen.icon = box->icon();
            for (QAbstractButton* b : box->buttons()) {
                seen.buttons << b->text();
                if (b->text() == click) QTimer::singleShot(0, b, &QAbstractButton::click);
            }
        });
        const interaction::Answer a = qt.messageBox("C'est mal parti !", "Ligne 1.\n\n\rLigne 2.", c.icon, c.buttons);
        EXPECT_EQ(a, c.answer);
        EXPECT_EQ(seen.title, QStringLiteral("C'est mal parti !"));
        EXPECT_EQ(seen.text, QStringLiteral("Ligne 1.\n\nLigne 2."));
        EXPECT_EQ(seen.icon, c.qicon);
        seen.buttons.sort();
        QStringList shown = c.shown;
        shown.sort();
        EXPECT_EQ(seen.buttons, shown);
    }
}

TEST(WaitCursor, NestsAndUnwinds) {
    ui::QtInteraction qt;
    qt.setBusy(true);
    qt.setBusy(true);
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    qt.setBusy(false);
    EXPECT_NE(QApplication::overrideCursor(), nullptr);
    qt.setBusy(false);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    qt.setBusy(false);   // one too many does not pop someone else's cursor
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST(DialogUnitsTest, WindowsRounding) {
    const ui::DialogUnits du(7, 16);
    EXPECT_EQ(du.px(4), 7);
    EXPECT_EQ(du.py(8), 16);
    EXPECT_EQ(du.px(212), 371);
    EXPECT_EQ(du.py(240), 480);
    EXPECT_EQ(du.px(1), 2);   // 1.75 rounds to 2
    EXPECT_EQ(du.py(3), 6);
}

TEST(DialogUnitsTest, CutTextGrowsAndPushesItsNeighbour) {
    QDialog d;
    ui::DialogLayout layout(&d, 100, 30);
    auto* label = layout.place(new QLabel(QStringLiteral("Un texte bien trop long pour sa place")), 4, 4, 20, 8);
    auto* edit = layout.place(new QLineEdit, 30, 2, 20, 12);
    auto* below = layout.place(new QLineEdit, 30, 16, 20, 12);
    const int editX = edit->x(), belowX = below->x();
    layout.finish();
    EXPECT_GE(label->width(), label->sizeHint().width() - 2);
    EXPECT_GT(edit->x(), editX);
    EXPECT_GE(edit->x(), label->geometry().right());
    EXPECT_EQ(below->x(), belowX) << "a control on another line stays";
    EXPECT_GE(d.width(), edit->geometry().right());
}

}  // namespace
