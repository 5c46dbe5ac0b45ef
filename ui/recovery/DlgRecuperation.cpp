/*
 * Runs the recovery dialog: two side columns, each with a file tree and a list of all sectors,
 * feed a middle list of sectors to recover that belongs to the controller. Picking a tree row
 * selects the file's sectors on the same side; adding or inserting hands the selected ones to the
 * controller, and redraw brings its list back into the view. m_sources holds the maps and trees
 * behind the columns, so the constructor fills it before the controls are built. Switching a
 * column to the merged FAT changes m_sources first, then replaces the tree model. While a rebuild
 * runs, closing and further recoveries are refused.
 */
#include "ui/Resources.h"
#include "ui/recovery/DlgRecuperation.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QResizeEvent>
#include <QShowEvent>
#include <QToolButton>

#include <algorithm>
#include <array>
#include <utility>

#include "analysis/Damage.h"
#include "analysis/Deleted.h"
#include "analysis/Driver.h"
#include "analysis/MergedCopy.h"
#include "analysis/Tree.h"
#include "disk/Bytes.h"
#include "recovery/Rebuild.h"
#include "recovery/RecoverySource.h"
#include "ui/recovery/DlgInfosFichier.h"
#include "ui/recovery/Texts.h"
#include "ui/DialogUnits.h"
#include "ui/HelpWindow.h"
#include "ui/ModalDialog.h"

namespace recovery::ui {

namespace {

// Keeps the wait cursor on while a chain is walked and selected.
class WaitCursor {
public:
    WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
    // Qt keeps override cursors on a stack, so one set needs exactly one restore. A copied guard
    // would restore twice and remove a cursor set by someone else.
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

}  // namespace

// The steps depend on one another: the models take raw pointers out of m_sources, and
// keepDesignedPlaces records the geometry that buildControls has just given the widgets.
DlgRecuperation::DlgRecuperation(interaction::MainController& controller, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMaximizeButtonHint),
      m_f(controller.state()),
      m_controller(controller) {
    interaction::tFenetrePrincipale& f = m_f;
    setWindowTitle(::ui::kNomProgramme + QStringLiteral(" - ") + tr("Récupération de fichier"));
    // The dialog deletes itself once closed, so it has to be created with new, and the destructor
    // is where its last work is done.
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    // What the lists show stays alive with the dialog, whatever is released meanwhile.
    m_sources.map1 = f.TabSecteurs1;
    m_sources.map2 = f.TabSecteurs2;
    m_sources.tree1 = f.pTeteArbreFAT1;
    m_sources.tree2 = f.pTeteArbreFAT2;
    m_sources.sectorCount = f.NbSecteurs;
    // This needs sectorCount, set just above, which gives the number of flags.
    markUnreadable();
    // What the trees cannot reach, proposed beside them: computed here, where it is shown.
    const auto extras = analysis::findDeletedAndLostOfCopies(f.volume(), f.findings());
    m_sources.extra1 = extras[0];
    m_sources.extra2 = extras[1];
    buildControls();
    keepDesignedPlaces();
    placeOnScreen();
}

// Records the size and the place of each child as laid out. resizeEvent computes from these and
// not from the current geometry, so rounding does not add up over many resizes.
void DlgRecuperation::keepDesignedPlaces() {
    m_laidOut = size();
    for (QObject* o : children())
        if (auto* w = qobject_cast<QWidget*>(o); w != nullptr && !w->isWindow()) m_places.emplace_back(w, w->geometry());
    // Larger than laid out, never smaller: the lists then show more lines and longer names.
    setMinimumSize(m_laidOut);
    // QWIDGETSIZE_MAX is Qt's value for no upper limit.
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    // The grip is created after the places were recorded, so resizeEvent does not move it; QDialog
    // keeps it in the corner itself.
    setSizeGripEnabled(true);
}

void DlgRecuperation::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A dialog can be shown again after being hidden; the saved size is applied at the first
    // showing, so that a size the user has set since is kept.
    if (m_sizeRestored) return;
    m_sizeRestored = true;
    // The saved rectangle is the frame's: its size less the frame, never below the layout's.
    const settings::TRect& r = m_f.CoordDlgRecuperation;
    // A right edge of 0 stands for no saved rectangle, here as in placeOnScreen.
    if (r.right == 0) return;
    // The frame's thickness is known once the window is shown. If the frame measures 816 x 639
    // around an inside of 800 x 600, it takes 16 x 39, and a saved rectangle of 1016 x 739 gives
    // an inside of 1000 x 700.
    const QSize frame = frameGeometry().size() - size();
    const QSize saved = (QSize(r.right - r.left, r.bottom - r.top) - frame).expandedTo(m_laidOut);
    if (saved == size()) return;
    // The fit is made on the whole frame, then the frame is taken off again because resize()
    // expects the inner size.
    const QRect fitted = ::ui::fitToScreen(QRect(frameGeometry().topLeft(), saved + frame), m_laidOut + frame);
    resize(fitted.size() - frame);
}

// Shares the space gained since the layout among the recorded places: mapX and mapY turn a
// designed coordinate into its new one, and each widget is then set from its mapped edges.
void DlgRecuperation::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // Resize events can arrive while the controls are still being built; until the places are
    // recorded there is nothing to compute from.
    if (m_places.empty() || m_list101 == nullptr) return;
    const int dx = std::max(0, width() - m_laidOut.width());
    const int dy = std::max(0, height() - m_laidOut.height());
    // The three columns share the width; in each one its lists share the height: the two of a
    // side column half each, the list to recover all of it. What lies between or below moves.
    struct Band { int top, bottom, grow; };
    const auto placeOf = [&](const QWidget* w) {
        for (const auto& [c, r] : m_places)
            if (c == w) return r;
        return QRect();
    };
    const QRect middle = placeOf(m_list101);
    // The left column's two lists serve for the right column as well, whose lists are laid out at
    // the same heights and vertical places.
    const QRect tree = placeOf(m_list202), sectors = placeOf(m_list201);
    // QRect::bottom() is the last row inside, so 1 is added to get the edge after it. The second
    // band takes dy - dy / 2 so that an odd pixel is not lost: 101 gives 50 and 51.
    const std::array<Band, 2> sideBands{Band{tree.top(), tree.bottom() + 1, dy / 2},
                                        Band{sectors.top(), sectors.bottom() + 1, dy - dy / 2}};
    const std::array<Band, 1> middleBands{Band{middle.top(), middle.bottom() + 1, dy}};
    // Inside a band a coordinate moves in proportion; below it, by the band's whole growth. With
    // bands 40 to 140 and 180 to 330, each growing by 50, y = 90 becomes 115, y = 160 becomes 210
    // and y = 330 becomes 430. Bands must be listed from top to bottom.
    const auto mapY = [](int y, const auto& bands) {
        int shift = 0;
        for (const Band& b : bands) {
            const int h = b.bottom - b.top;
            if (y <= b.top) return y + shift;
            if (y < b.bottom) return y + shift + (h > 0 ? (y - b.top) * b.grow / h : 0);
            shift += b.grow;
        }
        return y + shift;
    };
    // The two sides, which show names, take two fifths of the width each; the middle one fifth.
    const int midLeft = middle.left(), midRight = middle.right() + 1, full = m_laidOut.width();
    // The middle takes what the two sides leave, so the three add up to dx in spite of the
    // rounding: 101 gives 40, 21 and 40.
    const int sideGrow = dx * 2 / 5, middleGrow = dx - 2 * sideGrow;
    // Each column is stretched in proportion, and the pieces meet at the edges of the middle list.
    // With the middle from 200 to 400, a full width of 600 and dx = 100, x = 100 becomes 120, x =
    // 300 becomes 350, x = 500 becomes 580 and x = 600 becomes 700. The tests on the divisors
    // avoid dividing by zero.
    const auto mapX = [&](int x) {
        if (x <= midLeft) return x + (midLeft > 0 ? x * sideGrow / midLeft : 0);
        if (x < midRight) return x + sideGrow + (x - midLeft) * middleGrow / std::max(1, midRight - midLeft);
        return x + sideGrow + middleGrow + (full > midRight ? (x - midRight) * sideGrow / (full - midRight) : 0);
    };
    for (const auto& [w, r] : m_places) {
        // The centre decides the column, because some middle controls are wider than the list:
        // "Supprimer" starts at 100 and the list at 102, yet it has to follow the middle bands.
        const int centre = r.center().x();
        const bool inMiddle = centre >= middle.left() && centre <= middle.right();
        const int top = inMiddle ? mapY(r.top(), middleBands) : mapY(r.top(), sideBands);
        const int bottom = inMiddle ? mapY(r.bottom() + 1, middleBands) : mapY(r.bottom() + 1, sideBands);
        int left = mapX(r.left()), right = mapX(r.right() + 1);
        // Only the lists stretch; a button keeps its size, about the same place in its column.
        const bool stretches = qobject_cast<QListView*>(w) != nullptr;
        if (qobject_cast<QAbstractButton*>(w) != nullptr) {
            // The button is centred in its stretched span at its old width: a width of 100 in a
            // span from 120 to 260 gives 140 to 240. Check boxes and tool buttons are
            // QAbstractButtons too and are treated alike.
            left = (left + right - r.width()) / 2;
            right = left + r.width();
        }
        // What does not stretch hangs from its mapped bottom edge at its old height, so a button
        // under a list moves down by all that the list has grown.
        w->setGeometry(QRect(left, stretches ? top : bottom - r.height(), right - left, stretches ? bottom - top : r.height()));
    }
}

void DlgRecuperation::markUnreadable() {
    // The flags are rebuilt from nothing, one per sector and indexed by its number, so the call
    // can be repeated after a rebuild. A known sector beyond the count is ignored.
    m_sources.unreadable.assign(m_sources.sectorCount, false);
    for (const std::uint16_t n : analysis::knownUnreadableSectors(m_f))
        if (n < m_sources.unreadable.size()) m_sources.unreadable[n] = true;
}

DlgRecuperation::~DlgRecuperation() {
    // Saved here too, so the place is kept whichever way the dialog comes to its end.
    SAUVEGARDE_COORDONNEES();
    // The list is the dialog's work, and its empty file a node of the trees the dialog keeps.
    m_controller.sectorList().clear();
    // Sent from the destructor's body, when the members still exist; a receiver must not keep the
    // dialog's pointer after it.
    emit closed();
}

// Creates the widgets as children of the dialog, places them in dialog units, fills the models and
// connects the signals. The local helpers give lists and buttons the same settings, so a change
// made in one applies to all those it creates.
void DlgRecuperation::buildControls() {
    // 218 units tall as the dialog always was, and a row below for the recovery of a whole tree.
    ::ui::DialogLayout du(this, 300, 234);

    const auto makeLabel = [&](const QString& text, int x, int y, int w, int h, Qt::Alignment a) {
        auto* l = new QLabel(text, this);
        l->setAlignment(a | Qt::AlignVCenter);
        l->setTextFormat(Qt::PlainText);
        du.place(l, x, y, w, h);
        return l;
    };
    const auto makeButton = [&](const QString& text, int id, const char* name, int x, int y, int w, int h) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QString::fromLatin1(name));
        b->setProperty("controlId", id);
        // Push buttons in a QDialog are autoDefault unless told otherwise, and Qt would then
        // choose one as the default button; keyPressEvent counts on there being none.
        b->setAutoDefault(false);
        du.place(b, x, y, w, h);
        return b;
    };
    const auto makeList = [&](int id, const char* name, QAbstractItemModel* model, RecoveryDelegate::Kind kind,
                           QAbstractItemView::SelectionMode mode, int x, int y, int w, int h) {
        // The delegate is given a tree's id for the two trees and 0 for the sector lists.
        const int treeId = id == id_Arborescence1 || id == id_Arborescence2 ? id : 0;
        auto* v = new QListView(this);
        v->setObjectName(QString::fromLatin1(name));
        v->setProperty("controlId", id);
        v->setUniformItemSizes(true);   // 5760 rows lay out and scroll at once
        v->setEditTriggers(QAbstractItemView::NoEditTriggers);
        v->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        v->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        v->setSelectionMode(mode);
        v->setItemDelegate(new RecoveryDelegate(kind, m_sources, m_f.OptionsDlgRecup, v, treeId));
        v->setModel(model);
        du.place(v, x, y, w, h);
        return v;
    };
    using Kind = RecoveryDelegate::Kind;
    // The trees and the list to recover have a single chosen row, which the code takes as the
    // picked file or the current item. The side sector lists accept several rows, with Shift and
    // Ctrl, to be added together.
    const auto single = QAbstractItemView::SingleSelection;
    const auto extended = QAbstractItemView::ExtendedSelection;

    m_sectorsModel1 = new AllSectorsModel(id_Secteurs1, m_sources.sectorCount, this);
    m_sectorsModel2 = new AllSectorsModel(id_Secteurs2, m_sources.sectorCount, this);
    m_toRecoverModel = new ToRecoverModel(this);
    // The list belongs to the controller, so the model starts from whatever it holds at this
    // moment.
    m_toRecoverModel->show(m_controller.sectorList().items());
    const bool hideDeleted = m_f.OptionsDlgRecup.hideDeleted;
    // The models receive plain pointers; the nodes stay valid because m_sources holds the trees
    // and the extras for as long as the dialog lives.
    m_treeModel1 = new TreeListModel(m_sources.tree1.get(), this, m_sources.extra1.get(), hideDeleted);
    m_treeModel2 = new TreeListModel(m_sources.tree2.get(), this, m_sources.extra2.get(), hideDeleted);
    // Remembers the choice the models were built with, so that APPLIQUER_OPTIONS_RECUP can tell
    // whether they must be replaced.
    m_treesHideDeleted = hideDeleted;

    // Created in the resource's order, which is also the Tab order.
    // The copy a column shows: its own FAT (the default), or the merged one in its place.
    const auto copyChooser = [&](int column, int x) {
        auto* b = new QToolButton(this);
        b->setObjectName(QStringLiteral("id_Copie%1").arg(column));
        b->setText(column == 1 ? QStringLiteral("FAT 1") : QStringLiteral("FAT 2"));
        b->setAutoRaise(true);
        b->setPopupMode(QToolButton::InstantPopup);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        b->setToolTip(tr("Montrer dans cette colonne la FAT %1 ou la FAT fusionnée").arg(column));
        auto* menu = new QMenu(b);
        // The results are ignored: when the merged copy cannot be had, setMergedColumn has already
        // shown a message and left the column as it was.
        menu->addAction(column == 1 ? QStringLiteral("FAT 1") : QStringLiteral("FAT 2"), this,
                        [this, column] { (void)setMergedColumn(column, false); });
        menu->addAction(tr("FAT fusionnée"), this, [this, column] { (void)setMergedColumn(column, true); });
        b->setMenu(menu);
        du.place(b, x, 2, 96, 10);
        return b;
    };
    m_copyButton1 = copyChooser(1, 2);
    QLabel* l202 = makeLabel(tr("&Répertoires et fichiers"), 2, 14, 96, 8, Qt::AlignLeft);
    m_list202 = makeList(id_Arborescence1, "id_Arborescence1", m_treeModel1, Kind::Tree, single, 2, 24, 96, 58);
    // The buddy lets the label's Alt key move the focus to the list, which has no caption of its
    // own.
    l202->setBuddy(m_list202);
    QPushButton* b211 = makeButton(tr("Infos du fichier &courant"), id_InfosFichier1, "id_InfosFichier1", 2, 82, 96, 14);
    QLabel* l201 = makeLabel(tr("&Secteurs"), 2, 100, 34, 8, Qt::AlignLeft);
    m_list201 = makeList(id_Secteurs1, "id_Secteurs1", m_sectorsModel1, Kind::Sectors, extended, 2, 110, 96, 88);
    l201->setBuddy(m_list201);
    QPushButton* b212 = makeButton(tr("&Ajouter -->"), id_Ajouter1, "id_Ajouter1", 2, 200, 46, 14);
    QPushButton* b213 = makeButton(tr("&Insérer -->"), id_Inserer1, "id_Inserer1", 52, 200, 46, 14);

    makeLabel(tr("SECTEURS A RECUPERER"), 102, 2, 96, 10, Qt::AlignHCenter);
    makeLabel(QString(), 102, 14, 97, 8, Qt::AlignHCenter)->setObjectName(QStringLiteral("label102"));
    m_list101 = makeList(id_Secteurs, "id_Secteurs", m_toRecoverModel, Kind::Sectors, single, 102, 24, 96, 103);
    QPushButton* b111 = makeButton(tr("&Haut"), id_Haut, "id_Haut", 124, 130, 50, 14);
    QPushButton* b112 = makeButton(tr("&Bas"), id_Bas, "id_Bas", 124, 146, 50, 14);
    QPushButton* b113 = makeButton(tr("&Supprimer"), id_Supprimer, "id_Supprimer", 100, 162, 48, 14);
    QPushButton* b115 = makeButton(tr("&Vider"), id_Vider, "id_Vider", 152, 162, 48, 14);
    QPushButton* b114 = makeButton(tr("&Récupérer !"), id_Recuperer, "id_Recuperer", 126, 178, 50, 14);
    QPushButton* b998 = makeButton(tr("Ai&de"), 998, "id_Help", 108, 200, 40, 14);
    QPushButton* b2 = makeButton(tr("&Fermer"), 2, "id_Fermer", 152, 200, 40, 14);

    m_copyButton2 = copyChooser(2, 202);
    QLabel* l302 = makeLabel(tr("Ré&pertoires et fichiers"), 203, 14, 96, 8, Qt::AlignRight);
    m_list302 = makeList(id_Arborescence2, "id_Arborescence2", m_treeModel2, Kind::Tree, single, 202, 24, 96, 58);
    l302->setBuddy(m_list302);
    QPushButton* b311 = makeButton(tr("Inf&os du fichier courant"), id_InfosFichier2, "id_InfosFichier2", 202, 82, 96, 14);
    QLabel* l301 = makeLabel(tr("Se&cteurs"), 202, 100, 96, 8, Qt::AlignRight);
    m_list301 = makeList(id_Secteurs2, "id_Secteurs2", m_sectorsModel2, Kind::Sectors, extended, 202, 110, 96, 88);
    l301->setBuddy(m_list301);
    QPushButton* b312 = makeButton(tr("<-- A&jouter"), id_Ajouter2, "id_Ajouter2", 202, 200, 46, 14);
    QPushButton* b313 = makeButton(tr("<-- I&nsérer"), id_Inserer2, "id_Inserer2", 252, 200, 46, 14);
    auto* trimBox = new QCheckBox(tr("Tai&lle et date du fichier"), this);
    trimBox->setObjectName(QStringLiteral("trimRebuiltFile"));
    trimBox->setChecked(m_f.trimRebuiltFile);
    trimBox->setToolTip(tr("Un fichier pris dans une arborescence et ajouté tel quel est coupé à sa taille "
                           "et prend sa date ; sans cette case, ses secteurs sont écrits entiers."));
    du.place(trimBox, 2, 218, 96, 10);
    // This option goes straight into the shared state, with no confirmation, and so applies from
    // the next rebuild on.
    connect(trimBox, &QCheckBox::toggled, this, [this](bool on) { m_f.trimRebuiltFile = on; });
    QPushButton* recoverAll = makeButton(tr("Récupérer &tout..."), 0, "recoverAll", 100, 216, 100, 14);
    recoverAll->setToolTip(tr("Récupère d'un coup tous les fichiers et dossiers, avec la copie de la FAT "
                              "conseillée ou celle que vous choisissez"));

    // The information buttons pass a tree's id, the add and insert buttons a sector list's id. The
    // methods behind them work out the other list of the same side when they need it.
    connect(b211, &QPushButton::clicked, this, [this] { AFFICHAGE_INFOS_FICHIER(id_Arborescence1); });
    connect(b311, &QPushButton::clicked, this, [this] { AFFICHAGE_INFOS_FICHIER(id_Arborescence2); });
    connect(b212, &QPushButton::clicked, this, [this] { AJOUTER_SECTEUR(id_Secteurs1); });
    connect(b312, &QPushButton::clicked, this, [this] { AJOUTER_SECTEUR(id_Secteurs2); });
    connect(b213, &QPushButton::clicked, this, [this] { INSERER_SECTEUR(id_Secteurs1); });
    connect(b313, &QPushButton::clicked, this, [this] { INSERER_SECTEUR(id_Secteurs2); });
    connect(b111, &QPushButton::clicked, this, [this] { IDHAUT(); });
    connect(b112, &QPushButton::clicked, this, [this] { IDBAS(); });
    connect(b113, &QPushButton::clicked, this, [this] { IDSUPPRIMER(); });
    connect(b115, &QPushButton::clicked, this, [this] { IDVIDER(); });
    connect(b114, &QPushButton::clicked, this, [this] { IDRECUPERER(); });
    // reject() ends in done(), so this button is also refused while a rebuild runs.
    connect(b2, &QPushButton::clicked, this, &QDialog::reject);
    // The item the user picks in the list is the list's current item.
    connect(m_list101->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        // redraw changes the model and the selection itself; without this test those changes would
        // come back here and overwrite the controller's current item.
        if (m_redrawing) return;
        const QModelIndexList picked = m_list101->selectionModel()->selectedRows();
        // -1 stands for no current item, which is also how redraw reads it.
        m_controller.sectorList().setCurrent(picked.isEmpty() ? -1 : picked.front().row());
    });
    // No copy is imposed here, so the question opens on the advised one; the tree's context menu
    // passes the copy its column shows.
    connect(recoverAll, &QPushButton::clicked, this, [this] { recoverWholeTree(std::nullopt); });
    // As the program's other help buttons: the user guide, at its recovery section.
    connect(b998, &QPushButton::clicked, this, [this] { ::ui::HelpWindow::runModal(this, QStringLiteral("recuperation")); });
    du.finish();

    // A file picked in a tree, by mouse or keys; a click on the item already chosen picks it
    // again, so a selection changed by hand can be put back. The focus alone (which moves the
    // current row without choosing it) picks nothing.
    for (const int treeId : {id_Arborescence1, id_Arborescence2}) {
        // This signal comes from the selection model, which changes with the tree model, so it has
        // a method of its own that can be run again. The connections below are to the view and
        // outlast such a change.
        connectTree(treeId);
        // A click that changes the selection thus picks the row twice, with the same result.
        connect(list(treeId), &QListView::clicked, this, [this, treeId](const QModelIndex& i) { pickTreeRow(treeId, i.row()); });
        QListView* v = list(treeId);
        v->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(v, &QWidget::customContextMenuRequested, this, [this, v, treeId](const QPoint& at) {
            // Over empty space indexAt gives an invalid index, whose row is -1; treeMenu copes
            // with a row that has no node.
            QMenu* menu = treeMenu(treeId, v->indexAt(at).row());
            menu->exec(v->viewport()->mapToGlobal(at));
            // Each request makes a new menu, so it has to be released after use; deleteLater waits
            // until control is back in the event loop.
            menu->deleteLater();
        });
    }
}

void DlgRecuperation::connectTree(int treeId) {
    QListView* v = list(treeId);
    connect(v->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this, v, treeId] {
        const QModelIndexList picked = v->selectionModel()->selectedRows();
        // When the selection becomes empty nothing is picked, and the sectors chosen on that side
        // stay as they are.
        if (!picked.isEmpty()) pickTreeRow(treeId, picked.front().row());
    });
}

void DlgRecuperation::placeOnScreen() {
    const settings::TRect& r = m_f.CoordDlgRecuperation;
    if (r.right != 0)   // the saved rectangle gives the place; its size is taken once the frame is known
        move(::ui::fitToScreen(QRect(QPoint(r.left, r.top), frameGeometry().size()), QSize()).topLeft());
    else
        ::ui::centreOnScreen(this);
}

// Stores the outer frame, title bar included; showEvent takes the frame off again.
void DlgRecuperation::SAUVEGARDE_COORDONNEES() {
    const QRect g = frameGeometry();
    // Clamped before the cast: 40000 is stored as 32767 instead of wrapping round to -25536.
    const auto s16 = [](int v) { return static_cast<std::int16_t>(std::clamp(v, -32768, 32767)); };
    // The right and bottom edges are computed as start plus size, because QRect::right() is one
    // less. A frame at 10 that is 800 wide gives 810, and showEvent gets 800 back; 809 would lose
    // a pixel each time.
    m_f.CoordDlgRecuperation = {s16(g.left()), s16(g.top()), s16(g.left() + g.width()), s16(g.top() + g.height())};
}

// Any id other than the left tree's means the right one, so callers must pass a tree's id and not
// a sector list's.
const TreeListModel* DlgRecuperation::treeModelOf(int treeId) const {
    return treeId == id_Arborescence1 ? m_treeModel1 : m_treeModel2;
}

// The callers here use the result without testing it, so they must pass one of these five ids.
QListView* DlgRecuperation::list(int id) const {
    switch (id) {
    case id_Secteurs: return m_list101;
    case id_Secteurs1: return m_list201;
    case id_Arborescence1: return m_list202;
    case id_Secteurs2: return m_list301;
    case id_Arborescence2: return m_list302;
    default: return nullptr;
    }
}

const std::vector<std::int32_t>& DlgRecuperation::sectorsToRecover() const { return m_controller.sectorList().items(); }

int DlgRecuperation::currentItem() const { return m_controller.sectorList().current(); }

void DlgRecuperation::setCurrentItem(int index) {
    m_controller.sectorList().setCurrent(index);
    redraw(true);
}

void DlgRecuperation::redraw(bool showCurrent) {
    // The former value is put back at the end, so a redraw started inside another does not lift
    // the guard too early.
    const bool wasRedrawing = std::exchange(m_redrawing, true);
    m_toRecoverModel->show(m_controller.sectorList().items());
    if (showCurrent) {
        QItemSelectionModel* s = m_list101->selectionModel();
        const int index = m_controller.sectorList().current();
        if (index == -1) {
            // The selection and the current row are separate in Qt, so both are cleared; otherwise
            // the focus would remain on a row the controller no longer calls current.
            s->clearSelection();
            s->setCurrentIndex({}, QItemSelectionModel::NoUpdate);
        } else {
            const QModelIndex i = m_toRecoverModel->index(index);
            s->setCurrentIndex(i, QItemSelectionModel::ClearAndSelect);
            m_list101->scrollTo(i);
        }
    }
    m_redrawing = wasRedrawing;
}

// Deleted nodes and lost chains are tested first, because their sectors come from the guess kept
// in the extras, whereas a live entry's chain is read from the map. An entry with neither a guess
// nor a usable name clears the selection, so the sectors of the file picked before do not stay
// selected.
void DlgRecuperation::pickTreeRow(int arborescence, int row) {
    const TreeListModel* treeModel = treeModelOf(arborescence);
    const analysis::tDonneesFichier* d = treeModel->node(row);
    if (!d) return;
    // A deleted node or a lost chain selects its guess; the erased test looks at the entry's
    // raw first byte, never at the name shown.
    if (const analysis::DeletedAndLost* extra = m_sources.extra(arborescence);
        extra && (extra->deletedNode(*d) || extra->lostChain(*d))) {
        const std::vector<std::uint16_t> guess = extra->sectorsOf(*d);
        if (guess.empty())
            DESELECTION_SECTEURS(arborescence);
        else
            selectSectors(guess, arborescence);
    } else if (d->Nom[0] != '\0' && !d->erased()) {
        SELECTION_SECTEURS_FICHIER(*d, arborescence);
    } else {
        DESELECTION_SECTEURS(arborescence);
    }
}

void DlgRecuperation::SELECTION_SECTEURS_FICHIER(const analysis::tDonneesFichier& node, int arborescence) {
    const int listId = arborescence == id_Arborescence1 ? id_Secteurs1 : id_Secteurs2;
    // Going through valueListId makes a column that shows the merged FAT walk the merged map and
    // not its own. Without a map there is no chain to follow, and the list is cleared.
    const analysis::tTabSecteurs* map = m_sources.mapOf(m_sources.valueListId(arborescence));
    if (!map) {
        list(listId)->selectionModel()->clearSelection();
        return;
    }
    // The guard lasts to the end of the method, so it covers the walk and the selection of a long
    // chain.
    const WaitCursor waiting;
    // The walk stops at the end of the chain, at a sector met before and at the disk's end.
    selectSectors(analysis::fileChain(*map, node, m_sources.sectorCount), arborescence);
}

bool DlgRecuperation::selectNode(const analysis::tDonneesFichier& node) {
    for (const int treeId : {id_Arborescence1, id_Arborescence2}) {
        const TreeListModel* treeModel = treeModelOf(treeId);
        for (int r = 0; r < treeModel->rowCount(); ++r) {
            // Nodes are compared by address: the one passed must come from a tree shown here, and
            // an equal copy would not be found. The left tree is searched first; false means that
            // no row shows the node, for instance because it is hidden.
            if (treeModel->node(r) != &node) continue;
            QListView* v = list(treeId);
            const QModelIndex i = treeModel->index(r);
            v->scrollTo(i);
            v->selectionModel()->setCurrentIndex(i, QItemSelectionModel::ClearAndSelect);
            // Chosen again when it already was, as a click on it does.
            pickTreeRow(treeId, r);
            return true;
        }
    }
    return false;
}

// Works on its own copy of the chain, since it sorts it. The signal goes out first, while the
// sectors are still in file order.
void DlgRecuperation::selectSectors(std::vector<std::uint16_t> chain, int arborescence) {
    emit sectorsSelected(chain);
    const int listId = arborescence == id_Arborescence1 ? id_Secteurs1 : id_Secteurs2;
    QListView* v = list(listId);
    // Taken before sorting, as a file's first sector need not be its lowest. The chain 40, 41, 12
    // selects the ranges 12 and 40 to 41, and the view goes to 40.
    const std::uint16_t first = chain.empty() ? 0 : chain.front();
    std::sort(chain.begin(), chain.end());
    // Runs of consecutive sectors become one range: a whole-disk chain is a few ranges.
    QItemSelection selection;
    const QAbstractItemModel* m = v->model();
    for (std::size_t i = 0; i < chain.size();) {
        // The comparison with <= also absorbs a repeated number: 5, 5, 6, 9 gives the ranges 5 to
        // 6 and 9.
        std::size_t j = i;
        while (j + 1 < chain.size() && chain[j + 1] <= chain[j] + 1) ++j;
        // Row numbers are sector numbers. A range that starts past the last row is dropped and one
        // that crosses it is cut: with 2880 rows, 2878 to 2885 becomes 2878 to 2879.
        if (chain[i] < m->rowCount()) selection.select(m->index(chain[i], 0), m->index(std::min<int>(chain[j], m->rowCount() - 1), 0));
        i = j + 1;
    }
    // One call replaces the old selection with all the ranges, so the view is not updated range by
    // range.
    v->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    if (!chain.empty() && first < m->rowCount()) {
        const QModelIndex start = m->index(first, 0);
        // Brought into view at the top, so that the sectors after it show too.
        const bool inView = v->viewport()->rect().contains(v->visualRect(start));
        // NoUpdate moves the current row without disturbing the ranges just selected. The view may
        // scroll by itself when its current row changes, which is why inView was worked out
        // before.
        v->selectionModel()->setCurrentIndex(start, QItemSelectionModel::NoUpdate);
        if (!inView) v->scrollTo(start, QAbstractItemView::PositionAtTop);
    }
}

void DlgRecuperation::DESELECTION_SECTEURS(int arborescence) {
    // The empty list sent at the end tells receivers that no sector is chosen any more.
    const WaitCursor waiting;
    list(arborescence == id_Arborescence1 ? id_Secteurs1 : id_Secteurs2)->selectionModel()->clearSelection();
    emit sectorsSelected({});
}

std::vector<std::int32_t> DlgRecuperation::pickedValues(int id) const {
    QModelIndexList picked = list(id)->selectionModel()->selectedRows();
    std::vector<std::int32_t> values;
    values.reserve(static_cast<std::size_t>(picked.size()));
    // Described by the map the column shows, whichever that is.
    const int listId = m_sources.valueListId(id);
    // A row is a sector's number, and the value is made from it and the id of the map that
    // describes it.
    for (const QModelIndex& i : picked) values.push_back(valeurSecteur(static_cast<std::uint16_t>(i.row()), listId));
    // In increasing sector order, whatever order they were picked in.
    std::sort(values.begin(), values.end());
    return values;
}

void DlgRecuperation::messageBox(std::string_view title, std::string_view text, interaction::Icon icon) {
    // When the shared state provides a dialogue interface, messages go through it; otherwise they
    // are shown in a box that belongs to this dialog.
    if (m_f.Dialogue)
        m_f.Dialogue->messageBox(title, text, icon, interaction::Buttons::Ok);
    else
        ::ui::showMessageBox(this, title, text, icon, interaction::Buttons::Ok);
}

void DlgRecuperation::errorBox(std::string_view text) { messageBox(base::tr("Erreur"), text, interaction::Icon::Exclamation); }

// A deleted file picked in the tree on id's side whose guess is exactly the sectors added: the
// rebuild then cuts it to its entry's size and dates it, as it does a live file's chain.
void DlgRecuperation::noteGuessedFile(int id, const std::vector<std::int32_t>& values) {
    const int treeId = id == id_Secteurs1 ? id_Arborescence1 : id_Arborescence2;
    const analysis::DeletedAndLost* extra = m_sources.extra(treeId);
    const QModelIndexList picked = list(treeId)->selectionModel()->selectedRows();
    const analysis::tDonneesFichier* d = picked.isEmpty() ? nullptr : treeModelOf(treeId)->node(picked.front().row());
    // Volume labels and directories are left out: only a file has a size to cut to.
    if (extra == nullptr || d == nullptr || (d->Attribut & (disk::kAttrVolume | disk::kAttrDirectory)) != 0) return;
    const analysis::DeletedNode* deleted = extra->deletedNode(*d);
    // The counts are compared first, which also keeps the index of the loop below within both
    // vectors.
    if (deleted == nullptr || deleted->sectors.size() != values.size()) return;
    const int listId = m_sources.valueListId(treeId);
    // The two are compared position by position, and values arrives sorted. A single sector added
    // or taken away by hand makes the selection an ordinary one, and nothing is noted.
    for (std::size_t i = 0; i < values.size(); ++i)
        if (values[i] != valeurSecteur(deleted->sectors[i], listId)) return;
    m_controller.sectorList().pickGuessedFile({values, d->Taille, d->Date, d->Heure});
}

// An empty file of the tree on id's side, current there while no sector is selected.
const analysis::tDonneesFichier* DlgRecuperation::emptyFilePicked(int id) const {
    const int treeId = id == id_Secteurs1 ? id_Arborescence1 : id_Arborescence2;
    const TreeListModel* treeModel = treeModelOf(treeId);
    const QModelIndexList picked = list(treeId)->selectionModel()->selectedRows();
    const analysis::tDonneesFichier* d = picked.isEmpty() ? nullptr : treeModel->node(picked.front().row());
    // A live file with a recorded size of 0 is what can be recreated empty; an erased entry, a
    // label, a directory or a file with a size gives null.
    if (d == nullptr || d->erased() || (d->Attribut & (disk::kAttrVolume | disk::kAttrDirectory)) != 0 || d->Taille != 0) return nullptr;
    return d;
}

void DlgRecuperation::AJOUTER_SECTEUR(int id) {
    const std::vector<std::int32_t> values = pickedValues(id);
    // The empty file is looked for when no sector is selected; selected sectors take precedence
    // over it.
    const analysis::tDonneesFichier* emptyFile = values.empty() ? emptyFilePicked(id) : nullptr;
    // Read before addSectors, which changes the list. A guessed file is noted only if the list was
    // empty, since otherwise the list would hold more than that file.
    const bool wasEmpty = m_controller.sectorList().empty();
    switch (m_controller.addSectors(values, emptyFile)) {
    case interaction::Added::Sectors:
        if (wasEmpty) noteGuessedFile(id, values);
        redraw(false);
        break;
    case interaction::Added::Nothing:
        errorBox(base::tr("Il n'y a aucun secteur selectionné"));
        break;
    case interaction::Added::EmptyFile:
        messageBox(base::tr("Fichier vide"),
                   std::string(base::tr("Ce fichier est vide : il n'a aucun secteur.")) + "\n\r" +
                       base::tr("« Récupérer ! » le recréera vide, avec sa date."),
                   interaction::Icon::Information);
        break;
    }
}

void DlgRecuperation::INSERER_SECTEUR(int id) {
    if (!m_controller.insertSectors(pickedValues(id))) {
        errorBox(base::tr("Il n'y a aucun secteur selectionné"));
        return;
    }
    // With no current item there is no row to select or scroll to, so only the contents are
    // refreshed.
    redraw(currentItem() != -1);
}

void DlgRecuperation::AJOUTER_SECTEUR_COURANT() {
    m_controller.addCurrentSector();
    redraw(false);
}

void DlgRecuperation::INSERER_SECTEUR_COURANT() {
    m_controller.insertCurrentSector();
    redraw(currentItem() != -1);
}

void DlgRecuperation::IDHAUT() {
    // Redrawn when the list reports a move; the selection then follows the item to its new row, so
    // that repeated clicks carry it further.
    if (m_controller.sectorList().moveUp()) redraw(true);
}

void DlgRecuperation::IDBAS() {
    if (m_controller.sectorList().moveDown()) redraw(true);
}

void DlgRecuperation::IDSUPPRIMER() {
    if (m_controller.sectorList().removeCurrent()) redraw(true);
}

void DlgRecuperation::IDVIDER() {
    m_controller.sectorList().clear();
    redraw(true);
}

void DlgRecuperation::IDRECUPERER() {
    // The window still answers while a rebuild runs, so a second request can arrive; it is
    // dropped.
    if (m_controller.rebuildRunning()) return;
    try {
        (void)m_controller.rebuildList();
    } catch (...) {
        // Caught here because an exception must not pass through Qt's signal and event code, which
        // called this method.
        errorBox(base::tr("La récupération a été interrompue par une erreur inattendue."));
    }
    // Sent after a failure as well, so that whatever shows the current sector is refreshed however
    // the rebuild ended.
    emit currentSectorChanged();
}

// The caller gets a new menu and must delete it. The actions keep the node's pointer, which stays
// valid because m_sources holds the trees.
QMenu* DlgRecuperation::treeMenu(int arborescence, int row) {
    const TreeListModel* treeModel = treeModelOf(arborescence);
    const analysis::tDonneesFichier* d = treeModel->node(row);
    // An erased directory does not count as a folder to recover, although its attribute still says
    // directory.
    const bool folder = d != nullptr && (d->Attribut & disk::kAttrDirectory) != 0 && !d->erased();
    const bool tree = m_sources.treeOf(arborescence) != nullptr;
    auto* menu = new QMenu(this);
    QAction* folderAction = menu->addAction(tr("Récupérer ce dossier..."), this,
                                       [this, arborescence, d] { recoverFolder(arborescence, d); });
    folderAction->setEnabled(folder && !m_controller.rebuildRunning());
    // The copy is worked out when the action is chosen, from what the column shows at that time.
    QAction* recoverAll = menu->addAction(tr("Récupérer toute l'arborescence..."), this,
                                    [this, arborescence] { recoverWholeTree(copyShown(arborescence)); });
    recoverAll->setEnabled(tree && !m_controller.rebuildRunning());
    return menu;
}

analysis::Copy DlgRecuperation::copyShown(int arborescence) const {
    if (m_sources.merged[ListSources::columnOf(arborescence)]) return analysis::Copy::Merged;
    return arborescence == id_Arborescence1 ? analysis::Copy::Fat1 : analysis::Copy::Fat2;
}

bool DlgRecuperation::holdMerged() {
    // Once both are held, later calls cost nothing and do not read the disk again.
    if (m_sources.mergedMap && m_sources.mergedTree) return true;
    // Made where it is needed: it reads directory sectors and puts the current one back.
    if (!m_f.mergedMap) (void)analysis::ensureMerged(m_f.volume(), m_f.findings());
    // The result of ensureMerged is not used; what counts is whether the shared state now has both
    // the map and the tree.
    if (!m_f.mergedMap || !m_f.mergedTree) {
        errorBox(base::tr("La FAT fusionnée n'a pas pu être construite."));
        return false;
    }
    m_sources.mergedMap = m_f.mergedMap;
    m_sources.mergedTree = m_f.mergedTree;
    // The deleted and lost entries of the merged copy are computed together with it, so a column
    // switched to it has all three ready.
    m_sources.mergedExtra = std::make_shared<const analysis::DeletedAndLost>(analysis::findDeletedAndLost(m_f.volume(), m_f.findings(), 3));
    return true;
}

void DlgRecuperation::recoverFolder(int arborescence, const analysis::tDonneesFichier* node) {
    if (m_controller.rebuildRunning()) return;
    // "<chaînes perdues>" and what lies below it are the only folders a column shows outside its tree.
    std::string path;
    if (const analysis::tRepertoire* root = m_sources.treeOf(arborescence); node != nullptr && root != nullptr) {
        // A null result means that the node cannot be reached from the column's root, which leads
        // to the message on lost chains. The path it fills in is not used here.
        if (folderOfNode(*root, node, path) == nullptr) {
            messageBox(base::tr("Récupérer ce dossier"),
                       std::string(base::tr("Les chaînes perdues ne sont dans aucun dossier de l'arborescence : aucune "
                                            "entrée ne les atteint.")) +
                           "\n\r" +
                           base::tr("Pour les récupérer toutes, choisissez « Récupérer toute l'arborescence... » et "
                                    "cochez les chaînes perdues ; pour l'une d'elles, choisissez-la et ajoutez ses "
                                    "secteurs."),
                       interaction::Icon::Information);
            return;
        }
    }
    // Without a choice for the whole tree, runTreeRecovery keeps the default options and uses run
    // instead of runInto.
    runTreeRecovery(copyShown(arborescence), node, nullptr);
}

void DlgRecuperation::recoverWholeTree(std::optional<analysis::Copy> shown) {
    if (m_controller.rebuildRunning()) return;
    std::vector<analysis::Copy> copies;
    if (m_sources.tree1) copies.push_back(analysis::Copy::Fat1);
    // With a single FAT there is no second copy to offer and nothing to merge.
    if (m_f.F()[disk::id_NbFATs] >= 2) {
        if (m_sources.tree2) copies.push_back(analysis::Copy::Fat2);
        copies.push_back(analysis::Copy::Merged);
    }
    if (copies.empty()) {
        errorBox(base::tr("La disquette n'a pas d'arborescence."));
        return;
    }
    WholeTreeChoice proposed;
    proposed.copy = shown ? *shown : analysis::advisedCopy(m_f.volume(), m_f.findings());
    // The proposal must be one of the copies on offer: if the second FAT is advised but has no
    // tree, the first in the list is proposed. front() is allowed because an empty list has
    // returned above.
    if (std::find(copies.begin(), copies.end(), proposed.copy) == copies.end()) proposed.copy = copies.front();
    proposed.folder = m_f.Repertoire;
    const std::optional<WholeTreeChoice> chosen = m_treeRecovery.askWhole(this, proposed, copies);
    if (!chosen) return;
    runTreeRecovery(chosen->copy, nullptr, &*chosen);
}

void DlgRecuperation::runTreeRecovery(analysis::Copy copy, const analysis::tDonneesFichier* node, const WholeTreeChoice* whole) {
    // The merged copy has to exist before the source is prepared; if it cannot be made, holdMerged
    // has already told the user.
    if (copy == analysis::Copy::Merged && !holdMerged()) return;
    recovery::SourceRequest request;
    request.copy = copy;
    request.node = node;
    recovery::RecoveryOptions options;
    if (whole != nullptr) {
        options.onBad = whole->onBad;
        request.deleted = whole->deleted;
        request.lost = whole->lost;
    }
    const std::unique_ptr<recovery::RecoverySource> prepared = recovery::prepareSource(m_f.volume(), m_f.findings(), request);
    if (prepared->problem == recovery::SourceProblem::NoTree) {
        errorBox(base::format(base::tr("%1 n'a pas d'arborescence."), {base::tr(analysis::copyName(copy).data())}));
        return;
    }
    if (prepared->problem != recovery::SourceProblem::None) return;
    // This refers into prepared, which lives until the method returns. The lambda below captures
    // by reference too, so the work has to be over when runRebuild returns.
    const recovery::TreeSource& source = prepared->tree;
    try {
        (void)m_controller.runRebuild([&] {
            if (whole != nullptr)
                (void)m_treeRecovery.runInto(this, m_f, source, whole->folder, options);
            else
                (void)m_treeRecovery.run(this, m_f, source);
        });
    } catch (...) {
        errorBox(base::tr("La récupération a été interrompue par une erreur inattendue."));
    }
    // The rebuild read the sectors again: those that failed now are known too.
    markUnreadable();
    // The flags are in m_sources and not in the models, so no model announces the change. The
    // viewports are updated because they are what paints the rows.
    for (QListView* v : {m_list101, m_list201, m_list301}) v->viewport()->update();
    emit currentSectorChanged();
}

void DlgRecuperation::AFFICHAGE_INFOS_FICHIER(int id) {
    const TreeListModel* treeModel = treeModelOf(id);
    // This reads the current row, not the selected one; the two can differ after the focus has
    // moved.
    const QModelIndex current = list(id)->selectionModel()->currentIndex();
    const analysis::tDonneesFichier* d = current.isValid() ? treeModel->node(current.row()) : nullptr;
    if (!d) return;
    // The information dialog keeps a reference to the node, so it is run to its end here while the
    // tree is held.
    DlgInfosFichier infos(m_f, *d, this);
    infos.exec();
}

void DlgRecuperation::APPLIQUER_OPTIONS_RECUP() {
    // A change of colours needs no more than a repaint. The models are replaced when the hiding
    // choice has changed, because that loses the rows picked in the trees.
    if (m_f.OptionsDlgRecup.hideDeleted != m_treesHideDeleted) {
        // The trees list other nodes now: new models, whose rows the old selections do not name.
        m_treesHideDeleted = m_f.OptionsDlgRecup.hideDeleted;
        for (const int treeId : {id_Arborescence1, id_Arborescence2}) replaceTreeModel(treeId);
    }
    for (QListView* v : {m_list101, m_list201, m_list202, m_list301, m_list302}) v->viewport()->update();
    update();
    repaint();
}

void DlgRecuperation::replaceTreeModel(int treeId) {
    // A reference to the member pointer, so that the assignment below changes the dialog's own
    // model and treeModelOf finds the new one.
    TreeListModel*& model = treeId == id_Arborescence1 ? m_treeModel1 : m_treeModel2;
    TreeListModel* oldModel = model;
    model = new TreeListModel(m_sources.treeOf(treeId), this, m_sources.extra(treeId), m_treesHideDeleted);
    QListView* v = list(treeId);
    // setModel gives the view a new selection model and does not delete the old one. The old one
    // is therefore fetched before the change and deleted after it, as is the old model once the
    // view has let go of it.
    QItemSelectionModel* oldSelection = v->selectionModel();
    v->setModel(model);
    delete oldSelection;
    delete oldModel;
    // The connection went away with the old selection model; without this call, picking a file
    // would no longer select its sectors.
    connectTree(treeId);
}

bool DlgRecuperation::setMergedColumn(int column, bool merged) {
    if (column != 1 && column != 2) return false;
    const std::size_t c = static_cast<std::size_t>(column - 1);
    if (m_sources.merged[c] == merged) return true;
    // The merged copy is obtained before anything is changed, so a failure leaves the column as it
    // was.
    if (merged && !holdMerged()) return false;
    // Set before the calls below, since the tree, the extras and the value list of the column are
    // all looked up through this flag.
    m_sources.merged[c] = merged;
    const int treeId = column == 1 ? id_Arborescence1 : id_Arborescence2;
    replaceTreeModel(treeId);
    AllSectorsModel* sectorsModel = column == 1 ? m_sectorsModel1 : m_sectorsModel2;
    // The sectors chosen there were another copy's chain.
    list(column == 1 ? id_Secteurs1 : id_Secteurs2)->selectionModel()->clearSelection();
    sectorsModel->setListId(m_sources.valueListId(treeId));
    QToolButton* b = column == 1 ? m_copyButton1 : m_copyButton2;
    b->setText(merged ? tr("FAT fusionnée") : QStringLiteral("FAT %1").arg(column));
    // Tells receivers that the sectors they were showing as selected no longer are.
    emit sectorsSelected({});
    return true;
}

// Both ways out, done() and closeEvent(), ask here first: destroying the dialog during a rebuild
// would remove the lists and trees it is working with.
bool DlgRecuperation::closingRefused() {
    if (!m_controller.rebuildRunning()) return false;
    errorBox(base::tr("Une récupération est en cours : le dialogue sera fermé quand elle sera terminée."));
    return true;
}

void DlgRecuperation::done(int r) {
    if (closingRefused()) return;
    QDialog::done(r);
}

void DlgRecuperation::closeEvent(QCloseEvent* event) {
    if (closingRefused()) {
        // Ignoring the event is what keeps the window open; returning alone would let Qt close it.
        event->ignore();
        return;
    }
    // Saved before the base class handles the close, while the window is still on screen with its
    // frame.
    SAUVEGARDE_COORDONNEES();
    QDialog::closeEvent(event);
}

void DlgRecuperation::keyPressEvent(QKeyEvent* event) {
    // As in the old dialogs: Enter presses the button that has the focus and nothing else
    // (there is no default button); Escape closes through "&Fermer".
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Only a focused push button is pressed. On a list, a check box or a tool button, Enter
        // does nothing, and accepting the event keeps it from QDialog's own handling.
        if (auto* b = qobject_cast<QPushButton*>(focusWidget()); b && b->isEnabled()) b->click();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

}  // namespace recovery::ui
