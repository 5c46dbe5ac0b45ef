#include "recovery/ui/RecoveryLists.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

#include "analysis/DiskMap.h"
#include "disk/CodePages.h"

namespace recovery::ui {

using analysis::tDonneesFichier;
using analysis::tDonneesSecteur;

QColor versQColor(settings::tCouleur c) {
    return QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>((c >> 16) & 0xFF));
}

settings::tCouleur depuisQColor(const QColor& c) {
    return static_cast<settings::tCouleur>(c.red()) | static_cast<settings::tCouleur>(c.green()) << 8 |
           static_cast<settings::tCouleur>(c.blue()) << 16;
}

namespace {

std::string_view nomBrut(const tDonneesFichier& d) {
    const auto fin = std::find(d.Nom.begin(), d.Nom.end(), '\0');
    return {d.Nom.data(), static_cast<std::size_t>(fin - d.Nom.begin())};
}

}  // namespace

QString depuisCp850(std::string_view octets) {
    QString s;
    s.reserve(static_cast<qsizetype>(octets.size()));
    for (const char c : octets) {
        s.append(QChar(disk::kCp850[static_cast<unsigned char>(c)]));
    }
    return s;
}

QString nomAffiche(const tDonneesFichier& d) {
    QString s = depuisCp850(nomBrut(d));
    if (d.erased() && !s.isEmpty()) s[0] = QLatin1Char('?');
    return s;
}

QString nomArborescence(const tDonneesFichier& d, const analysis::DeletedAndLost* extra) {
    if (extra == nullptr) return nomAffiche(d);
    if (const analysis::DeletedNode* e = extra->deletedNode(d)) {
        QString s = nomAffiche(d);
        if (e->firstKnown && !e->restoredName.empty() && !s.isEmpty())
            s[0] = QChar(disk::kCp850[static_cast<unsigned char>(e->restoredName[0])]);
        return s + QString::fromUtf8(kMarqueEfface.data(), static_cast<qsizetype>(kMarqueEfface.size()));
    }
    if (extra->lostRoot && (&d == &extra->lostRoot->Donnees || extra->lostChain(d) != nullptr))
        return QString::fromStdString(d.longName);
    return nomAffiche(d);
}

QString descriptionSecteur(const tDonneesSecteur& s) {
    using namespace analysis;
    const auto hote = [&] {
        return s.FichierHote ? nomAffiche(*s.FichierHote) : QStringLiteral("Fichier indéterminé");
    };
    switch (s.Utilisation) {
    case us_Libre: return QStringLiteral("Secteur libre");
    case us_Reserve: return QStringLiteral("Secteur réservé");
    case us_Cache: return QStringLiteral("Secteur caché");
    case us_Racine: return QStringLiteral("Répertoire racine");
    case us_FinDeChaine: return hote() + QStringLiteral(" - Fin");
    case us_Endommage: return QStringLiteral("Secteur endommagé");
    case us_Alloue: return hote() + QStringLiteral(" --> ") + QString::number(s.SectSuiv);
    case us_FATDefectueuse: return QStringLiteral("??? FAT endommagée");
    case us_Amorcage: return QStringLiteral("Zone d'amorçage");
    default: return QStringLiteral("FAT n° ") + QString::number(static_cast<int>(s.Utilisation) - 10);
    }
}

int entreeCouleurSecteur(std::uint8_t utilisation) { return analysis::colourEntryOf(utilisation); }

QVariant ModeleTousSecteurs::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_nb) return {};
    if (role == kRoleValeur) return valeurSecteur(static_cast<std::uint16_t>(index.row()), m_id);
    if (role == Qt::AccessibleTextRole) return QString::number(index.row());
    return {};
}

QVariant ModeleARecuperer::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const std::int32_t v = m_valeurs[static_cast<std::size_t>(index.row())];
    if (role == kRoleValeur) return v;
    if (role == Qt::AccessibleTextRole) return QString::number(secteurDe(v));
    return {};
}

namespace {

// Where one block of shorter's size difference sits in longer, when longer is shorter with one
// block inserted: the block's first index; −1 otherwise.
int insertedBlock(const std::vector<std::int32_t>& longer, const std::vector<std::int32_t>& shorter) {
    const auto head = std::mismatch(shorter.begin(), shorter.end(), longer.begin()).first - shorter.begin();
    const std::size_t k = longer.size() - shorter.size();
    const auto at = static_cast<std::size_t>(head);
    return std::equal(shorter.begin() + head, shorter.end(), longer.begin() + static_cast<std::ptrdiff_t>(at + k))
               ? static_cast<int>(at)
               : -1;
}

}  // namespace

void ModeleARecuperer::show(const std::vector<std::int32_t>& valeurs) {
    if (valeurs == m_valeurs) return;
    const int n = static_cast<int>(valeurs.size());
    const int shown = rowCount();
    if (n > shown) {
        if (const int at = insertedBlock(valeurs, m_valeurs); at != -1) {
            beginInsertRows({}, at, at + (n - shown) - 1);
            m_valeurs = valeurs;
            endInsertRows();
            return;
        }
    } else if (n < shown && n > 0) {
        if (const int at = insertedBlock(m_valeurs, valeurs); at != -1) {
            beginRemoveRows({}, at, at + (shown - n) - 1);
            m_valeurs = valeurs;
            endRemoveRows();
            return;
        }
    } else if (n == shown) {
        const auto first = std::mismatch(valeurs.begin(), valeurs.end(), m_valeurs.begin()).first - valeurs.begin();
        const auto last = valeurs.rend() - std::mismatch(valeurs.rbegin(), valeurs.rend(), m_valeurs.rbegin()).first - 1;
        m_valeurs = valeurs;
        emit dataChanged(index(static_cast<int>(first)), index(static_cast<int>(last)));
        return;
    }
    beginResetModel();
    m_valeurs = valeurs;
    endResetModel();
}

ModeleArborescence::ModeleArborescence(const analysis::tRepertoire* racine, QObject* parent,
                                       const analysis::DeletedAndLost* extra, bool hideDeleted)
    : QAbstractListModel(parent), m_extra(extra) {
    if (!racine) return;
    const auto cache = [&](const tDonneesFichier& d) { return hideDeleted && extra && extra->deletedNode(d); };
    // Depth-first with an explicit stack: at every level the files first, then each
    // sub-directory immediately followed by its contents.
    struct Cadre { const analysis::tRepertoire* rep; std::size_t suivant; };
    std::vector<Cadre> pile;
    const auto entrer = [&](const analysis::tRepertoire* r) {
        for (const auto& fichier : r->Fichiers)
            if (!cache(fichier->Donnees)) m_noeuds.push_back(&fichier->Donnees);
        pile.push_back({r, 0});
    };
    const auto parcourir = [&](const analysis::tRepertoire* depart) {
        entrer(depart);
        while (!pile.empty()) {
            Cadre& haut = pile.back();
            if (haut.suivant >= haut.rep->SousRepertoires.size()) {
                pile.pop_back();
                continue;
            }
            const analysis::tRepertoire* sous = haut.rep->SousRepertoires[haut.suivant++].get();
            if (cache(sous->Donnees)) continue;
            m_noeuds.push_back(&sous->Donnees);
            entrer(sous);
        }
    };
    parcourir(racine);
    if (extra && extra->lostRoot && !extra->lost.empty()) {
        m_noeuds.push_back(&extra->lostRoot->Donnees);
        parcourir(extra->lostRoot.get());
    }
}

QVariant ModeleArborescence::data(const QModelIndex& index, int role) const {
    const tDonneesFichier* d = noeud(index.row());
    if (!index.isValid() || !d) return {};
    if (role == kRoleNoeud) return QVariant::fromValue(reinterpret_cast<quintptr>(d));
    if (role == Qt::AccessibleTextRole) return nomArborescence(*d, m_extra);
    return {};
}

namespace {

const tDonneesFichier* noeudDe(const QModelIndex& index) {
    return reinterpret_cast<const tDonneesFichier*>(index.data(kRoleNoeud).value<quintptr>());
}

}  // namespace

int DelegueRecuperation::colonneDescription(const QFontMetrics& fm) {
    return std::max(35, 3 + fm.horizontalAdvance(QStringLiteral("00000")) + 4);
}

QColor DelegueRecuperation::couleurTexte(const QModelIndex& index) const {
    if (m_genre == Genre::Arborescence) {
        const tDonneesFichier* d = noeudDe(index);
        const analysis::DeletedAndLost* extra = m_sources.extra(m_arbo);
        if (d && extra && extra->deletedNode(*d)) return versQColor(m_couleurs[settings::kDeletedColour]);
        return versQColor(m_couleurs[d && (d->Attribut & 0x10) ? 122 : 123]);
    }
    const std::int32_t v = index.data(kRoleValeur).toInt();
    const analysis::tTabSecteurs* carte = m_sources.carte(listeDe(v));
    const std::uint16_t n = secteurDe(v);
    if (m_sources.illisible(n)) return versQColor(m_couleurs[settings::kUnreadableColour]);
    if (!carte || n >= carte->size()) return versQColor(settings::Noir);
    return versQColor(m_couleurs[entreeCouleurSecteur((*carte)[n].Utilisation)]);
}

void DelegueRecuperation::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const QRect r = option.rect;
    const bool choisi = option.state & QStyle::State_Selected;
    painter->save();
    painter->fillRect(r, versQColor(choisi ? settings::Violet : settings::Blanc));
    if (option.state & QStyle::State_HasFocus) {
        painter->setPen(QPen(Qt::black, 0));
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(r.adjusted(0, 0, -1, -1));
    }
    if (index.isValid()) {
        painter->setFont(option.font);
        painter->setPen(choisi ? versQColor(settings::Blanc) : couleurTexte(index));
        const QFontMetrics fm(option.font);
        const int ligne = r.top() + fm.ascent();
        if (m_genre == Genre::Arborescence) {
            if (const tDonneesFichier* d = noeudDe(index))
                painter->drawText(QPoint(r.left() + 15 * d->Niveau, ligne), nomArborescence(*d, m_sources.extra(m_arbo)));
        } else {
            const std::int32_t v = index.data(kRoleValeur).toInt();
            const std::uint16_t n = secteurDe(v);
            painter->drawText(QPoint(r.left() + 3, ligne), QString::number(n));
            // A side without a map, or a sector past its records, shows its number only.
            const analysis::tTabSecteurs* carte = m_sources.carte(listeDe(v));
            QString description = carte && n < carte->size() ? descriptionSecteur((*carte)[n]) : QString();
            if (m_sources.illisible(n))
                description += QString::fromUtf8(kMarqueIllisible.data(), static_cast<qsizetype>(kMarqueIllisible.size()));
            if (!description.isEmpty()) painter->drawText(QPoint(r.left() + colonneDescription(fm), ligne), description);
        }
    }
    painter->restore();
}

QSize DelegueRecuperation::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    const QFontMetrics fm(option.font);
    return {1, fm.height() + 2};   // the height of a line of text, plus 2
}

}  // namespace recovery::ui
