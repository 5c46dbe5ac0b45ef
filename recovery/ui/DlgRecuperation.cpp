#include "ui/Resources.h"
#include "recovery/ui/DlgRecuperation.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

#include <algorithm>
#include <utility>

#include "analysis/Damage.h"
#include "analysis/Deleted.h"
#include "analysis/Merge.h"
#include "analysis/Tree.h"
#include "recovery/Rebuild.h"
#include "recovery/ui/DlgInfosFichier.h"
#include "ui/DialogUnits.h"
#include "ui/HelpWindow.h"
#include "ui/ModalDialog.h"

namespace recovery::ui {

namespace {

// Keeps the wait cursor on while a chain is walked and selected.
class CurseurAttente {
public:
    CurseurAttente() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~CurseurAttente() { QGuiApplication::restoreOverrideCursor(); }
    CurseurAttente(const CurseurAttente&) = delete;
    CurseurAttente& operator=(const CurseurAttente&) = delete;
};

}  // namespace

DlgRecuperation::DlgRecuperation(interaction::MainController& controller, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint),
      m_f(controller.state()),
      m_controller(controller) {
    interaction::tFenetrePrincipale& f = m_f;
    setWindowTitle(::ui::kNomProgramme + QStringLiteral(" - Récupération de fichier"));
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    // What the lists show stays alive with the dialog, whatever is released meanwhile.
    m_sources.carte1 = f.TabSecteurs1;
    m_sources.carte2 = f.TabSecteurs2;
    m_sources.arbre1 = f.pTeteArbreFAT1;
    m_sources.arbre2 = f.pTeteArbreFAT2;
    m_sources.nbSecteurs = f.NbSecteurs;
    marquerIllisibles();
    // What the trees cannot reach, proposed beside them: computed here, where it is shown.
    const auto extras = analysis::findDeletedAndLostOfCopies(f);
    m_sources.extra1 = extras[0];
    m_sources.extra2 = extras[1];
    construireControles();
    placer();
}

void DlgRecuperation::marquerIllisibles() {
    m_sources.illisibles.assign(m_sources.nbSecteurs, false);
    for (const std::uint16_t n : analysis::knownUnreadableSectors(m_f))
        if (n < m_sources.illisibles.size()) m_sources.illisibles[n] = true;
}

DlgRecuperation::~DlgRecuperation() {
    SAUVEGARDE_COORDONNEES();
    // The list is the dialog's work, and its empty file a node of the trees the dialog keeps.
    m_controller.sectorList().clear();
    emit closed();
}

void DlgRecuperation::construireControles() {
    // 218 units tall as the dialog always was, and a row below for the recovery of a whole tree.
    ::ui::DialogLayout du(this, 300, 234);

    const auto etiquette = [&](const QString& texte, int x, int y, int w, int h, Qt::Alignment a) {
        auto* l = new QLabel(texte, this);
        l->setAlignment(a | Qt::AlignVCenter);
        l->setTextFormat(Qt::PlainText);
        du.place(l, x, y, w, h);
        return l;
    };
    const auto bouton = [&](const QString& texte, int id, const char* nom, int x, int y, int w, int h) {
        auto* b = new QPushButton(texte, this);
        b->setObjectName(QString::fromLatin1(nom));
        b->setProperty("controlId", id);
        b->setAutoDefault(false);
        du.place(b, x, y, w, h);
        return b;
    };
    const auto liste = [&](int id, const char* nom, QAbstractItemModel* modele, DelegueRecuperation::Genre genre,
                           QAbstractItemView::SelectionMode mode, int x, int y, int w, int h) {
        const int arbo = id == id_Arborescence1 || id == id_Arborescence2 ? id : 0;
        auto* v = new QListView(this);
        v->setObjectName(QString::fromLatin1(nom));
        v->setProperty("controlId", id);
        v->setUniformItemSizes(true);   // 5760 rows lay out and scroll at once
        v->setEditTriggers(QAbstractItemView::NoEditTriggers);
        v->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        v->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        v->setSelectionMode(mode);
        v->setItemDelegate(new DelegueRecuperation(genre, m_sources, m_f.OptionsDlgRecup, v, arbo));
        v->setModel(modele);
        du.place(v, x, y, w, h);
        return v;
    };
    using Genre = DelegueRecuperation::Genre;
    const auto single = QAbstractItemView::SingleSelection;
    const auto etendue = QAbstractItemView::ExtendedSelection;

    m_modele1 = new ModeleTousSecteurs(id_Secteurs1, m_sources.nbSecteurs, this);
    m_modele2 = new ModeleTousSecteurs(id_Secteurs2, m_sources.nbSecteurs, this);
    m_modele101 = new ModeleARecuperer(this);
    m_modele101->show(m_controller.sectorList().items());
    const bool cacher = m_f.OptionsDlgRecup.hideDeleted;
    m_arbre1 = new ModeleArborescence(m_sources.arbre1.get(), this, m_sources.extra1.get(), cacher);
    m_arbre2 = new ModeleArborescence(m_sources.arbre2.get(), this, m_sources.extra2.get(), cacher);
    m_arbresSansEffaces = cacher;

    // Created in the resource's order, which is also the Tab order.
    // The copy a column shows: its own FAT (the default), or the merged one in its place.
    const auto choixCopie = [&](int colonne, int x) {
        auto* b = new QToolButton(this);
        b->setObjectName(QStringLiteral("id_Copie%1").arg(colonne));
        b->setText(colonne == 1 ? QStringLiteral("FAT 1") : QStringLiteral("FAT 2"));
        b->setAutoRaise(true);
        b->setPopupMode(QToolButton::InstantPopup);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        b->setToolTip(QStringLiteral("Montrer dans cette colonne la FAT %1 ou la FAT fusionnée").arg(colonne));
        auto* menu = new QMenu(b);
        menu->addAction(colonne == 1 ? QStringLiteral("FAT 1") : QStringLiteral("FAT 2"), this,
                        [this, colonne] { (void)setMergedColumn(colonne, false); });
        menu->addAction(QStringLiteral("FAT fusionnée"), this, [this, colonne] { (void)setMergedColumn(colonne, true); });
        b->setMenu(menu);
        du.place(b, x, 2, 96, 10);
        return b;
    };
    m_copie1 = choixCopie(1, 2);
    QLabel* l202 = etiquette(QStringLiteral("&Répertoires et fichiers"), 2, 14, 96, 8, Qt::AlignLeft);
    m_liste202 = liste(id_Arborescence1, "id_Arborescence1", m_arbre1, Genre::Arborescence, single, 2, 24, 96, 58);
    l202->setBuddy(m_liste202);
    QPushButton* b211 = bouton(QStringLiteral("Infos du fichier &courant"), id_InfosFichier1, "id_InfosFichier1", 2, 82, 96, 14);
    QLabel* l201 = etiquette(QStringLiteral("&Secteurs"), 2, 100, 34, 8, Qt::AlignLeft);
    m_liste201 = liste(id_Secteurs1, "id_Secteurs1", m_modele1, Genre::Secteurs, etendue, 2, 110, 96, 88);
    l201->setBuddy(m_liste201);
    QPushButton* b212 = bouton(QStringLiteral("&Ajouter -->"), id_Ajouter1, "id_Ajouter1", 2, 200, 46, 14);
    QPushButton* b213 = bouton(QStringLiteral("&Insérer -->"), id_Inserer1, "id_Inserer1", 52, 200, 46, 14);

    etiquette(QStringLiteral("SECTEURS A RECUPERER"), 102, 2, 96, 10, Qt::AlignHCenter);
    etiquette(QString(), 102, 14, 97, 8, Qt::AlignHCenter)->setObjectName(QStringLiteral("label102"));
    m_liste101 = liste(id_Secteurs, "id_Secteurs", m_modele101, Genre::Secteurs, single, 102, 24, 96, 103);
    QPushButton* b111 = bouton(QStringLiteral("&Haut"), id_Haut, "id_Haut", 124, 130, 50, 14);
    QPushButton* b112 = bouton(QStringLiteral("&Bas"), id_Bas, "id_Bas", 124, 146, 50, 14);
    QPushButton* b113 = bouton(QStringLiteral("&Supprimer"), id_Supprimer, "id_Supprimer", 100, 162, 48, 14);
    QPushButton* b115 = bouton(QStringLiteral("&Vider"), id_Vider, "id_Vider", 152, 162, 48, 14);
    QPushButton* b114 = bouton(QStringLiteral("&Récupérer !"), id_Recuperer, "id_Recuperer", 126, 178, 50, 14);
    QPushButton* b998 = bouton(QStringLiteral("Ai&de"), 998, "id_Help", 108, 200, 40, 14);
    QPushButton* b2 = bouton(QStringLiteral("&Fermer"), 2, "id_Fermer", 152, 200, 40, 14);

    m_copie2 = choixCopie(2, 202);
    QLabel* l302 = etiquette(QStringLiteral("Ré&pertoires et fichiers"), 203, 14, 96, 8, Qt::AlignRight);
    m_liste302 = liste(id_Arborescence2, "id_Arborescence2", m_arbre2, Genre::Arborescence, single, 202, 24, 96, 58);
    l302->setBuddy(m_liste302);
    QPushButton* b311 = bouton(QStringLiteral("Inf&os du fichier courant"), id_InfosFichier2, "id_InfosFichier2", 202, 82, 96, 14);
    QLabel* l301 = etiquette(QStringLiteral("Se&cteurs"), 202, 100, 96, 8, Qt::AlignRight);
    m_liste301 = liste(id_Secteurs2, "id_Secteurs2", m_modele2, Genre::Secteurs, etendue, 202, 110, 96, 88);
    l301->setBuddy(m_liste301);
    QPushButton* b312 = bouton(QStringLiteral("<-- A&jouter"), id_Ajouter2, "id_Ajouter2", 202, 200, 46, 14);
    QPushButton* b313 = bouton(QStringLiteral("<-- I&nsérer"), id_Inserer2, "id_Inserer2", 252, 200, 46, 14);
    auto* taille = new QCheckBox(QStringLiteral("Tai&lle et date du fichier"), this);
    taille->setObjectName(QStringLiteral("trimRebuiltFile"));
    taille->setChecked(m_f.trimRebuiltFile);
    taille->setToolTip(QStringLiteral("Un fichier pris dans une arborescence et ajouté tel quel est coupé à sa taille "
                                      "et prend sa date ; sans cette case, ses secteurs sont écrits entiers."));
    du.place(taille, 2, 218, 96, 10);
    connect(taille, &QCheckBox::toggled, this, [this](bool on) { m_f.trimRebuiltFile = on; });
    QPushButton* tout = bouton(QStringLiteral("Récupérer &tout..."), 0, "recoverAll", 100, 216, 100, 14);
    tout->setToolTip(QStringLiteral("Récupère d'un coup tous les fichiers et dossiers de l'arborescence choisie en dernier"));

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
    connect(b2, &QPushButton::clicked, this, &QDialog::reject);
    // The item the user picks in the list is the list's current item.
    connect(m_liste101->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (m_redrawing) return;
        const QModelIndexList choisis = m_liste101->selectionModel()->selectedRows();
        m_controller.sectorList().setCurrent(choisis.isEmpty() ? -1 : choisis.front().row());
    });
    connect(tout, &QPushButton::clicked, this, [this] { recoverFolder(m_lastTree, nullptr); });
    // As the program's other help buttons: the user guide, at its recovery section.
    connect(b998, &QPushButton::clicked, this, [this] { ::ui::HelpWindow::runModal(this, QStringLiteral("recuperation")); });
    du.finish();

    // A file picked in a tree, by mouse or keys; a click on the item already chosen picks it
    // again, so a selection changed by hand can be put back. The focus alone (which moves the
    // current row without choosing it) picks nothing.
    for (const int arbo : {id_Arborescence1, id_Arborescence2}) {
        connecterArborescence(arbo);
        connect(list(arbo), &QListView::clicked, this, [this, arbo](const QModelIndex& i) { selectionArborescence(arbo, i.row()); });
        QListView* v = list(arbo);
        v->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(v, &QWidget::customContextMenuRequested, this, [this, v, arbo](const QPoint& at) {
            QMenu* menu = treeMenu(arbo, v->indexAt(at).row());
            menu->exec(v->viewport()->mapToGlobal(at));
            menu->deleteLater();
        });
    }
}

void DlgRecuperation::connecterArborescence(int arbo) {
    QListView* v = list(arbo);
    connect(v->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this, v, arbo] {
        const QModelIndexList choisis = v->selectionModel()->selectedRows();
        if (!choisis.isEmpty()) selectionArborescence(arbo, choisis.front().row());
    });
}

void DlgRecuperation::placer() {
    const settings::TRect& r = m_f.CoordDlgRecuperation;
    if (r.right != 0)   // the size is the layout's; the saved rectangle gives the place
        move(::ui::fitToScreen(QRect(QPoint(r.left, r.top), frameGeometry().size()), QSize()).topLeft());
    else
        ::ui::centreOnScreen(this);
}

void DlgRecuperation::SAUVEGARDE_COORDONNEES() {
    const QRect g = frameGeometry();
    const auto s16 = [](int v) { return static_cast<std::int16_t>(std::clamp(v, -32768, 32767)); };
    m_f.CoordDlgRecuperation = {s16(g.left()), s16(g.top()), s16(g.left() + g.width()), s16(g.top() + g.height())};
}

QListView* DlgRecuperation::list(int id) const {
    switch (id) {
    case id_Secteurs: return m_liste101;
    case id_Secteurs1: return m_liste201;
    case id_Arborescence1: return m_liste202;
    case id_Secteurs2: return m_liste301;
    case id_Arborescence2: return m_liste302;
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
    const bool wasRedrawing = std::exchange(m_redrawing, true);
    m_modele101->show(m_controller.sectorList().items());
    if (showCurrent) {
        QItemSelectionModel* s = m_liste101->selectionModel();
        const int index = m_controller.sectorList().current();
        if (index == -1) {
            s->clearSelection();
            s->setCurrentIndex({}, QItemSelectionModel::NoUpdate);
        } else {
            const QModelIndex i = m_modele101->index(index);
            s->setCurrentIndex(i, QItemSelectionModel::ClearAndSelect);
            m_liste101->scrollTo(i);
        }
    }
    m_redrawing = wasRedrawing;
}

void DlgRecuperation::selectionArborescence(int arborescence, int ligne) {
    m_lastTree = arborescence;
    const ModeleArborescence* arbre = arborescence == id_Arborescence1 ? m_arbre1 : m_arbre2;
    const analysis::tDonneesFichier* d = arbre->noeud(ligne);
    if (!d) return;
    // A deleted node or a lost chain selects its guess; the erased test looks at the entry's
    // raw first byte, never at the name shown.
    if (const analysis::DeletedAndLost* extra = m_sources.extra(arborescence);
        extra && (extra->deletedNode(*d) || extra->lostChain(*d))) {
        const std::vector<std::uint16_t> guess = extra->sectorsOf(*d);
        if (guess.empty())
            DESELECTION_SECTEURS(arborescence);
        else
            selectionSecteurs(guess, arborescence);
    } else if (d->Nom[0] != '\0' && !d->erased()) {
        SELECTION_SECTEURS_FICHIER(*d, arborescence);
    } else {
        DESELECTION_SECTEURS(arborescence);
    }
}

void DlgRecuperation::SELECTION_SECTEURS_FICHIER(const analysis::tDonneesFichier& noeud, int arborescence) {
    const int idListe = arborescence == id_Arborescence1 ? id_Secteurs1 : id_Secteurs2;
    const analysis::tTabSecteurs* carte = m_sources.carte(m_sources.idValeur(arborescence));
    if (!carte) {
        list(idListe)->selectionModel()->clearSelection();
        return;
    }
    const CurseurAttente attente;
    // The walk stops at the end of the chain, at a sector met before and at the disk's end.
    selectionSecteurs(analysis::fileChain(*carte, noeud, m_sources.nbSecteurs), arborescence);
}

bool DlgRecuperation::selectNode(const analysis::tDonneesFichier& node) {
    for (const int arbo : {id_Arborescence1, id_Arborescence2}) {
        const ModeleArborescence* arbre = arbo == id_Arborescence1 ? m_arbre1 : m_arbre2;
        for (int r = 0; r < arbre->rowCount(); ++r) {
            if (arbre->noeud(r) != &node) continue;
            QListView* v = list(arbo);
            const QModelIndex i = arbre->index(r);
            v->scrollTo(i);
            v->selectionModel()->setCurrentIndex(i, QItemSelectionModel::ClearAndSelect);
            // Chosen again when it already was, as a click on it does.
            selectionArborescence(arbo, r);
            return true;
        }
    }
    return false;
}

void DlgRecuperation::selectionSecteurs(std::vector<std::uint16_t> chaine, int arborescence) {
    emit sectorsSelected(chaine);
    const int idListe = arborescence == id_Arborescence1 ? id_Secteurs1 : id_Secteurs2;
    QListView* v = list(idListe);
    const std::uint16_t premier = chaine.empty() ? 0 : chaine.front();
    std::sort(chaine.begin(), chaine.end());
    // Runs of consecutive sectors become one range: a whole-disk chain is a few ranges.
    QItemSelection selection;
    const QAbstractItemModel* m = v->model();
    for (std::size_t i = 0; i < chaine.size();) {
        std::size_t j = i;
        while (j + 1 < chaine.size() && chaine[j + 1] <= chaine[j] + 1) ++j;
        if (chaine[i] < m->rowCount()) selection.select(m->index(chaine[i], 0), m->index(std::min<int>(chaine[j], m->rowCount() - 1), 0));
        i = j + 1;
    }
    v->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    if (!chaine.empty() && premier < m->rowCount()) {
        const QModelIndex debut = m->index(premier, 0);
        // Brought into view at the top, so that the sectors after it show too.
        const bool enVue = v->viewport()->rect().contains(v->visualRect(debut));
        v->selectionModel()->setCurrentIndex(debut, QItemSelectionModel::NoUpdate);
        if (!enVue) v->scrollTo(debut, QAbstractItemView::PositionAtTop);
    }
}

void DlgRecuperation::DESELECTION_SECTEURS(int arborescence) {
    const CurseurAttente attente;
    list(arborescence == id_Arborescence1 ? id_Secteurs1 : id_Secteurs2)->selectionModel()->clearSelection();
    emit sectorsSelected({});
}

std::vector<std::int32_t> DlgRecuperation::valeursChoisies(int id) const {
    QModelIndexList choisis = list(id)->selectionModel()->selectedRows();
    std::vector<std::int32_t> valeurs;
    valeurs.reserve(static_cast<std::size_t>(choisis.size()));
    // Described by the map the column shows, whichever that is.
    const int idValeur = m_sources.idValeur(id);
    for (const QModelIndex& i : choisis) valeurs.push_back(valeurSecteur(static_cast<std::uint16_t>(i.row()), idValeur));
    // In increasing sector order, whatever order they were picked in.
    std::sort(valeurs.begin(), valeurs.end());
    return valeurs;
}

void DlgRecuperation::messageErreur(const char* texte) {
    if (m_f.Dialogue)
        m_f.Dialogue->messageBox("Erreur", texte, interaction::Icon::Exclamation, interaction::Buttons::Ok);
    else
        ::ui::showMessageBox(this, "Erreur", texte, interaction::Icon::Exclamation, interaction::Buttons::Ok);
}

// An empty file of the tree on id's side, current there while no sector is selected.
const analysis::tDonneesFichier* DlgRecuperation::emptyFilePicked(int id) const {
    const int arbo = id == id_Secteurs1 ? id_Arborescence1 : id_Arborescence2;
    const ModeleArborescence* arbre = arbo == id_Arborescence1 ? m_arbre1 : m_arbre2;
    const QModelIndexList choisis = list(arbo)->selectionModel()->selectedRows();
    const analysis::tDonneesFichier* d = choisis.isEmpty() ? nullptr : arbre->noeud(choisis.front().row());
    if (d == nullptr || d->erased() || (d->Attribut & 0x18) != 0 || d->Taille != 0) return nullptr;
    return d;
}

void DlgRecuperation::AJOUTER_SECTEUR(int id) {
    const std::vector<std::int32_t> valeurs = valeursChoisies(id);
    const analysis::tDonneesFichier* vide = valeurs.empty() ? emptyFilePicked(id) : nullptr;
    switch (m_controller.addSectors(valeurs, vide)) {
    case interaction::Added::Sectors:
        redraw(false);
        break;
    case interaction::Added::Nothing:
        messageErreur("Il n'y a aucun secteur selectionné");
        break;
    case interaction::Added::EmptyFile: {
        const std::string texte = "Ce fichier est vide : il n'a aucun secteur.\n\r"
                                  "« Récupérer ! » le recréera vide, avec sa date.";
        if (m_f.Dialogue)
            m_f.Dialogue->messageBox("Fichier vide", texte, interaction::Icon::Information, interaction::Buttons::Ok);
        else
            ::ui::showMessageBox(this, "Fichier vide", texte, interaction::Icon::Information, interaction::Buttons::Ok);
        break;
    }
    }
}

void DlgRecuperation::INSERER_SECTEUR(int id) {
    if (!m_controller.insertSectors(valeursChoisies(id))) {
        messageErreur("Il n'y a aucun secteur selectionné");
        return;
    }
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
    if (m_controller.rebuildRunning()) return;
    try {
        (void)m_controller.rebuildList();
    } catch (...) {
        messageErreur("La récupération a été interrompue par une erreur inattendue.");
    }
    emit currentSectorChanged();
}

QMenu* DlgRecuperation::treeMenu(int arborescence, int row) {
    const ModeleArborescence* arbre = arborescence == id_Arborescence1 ? m_arbre1 : m_arbre2;
    const analysis::tDonneesFichier* d = arbre->noeud(row);
    const bool folder = d != nullptr && (d->Attribut & 0x10) != 0 && !d->erased();
    const bool tree = (arborescence == id_Arborescence1 ? m_sources.arbre1 : m_sources.arbre2) != nullptr;
    auto* menu = new QMenu(this);
    QAction* dossier = menu->addAction(QStringLiteral("Récupérer ce dossier..."), this,
                                       [this, arborescence, d] { recoverFolder(arborescence, d); });
    dossier->setEnabled(folder && !m_controller.rebuildRunning());
    QAction* tout = menu->addAction(QStringLiteral("Récupérer toute l'arborescence..."), this,
                                    [this, arborescence] { recoverFolder(arborescence, nullptr); });
    tout->setEnabled(tree && !m_controller.rebuildRunning());
    return menu;
}

void DlgRecuperation::recoverFolder(int arborescence, const analysis::tDonneesFichier* node) {
    if (m_controller.rebuildRunning()) return;
    m_lastTree = arborescence;
    const bool first = arborescence == id_Arborescence1;
    const analysis::tRepertoire* root = (first ? m_sources.arbre1 : m_sources.arbre2).get();
    const analysis::tTabSecteurs* map = m_sources.carte(first ? id_Secteurs1 : id_Secteurs2);
    if (root == nullptr || map == nullptr) {
        messageErreur(first ? "La FAT 1 n'a pas d'arborescence." : "La FAT 2 n'a pas d'arborescence.");
        return;
    }
    recovery::TreeSource source;
    source.root = root;
    source.node = folderOfNode(*root, node, source.folder);
    if (source.node == nullptr) return;
    source.map = map;
    source.copy = std::to_string(first ? 1 : 2);
    const analysis::CopyDamage damage = analysis::copyDamage(m_f, first ? analysis::Copy::Fat1 : analysis::Copy::Fat2,
                                                             analysis::knownUnreadableSectors(m_f));
    source.damage = &damage;
    try {
        (void)m_controller.runRebuild([&] { (void)m_treeRecovery.run(this, m_f, source); });
    } catch (...) {
        messageErreur("La récupération a été interrompue par une erreur inattendue.");
    }
    // The rebuild read the sectors again: those that failed now are known too.
    marquerIllisibles();
    for (QListView* v : {m_liste101, m_liste201, m_liste301}) v->viewport()->update();
    emit currentSectorChanged();
}

void DlgRecuperation::AFFICHAGE_INFOS_FICHIER(int id) {
    const ModeleArborescence* arbre = id == id_Arborescence1 ? m_arbre1 : m_arbre2;
    const QModelIndex courant = list(id)->selectionModel()->currentIndex();
    const analysis::tDonneesFichier* d = courant.isValid() ? arbre->noeud(courant.row()) : nullptr;
    if (!d) return;
    DlgInfosFichier infos(m_f, *d, this);
    infos.exec();
}

void DlgRecuperation::APPLIQUER_OPTIONS_RECUP() {
    if (m_f.OptionsDlgRecup.hideDeleted != m_arbresSansEffaces) {
        // The trees list other nodes now: new models, whose rows the old selections do not name.
        m_arbresSansEffaces = m_f.OptionsDlgRecup.hideDeleted;
        for (const int arbo : {id_Arborescence1, id_Arborescence2}) remplacerArborescence(arbo);
    }
    for (QListView* v : {m_liste101, m_liste201, m_liste202, m_liste301, m_liste302}) v->viewport()->update();
    update();
    repaint();
}

void DlgRecuperation::remplacerArborescence(int arbo) {
    ModeleArborescence*& modele = arbo == id_Arborescence1 ? m_arbre1 : m_arbre2;
    ModeleArborescence* ancien = modele;
    modele = new ModeleArborescence(m_sources.arbre(arbo), this, m_sources.extra(arbo), m_arbresSansEffaces);
    QListView* v = list(arbo);
    QItemSelectionModel* ancienneSelection = v->selectionModel();
    v->setModel(modele);
    delete ancienneSelection;
    delete ancien;
    connecterArborescence(arbo);
}

bool DlgRecuperation::setMergedColumn(int column, bool merged) {
    if (column != 1 && column != 2) return false;
    const std::size_t c = static_cast<std::size_t>(column - 1);
    if (m_sources.fusion[c] == merged) return true;
    if (merged && !m_sources.carteFusion) {
        // Made where it is shown: it reads directory sectors and puts the current one back.
        if (!m_f.mergedMap) (void)analysis::ensureMerged(m_f);
        if (!m_f.mergedMap || !m_f.mergedTree) {
            messageErreur("La FAT fusionnée n'a pas pu être construite.");
            return false;
        }
        m_sources.carteFusion = m_f.mergedMap;
        m_sources.arbreFusion = m_f.mergedTree;
        m_sources.extraFusion = std::make_shared<const analysis::DeletedAndLost>(analysis::findDeletedAndLost(m_f, 3));
    }
    m_sources.fusion[c] = merged;
    const int arbo = column == 1 ? id_Arborescence1 : id_Arborescence2;
    remplacerArborescence(arbo);
    ModeleTousSecteurs* secteurs = column == 1 ? m_modele1 : m_modele2;
    // The sectors chosen there were another copy's chain.
    list(column == 1 ? id_Secteurs1 : id_Secteurs2)->selectionModel()->clearSelection();
    secteurs->setIdListe(m_sources.idValeur(arbo));
    QToolButton* b = column == 1 ? m_copie1 : m_copie2;
    b->setText(merged ? QStringLiteral("FAT fusionnée") : QStringLiteral("FAT %1").arg(column));
    emit sectorsSelected({});
    return true;
}

bool DlgRecuperation::fermetureRefusee() {
    if (!m_controller.rebuildRunning()) return false;
    messageErreur("Une récupération est en cours : le dialogue sera fermé quand elle sera terminée.");
    return true;
}

void DlgRecuperation::done(int r) {
    if (fermetureRefusee()) return;
    QDialog::done(r);
}

void DlgRecuperation::closeEvent(QCloseEvent* event) {
    if (fermetureRefusee()) {
        event->ignore();
        return;
    }
    SAUVEGARDE_COORDONNEES();
    QDialog::closeEvent(event);
}

void DlgRecuperation::keyPressEvent(QKeyEvent* event) {
    // As in the old dialogs: Enter presses the button that has the focus and nothing else
    // (there is no default button); Escape closes through "&Fermer".
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (auto* b = qobject_cast<QPushButton*>(focusWidget()); b && b->isEnabled()) b->click();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

}  // namespace recovery::ui
