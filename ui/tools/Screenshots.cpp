/*
 * Drives the program through a fixed sequence of actions and saves PNG pictures of its windows.
 * Two paths work together on timers: start builds a list of steps that next performs one by one,
 * while a filter on the application's events notices dialogs as they appear, and dialogShown
 * pictures and answers them. Often a step sets a window up and the following step takes its
 * picture, once it has had time to paint, so the order of the steps matters. Both paths enter the
 * names of the pictures in m_names, which dialogShown consults to avoid taking some of them twice.
 */
#include "ui/tools/Screenshots.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QLinearGradient>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <cstring>

#include "base/Interaction.h"
#include "base/Translate.h"

#include "disk/SectorReader.h"
#include "ui/recovery/DlgRecuperation.h"
#include "ui/DiskMapWindow.h"
#include "search/TextSearch.h"
#include "ui/BarreDefil.h"
#include "ui/CommandHooks.h"
#include "ui/ResourceIds.h"
#include "ui/DlgAPropos.h"
#include "ui/DlgChoixLecteur.h"
#include "ui/DlgDemarrage.h"
#include "ui/DlgOperation.h"
#include "ui/DlgOptionsContenu.h"
#include "ui/DlgOptionsGenerales.h"
#include "ui/DlgRecherche.h"
#include "ui/DlgTypeDisquette.h"
#include "ui/FenetreContenu.h"
#include "ui/HelpWindow.h"
#include "ui/MainWindow.h"
#include "ui/QtInteraction.h"
#include "ui/Resources.h"

namespace ui {
namespace {

constexpr int kDelai = 250;   // ms: lets a window lay itself out and paint before the picture

// The first sector of the file whose 8.3 name (dot and blanks ignored) is name, or -1.
int sectorOfFile(const analysis::tRepertoire* dir, const char* name) {
    // A missing tree counts as one without the file.
    if (dir == nullptr) return -1;
    // The stored name is folded before it is compared: it ends at a NUL, dots and blanks are
    // dropped, a to z are raised and other bytes kept. "Lettre.txt" becomes "LETTRETXT", so name
    // has to be given in capitals and without its dot.
    auto same = [name](const analysis::tDonneesFichier& d) {
        std::string n;
        for (char c : d.Nom) {
            if (c == 0) break;
            if (c != '.' && c != ' ') n += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        }
        return n == name;
    };
    // A file whose start sector is 0 has no sector to go to; it is passed over and the search goes
    // on.
    for (const auto& f : dir->Fichiers)
        if (same(f->Donnees) && f->Donnees.SecteurDepart != 0) return f->Donnees.SecteurDepart;
    // The files of a directory are tried before its sub-directories, so of two files with the same
    // name in one branch the upper one is found.
    for (const auto& sub : dir->SousRepertoires)
        if (const int s = sectorOfFile(sub.get(), name); s >= 0) return s;
    return -1;
}

// A null widget, or one that is not a button, is ignored: the cast then gives null.
void cliquer(QWidget* w) {
    if (auto* b = qobject_cast<QAbstractButton*>(w)) b->click();
}

}  // namespace

// The filter sits on the application, so it also sees windows created later. The progress dialog
// has no case in dialogShown; its picture comes from beforeProgressEnd. m_folder is used and not
// folder, which has been moved from.
ScreenshotTour::ScreenshotTour(MainWindow& window, QString folder) : m_window(window), m_folder(std::move(folder)) {
    QDir().mkpath(m_folder);
    qApp->installEventFilter(this);
    if (QtInteraction* qt = m_window.qtInteraction())
        qt->beforeProgressEnd = [this](tDlgOperation* d) { capture(d, QStringLiteral("progression-analyse")); };
}

// Both hooks hold this and would reach a dead object if left in place. The window has to be alive
// still when the tour is destroyed.
ScreenshotTour::~ScreenshotTour() {
    qApp->removeEventFilter(this);
    if (QtInteraction* qt = m_window.qtInteraction()) qt->beforeProgressEnd = nullptr;
}

// Draws the window's content into a larger picture with a hand-made frame. A framed window of 300
// by 200 gives 302 by 228: a 1-pixel border on each side and a bar of 26. A frameless one gets the
// border alone, a popup neither. grab renders the widget itself, so windows lying over it do not
// show.
void ScreenshotTour::capture(QWidget* window, const QString& name) {
    const QPixmap inside = window->grab();
    const bool popup = window->windowType() == Qt::Popup;
    const bool framed = !popup && !(window->windowFlags() & Qt::FramelessWindowHint);
    // No window manager runs under Xvfb: the caption bar is drawn here from the window's title.
    const int bar = framed ? 26 : 0;
    const int border = popup ? 0 : 1;
    QPixmap out(inside.width() + 2 * border, inside.height() + bar + 2 * border);
    out.fill(QColor(0x30, 0x30, 0x38));
    QPainter p(&out);
    if (framed) {
        QLinearGradient g(0, 0, out.width(), 0);
        g.setColorAt(0, QColor(0x1f, 0x3f, 0x78));
        g.setColorAt(1, QColor(0x4a, 0x7c, 0xc9));
        p.fillRect(QRect(border, border, inside.width(), bar), g);
        p.drawPixmap(border + 5, border + 5, programPixmap(16));
        QFont f = window->font();
        f.setBold(true);
        p.setFont(f);
        p.setPen(Qt::white);
        // The title starts 28 pixels in, past the 16-pixel icon drawn at 5; the width, less 34,
        // leaves 6 pixels free at the right.
        p.drawText(QRect(border + 28, border, inside.width() - 34, bar), Qt::AlignVCenter | Qt::AlignLeft,
                   window->windowTitle());
    }
    p.drawPixmap(border, border + bar, inside);
    // The painter has to let go of the pixmap before it is saved.
    p.end();
    out.save(QDir(m_folder).filePath(name + QStringLiteral(".png")));
    m_names.insert(name);
}

bool ScreenshotTour::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Show) {
        auto* w = qobject_cast<QWidget*>(watched);
        if (w != nullptr && w->isWindow() && (qobject_cast<QDialog*>(w) != nullptr)) {
            // At the Show event nothing is painted yet, hence the delay. w is the timer's context,
            // so the call is dropped if the dialog is destroyed in the meantime.
            QTimer::singleShot(kDelai, w, [this, w] { dialogShown(w); });
        }
    }
    // The filter only watches: the event goes on to its receiver.
    return QObject::eventFilter(watched, event);
}

void ScreenshotTour::dialogShown(QWidget* w) {
    // The dialog may still exist but have been hidden during the delay.
    if (!w->isVisible()) return;
    // Each kind of dialog is pictured and then answered, since a modal one left open would hold
    // the tour up. The order counts for message boxes: the one that belongs to the disk type
    // dialog is tested before the general case, which would accept it too.
    if (auto* d = qobject_cast<tDlgDemarrage*>(w)) {
        capture(d, QStringLiteral("demarrage"));
        cliquer(d->control(1));
    } else if (auto* d = qobject_cast<tDlgChoixLecteur*>(w)) {
        capture(d, QStringLiteral("choix-lecteur"));
        cliquer(d->control(id_LecteurA));
    } else if (auto* d = qobject_cast<tDlgTypeDisquette*>(w)) {
        capture(d, QStringLiteral("type-disquette"));
        // The name is entered by the message box case below, so once that picture exists a later
        // opening of this dialog is confirmed directly.
        if (!m_names.contains(QStringLiteral("type-disquette-erreur"))) {
            // The error about a custom row's empty field, and where its box stands; then the row
            // the dialog opened on is confirmed as before.
            const int row = d->list()->currentRow();
            d->list()->setCurrentRow(disk::kCustomRow);
            d->edit(disk::id_NbPistesFace)->clear();
            cliquer(d->control(1));
            d->list()->setCurrentRow(row);
        }
        cliquer(d->control(1));
    } else if (auto* d = qobject_cast<tDlgRecherche*>(w)) {
        // An accented word of the demo disk, written there by Windows.
        d->edit(search::id_Texte)->setText(QStringLiteral("réunion"));
        d->edit(search::id_Texte)->deselect();
        // A second delay, so that the text just set is painted before the picture.
        QTimer::singleShot(kDelai, d, [this, d] {
            capture(d, QStringLiteral("recherche"));
            cliquer(d->control(1));
        });
    } else if (auto* d = qobject_cast<tDlgOptionsContenu*>(w)) {
        capture(d, QStringLiteral("options-contenu"));
        cliquer(d->control(2));
    } else if (auto* d = qobject_cast<tDlgOptionsGenerales*>(w)) {
        capture(d, QStringLiteral("options-generales"));
        cliquer(d->control(2));
    } else if (w->objectName() == QStringLiteral("wholeTreeDialog")) {
        capture(w, QStringLiteral("recuperer-arborescence"));
        // Rejected, askWholeTree returns nothing, so its caller gets no choice to act on.
        if (auto* d = qobject_cast<QDialog*>(w)) d->reject();
    } else if (auto* d = qobject_cast<tDlgAPropos*>(w)) {
        capture(d, QStringLiteral("a-propos"));
        cliquer(d->control(1));
    } else if (auto* box = qobject_cast<QMessageBox*>(w); box && qobject_cast<tDlgTypeDisquette*>(box->parentWidget())) {
        // The box and the dialog as they stand on the screen.
        const QRect r = box->frameGeometry().united(box->parentWidget()->frameGeometry()).adjusted(-2, -2, 2, 2);
        // Taken from the screen because two windows belong in the picture and grab renders only
        // one. The rectangle covers both frames and 2 pixels around them.
        QGuiApplication::primaryScreen()->grabWindow(0, r.x(), r.y(), r.width(), r.height())
            .save(QDir(m_folder).filePath(QStringLiteral("type-disquette-erreur.png")));
        // capture was not used here, so the name is entered by hand.
        m_names.insert(QStringLiteral("type-disquette-erreur"));
        cliquer(box->defaultButton());
    } else if (auto* box = qobject_cast<QMessageBox*>(w)) {
        const QString title = box->windowTitle();
        QString name;
        // The titles as the program shows them, in the language of the run.
        const auto shown = [](const char* french) { return QString::fromUtf8(base::tr(french)); };
        if (title == shown("C'est parti !"))
            name = QStringLiteral("invite-insertion");
        else if (title == shown("C'est mal parti !") || title == shown("C'est plutôt mal parti !") ||
                 title == shown("C'est plutôt bien parti !"))
            name = QStringLiteral("message-identification");
        else if (title == QString::fromStdString(base::reportTitle()))
            name = QStringLiteral("rapport-analyse");
        else if (title == shown("Erreur"))
            name = QStringLiteral("erreur-lecture");
        // Only the first box of each name is pictured. A box with another title gets no picture,
        // but is still answered below so that the program goes on.
        if (!name.isEmpty() && !m_names.contains(name)) capture(box, name);
        cliquer(box->defaultButton());
    }
}

void ScreenshotTour::start() {
    // A second call would start a second chain of timers over the same steps.
    if (m_browsing) return;
    m_browsing = true;
    interaction::tFenetrePrincipale& f = m_window.state();
    // -1 when the disk does not hold the file; the steps test for it before they move.
    const int letterSector = sectorOfFile(f.pTeteArbreFAT1.get(), "LETTRETXT");
    const int rapport = sectorOfFile(f.pTeteArbreFAT1.get(), "RAPPORTTXT");
    int illisible = -1;
    {
        // The block ends the guard as soon as the probing reads are done, before the steps are
        // built.
        disk::PositionGuard keep(f);
        // Stops at the first sector whose read returns an error; illisible stays -1 when every
        // sector reads well.
        for (int n = 0; n < f.NbSecteurs && illisible < 0; ++n)
            if (disk::readLogicalSector(f, static_cast<std::uint16_t>(n)) != 0) illisible = n;
    }
    // The button is clicked, as a user would, so whatever is connected to the click follows.
    auto mode = [this](int id) {
        if (QRadioButton* b = m_window.modeButton(id)) b->click();
    };
    // Asked anew at each use, since the window may be absent at one step and present at another.
    auto shownContent = [this]() -> QWidget* { return m_window.contentWindow(); };

    // The steps run from timers after start has returned, so they hold copies of the sector
    // numbers and of the two helpers above. this is held as a pointer: the tour has to live until
    // the last step.
    m_steps = {
        [=, this] {
            mode(settings::id_ASCII);
            if (letterSector >= 0) m_window.goToSector(static_cast<std::uint16_t>(letterSector));
        },
        [=, this] {
            capture(&m_window, QStringLiteral("fenetre-principale"));
            if (QWidget* c = shownContent()) capture(c, QStringLiteral("contenu-msdos"));
            mode(settings::id_ANSI);
            if (rapport >= 0) m_window.goToSector(static_cast<std::uint16_t>(rapport));
        },
        [=, this] {
            if (QWidget* c = shownContent()) capture(c, QStringLiteral("contenu-windows"));
            mode(settings::id_HEXA);
            m_window.goToSector(0);
        },
        [=, this] {
            if (QWidget* c = shownContent()) capture(c, QStringLiteral("contenu-hexa"));
            if (illisible >= 0) m_window.goToSector(static_cast<std::uint16_t>(illisible));
        },
        [=, this] {
            if (QWidget* c = shownContent()) capture(c, QStringLiteral("contenu-secteur-illisible"));
            // In the MS-DOS mode 0xFF is a blank: only the hatch tells the sector apart.
            mode(settings::id_ASCII);
        },
        [=, this] {
            if (QWidget* c = shownContent()) capture(c, QStringLiteral("contenu-secteur-illisible-msdos"));
            m_window.goToSector(letterSector >= 0 ? static_cast<std::uint16_t>(letterSector) : 0);
            // The floating menu, opened beside the content window with its submenu.
            if (auto* c = m_window.contentWindow()) {
                QMenu* menu = c->contextMenu();
                // popup returns at once and the menu outlives this step, so it deletes itself when
                // the timer below closes it.
                menu->setAttribute(Qt::WA_DeleteOnClose);
                const QPoint at = c->mapToGlobal(QPoint(c->width() / 3, 40));
                menu->popup(at);
                QMenu* sub = menu->actions().front()->menu();
                menu->setActiveAction(menu->actions().front());
                sub->popup(at + QPoint(menu->sizeHint().width() - 4, 0));
                // The menus are open together for 250 ms of the 500 between two steps: they are
                // pictured and closed before the next step begins.
                QTimer::singleShot(kDelai, this, [this, menu, sub] {
                    const QRect r = menu->geometry().united(sub->geometry()).adjusted(-2, -2, 2, 2);
                    const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0, r.x(), r.y(), r.width(), r.height());
                    shot.save(QDir(m_folder).filePath(QStringLiteral("menu-contextuel.png")));
                    sub->close();
                    menu->close();
                });
            }
        },
        [=, this] {
            // The main menu's "&Secteurs" popup.
            QMenuBar* bar = m_window.menuBar();
            // value(1) gives null when the bar has fewer than two entries, where an index would be
            // out of range.
            QAction* sectorsMenu = bar->actions().value(1);
            if (sectorsMenu != nullptr && sectorsMenu->menu() != nullptr) {
                QMenu* menu = sectorsMenu->menu();
                menu->popup(m_window.mapToGlobal(bar->actionGeometry(sectorsMenu).bottomLeft()));
                QTimer::singleShot(kDelai, this, [this, menu] {
                    const QRect win = m_window.frameGeometry();
                    const QRect r = win.united(menu->geometry()).adjusted(0, 0, 2, 2);
                    const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0, r.x(), r.y(), r.width(), r.height());
                    shot.save(QDir(m_folder).filePath(QStringLiteral("menu-secteurs.png")));
                    menu->close();
                });
            }
        },
        [=, this] {
            // The text search: the dialog, then the match it lands on, in the Windows mode.
            mode(settings::id_ANSI);
            m_window.goToSector(0);
            // dialogShown types the word into the dialog this opens and confirms it; the next step
            // pictures the result.
            searchText(m_window);
        },
        [=, this] {
            if (QWidget* c = shownContent()) capture(c, QStringLiteral("resultat-recherche"));
            m_window.CMOPTIONSCONTENU();
        },
        [=, this] { m_window.CMOPTIONSGENERALES(); },
        [=, this] {
            mode(settings::id_ASCII);
            m_window.CMAPROPOS();
        },
        [=, this] { m_window.showUserGuide(); },
        [=, this] {
            if (HelpWindow* h = m_window.helpWindow()) {
                capture(h, QStringLiteral("mode-emploi"));
                h->close();
            }
            m_window.CMLISTESECTEURS();
            // Enlarged, as a user would: the long names beside the short ones show whole.
            if (QWidget* d = m_window.recoveryDialog()) d->resize(d->size() + QSize(200, 60));
        },
        [=, this] {
            // The whole tree's one dialog, proposed with the advised copy; cancelled once taken.
            if (auto* d = m_window.recoveryDialog()) d->recoverWholeTree(std::nullopt);
        },
        [=, this] {
            if (QWidget* d = m_window.recoveryDialog()) capture(d, QStringLiteral("recuperation"));
            // Without a rectangle the whole screen is taken, with the windows open at this moment
            // as they overlap.
            const QPixmap all = QGuiApplication::primaryScreen()->grabWindow(0);
            all.save(QDir(m_folder).filePath(QStringLiteral("bureau.png")));
            // The map, with the chain of a file an unreadable sector cuts chosen in the dialog.
            m_window.toggleDiskMap();
            const int notes = sectorOfFile(f.pTeteArbreFAT1.get(), "NOTESTXT");
            // The map gives the file a sector belongs to, and the dialog selects that node.
            // Without a dialog, the file, a map or an owner for the sector, the selection stays as
            // it is.
            if (auto* d = m_window.recoveryDialog(); d != nullptr && notes >= 0 && f.TabSecteurs1)
                if (const auto* node = (*f.TabSecteurs1)[static_cast<std::size_t>(notes)].FichierHote) d->selectNode(*node);
        },
        [=, this] {
            if (QWidget* c = m_window.diskMapWindow()) {
                capture(c, QStringLiteral("carte-disquette"));
                c->close();
            }
            m_window.CMLISTESECTEURS();
            // F4: the drive is asked again, which shows the drive choice dialog.
            m_window.CMNOUVEAU();
        },
        [=, this] { m_window.CMQUITTER(); },
    };
    m_step = 0;
    // The first step also waits, so the event loop is running when it starts.
    QTimer::singleShot(kDelai, this, &ScreenshotTour::next);
}

void ScreenshotTour::next() {
    // No timer is armed after the last step, which ends the chain.
    if (m_step >= m_steps.size()) return;
    const auto step = m_steps[m_step++];
    // A step that runs a modal dialog returns only when dialogShown has answered it, and the next
    // timer is armed after that, so steps do not overlap. The wait is twice the delay before a
    // picture, which leaves menus and dialogs that do not block time to be taken.
    step();
    QTimer::singleShot(2 * kDelai, this, &ScreenshotTour::next);
}

}  // namespace ui
