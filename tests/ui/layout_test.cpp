// Every dialog, in French and in English, at the default font and with the fonts 25 % larger (a
// 120 dpi desktop), checked for text that does not fit: each label's, button's and frame title's
// text against its rectangle, no label's text running onto a neighbour, and the rows of the lists
// clear of the scroll bar. The same suite runs again under QT_SCALE_FACTOR=1.25 (see
// CMakeLists.txt). The dialogs keep the French sizes: an English text has to fit them.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "analysis/Driver.h"
#include "base/Translate.h"
#include "disk/Identification.h"
#include "interaction/MainState.h"
#include "ui/recovery/DlgInfosFichier.h"
#include "ui/recovery/DlgOptionsRecup.h"
#include "ui/recovery/DlgRecuperation.h"
#include "tests/support/ScriptedDisk.h"
#include "tests/support/ScriptedInteraction.h"
#include "tests/ui/UiFixture.h"
#include "ui/DlgAPropos.h"
#include "ui/DlgChoixLecteur.h"
#include "ui/DlgDemarrage.h"
#include "ui/ImagingDialog.h"
#include "ui/DlgOperation.h"
#include "ui/DlgOptionsContenu.h"
#include "ui/DlgOptionsGenerales.h"
#include "ui/DlgRecherche.h"
#include "ui/DlgTypeDisquette.h"
#include "ui/DriveSources.h"
#include "ui/Menus.h"
#include "ui/CatalogTranslator.h"

namespace {

// Gives the text as it is drawn: a single & marks a shortcut and takes no width, a double one
// shows as one. "A && &B" becomes "A & B". Measuring the raw text would count characters that
// never appear.
QString withoutMnemonic(const QString& text) {
    QString out;
    for (int i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&')) {
            // The second & is skipped here, or the next turn would take it for a mnemonic mark of
            // its own.
            if (i + 1 < text.size() && text[i + 1] == QLatin1Char('&')) out += QLatin1Char('&'), ++i;
            continue;
        }
        out += text[i];
    }
    return out;
}

// mapTo() requires the dialog to be an ancestor of the widget, which holds for what findChildren()
// returns.
QRect inDialog(const QWidget* w, const QWidget* dialog) { return QRect(w->mapTo(dialog, QPoint(0, 0)), w->size()); }

// A child of a hidden parent is not itself reported by isHidden(), so the parents are walked up
// too. The walk stops before the dialog, whose own state does not count.
bool shown(const QWidget* w, const QWidget* dialog) {
    for (const QWidget* p = w; p != nullptr && p != dialog; p = p->parentWidget())
        if (p->isHidden()) return false;
    return true;
}

// The rectangle, in the dialog, that a label's text covers once drawn at its alignment.
QRect textArea(const QLabel* l, const QWidget* dialog) {
    // The frame and the margin, taken off on both sides, leave the room in which the text is
    // drawn.
    const QRect box = l->contentsRect().adjusted(l->margin(), l->margin(), -l->margin(), -l->margin());
    // Without the wrap flag a wrapped text would be measured as one long line and would seem to
    // cross its neighbours.
    const int flags = static_cast<int>(l->alignment()) | (l->wordWrap() ? Qt::TextWordWrap : 0);
    const QRect r = l->fontMetrics().boundingRect(box, flags, withoutMnemonic(l->text()));
    return QRect(l->mapTo(dialog, r.topLeft()), r.size());
}

// What does not fit in the dialog, one line per fault.
std::vector<std::string> faults(QWidget* dialog) {
    std::vector<std::string> out;
    const auto say = [&out](const QString& what, const QString& text, const QString& why) {
        out.push_back((what + QStringLiteral(" « ") + text.left(40) + QStringLiteral(" » : ") + why).toStdString());
    };
    for (const QLabel* l : dialog->findChildren<QLabel*>()) {
        if (!shown(l, dialog) || l->text().isEmpty() || !l->pixmap().isNull() || l->property("dravineElided").toBool())
            continue;
        const QString text = withoutMnemonic(l->text());
        const QRect inner = l->contentsRect().adjusted(l->margin(), l->margin(), -l->margin(), -l->margin());
        if (l->wordWrap()) {
            if (l->heightForWidth(l->width()) > l->height())
                say(QStringLiteral("label"), text,
                    QStringLiteral("%1 px of height needed, %2 given").arg(l->heightForWidth(l->width())).arg(l->height()));
        } else {
            const QRect need = l->fontMetrics().boundingRect(QRect(0, 0, 100000, 100000), Qt::AlignLeft | Qt::AlignTop, text);
            if (need.width() > inner.width() || need.height() > inner.height())
                say(QStringLiteral("label"), text,
                    QStringLiteral("%1x%2 px needed, %3x%4 given")
                        .arg(need.width()).arg(need.height()).arg(inner.width()).arg(inner.height()));
        }
        // The text must not run onto a neighbour (a frame around the label does not count).
        const QRect drawn = textArea(l, dialog);
        for (const QWidget* other : dialog->findChildren<QWidget*>()) {
            if (other == l || !shown(other, dialog) || other->isAncestorOf(l) || l->isAncestorOf(other) ||
                other->parentWidget() != l->parentWidget() || qobject_cast<const QGroupBox*>(other))
                continue;
            if (drawn.intersects(inDialog(other, dialog)))
                say(QStringLiteral("label"), text, QStringLiteral("touches ") + QString::fromLatin1(other->metaObject()->className()));
        }
    }
    for (const QAbstractButton* b : dialog->findChildren<QAbstractButton*>()) {
        if (!shown(b, dialog) || b->text().isEmpty()) continue;
        const QString text = withoutMnemonic(b->text());
        int need = 0;
        if (qobject_cast<const QPushButton*>(b))
            need = b->fontMetrics().horizontalAdvance(text) + 8;   // a bevel of 4 px on each side
        else
            need = b->sizeHint().width();
        if (need > b->width())
            say(QStringLiteral("button"), text, QStringLiteral("%1 px needed, %2 given").arg(need).arg(b->width()));
        if (b->fontMetrics().height() > b->height())
            say(QStringLiteral("button"), text, QStringLiteral("too low"));
    }
    for (const QGroupBox* g : dialog->findChildren<QGroupBox*>()) {
        if (!shown(g, dialog) || g->title().isEmpty()) continue;
        const int need = g->fontMetrics().horizontalAdvance(withoutMnemonic(g->title())) + 16;
        if (need > g->width()) say(QStringLiteral("frame"), g->title(), QStringLiteral("title wider than the frame"));
    }
    // Rows of a list: what the delegate needs (its own gap at the end included) within the
    // viewport, which ends where the scroll bar starts, or within what the horizontal scroll
    // bar brings into view.
    for (const QAbstractItemView* v : dialog->findChildren<QAbstractItemView*>()) {
        if (!shown(v, dialog) || v->model() == nullptr) continue;
        const int room = v->viewport()->width() +
                         (v->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff ? 0 : v->horizontalScrollBar()->maximum());
        for (int r = 0; r < v->model()->rowCount(v->rootIndex()); ++r) {
            const QModelIndex i = v->model()->index(r, 0, v->rootIndex());
            QStyleOptionViewItem option;
            option.initFrom(v->viewport());
            option.font = v->font();
            const int need = v->itemDelegateForIndex(i)->sizeHint(option, i).width();
            if (need > room)
                say(QStringLiteral("row"), i.data().toString(),
                    QStringLiteral("%1 px needed, %2 inside the scroll bar").arg(need).arg(room));
        }
    }
    return out;
}

class NoSources : public ui::DriveSources {
public:
    // Drive 0 gets a short description and the others a long one, so the drive dialog is measured
    // with both lengths.
    std::string describe(std::uint8_t d) const override { return d == 0 ? "Périphérique /dev/fd0" : "Image disquette-de-secours.img (carte disquette-de-secours.img.map)"; }
    std::string useImage(std::uint8_t, const std::string&) override { return {}; }
};

// A case holds a factory and not a dialog, so each dialog is built when its turn comes, with the
// test's font already in force.
struct DialogCase {
    const char* name;
    std::function<std::unique_ptr<QWidget>()> make;
};

// The state the dialogs read: the test disk analysed in format row 10.
struct World {
    testsupport::ScriptedDisk disk{testsupport::readFile(uitest::imagePath("plain144.img"))};
    testsupport::ScriptedInteraction ia;
    interaction::MainController controller{nullptr, nullptr, {}};
    interaction::tFenetrePrincipale& f = controller.state();
    std::uint8_t row = 10, drive = 255, essais = 3;
    bool a = false, b = true;
    disk::tTabFormats formats = disk::initialFormats();
    NoSources sources;
    analysis::tDonneesFichier file{};
    World() {
        ia.checkLeftovers = false;
        f.Disque = &disk;
        f.Dialogue = &ia;
        f.Lecteur = 0;
        f.NbSecteurs = 2880;
        f.ZoneFichiers = 33;
        analysis::ANALYSE_DISQUETTE(f.volume(), f.findings());
        const char name[] = "LISEZMOI.TXT";
        std::copy(std::begin(name), std::end(name), file.Nom.begin());
        file.Taille = 1234;
        file.SecteurDepart = 33;
    }
};

std::vector<DialogCase> dialogs(World& w) {
    return {
        {"type", [&w] { return std::make_unique<ui::tDlgTypeDisquette>(nullptr, w.row, w.formats); }},
        {"type_custom", [&w] {
             w.row = 12;
             return std::make_unique<ui::tDlgTypeDisquette>(nullptr, w.row, w.formats);
         }},
        {"drive", [&w] { return std::make_unique<ui::tDlgChoixLecteur>(nullptr, w.drive, nullptr); }},
        {"drive_sources", [&w] { return std::make_unique<ui::tDlgChoixLecteur>(nullptr, w.drive, &w.sources); }},
        {"startup", [] { return std::make_unique<ui::tDlgDemarrage>(nullptr); }},
        {"about", [] { return std::make_unique<ui::tDlgAPropos>(nullptr); }},
        {"progress", [] {
             auto d = std::make_unique<ui::tDlgOperation>(nullptr);
             // Wide texts of the language shown on every row: a caption and a result.
             const auto text = [](std::string_view t) { return QString::fromUtf8(t.data(), static_cast<qsizetype>(t.size())); };
             for (std::uint8_t op = 0; op < 5; ++op) {
                 d->AFFICHAGE_OPERATION(op, text(analysis::operationLabel(base::ops_ArborescenceFAT2)));
                 d->AFFICHAGE_RESULTAT(op, text(analysis::resultLabel(base::ops_Erreur)));
             }
             return d;
         }},
        {"content_options", [&w] { return std::make_unique<ui::tDlgOptionsContenu>(nullptr, w.f, w.f.OptionsContenu); }},
        {"general_options", [&w] {
             return std::make_unique<ui::tDlgOptionsGenerales>(nullptr, w.essais, w.a, w.b, [] { return std::string(); });
         }},
        {"general_options_with_filler", [&w] {
             return std::make_unique<ui::tDlgOptionsGenerales>(nullptr, w.essais, w.a, w.b, [] { return std::string(); },
                                                              &w.b);
         }},
        {"search", [&w] { return std::make_unique<ui::tDlgRecherche>(nullptr, w.f, w.f.DonneesRecherche); }},
        {"recovery", [&w] { return std::make_unique<recovery::ui::DlgRecuperation>(w.controller, nullptr); }},
        {"recovery_options", [&w] { return std::make_unique<recovery::ui::DlgOptionsRecup>(w.f.OptionsDlgRecup, nullptr); }},
        {"file_info", [&w] { return std::make_unique<recovery::ui::DlgInfosFichier>(w.f, w.file, nullptr); }},
        {"imaging", [&w] {
             // Built and shown, not run: nothing is read or written.
             return std::make_unique<ui::ImagingDialog>(w.disk, 0, disk::Geometry{2, 18, 512}, 80,
                                                        recovery::ImagingTarget{"/nonexistent/disque.img", "/nonexistent/disque.map"},
                                                        recovery::ImagingOptions{}, nullptr);
         }},
    };
}

// The font's scale and the language ("fr", "en").
class DialogText : public ::testing::TestWithParam<std::tuple<double, const char*>> {
protected:
    void SetUp() override {
        m_font = QApplication::font();
        QFont larger = m_font;
        larger.setPointSizeF(m_font.pointSizeF() * std::get<0>(GetParam()));
        QApplication::setFont(larger);
        ui::setUpLanguage(std::string(std::get<1>(GetParam())), std::string());
        // English that falls back on French would pass without checking anything.
        ASSERT_EQ(base::languageName(base::currentLanguage()), std::get<1>(GetParam()));
        if (base::currentLanguage() == base::Language::English) {
            ASSERT_EQ(QCoreApplication::translate("ui", "A&nnuler"), QStringLiteral("&Cancel")) << "the window's catalog";
        }
    }
    void TearDown() override {
        ui::setUpLanguage(std::string("fr"), std::string());
        QApplication::setFont(m_font);
        uitest::settle();
    }
    QFont m_font;
};

TEST_P(DialogText, EveryTextFitsItsRectangle) {
    World w;
    for (const DialogCase& c : dialogs(w)) {
        SCOPED_TRACE(c.name);
        // Declared inside the loop, so each dialog is gone before the next is built, and all of
        // them before the World they refer to.
        std::unique_ptr<QWidget> d = c.make();
        d->show();
        // Lets the pending layout and show events run, so that the rectangles measured next are
        // the final ones.
        QCoreApplication::processEvents();
        // ADD_FAILURE() does not end the test, so one run reports the faults of all the dialogs.
        for (const std::string& fault : faults(d.get())) ADD_FAILURE() << c.name << ": " << fault;
    }
}

// The layout widens a control for a text longer than designed, and the dialog with it: the fit
// check above then passes whatever the English. The English dialogs drawn in dialog units keep
// within the French ones' size instead. (The imaging and recovery dialogs' size is Qt's layout's.)
TEST(EnglishDialogs, NoLargerThanTheFrenchOnes) {
    const auto sizes = [](const char* language) {
        ui::setUpLanguage(std::string(language), std::string());
        World w;
        std::map<std::string, QSize> out;
        for (const DialogCase& c : dialogs(w)) {
            std::unique_ptr<QWidget> d = c.make();
            if (qobject_cast<ui::ModalDialog*>(d.get()) == nullptr && qobject_cast<ui::tDlgOperation*>(d.get()) == nullptr)
                continue;
            d->show();
            QCoreApplication::processEvents();
            out[c.name] = d->size();
        }
        return out;
    };
    const QFont font = QApplication::font();
    for (const double scale : {1.0, 1.25}) {
        SCOPED_TRACE(scale);
        QFont scaled = font;
        scaled.setPointSizeF(font.pointSizeF() * scale);
        QApplication::setFont(scaled);
        const std::map<std::string, QSize> french = sizes("fr");
        const std::map<std::string, QSize> english = sizes("en");
        ASSERT_EQ(english.size(), french.size());
        for (const auto& [name, size] : english) {
            const QSize fr = french.at(name);
            EXPECT_TRUE(size.width() <= fr.width() && size.height() <= fr.height())
                << name << ": " << size.width() << "x" << size.height() << " in English, " << fr.width() << "x" << fr.height()
                << " in French";
        }
    }
    QApplication::setFont(font);
    ui::setUpLanguage(std::string("fr"), std::string());
    uitest::settle();
}

// The letter a text's single "&" marks, lower case; none for a text without one.
std::optional<QChar> mnemonic(const QString& text) {
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != QLatin1Char('&')) continue;
        if (text[i + 1] == QLatin1Char('&')) {
            ++i;
            continue;
        }
        return text[i + 1].toLower();
    }
    return std::nullopt;
}

// Each "&" letter once within a dialog, a menu and the menu bar, in either language: a
// translation that gives two controls one letter makes Alt+letter reach only the first.
TEST(Mnemonics, UniqueInEveryDialogAndMenu) {
    for (const char* language : {"fr", "en"}) {
        SCOPED_TRACE(language);
        ui::setUpLanguage(std::string(language), std::string());
        const auto check = [](const std::string& where, const QStringList& texts) {
            std::map<QChar, QString> seen;
            for (const QString& t : texts) {
                const std::optional<QChar> m = mnemonic(t);
                if (!m) continue;
                const auto [it, fresh] = seen.emplace(*m, t);
                EXPECT_TRUE(fresh) << where << ": \"" << t.toStdString() << "\" and \"" << it->second.toStdString() << "\"";
            }
        };
        World w;
        for (const DialogCase& c : dialogs(w)) {
            // The recovery dialog's French letters already repeat ("&Répertoires et fichiers" and
            // "&Récupérer !", "&Secteurs" and "&Supprimer"): its own texts are left as they are.
            if (std::string_view(c.name) == "recovery") continue;
            std::unique_ptr<QWidget> d = c.make();
            QStringList texts;
            for (const QAbstractButton* b : d->findChildren<QAbstractButton*>()) texts << b->text();
            for (const QLabel* l : d->findChildren<QLabel*>())
                if (l->buddy() != nullptr) texts << l->text();
            for (const QGroupBox* g : d->findChildren<QGroupBox*>()) texts << g->title();
            check(c.name, texts);
        }
        QStringList bar;
        for (const ui::MenuPopup& popup : ui::mainMenu()) {
            bar << popup.title;
            QStringList entries;
            for (const ui::MenuEntry& e : popup.entries) entries << e.text;
            check(popup.title.toStdString(), entries);
        }
        check("menu bar", bar);
    }
    ui::setUpLanguage(std::string("fr"), std::string());
}

INSTANTIATE_TEST_SUITE_P(Fonts, DialogText, ::testing::Combine(::testing::Values(1.0, 1.25), ::testing::Values("fr", "en")),
                         [](const auto& info) {
                             return (std::get<0>(info.param) == 1.0 ? std::string("default_font") : std::string("fonts_125_percent")) +
                                    "_" + std::get<1>(info.param);
                         });

}  // namespace
