#pragma once
// The modeless recovery dialog (10015). The main window creates at most one, keeps it in
// DlgRecuperation and closes it on a new disk. The list of sectors to recover and the rebuild
// are the controller's: the dialog turns clicks into its calls and shows the list again.

#include <QDialog>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "interaction/Interaction.h"
#include "interaction/MainController.h"
#include "interaction/MainState.h"
#include "ui/recovery/RecoveryLists.h"
#include "ui/recovery/TreeRecoveryRun.h"

class QListView;
class QMenu;
class QPushButton;
class QToolButton;

namespace recovery::ui {

class DlgRecuperation : public QDialog {
    Q_OBJECT
public:
    DlgRecuperation(interaction::MainController& controller, QWidget* parent);
    ~DlgRecuperation() override;

    // The current sector commands of the content window's menu (1213 and 1214): the item
    // (SecteurLogique, 201), appended, or inserted before the current item of the list.
    void AJOUTER_SECTEUR_COURANT();
    void INSERER_SECTEUR_COURANT();
    // Repaints the lists after the colour options changed.
    void APPLIQUER_OPTIONS_RECUP();
    // Stores the dialog's screen rectangle in CoordDlgRecuperation (also done when it goes).
    void SAUVEGARDE_COORDONNEES();
    // True while a rebuild runs (its question may be waiting): the dialog must not be closed and
    // the analysis results must not be released until it ends.
    [[nodiscard]] bool rebuildRunning() const { return m_controller.rebuildRunning(); }
    // "&Fermer", Escape and close() are refused (with a message) while a rebuild runs.
    void done(int r) override;

    // The buttons' work, under the buttons' own historical names; each is also what its button runs.
    void SELECTION_SECTEURS_FICHIER(const analysis::tDonneesFichier& node, int arborescence);
    void DESELECTION_SECTEURS(int arborescence);
    void AJOUTER_SECTEUR(int id);
    void INSERER_SECTEUR(int id);
    void AFFICHAGE_INFOS_FICHIER(int id);
    void IDHAUT();
    void IDBAS();
    void IDSUPPRIMER();
    void IDVIDER();
    void IDRECUPERER();

    // Every file and folder below a folder of a tree (202 or 302) at once, into a folder the
    // user picks, from the copy that column shows (its FAT or the merged one): "Récupérer ce
    // dossier..." of the tree's context menu. The lost chains are in no folder of the tree: a
    // box says so and how to recover them.
    void recoverFolder(int arborescence, const analysis::tDonneesFichier* node);
    // The whole tree, asked in one dialog (folder, copy, deleted files, lost chains, unreadable
    // sectors): the copy proposed is shown's, else the copy the analysis advises. What
    // "Récupérer toute l'arborescence..." (the column's copy) and "Récupérer &tout..." run.
    void recoverWholeTree(std::optional<analysis::Copy> shown);
    // The copy a tree column shows now.
    [[nodiscard]] analysis::Copy copyShown(int arborescence) const;
    // The folder dialog and the file manager it uses, replaceable by the tests.
    [[nodiscard]] TreeRecoveryRun& treeRecovery() { return m_treeRecovery; }
    // The context menu of a tree list at the row given (−1: no row under the pointer).
    [[nodiscard]] QMenu* treeMenu(int arborescence, int row);

    // The item values of the list of sectors to recover, in order, and its current item (−1: none).
    [[nodiscard]] const std::vector<std::int32_t>& sectorsToRecover() const;
    [[nodiscard]] int currentItem() const;
    void setCurrentItem(int index);
    // Puts the merged copy in place of a column's own FAT (column 1 or 2), or that FAT back: its
    // tree and its sector list then show that copy, and the sectors added from it are described
    // by its map. False (with a message) when the merged copy cannot be made.
    bool setMergedColumn(int column, bool merged);
    [[nodiscard]] bool columnMerged(int column) const { return m_sources.merged[static_cast<std::size_t>(column - 1) & 1]; }
    // Chooses a node in the tree that holds it (FAT 1's first), as a click on it would: its
    // chain is selected. False when neither tree holds it.
    bool selectNode(const analysis::tDonneesFichier& node);
    // One of the five lists, by its control id (101, 201, 202, 301, 302).
    [[nodiscard]] QListView* list(int id) const;

signals:
    // Emitted when the dialog goes away, after it stored its rectangle in CoordDlgRecuperation.
    void closed();
    // Emitted when the rebuild changed and restored the current sector, so views can repaint.
    void currentSectorChanged();
    // A tree's choice selected these sectors in its sector list (empty: it cleared them).
    void sectorsSelected(const std::vector<std::uint16_t>& sectors);

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

    interaction::tFenetrePrincipale& m_f;
    interaction::MainController& m_controller;

private:
    // List 101 shows the controller's list again; with showCurrent its current item is selected
    // and brought into view, as after a command that moved it.
    void redraw(bool showCurrent);
    void buildControls();
    // The sectors known unreadable, from the damage value, into what the lists draw.
    void markUnreadable();
    void placeOnScreen();
    // The controls' places at the laid-out size, kept so that a larger dialog can stretch them.
    void keepDesignedPlaces();
    void pickTreeRow(int arborescence, int row);
    void connectTree(int arborescence);
    // A new model for a tree list, of what its column shows now.
    void replaceTreeModel(int arborescence);
    // Selects these sectors in the sector list of the tree's side, the first one brought into view.
    void selectSectors(std::vector<std::uint16_t> chain, int arborescence);
    // The tree model of a side, by its tree's control id (202, 302).
    [[nodiscard]] const TreeListModel* treeModelOf(int treeId) const;
    [[nodiscard]] std::vector<std::int32_t> pickedValues(int id) const;
    [[nodiscard]] const analysis::tDonneesFichier* emptyFilePicked(int id) const;
    void noteGuessedFile(int id, const std::vector<std::int32_t>& values);
    // A box of the dialog's, through the interaction when there is one (so tests answer it).
    void messageBox(std::string_view title, std::string_view text, interaction::Icon icon);
    void errorBox(std::string_view text);
    [[nodiscard]] bool closingRefused();
    // The merged copy in the dialog's sources, made when it is not yet; false (with a message)
    // when it cannot be.
    bool holdMerged();
    // Runs the recovery of node (root: the whole tree) of a copy.
    void runTreeRecovery(analysis::Copy copy, const analysis::tDonneesFichier* node, const WholeTreeChoice* whole);

    ListSources m_sources;
    TreeRecoveryRun m_treeRecovery;
    bool m_redrawing = false;   // the selection of list 101 follows the list, not the other way
    AllSectorsModel* m_sectorsModel1 = nullptr;
    AllSectorsModel* m_sectorsModel2 = nullptr;
    ToRecoverModel* m_toRecoverModel = nullptr;
    TreeListModel* m_treeModel1 = nullptr;
    TreeListModel* m_treeModel2 = nullptr;
    bool m_treesHideDeleted = false;   // the hide option the tree models were made with
    QListView* m_list101 = nullptr;
    QListView* m_list201 = nullptr;
    QListView* m_list202 = nullptr;
    QListView* m_list301 = nullptr;
    QListView* m_list302 = nullptr;
    QToolButton* m_copyButton1 = nullptr;
    QToolButton* m_copyButton2 = nullptr;
    QSize m_laidOut;   // the size the layout gave: the least the dialog can be
    bool m_sizeRestored = false;   // the saved size, taken at the first show
    std::vector<std::pair<QWidget*, QRect>> m_places;   // each control at that size
};

}  // namespace recovery::ui
