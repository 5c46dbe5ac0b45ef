#pragma once
// The main window: the display-mode buttons, the four labelled scroll bars, the menu and the
// keys, and the two child windows. The program's state (interaction::tFenetrePrincipale) is a
// member; every procedure of the core works on it, and this window draws it.

#include <QMainWindow>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "analysis/Copies.h"
#include "analysis/Driver.h"
#include "interaction/MainState.h"
#include "interaction/MainController.h"
#include "interaction/NewDisk.h"
#include "ui/CommandRouting.h"

class QButtonGroup;
class QDragEnterEvent;
class QDropEvent;
class QMenu;
class QGroupBox;
class QRadioButton;

namespace recovery::ui { class DlgRecuperation; }

namespace ui {

struct DriveSources;
class HelpWindow;
class ImagingDialog;
class DamagedFilesWindow;
class DiskMapWindow;
class QtInteraction;
class tBarreDefil;
class tFenetreContenu;

struct MainWindowSetup {
    disk::DiskService* disk = nullptr;                   // where sectors come from (not owned)
    interaction::Interaction* interaction = nullptr;     // nullptr: the window's own dialogs
    DriveSources* sources = nullptr;                     // what the drive dialog shows and changes
    std::function<bool(QWidget* parent)> startup;        // the start-up dialog; empty: tDlgDemarrage
    std::uint8_t drive = 255;                            // drive from the command line, 255: ask
    std::optional<std::string> optionsFile;              // settings file; nothing: the defaults
    // Checks the drive the command line named before the first read: an empty text when it can
    // be used, otherwise why not (French); the drive is then asked for.
    std::function<std::string(std::uint8_t drive)> checkDrive;
    // Applies the filler option to the drives, when the disk service has drives that take it.
    std::function<void(bool fluxFillerUnreadable)> setFillerUnreadable;
    // The analysis a new disk gets once its format is confirmed; empty: none (tests).
    interaction::AnalysisProcedure analyse = &analysis::ANALYSE_DISQUETTE;
    // A line the disk service adds at the end of the report (the flux tools' filler of a raw
    // image), empty when it has nothing to say; empty function: none.
    std::function<std::string(const interaction::tFenetrePrincipale&)> reportNote;
};

class MainWindow : public QMainWindow, public CommandTarget {
    Q_OBJECT
public:
    explicit MainWindow(MainWindowSetup setup);
    ~MainWindow() override;

    [[nodiscard]] interaction::tFenetrePrincipale& state() { return m_f; }
    [[nodiscard]] const interaction::tFenetrePrincipale& state() const { return m_f; }
    [[nodiscard]] interaction::MainController& controller() { return m_controller; }

    // Start-up, once the window is shown: the start-up dialog, then the new-disk procedure.
    // Returns true when a disk is open, false when the program is closing.
    bool SETUPWINDOW();

    // Gives the drives the filler option as the state holds it (after the settings are read
    // and after the general options dialog); the reads that follow obey it.
    void applyFillerOption() {
        if (m_setFillerUnreadable) m_setFillerUnreadable(m_f.fluxFillerUnreadable);
    }

    bool handleCommand(std::uint16_t command) override;

    // New disk, child windows, options, about box, quit.
    void CMNOUVEAU();
    void CMLISTESECTEURS();
    // "Ouvrir une image..." (Ctrl+O): an image file chosen, then opened as openImage does.
    void CMOUVRIRIMAGE();
    // An image file (chosen, dropped on the window, or one of the recent ones) put in the drive
    // in use (A: when none) and analysed as a new disk; remembered among the recent images.
    void openImage(const std::string& path);
    // "Informations sur l'image...": what the drive reads, the format, and the image file's SHA-256.
    void CMINFOSIMAGE();
    [[nodiscard]] std::string imageInformation() const;
    // "Aller au secteur..." (Ctrl+G): a sector by its logical number.
    void CMALLERSECTEUR();
    // The bytes selected in the current sector (picked with the mouse in the content window, or the
    // search's match), else the whole sector, to the clipboard: in hexadecimal (offset, 16 bytes a
    // line), or as the text of the code page shown (MS-DOS in the hexadecimal mode).
    void copySector(bool hexadecimal);
    [[nodiscard]] QString sectorText(bool hexadecimal) const;
    // The "Images récentes" submenu.
    [[nodiscard]] QMenu* recentMenu() const { return m_recentMenu; }
    // Asks for an image file to open, starting in folder; empty when cancelled. Tests put their
    // own in place.
    std::function<QString(QWidget* parent, const QString& folder)> pickImage;
    // Asks for a sector number in [0, last], proposing current; nothing when cancelled.
    std::function<std::optional<int>(QWidget* parent, int current, int last)> askSector;

    // "Créer une image de la disquette...": the disk read once into an image and its mapfile,
    // then the offer to go on with the image in place of the drive.
    void CMCREERIMAGE();
    // The imaging dialog while it runs, else null.
    [[nodiscard]] class ImagingDialog* imagingDialog() const;
    void CMCONTENUSECTEUR();
    // "Carte de la disquette" in the Affichage menu: opens the map, or closes it.
    void toggleDiskMap();
    [[nodiscard]] DiskMapWindow* diskMapWindow() const;
    // A file chosen in the map (copy: the map's): the recovery dialog opens if needed and
    // selects it and its chain.
    void showFileInRecovery(const analysis::tDonneesFichier* file, analysis::Copy copy);
    // "Fichiers endommagés" in the Affichage menu: opens the window, or closes it.
    void toggleDamagedFiles();
    [[nodiscard]] DamagedFilesWindow* damagedFilesWindow() const;
    void CMAPROPOS();
    void CMQUITTER();
    void CMOPTIONSGENERALES();
    void CMOPTIONSRECUPERATION();
    void CMOPTIONSCONTENU();
    void CREATION_FENETRE_CONTENU();
    void DESTRUCTION_FENETRE_CONTENU();
    void CREATION_DLG_RECUPERATION();
    void DESTRUCTION_DLG_RECUPERATION();
    void COCHAGE_MENU(std::uint16_t Id, bool Cocher);
    void APPLIQUER_OPTIONS_CONTENU();
    void APPLIQUER_OPTIONS_RECUP();
    // The rectangles of the main window and of the open child windows into the state, as the
    // settings file keeps them.
    void SAUVEGARDE_DISPOSITION();

    // Navigation: the commands 1201..1212, a move to any sector, reading and showing it.
    void navigation(std::uint16_t command);
    void goToSector(std::uint16_t n);
    void LECTURE_ET_AFFICHAGE_SECTEUR();
    void POSITIONNNEMENT_BARRES_DEFILEMENT();
    void WMHSCROLL(tBarreDefil* bar, int code);
    void IDMODE(int id);   // IDASCII, IDANSI, IDHEXA

    // The content window's add and insert commands (1213, 1214), from either menu.
    void currentSectorToRecovery(bool inserer);

    // The bytes of the last match of the text search, which the content window highlights.
    // Takes effect at the content window's next repaint.
    void setHighlight(const interaction::Highlight& s);
    [[nodiscard]] const interaction::Highlight& highlight() const { return m_highlight; }
    // The highlighted bytes of sector n, [first, second); first == second when none.
    [[nodiscard]] std::pair<std::size_t, std::size_t> highlightedBytes(std::uint16_t n) const;

    // The user guide, scrolled to a section ("" for the top).
    void showUserGuide(const QString& section = QString());

    [[nodiscard]] QAction* action(std::uint16_t command) const;
    [[nodiscard]] bool commandEnabled(std::uint16_t command) const;
    void setCommandEnabled(std::uint16_t command, bool enabled);

    [[nodiscard]] tFenetreContenu* contentWindow() const;
    [[nodiscard]] recovery::ui::DlgRecuperation* recoveryDialog() const;
    [[nodiscard]] tBarreDefil* scrollBar(int id) const;
    [[nodiscard]] QRadioButton* modeButton(int id) const;
    [[nodiscard]] QtInteraction* qtInteraction() const { return m_qt.get(); }
    [[nodiscard]] HelpWindow* helpWindow() const;
    [[nodiscard]] const std::optional<std::string>& optionsFile() const { return m_optionsFile; }
    // The size the window manager's frame adds around a window's inside.
    [[nodiscard]] QSize frameMargins() const;
    // True once the window asked itself to close (a back-out, or Quitter).
    [[nodiscard]] bool closeRequested() const { return m_closeRequested; }

signals:
    // The window has closed: the program ends.
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void createControls();
    void createMenu();
    void NOUVELLE_DISQUETTE();
    void requestClose();
    void commandChosen(QAction* a);
    [[nodiscard]] bool refusedDuringRebuild(const char* why);
    void applyCoordinates();
    void checkModeButton();
    void analyseImage(const std::string& path);
    void imagingHint();
    void refreshRecentMenu();
    // The folder of a file just chosen, for the next file dialog, kept in the settings file.
    void rememberFolder(const std::string& file);
    void saveRecents();

    class Relay;   // the core's Interaction, with the menu graying done here

    interaction::MainController m_controller;
    interaction::tFenetrePrincipale& m_f;   // the controller's state
    std::unique_ptr<QtInteraction> m_qt;
    std::unique_ptr<Relay> m_relay;
    std::function<bool(QWidget*)> m_startup;
    std::uint8_t m_commandLineDrive;
    std::function<std::string(std::uint8_t)> m_checkDrive;
    std::function<void(bool)> m_setFillerUnreadable;
    std::function<std::string(const interaction::tFenetrePrincipale&)> m_reportNote;
    QMenu* m_recentMenu = nullptr;
    std::optional<std::string> m_optionsFile;
    DriveSources* m_sources = nullptr;
    QPointer<ImagingDialog> m_imagingDialog;
    bool m_imagingHintGiven = false;   // the hint to image a drive first, once a run

    QGroupBox* ctl_Groupe = nullptr;
    QRadioButton* ctl_ASCII = nullptr;
    QRadioButton* ctl_ANSI = nullptr;
    QRadioButton* ctl_HEXA = nullptr;
    QButtonGroup* m_modes = nullptr;
    tBarreDefil* ctl_ScrollFace = nullptr;
    tBarreDefil* ctl_ScrollPiste = nullptr;
    tBarreDefil* ctl_ScrollSecteur = nullptr;
    tBarreDefil* ctl_ScrollSecteurLogique = nullptr;

    QPointer<tFenetreContenu> FenetreContenu;
    QPointer<recovery::ui::DlgRecuperation> DlgRecuperation;
    QPointer<HelpWindow> m_help;
    QPointer<DiskMapWindow> m_diskMap;
    QPointer<DamagedFilesWindow> m_damagedFiles;
    std::map<std::uint16_t, QAction*> m_actions;
    interaction::Highlight m_highlight;
    bool m_closeRequested = false;
    bool m_closed = false;
    // While a disk is identified and analysed the state is in use: a close asked for meanwhile
    // (the window manager's button, during the analysis) waits for the end of the procedure.
    bool m_identifying = false;
    bool m_closeAfter = false;
};

}  // namespace ui
