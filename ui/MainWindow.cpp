#include "ui/MainWindow.h"

#include <QApplication>
#include <QButtonGroup>
#include <QClipboard>
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QInputDialog>
#include <QMimeData>
#include <QUrl>
#include <QGroupBox>
#include <QLabel>
#include <QMenuBar>
#include <QRadioButton>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <filesystem>

#include "analysis/UsageMap.h"
#include "disk/DriveTable.h"
#include "disk/CodePages.h"
#include "disk/SectorReader.h"
#include "recovery/TreeRecovery.h"
#include "ui/recovery/DlgRecuperation.h"
#include "settings/Settings.h"
#include "ui/BarreDefil.h"
#include "ui/CommandHooks.h"
#include "ui/ResourceIds.h"
#include "ui/DialogUnits.h"
#include "ui/DamagedFilesWindow.h"
#include "ui/DiskMapWindow.h"
#include "ui/DlgAPropos.h"
#include "ui/DlgChoixLecteur.h"
#include "ui/DlgDemarrage.h"
#include "ui/ImagingDialog.h"
#include "ui/DriveSources.h"
#include "ui/FenetreContenu.h"
#include "ui/HelpWindow.h"
#include "ui/Menus.h"
#include "ui/OffThread.h"
#include "ui/QtInteraction.h"
#include "ui/Resources.h"
#include "ui/Text.h"

namespace ui {

using interaction::Buttons;
using interaction::Icon;

// Hands every question to the real interaction, and grays the menu items here as well. Long work
// asks from its own thread: each call goes to the window's thread and waits for its answer there.
class MainWindow::Relay : public interaction::Interaction {
public:
    Relay(MainWindow& w, interaction::Interaction& inner) : m_w(w), m_inner(inner) {}
    interaction::Answer messageBox(std::string_view title, std::string_view text, Icon icon, Buttons buttons) override {
        return onWindowThread([&] { return m_inner.messageBox(title, text, icon, buttons); });
    }
    std::uint8_t chooseDrive() override { return onWindowThread([&] { return m_inner.chooseDrive(); }); }
    bool chooseDiskType(std::uint8_t& numeroFormat, disk::tTabFormats& formats) override {
        return onWindowThread([&] { return m_inner.chooseDiskType(numeroFormat, formats); });
    }
    void progressBegin() override { onWindowThread([&] { m_inner.progressBegin(); }); }
    void progressOperation(std::uint8_t operation, std::string_view caption) override {
        onWindowThread([&] { m_inner.progressOperation(operation, caption); });
    }
    void progressResult(std::uint8_t operation, std::string_view resultText) override {
        onWindowThread([&] { m_inner.progressResult(operation, resultText); });
    }
    void progressEnd() override { onWindowThread([&] { m_inner.progressEnd(); }); }
    void showReport(std::string_view text) override {
        onWindowThread([&] {
            // What the disk service knows and the analysis does not: the flux tools' filler.
            const std::string note = m_w.m_reportNote ? m_w.m_reportNote(m_w.m_f) : std::string();
            if (note.empty())
                m_inner.showReport(text);
            else
                m_inner.showReport(std::string(text) + "\n\n\r" + note);
        });
    }
    std::optional<std::string> askSaveFile(std::string_view caption, std::string_view proposedName,
                                           std::string_view initialFolder) override {
        return onWindowThread([&] { return m_inner.askSaveFile(caption, proposedName, initialFolder); });
    }
    void enableCommand(std::uint16_t command, bool enabled) override {
        onWindowThread([&] {
            m_w.setCommandEnabled(command, enabled);
            m_inner.enableCommand(command, enabled);
        });
    }
    void setBusy(bool busy) override { onWindowThread([&] { m_inner.setBusy(busy); }); }

private:
    MainWindow& m_w;
    interaction::Interaction& m_inner;
};

namespace {

// The analysis reads the whole disk: on a thread of its own, the window painting meanwhile and
// taking no command (its progress dialog has no button). The window's close from the window
// manager still comes in: the window waits for the analysis's end, then closes.
interaction::AnalysisProcedure offThread(interaction::AnalysisProcedure analyse) {
    if (!analyse) return analyse;
    return [analyse = std::move(analyse)](analysis::Volume& volume, analysis::Findings& found) {
        runOffThread([&] { analyse(volume, found); }, {.allowed = nullptr, .letWindowsClose = true});
    };
}

constexpr int kClientWidth = 470, kClientHeight = 96;

}  // namespace

MainWindow::MainWindow(MainWindowSetup setup)
    : m_controller(setup.disk, nullptr, offThread(std::move(setup.analyse))),
      m_f(m_controller.state()),
      m_startup(std::move(setup.startup)),
      m_commandLineDrive(setup.drive),
      m_checkDrive(std::move(setup.checkDrive)),
      m_setFillerUnreadable(std::move(setup.setFillerUnreadable)),
      m_reportNote(std::move(setup.reportNote)),
      m_optionsFile(std::move(setup.optionsFile)),
      m_sources(setup.sources) {
    setWindowTitle(kNomProgramme);
    setWindowIcon(programIcon());
    setObjectName(QStringLiteral("FenetrePrincipale"));

    if (setup.interaction == nullptr) {
        m_qt = std::make_unique<QtInteraction>(this, setup.sources);
        m_qt->setFolder(&m_f.Repertoire);
        setup.interaction = m_qt.get();
    }
    m_relay = std::make_unique<Relay>(*this, *setup.interaction);
    m_f.Disque = setup.disk;
    m_f.Dialogue = m_relay.get();

    createMenu();

    // Settings, then the reset of the fields. The window's rectangle is kept as the frame's
    // corner and the inside's size (menu bar included): the metrics given make the default
    // size exactly the 470 x 96 client area under the menu bar.
    settings::SystemMetrics metrics;
    metrics.cxFrame = 0;
    metrics.cyFrame = 0;
    metrics.cyCaption = 0;
    metrics.cyMenu = static_cast<std::int16_t>(menuBar()->sizeHint().height());
    settings::CHARGEMENT_OPTIONS(m_f, m_optionsFile.value_or(std::string()), metrics);
    applyFillerOption();
    // The recovery dialog opens where the settings file put it, as the content window does, so
    // that a saved layout comes back whole; a place on no screen of this machine would hide
    // it, and it then opens centred.
    if (settings::TRect& r = m_f.CoordDlgRecuperation;
        r.right != 0 && QGuiApplication::screenAt(QPoint(r.left, r.top) + QPoint(20, 20)) == nullptr) {
        r = settings::TRect{};
    } else if (r.right != 0) {
        // Kept as it will be shown, so a save before the dialog opens writes no absurd values.
        const QRect fitted = fitToScreen(QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1)), QSize(1, 1));
        r = {static_cast<std::int16_t>(fitted.left()), static_cast<std::int16_t>(fitted.top()),
             static_cast<std::int16_t>(fitted.left() + fitted.width()), static_cast<std::int16_t>(fitted.top() + fitted.height())};
    }
    analysis::INITIALISATION_CHAMPS_ANALYSE(m_f.volume(), m_f.findings());
    m_f.Repertoire.clear();
    // The file dialogs open where the last one was left, from one run to the next.
    m_f.Repertoire = m_f.lastFolder;
    refreshRecentMenu();

    createControls();
    applyCoordinates();
    setAcceptDrops(true);

    pickImage = [](QWidget* parent, const QString& folder) {
        return QFileDialog::getOpenFileName(parent, tr("Ouvrir une image de disquette"), folder, imageFileFilter());
    };
    askSector = [](QWidget* parent, int current, int last) -> std::optional<int> {
        bool ok = false;
        const int n = QInputDialog::getInt(parent, tr("Aller au secteur"),
                                           tr("Numéro du secteur logique (0 à %1) :").arg(last), current, 0, last, 1, &ok);
        return ok ? std::optional<int>(n) : std::nullopt;
    };
}

MainWindow::~MainWindow() {
    DESTRUCTION_FENETRE_CONTENU();
    DESTRUCTION_DLG_RECUPERATION();
    delete m_diskMap.data();
    delete m_damagedFiles.data();
    delete m_help.data();
    analysis::DESALLOCATION_VARIABLES_DYNAMIQUES(m_f);
    m_f.Dialogue = nullptr;
}

void MainWindow::createControls() {
    auto* client = new QWidget(this);
    setCentralWidget(client);
    DialogLayout layout(client, QSize(kClientWidth, kClientHeight));

    ctl_Groupe = new QGroupBox(tr("Affichage"), client);
    layout.placePixels(ctl_Groupe, QRect(8, 0, 152, 88));
    ctl_ASCII = new QRadioButton(QStringLiteral("ASCII (MS-DOS)"), client);
    ctl_ANSI = new QRadioButton(QStringLiteral("ANSI (Windows)"), client);
    ctl_HEXA = new QRadioButton(tr("Hexadécimal"), client);
    m_modes = new QButtonGroup(this);
    int y = 20;
    for (auto [button, id] : {std::pair{ctl_ASCII, int(settings::id_ASCII)}, std::pair{ctl_ANSI, int(settings::id_ANSI)},
                              std::pair{ctl_HEXA, int(settings::id_HEXA)}}) {
        layout.placePixels(button, QRect(16, y, 128, 20));
        button->raise();
        m_modes->addButton(button, id);
        y += 20;
    }
    connect(m_modes, &QButtonGroup::idClicked, this, &MainWindow::IDMODE);

    // In the order of the resource: the logical bar first, then face, track, sector.
    ctl_ScrollSecteurLogique =
        new tBarreDefil(client, id_ScrollSecteurLogique, 280, 8, 136, 18, 0, 255, tr("Secteur logique :"));
    ctl_ScrollFace = new tBarreDefil(client, id_ScrollFace, 280, 28, 136, 18, 0, 255, tr("Face :"));
    ctl_ScrollPiste = new tBarreDefil(client, id_ScrollPiste, 280, 48, 136, 18, 0, 255, tr("Piste :"));
    ctl_ScrollSecteur = new tBarreDefil(client, id_ScrollSecteur, 280, 68, 136, 18, 0, 255, tr("Secteur :"));
    for (tBarreDefil* bar : {ctl_ScrollSecteurLogique, ctl_ScrollFace, ctl_ScrollPiste, ctl_ScrollSecteur})
        connect(bar, &tBarreDefil::WMHSCROLL, this, &MainWindow::WMHSCROLL);
    layout.finish(false);
    // The labels beside the bars are not in the layout: make room for the widest value label.
    int right = client->width();
    for (tBarreDefil* bar : {ctl_ScrollSecteurLogique, ctl_ScrollFace, ctl_ScrollPiste, ctl_ScrollSecteur})
        right = std::max(right, bar->valueLabel()->geometry().right() + 4);
    client->setMinimumSize(right, client->height());
}

void MainWindow::createMenu() {
    const auto& popups = mainMenu();
    for (std::size_t i = 0; i < popups.size(); ++i) {
        const MenuPopup& popup = popups[i];
        auto* menu = new QMenu(popup.title, this);
        for (const MenuEntry& e : popup.entries) {
            if (e.command == 0) {
                menu->addSeparator();
                continue;
            }
            if (e.command == cm_ImagesRecentes) {
                m_recentMenu = menu->addMenu(e.text);
                m_recentMenu->setObjectName(QStringLiteral("imagesRecentes"));
                continue;
            }
            QAction* a = makeCommandAction(menu, e.text, e.command);
            if (e.command == cm_ContenuSecteur || e.command == cm_ListeSecteurs || e.command == cm_CarteDisquette ||
                e.command == cm_FichiersEndommages)
                a->setCheckable(true);
            connect(a, &QAction::triggered, this, [this, a] { commandChosen(a); });
            menu->addAction(a);
            m_actions[e.command] = a;
        }
        if (i + 1 == popups.size()) {
            // "A&ide" stands at the right end of the menu bar.
            auto* right = new QMenuBar(menuBar());
            right->addMenu(menu);
            menuBar()->setCornerWidget(right, Qt::TopRightCorner);
        } else {
            menuBar()->addMenu(menu);
        }
    }
    // The accelerator table: keys of their own, which also act from the content window.
    for (const Accelerator& k : accelerateurs()) {
        QAction* a = makeCommandAction(this, QString(), k.command);
        a->setShortcut(k.key);
        a->setShortcutContext(Qt::WindowShortcut);
        a->setObjectName(QStringLiteral("touche%1").arg(k.command));
        connect(a, &QAction::triggered, this, [this, a] {
            // As with the old accelerators, a key does nothing while its menu item is grayed.
            if (commandEnabled(commandOf(a))) commandChosen(a);
        });
        addAction(a);
    }
}

void MainWindow::applyCoordinates() {
    const settings::TRect& r = m_f.CoordFenetrePrincipale;
    QSize size(r.right - r.left, r.bottom - r.top);
    const QSize least = minimumSizeHint().expandedTo(QSize(kClientWidth, kClientHeight));
    if (size.width() < least.width() || size.height() < least.height()) size = size.expandedTo(least);
    // A rectangle saved on a screen that is no longer there, or larger than this one, would hide
    // the window or part of it.
    const QRect fitted = fitToScreen(QRect(QPoint(r.left, r.top), size), least);
    move(fitted.topLeft());
    resize(fitted.size());
}

QSize MainWindow::frameMargins() const {
    const QSize d = frameGeometry().size() - geometry().size();
    return {std::max(0, d.width()), std::max(0, d.height())};
}

void MainWindow::SAUVEGARDE_DISPOSITION() {
    auto clip = [](int v) { return static_cast<std::int16_t>(std::clamp(v, -32768, 32767)); };
    const QPoint at = pos();
    m_f.CoordFenetrePrincipale = {clip(at.x()), clip(at.y()), clip(at.x() + width()), clip(at.y() + height())};
    if (FenetreContenu) FenetreContenu->SAUVEGARDE_COORDONNEES();
    if (DlgRecuperation) DlgRecuperation->SAUVEGARDE_COORDONNEES();
}

// ---- start-up, new disk, shutdown ----

bool MainWindow::SETUPWINDOW() {
    bool ok = false;
    if (m_startup) {
        ok = m_startup(this);
    } else {
        tDlgDemarrage dlg(this);
        ok = dlg.exec() == QDialog::Accepted;
    }
    if (!ok) {
        requestClose();
        return false;
    }
    if (m_commandLineDrive <= 1) {
        const std::string refus = m_checkDrive ? m_checkDrive(m_commandLineDrive) : std::string();
        if (refus.empty())
            m_f.Lecteur = m_commandLineDrive;
        else
            m_f.Dialogue->messageBox(base::tr("Erreur"), refus, Icon::Exclamation, Buttons::Ok);
    }
    NOUVELLE_DISQUETTE();
    return !m_closeRequested;
}

void MainWindow::NOUVELLE_DISQUETTE() {
    // The analysis only ever grays the FAT commands: a new disk may have both copies again.
    setCommandEnabled(cm_FAT1, true);
    setCommandEnabled(cm_FAT2, true);
    setHighlight({});   // a match belongs to the disk it was found on
    m_identifying = true;
    const bool pret = m_controller.newDisk();
    m_identifying = false;
    if (!pret || m_closeAfter) {
        requestClose();
        return;
    }
    const auto& F = m_f.F();
    checkModeButton();
    ctl_ScrollFace->PLAGE(0, F[disk::id_NbFaces] - 1);
    ctl_ScrollFace->SETPOSITION(0);
    // A last partial track (a boot sector's count that is not whole tracks) is a track too.
    ctl_ScrollPiste->PLAGE(0, static_cast<int>(std::max<std::uint32_t>(m_f.trackCount(), 1)) - 1);
    ctl_ScrollPiste->SETPOSITION(0);
    ctl_ScrollSecteur->PLAGE(1, F[disk::id_NbSecteursPiste]);
    ctl_ScrollSecteur->SETPOSITION(1);
    ctl_ScrollSecteurLogique->PLAGE(0, m_f.NbSecteurs - 1);
    ctl_ScrollSecteurLogique->SETPOSITION(0);
    setWindowTitle(QString::fromStdString(interaction::TITRE_FENETRE(m_f)));
    CREATION_FENETRE_CONTENU();
    if (m_diskMap) m_diskMap->refresh();
    if (m_damagedFiles) m_damagedFiles->refresh();
    imagingHint();
}

void MainWindow::imagingHint() {
    if (m_imagingHintGiven || m_sources == nullptr || m_f.Lecteur > 1 || !m_sources->isDrive(m_f.Lecteur)) return;
    m_imagingHintGiven = true;
    const std::string text =
        base::format(base::tr("La disquette est lue directement dans le lecteur %1 : chaque lecture la fait tourner et l'use un peu plus."),
                     {m_f.Lecteur == 0 ? "A:" : "B:"}) +
        "\n\r" +
        base::tr("Il est conseillé d'en faire d'abord une image, lue une seule fois avec la liste de ses secteurs "
                 "illisibles, puis de travailler sur l'image.") +
        "\n\n\r" + base::tr("Créer une image de la disquette maintenant ?");
    if (m_f.Dialogue->messageBox(kNomProgramme.toStdString(), text, Icon::Question, Buttons::YesNo) == interaction::id_Yes)
        CMCREERIMAGE();
}

ImagingDialog* MainWindow::imagingDialog() const { return m_imagingDialog.data(); }

void MainWindow::CMCREERIMAGE() {
    if (refusedDuringRebuild(base::trNoop("créer une image de la disquette"))) return;
    if (m_f.Disque == nullptr || m_f.Lecteur > 1) return;
    const std::optional<std::string> chosen =
        m_f.Dialogue->askSaveFile(base::tr("Créer une image de la disquette"), "disquette.img", m_f.Repertoire);
    if (!chosen || chosen->empty()) return;
    const recovery::ImagingTarget target{*chosen, *chosen + ".map"};
    recovery::ImagingOptions options;
    options.retries = std::max<unsigned>(m_f.NbEssais, 1);
    // The mapfile's own record of what made it: the same in every language.
    options.commandLine = "dravine (Créer une image de la disquette)";
    const bool haveImage = disk::pathKind(target.imagePath) == disk::PathKind::File;
    const bool haveMap = disk::pathKind(target.mapPath) == disk::PathKind::File;
    if (haveImage && haveMap) {
        const std::string text =
            base::format(base::tr("L'image %1 a déjà été commencée : son fichier de correspondance %2 dit ce qui en a été lu."),
                         {target.imagePath, target.mapPath}) +
            "\n\r" + base::tr("La continuer ? (Non : la recommencer depuis le début)");
        options.force = m_f.Dialogue->messageBox(kNomProgramme.toStdString(), text, Icon::Question, Buttons::YesNo) !=
                        interaction::id_Yes;
    } else {
        // The save dialog has asked before replacing an existing file.
        options.force = haveImage;
    }

    recovery::ImagingResult r;
    {
        disk::PositionGuard keep(m_f);
        ImagingDialog dlg(*m_f.Disque, m_f.Lecteur, m_f.geometry(), m_f.NbSecteurs, target, options, this);
        m_imagingDialog = &dlg;
        r = dlg.run();
        m_imagingDialog = nullptr;
    }
    const std::size_t slash = target.imagePath.find_last_of('/');
    if (slash != std::string::npos) m_f.Repertoire = target.imagePath.substr(0, slash);
    const bool written = r.outcome == recovery::ImagingOutcome::Complete || r.outcome == recovery::ImagingOutcome::SomeBad;
    if (r.outcome == recovery::ImagingOutcome::Refused || r.outcome == recovery::ImagingOutcome::WriteFailed ||
        r.outcome == recovery::ImagingOutcome::SourceLost) {
        std::string text = r.message;
        if (r.otherDisk)
            text += std::string("\n\r") +
                    base::tr("Rien n'a été écrit. Pour recommencer l'image depuis le début avec cette disquette, "
                             "créez-la de nouveau sous le même nom et répondez Non à la question « La continuer ? ».");
        m_f.Dialogue->messageBox(base::tr("Erreur"), text, Icon::Exclamation, Buttons::Ok);
        return;
    }
    const std::string summary = imagingSummary(r, target);
    if (!written || m_sources == nullptr) {
        m_f.Dialogue->messageBox(kNomProgramme.toStdString(), summary, Icon::Information, Buttons::Ok);
        return;
    }
    if (m_f.Dialogue->messageBox(kNomProgramme.toStdString(),
                                 summary + "\n\n\r" + base::tr("Poursuivre avec l'analyse de l'image plutôt que de la disquette ?"),
                                 Icon::Question, Buttons::YesNo) == interaction::id_Yes)
        analyseImage(target.imagePath);
}

void MainWindow::analyseImage(const std::string& path) {
    if (const std::string error = m_sources->useImage(m_f.Lecteur, path); !error.empty()) {
        m_f.Dialogue->messageBox(base::tr("Erreur"), error, Icon::Exclamation, Buttons::Ok);
        return;
    }
    const std::uint8_t drive = m_f.Lecteur;
    DESTRUCTION_FENETRE_CONTENU();
    DESTRUCTION_DLG_RECUPERATION();
    analysis::DESALLOCATION_VARIABLES_DYNAMIQUES(m_f);
    analysis::INITIALISATION_CHAMPS_ANALYSE(m_f.volume(), m_f.findings());
    m_f.Lecteur = drive;   // the same drive, now reading the image
    NOUVELLE_DISQUETTE();
}

void MainWindow::checkModeButton() {
    if (QAbstractButton* b = m_modes->button(m_f.OptionsContenu.ModeAffichage)) {
        b->setChecked(true);
    } else {
        // A mode no button stands for (an edited settings file): no button is on.
        m_modes->setExclusive(false);
        for (QAbstractButton* other : m_modes->buttons()) other->setChecked(false);
        m_modes->setExclusive(true);
    }
}

bool MainWindow::refusedDuringRebuild(const char* why) {
    if (!DlgRecuperation || !DlgRecuperation->rebuildRunning()) return false;
    // The rebuild reads the maps, the trees and the disk: none of them may go while it runs.
    m_f.Dialogue->messageBox(kNomProgramme.toStdString(),
                             std::string(base::tr("Une récupération de fichier est en cours.")) + "\n\r" +
                                 base::format(base::tr("Attendez qu'elle soit terminée avant de %1."), {base::tr(why)}),
                             Icon::Exclamation, Buttons::Ok);
    return true;
}

void MainWindow::CMNOUVEAU() {
    if (refusedDuringRebuild(base::trNoop("changer de disquette"))) return;
    std::uint8_t drive = 255;
    if (m_f.NbSecteurs != 0 && m_f.Dialogue != nullptr) {
        // The drive first, while the disk open stays whole: going back from the choice leaves it
        // as it was, its windows and the list of sectors to recover with it.
        const std::shared_ptr<const void> sources = m_sources != nullptr ? m_sources->save() : nullptr;
        if (m_qt) m_qt->setDriveChoiceGoesBack(true);
        drive = m_f.controllerDialogue()->chooseDrive();
        if (m_qt) m_qt->setDriveChoiceGoesBack(false);
        if (drive > 1) {
            if (m_sources != nullptr) m_sources->restore(sources);
            return;
        }
    }
    DESTRUCTION_FENETRE_CONTENU();
    DESTRUCTION_DLG_RECUPERATION();
    m_controller.forgetDisk();
    m_f.Lecteur = drive;
    NOUVELLE_DISQUETTE();
}

void MainWindow::requestClose() {
    m_closeRequested = true;
    // Posted, as the system close command was: the procedure that backed out ends first.
    QMetaObject::invokeMethod(this, [this] { close(); }, Qt::QueuedConnection);
}

void MainWindow::CMQUITTER() { close(); }

void MainWindow::closeEvent(QCloseEvent* event) {
    if (m_identifying) {
        m_closeAfter = true;
        event->ignore();
        return;
    }
    if (refusedDuringRebuild(base::trNoop("quitter le programme"))) {
        m_closeRequested = false;
        event->ignore();
        return;
    }
    // The saving choices of the general options, while every window still has its place;
    // once, however many times the window is asked to close.
    if (!m_closed) {
        saveOnQuit(*this);
        if (m_f.lastFolder != m_f.Repertoire && !m_f.Repertoire.empty()) {
            m_f.lastFolder = m_f.Repertoire;
            saveRecents();
        }
    }
    DESTRUCTION_FENETRE_CONTENU();
    DESTRUCTION_DLG_RECUPERATION();
    if (m_help) m_help->close();
    delete m_diskMap.data();
    delete m_damagedFiles.data();
    analysis::DESALLOCATION_VARIABLES_DYNAMIQUES(m_f);
    event->accept();
    if (!m_closed) {
        m_closed = true;
        emit closed();
    }
}

// ---- commands ----

void MainWindow::commandChosen(QAction* a) {
    const std::uint16_t command = commandOf(a);
    if (command == 0) return;
    QWidget* start = QApplication::focusWidget();
    if (start == nullptr) start = QApplication::activeWindow();
    // A command chosen while none of our windows has the focus goes to the main window.
    if (start == nullptr || !routeCommand(start, command)) {
        bool ours = false;
        for (QWidget* w = start; w != nullptr; w = w->parentWidget()) ours = ours || w == this;
        if (!ours) handleCommand(command);
    }
}

bool MainWindow::handleCommand(std::uint16_t command) {
    switch (command) {
        case cm_Nouveau: CMNOUVEAU(); return true;
        case cm_ListeSecteurs: CMLISTESECTEURS(); return true;
        case cm_CreerImage: CMCREERIMAGE(); return true;
        case cm_OuvrirImage: CMOUVRIRIMAGE(); return true;
        case cm_InfosImage: CMINFOSIMAGE(); return true;
        case cm_AllerSecteur: CMALLERSECTEUR(); return true;
        case cm_CopierHexa:
        case cm_CopierTexte: copySector(command == cm_CopierHexa); return true;
        case cm_Chercher: searchText(*this); return true;
        case cm_ChercherSuivant: searchNext(*this); return true;
        case cm_Quitter: CMQUITTER(); return true;
        case cm_Ajouter:
        case cm_Inserer: currentSectorToRecovery(command == cm_Inserer); return true;
        case cm_ContenuSecteur: CMCONTENUSECTEUR(); return true;
        case cm_CarteDisquette: toggleDiskMap(); return true;
        case cm_FichiersEndommages: toggleDamagedFiles(); return true;
        case cm_OptionsGenerales: CMOPTIONSGENERALES(); return true;
        case cm_OptionsDlgRecup: CMOPTIONSRECUPERATION(); return true;
        case cm_OptionsContenu: CMOPTIONSCONTENU(); return true;
        case cm_Aide: showUserGuide(); return true;
        case cm_APropos: CMAPROPOS(); return true;
        default: break;
    }
    if (command >= cm_Debut && command <= cm_100Suiv) {
        navigation(command);
        return true;
    }
    if (command >= cm_ImageRecente1 && command < cm_ImageRecente1 + m_f.recentImages.size()) {
        const std::string path = m_f.recentImages[command - cm_ImageRecente1];
        if (!path.empty()) openImage(path);
        return true;
    }
    return false;
}

// ---- images opened by name, the sector by number, the clipboard ----

void MainWindow::refreshRecentMenu() {
    if (m_recentMenu == nullptr) return;
    m_recentMenu->clear();
    for (std::size_t i = 0; i < m_f.recentImages.size(); ++i) {
        const std::string& path = m_f.recentImages[i];
        if (path.empty()) continue;
        // "&1 disque.img", the whole path on hovering; && keeps an ampersand of the name.
        QString name = QString::fromStdString(path.substr(path.find_last_of('/') + 1));
        name.replace(QLatin1Char('&'), QStringLiteral("&&"));
        const auto command = static_cast<std::uint16_t>(cm_ImageRecente1 + i);
        QAction* a = makeCommandAction(m_recentMenu, QStringLiteral("&%1 %2").arg(i + 1).arg(name), command);
        a->setToolTip(QString::fromStdString(path));
        a->setStatusTip(QString::fromStdString(path));
        connect(a, &QAction::triggered, this, [this, command] { handleCommand(command); });
        m_recentMenu->addAction(a);
    }
    m_recentMenu->setEnabled(!m_recentMenu->isEmpty());
}

void MainWindow::saveRecents() {
    if (!m_optionsFile) return;
    // Remembered whatever the saving choices: the list is only worth it kept. A file that cannot
    // be written costs the list, never the options in it.
    (void)settings::SAUVEGARDE_RECENTS(m_f, *m_optionsFile);
}

void MainWindow::rememberFolder(const std::string& file) {
    const std::size_t slash = file.find_last_of('/');
    if (slash == std::string::npos) return;
    m_f.Repertoire = slash == 0 ? std::string("/") : file.substr(0, slash);
}

void MainWindow::CMOUVRIRIMAGE() {
    if (refusedDuringRebuild(base::trNoop("ouvrir une image"))) return;
    if (!pickImage) return;
    const QString chosen = pickImage(this, QString::fromStdString(m_f.Repertoire.empty() ? QDir::homePath().toStdString() : m_f.Repertoire));
    if (chosen.isEmpty()) return;
    rememberFolder(chosen.toStdString());
    openImage(chosen.toStdString());
}

void MainWindow::openImage(const std::string& path) {
    if (refusedDuringRebuild(base::trNoop("ouvrir une image"))) return;
    if (m_sources == nullptr) return;
    const std::uint8_t drive = m_f.Lecteur <= 1 ? m_f.Lecteur : 0;
    if (const std::string error = m_sources->useImage(drive, path); !error.empty()) {
        // Nothing of the disk open has gone: the drive kept what it read.
        m_f.Dialogue->messageBox(base::tr("Erreur"), error, Icon::Exclamation, Buttons::Ok);
        return;
    }
    settings::rememberImage(m_f, path);
    m_f.lastFolder = m_f.Repertoire;
    refreshRecentMenu();
    saveRecents();
    DESTRUCTION_FENETRE_CONTENU();
    DESTRUCTION_DLG_RECUPERATION();
    m_controller.forgetDisk();
    m_f.Lecteur = drive;
    NOUVELLE_DISQUETTE();
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.size() == 1 && urls.front().isLocalFile()) event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.size() != 1 || !urls.front().isLocalFile()) return;
    event->acceptProposedAction();
    const std::string path = urls.front().toLocalFile().toStdString();
    // Opened once the drop is over: the new-disk procedure asks its questions in boxes of its own.
    QMetaObject::invokeMethod(this, [this, path] { openImage(path); }, Qt::QueuedConnection);
}

std::string MainWindow::imageInformation() const {
    using base::format;
    using base::tr;
    if (m_f.NbSecteurs == 0) return tr("Aucune disquette n'est ouverte.");
    const std::uint8_t drive = m_f.Lecteur <= 1 ? m_f.Lecteur : 0;
    const char* const name = drive == 0 ? "A:" : "B:";
    std::string text;
    if (m_sources != nullptr) {
        const std::string where = m_sources->details(drive).empty() ? m_sources->describe(drive) : m_sources->details(drive);
        text = format(tr("Lecteur %1 : %2"), {name, where});
    } else {
        text = format(tr("Lecteur %1"), {name});
    }
    const std::string title = interaction::TITRE_FENETRE(m_f);
    text += "\n\r" + format(tr("Format : %1"), {title.substr(title.find(" - ") + 3)});
    text += "\n\r" + format(tr("%1 secteurs de %2 octets"),
                            {std::to_string(m_f.NbSecteurs), std::to_string(m_f.F()[disk::id_NbOctetsSecteur])});
    const std::string image = m_sources != nullptr ? m_sources->imagePath(drive) : std::string();
    if (image.empty()) {
        text += std::string("\n\r") + tr("SHA-256 : aucun, la disquette est lue dans le lecteur (une empreinte la lirait entière).");
    } else if (const std::optional<std::string> sha = recovery::fileSha256(image)) {
        std::error_code ec;
        const auto size = std::filesystem::file_size(image, ec);
        text += "\n\r" + (ec ? format(tr("Fichier image : %1"), {image})
                              : format(tr("Fichier image : %1 (%2 octets)"), {image, std::to_string(size)}));
        text += "\n\r" + format(tr("SHA-256 du fichier : %1"), {*sha});
    } else {
        text += "\n\r" + format(tr("SHA-256 : le fichier %1 n'a pas pu être lu."), {image});
    }
    return text;
}

void MainWindow::CMINFOSIMAGE() {
    m_f.Dialogue->messageBox(base::tr("Informations sur l'image"), imageInformation(), Icon::Information, Buttons::Ok);
}

void MainWindow::CMALLERSECTEUR() {
    if (m_f.NbSecteurs == 0 || !askSector) return;
    if (const std::optional<int> n = askSector(this, m_f.SecteurLogique, m_f.NbSecteurs - 1);
        n && *n >= 0 && *n < m_f.NbSecteurs)
        goToSector(static_cast<std::uint16_t>(*n));
}

QString MainWindow::sectorText(bool hexadecimal) const {
    const std::size_t size = std::min<std::size_t>(m_f.F()[disk::id_NbOctetsSecteur], m_f.ContenuSecteur.size());
    const auto* bytes = m_f.ContenuSecteur.data();
    auto [from, to] = highlightedBytes(m_f.SecteurLogique);
    to = std::min(to, size);
    if (from >= to) {
        from = 0;
        to = size;
    }
    QString out;
    if (hexadecimal) {
        for (std::size_t line = from; line < to; line += 16) {
            out += QStringLiteral("%1 ").arg(line, 4, 16, QLatin1Char('0')).toUpper();
            for (std::size_t i = line; i < std::min(to, line + 16); ++i)
                out += QStringLiteral(" %1").arg(bytes[i], 2, 16, QLatin1Char('0')).toUpper();
            out += QLatin1Char('\n');
        }
        return out;
    }
    // The characters of the code page shown; a byte no character stands for is a dot, so that
    // what is pasted holds no control character.
    const bool ansi = m_f.OptionsContenu.ModeAffichage == settings::id_ANSI;
    for (std::size_t i = from; i < to; ++i) {
        const char16_t c = ansi ? disk::kCp1252[bytes[i]] : disk::kCp850[bytes[i]];
        out += c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0) || c == 0 ? QChar(u'.') : QChar(c);
    }
    return out;
}

void MainWindow::copySector(bool hexadecimal) {
    if (m_f.NbSecteurs == 0) return;
    QGuiApplication::clipboard()->setText(sectorText(hexadecimal));
}

QAction* MainWindow::action(std::uint16_t command) const {
    const auto it = m_actions.find(command);
    return it == m_actions.end() ? nullptr : it->second;
}

bool MainWindow::commandEnabled(std::uint16_t command) const {
    const QAction* a = action(command);
    return a == nullptr || a->isEnabled();
}

void MainWindow::setCommandEnabled(std::uint16_t command, bool enabled) {
    if (QAction* a = action(command)) a->setEnabled(enabled);
}

void MainWindow::COCHAGE_MENU(std::uint16_t Id, bool Cocher) {
    if (QAction* a = action(Id)) a->setChecked(Cocher);
}

void MainWindow::CMCONTENUSECTEUR() {
    // The check mark is the switch; Qt has already flipped it, so the window itself is asked.
    if (FenetreContenu)
        DESTRUCTION_FENETRE_CONTENU();
    else
        CREATION_FENETRE_CONTENU();
}

void MainWindow::toggleDiskMap() {
    if (m_diskMap) {
        delete m_diskMap.data();
    } else if (m_f.NbSecteurs != 0) {
        auto* w = new DiskMapWindow(this, m_f);
        connect(w, &DiskMapWindow::closed, this, [this] { COCHAGE_MENU(cm_CarteDisquette, false); });
        connect(w, &DiskMapWindow::sectorChosen, this, &MainWindow::goToSector);
        connect(w, &DiskMapWindow::fileChosen, this, &MainWindow::showFileInRecovery);
        m_diskMap = w;
        w->show();
    }
    COCHAGE_MENU(cm_CarteDisquette, m_diskMap != nullptr);
}

DiskMapWindow* MainWindow::diskMapWindow() const { return m_diskMap; }

void MainWindow::showFileInRecovery(const analysis::tDonneesFichier* file, analysis::Copy copy) {
    // The file is wanted in the recovery dialog: it opens if it is not open yet.
    if (!DlgRecuperation) CREATION_DLG_RECUPERATION();
    recovery::ui::DlgRecuperation* d = DlgRecuperation;
    if (d == nullptr || file == nullptr || d->selectNode(*file)) return;
    // A node of the merged tree is in no column until one shows that copy.
    if (copy == analysis::Copy::Merged && !d->columnMerged(1) && !d->columnMerged(2) && d->setMergedColumn(1, true))
        (void)d->selectNode(*file);
}

void MainWindow::toggleDamagedFiles() {
    if (m_damagedFiles) {
        delete m_damagedFiles.data();
    } else if (m_f.NbSecteurs != 0) {
        auto* w = new DamagedFilesWindow(this, m_f);
        connect(w, &DamagedFilesWindow::sectorChosen, this, &MainWindow::goToSector);
        connect(w, &DamagedFilesWindow::closed, this, [this] { COCHAGE_MENU(cm_FichiersEndommages, false); });
        m_damagedFiles = w;
        w->show();
    }
    COCHAGE_MENU(cm_FichiersEndommages, m_damagedFiles != nullptr);
}

DamagedFilesWindow* MainWindow::damagedFilesWindow() const { return m_damagedFiles; }

void MainWindow::CREATION_FENETRE_CONTENU() {
    if (FenetreContenu) {
        FenetreContenu->raise();
        FenetreContenu->activateWindow();
    } else {
        auto* w = new tFenetreContenu(this, m_controller, &m_f.CoordFenetreContenu);
        for (QAction* a : actions()) w->addAction(a);
        w->setHighlight(m_highlight);
        connect(w, &tFenetreContenu::navigationChosen, this, &MainWindow::navigation);
        connect(w, &tFenetreContenu::sectorToRecovery, this, &MainWindow::currentSectorToRecovery);
        // Picked in the window, the bytes are the copy commands' as a match would be.
        connect(w, &tFenetreContenu::selectionChosen, this, [this](const interaction::Highlight& s) { m_highlight = s; });
        connect(w, &tFenetreContenu::sectorMenuBuilt, this, [this](QMenu* sectors) {
            for (QAction* a : sectors->actions())
                if (const std::uint16_t c = commandOf(a); c != 0) a->setEnabled(commandEnabled(c));
        });
        // Its destructor stores its rectangle, then says it goes.
        connect(w, &tFenetreContenu::closed, this, [this] {
            FenetreContenu = nullptr;
            COCHAGE_MENU(cm_ContenuSecteur, false);
        });
        FenetreContenu = w;
        w->show();
    }
    COCHAGE_MENU(cm_ContenuSecteur, FenetreContenu != nullptr);
}

void MainWindow::DESTRUCTION_FENETRE_CONTENU() {
    // Its destructor stores its rectangle, clears FenetreContenu and the check mark.
    if (FenetreContenu) delete FenetreContenu.data();
    COCHAGE_MENU(cm_ContenuSecteur, false);
}

void MainWindow::CMLISTESECTEURS() {
    if (DlgRecuperation)
        DESTRUCTION_DLG_RECUPERATION();
    else
        CREATION_DLG_RECUPERATION();
}

void MainWindow::CREATION_DLG_RECUPERATION() {
    if (DlgRecuperation) {
        DlgRecuperation->raise();
        DlgRecuperation->activateWindow();
    } else if (m_f.NbSecteurs != 0) {
        auto* d = new recovery::ui::DlgRecuperation(m_controller, this);
        connect(d, &recovery::ui::DlgRecuperation::sectorsSelected, this, [this](const std::vector<std::uint16_t>& s) {
            if (m_diskMap) m_diskMap->setOutlined(s);
        });
        connect(d, &recovery::ui::DlgRecuperation::closed, this, [this] {
            if (m_diskMap) m_diskMap->setOutlined({});
            DlgRecuperation = nullptr;
            COCHAGE_MENU(cm_ListeSecteurs, false);
        });
        connect(d, &recovery::ui::DlgRecuperation::currentSectorChanged, this, [this] {
            POSITIONNNEMENT_BARRES_DEFILEMENT();
            if (FenetreContenu) FenetreContenu->AFFICHAGE(m_f.SecteurLogique);
            if (m_diskMap) m_diskMap->currentSectorChanged();
        });
        DlgRecuperation = d;
        d->show();
    }
    COCHAGE_MENU(cm_ListeSecteurs, DlgRecuperation != nullptr);
}

void MainWindow::DESTRUCTION_DLG_RECUPERATION() {
    if (DlgRecuperation) {
        if (DlgRecuperation->rebuildRunning()) return;
        DlgRecuperation->close();
        // close() only schedules the deletion; the dialog must go now, before what it shows.
        delete DlgRecuperation.data();
    }
    COCHAGE_MENU(cm_ListeSecteurs, false);
}

void MainWindow::currentSectorToRecovery(bool inserer) {
    CREATION_DLG_RECUPERATION();
    if (!DlgRecuperation) return;
    if (inserer)
        DlgRecuperation->INSERER_SECTEUR_COURANT();
    else
        DlgRecuperation->AJOUTER_SECTEUR_COURANT();
}

void MainWindow::CMAPROPOS() {
    tDlgAPropos dlg(this);
    dlg.exec();
}

void MainWindow::CMOPTIONSGENERALES() { generalOptionsDialog(*this); }

void MainWindow::CMOPTIONSRECUPERATION() {
    if (recoveryOptionsDialog(*this)) APPLIQUER_OPTIONS_RECUP();
}

void MainWindow::CMOPTIONSCONTENU() {
    if (!contentOptionsDialog(*this)) return;
    APPLIQUER_OPTIONS_CONTENU();
    // The mode buttons follow the mode chosen, so they never stand for one not in use.
    if (m_f.NbSecteurs != 0) checkModeButton();
}

void MainWindow::APPLIQUER_OPTIONS_CONTENU() {
    if (!FenetreContenu) return;
    FenetreContenu->MODIFICATION_FONTE();
    FenetreContenu->AFFICHAGE(m_f.SecteurLogique);
}

void MainWindow::APPLIQUER_OPTIONS_RECUP() {
    if (DlgRecuperation) DlgRecuperation->APPLIQUER_OPTIONS_RECUP();
    if (m_diskMap) m_diskMap->applyColours();
}

void MainWindow::showUserGuide(const QString& section) {
    if (!m_help) {
        m_help = new HelpWindow(this);
        m_help->setAttribute(Qt::WA_DeleteOnClose);
        m_help->setModal(false);
    }
    m_help->show();
    m_help->raise();
    m_help->activateWindow();
    m_help->showSection(section);
}

// ---- navigation ----

void MainWindow::navigation(std::uint16_t command) {
    if (const auto target = m_controller.navigationTarget(command)) goToSector(*target);
}

void MainWindow::goToSector(std::uint16_t n) {
    m_controller.moveTo(n);
    POSITIONNNEMENT_BARRES_DEFILEMENT();
    LECTURE_ET_AFFICHAGE_SECTEUR();
}

void MainWindow::POSITIONNNEMENT_BARRES_DEFILEMENT() {
    ctl_ScrollFace->SETPOSITION(m_f.Face);
    ctl_ScrollPiste->SETPOSITION(m_f.Piste);
    ctl_ScrollSecteur->SETPOSITION(m_f.Secteur);
    ctl_ScrollSecteurLogique->SETPOSITION(m_f.SecteurLogique);
}

void MainWindow::LECTURE_ET_AFFICHAGE_SECTEUR() {
    (void)m_controller.readCurrentSector();
    if (FenetreContenu) FenetreContenu->AFFICHAGE(m_f.SecteurLogique);
    if (m_diskMap) m_diskMap->currentSectorChanged();
}

void MainWindow::WMHSCROLL(tBarreDefil* bar, int code) {
    (void)bar;
    const int p = ctl_ScrollSecteurLogique->value();
    if (p != m_f.SecteurLogique) {
        m_f.SecteurLogique = static_cast<std::uint16_t>(p);
        disk::CALCUL_COORDONNEES_PHYSIQUES(m_f);
        ctl_ScrollFace->SETPOSITION(m_f.Face);
        ctl_ScrollPiste->SETPOSITION(m_f.Piste);
        ctl_ScrollSecteur->SETPOSITION(m_f.Secteur);
    } else {
        m_f.Face = static_cast<std::uint8_t>(ctl_ScrollFace->value());
        m_f.Piste = static_cast<std::uint8_t>(ctl_ScrollPiste->value());
        m_f.Secteur = static_cast<std::uint8_t>(ctl_ScrollSecteur->value());
        disk::CALCUL_COORDONNEES_LOGIQUES(m_f);
        // On a partial last track the face and sector bars reach past the disk's end: they are
        // brought back to its last sector.
        if (m_f.NbSecteurs != 0 && m_f.SecteurLogique >= m_f.NbSecteurs) {
            m_f.SecteurLogique = static_cast<std::uint16_t>(m_f.NbSecteurs - 1u);
            disk::CALCUL_COORDONNEES_PHYSIQUES(m_f);
            ctl_ScrollFace->SETPOSITION(m_f.Face);
            ctl_ScrollPiste->SETPOSITION(m_f.Piste);
            ctl_ScrollSecteur->SETPOSITION(m_f.Secteur);
        }
        ctl_ScrollSecteurLogique->SETPOSITION(m_f.SecteurLogique);
    }
    if (code == SB_ENDSCROLL) LECTURE_ET_AFFICHAGE_SECTEUR();
}

void MainWindow::IDMODE(int id) {
    m_f.OptionsContenu.ModeAffichage = static_cast<std::int16_t>(id);
    if (FenetreContenu) FenetreContenu->AFFICHAGE(m_f.SecteurLogique);
}

tBarreDefil* MainWindow::scrollBar(int id) const {
    for (tBarreDefil* bar : {ctl_ScrollSecteurLogique, ctl_ScrollFace, ctl_ScrollPiste, ctl_ScrollSecteur})
        if (bar->id() == id) return bar;
    return nullptr;
}

void MainWindow::setHighlight(const interaction::Highlight& s) {
    m_highlight = s;
    if (FenetreContenu) FenetreContenu->setHighlight(s);
}

std::pair<std::size_t, std::size_t> MainWindow::highlightedBytes(std::uint16_t n) const {
    return m_controller.highlightedBytes(m_highlight, n);
}

tFenetreContenu* MainWindow::contentWindow() const { return FenetreContenu; }
recovery::ui::DlgRecuperation* MainWindow::recoveryDialog() const { return DlgRecuperation; }
HelpWindow* MainWindow::helpWindow() const { return m_help; }

QRadioButton* MainWindow::modeButton(int id) const { return qobject_cast<QRadioButton*>(m_modes->button(id)); }

}  // namespace ui
