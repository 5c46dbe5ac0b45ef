/*
 * Builds what the recovery lists show: the names, descriptions and colours of the analysed
 * entries, the models that supply the rows, and the delegate that draws them. The sector models
 * hand out one integer per row under kValueRole, holding both a sector number and the list it came
 * from; the tree model hands out a node pointer under kNodeRole. The delegate turns these into
 * text at paint time by looking them up in m_sources, so a sector row follows whatever map its
 * side holds at that moment. A tree model's rows are fixed when it is built and point into the
 * analysis, which has to outlive it.
 */
#include "ui/recovery/RecoveryLists.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

#include "analysis/Deleted.h"
#include "analysis/DiskMap.h"
#include "disk/Bytes.h"
#include "disk/CodePages.h"
#include "ui/recovery/Texts.h"

namespace recovery::ui {

using analysis::tDonneesFichier;
using analysis::tDonneesSecteur;

// Red sits in the lowest byte, then green, then blue: 0x030201 gives red 1, green 2, blue 3. Bits
// above the 24th are ignored.
QColor toQColor(settings::tCouleur c) {
    return QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>((c >> 16) & 0xFF));
}

// The inverse of toQColor. Alpha is dropped, so a translucent colour comes back opaque.
settings::tCouleur fromQColor(const QColor& c) {
    return static_cast<settings::tCouleur>(c.red()) | static_cast<settings::tCouleur>(c.green()) << 8 |
           static_cast<settings::tCouleur>(c.blue()) << 16;
}

namespace {

// The returned view points into d and is good only while d lives. A name with no NUL is taken at
// its full length.
std::string_view rawName(const tDonneesFichier& d) {
    const auto nameEnd = std::find(d.Nom.begin(), d.Nom.end(), '\0');
    return {d.Nom.data(), static_cast<std::size_t>(nameEnd - d.Nom.begin())};
}

}  // namespace

QString fromCp850(std::string_view bytes) {
    QString s;
    s.reserve(static_cast<qsizetype>(bytes.size()));
    for (const char c : bytes) {
        // The cast matters where char is signed: a byte of 0x80 or more would otherwise index the
        // table with a negative number.
        s.append(QChar(disk::kCp850[static_cast<unsigned char>(c)]));
    }
    return s;
}

// Deleting a FAT entry overwrites the first byte of its name, so that letter is shown as unknown.
// treeRowName puts it back when the analysis has found it.
QString shownName(const tDonneesFichier& d) {
    QString s = fromCp850(rawName(d));
    if (d.erased() && !s.isEmpty()) s[0] = QLatin1Char('?');
    return s;
}

namespace {

// The long name beside the 8.3 one, so that a file named in full on its own machine is found.
QString withLongName(QString shortName, const std::string& longName, bool complete = true) {
    if (longName.empty()) return shortName;
    return shortName + QStringLiteral(" (") + QString::fromStdString(longName) +
           (complete ? QString() : QStringLiteral("…")) + QLatin1Char(')');
}

}  // namespace

QString deletedMark() { return QStringLiteral(" (") + tr("effacé") + QLatin1Char(')'); }

QString unreadableMark() { return QStringLiteral(" (") + tr("illisible") + QLatin1Char(')'); }

QString shownNameWithLong(const tDonneesFichier& d) { return withLongName(shownName(d), d.longName); }

// The cases are tried in order: deleted node, caption of the lost chains, one lost chain, ordinary
// entry. Without extra there is nothing to tell them apart, and every node is shown as an ordinary
// entry.
QString treeRowName(const tDonneesFichier& d, const analysis::DeletedAndLost* extra) {
    if (extra == nullptr) return shownNameWithLong(d);
    if (const analysis::DeletedNode* e = extra->deletedNode(d)) {
        QString s = shownName(d);
        if (e->firstKnown && !e->restoredName.empty() && !s.isEmpty())
            s[0] = QChar(disk::kCp850[static_cast<unsigned char>(e->restoredName[0])]);
        // An entry below a deleted directory keeps its own long name; an erased one has what its
        // slots still tell.
        s = e->restoredName.empty() ? withLongName(s, d.longName) : withLongName(s, e->longName, e->longNameComplete);
        return s + deletedMark();
    }
    // The node's name in the reader's language; the folder a recovery writes keeps kLostCaption.
    if (extra->lostRoot && &d == &extra->lostRoot->Donnees) return fromUtf8(analysis::lostCaptionShown());
    // A lost chain is shown by its longName alone, with no 8.3 name before it.
    if (extra->lostRoot && extra->lostChain(d) != nullptr) return QString::fromStdString(d.longName);
    return shownNameWithLong(d);
}

QString sectorDescription(const tDonneesSecteur& s) {
    using namespace analysis;
    // A lambda, so that the host file's name is built only for the two cases that show it.
    const auto host = [&] {
        return s.FichierHote ? shownName(*s.FichierHote) : tr("Fichier indéterminé");
    };
    switch (s.Utilisation) {
    case us_Libre: return tr("Secteur libre");
    case us_Reserve: return tr("Secteur réservé");
    case us_Cache: return tr("Secteur caché");
    case us_Racine: return tr("Répertoire racine");
    case us_FinDeChaine: return tr("%1 - Fin").arg(host());
    case us_Endommage: return tr("Secteur endommagé");
    case us_Alloue: return host() + QStringLiteral(" --> ") + QString::number(s.SectSuiv);
    case us_FATDefectueuse: return tr("??? FAT endommagée");
    case us_Amorcage: return tr("Zone d'amorçage");
    // Any value not listed above ends here, numbered from 10: 11 reads "FAT n° 1" and 12 reads
    // "FAT n° 2".
    default: return tr("FAT n° %1").arg(static_cast<int>(s.Utilisation) - 10);
    }
}

int sectorColourEntry(std::uint8_t utilisation) { return analysis::colourEntryOf(utilisation); }

// Nothing is stored per sector: the row is the sector number, and the value is made from it and
// the list's id. The number is cut to 16 bits, so m_count must not exceed 65536.
QVariant AllSectorsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_count) return {};
    if (role == kValueRole) return valeurSecteur(static_cast<std::uint16_t>(index.row()), m_id);
    if (role == Qt::AccessibleTextRole) return QString::number(index.row());
    return {};
}

QVariant ToRecoverModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const std::int32_t v = m_values[static_cast<std::size_t>(index.row())];
    if (role == kValueRole) return v;
    if (role == Qt::AccessibleTextRole) return QString::number(secteurDe(v));
    return {};
}

namespace {

// Where one block of shorter's size difference sits in longer, when longer is shorter with one
// block inserted: the block's first index; −1 otherwise.
int insertedBlock(const std::vector<std::int32_t>& longer, const std::vector<std::int32_t>& shorter) {
    // The longer list must come first, since mismatch reads as many items from it as shorter has.
    // With shorter {5,7,9} and longer {5,6,8,7,9}, the common head is 1 and k is 2; {7,9} matches
    // longer from index 3, so the answer is 1. Among repeated values the block is placed as late
    // as it can be, which gives the same list.
    const auto head = std::mismatch(shorter.begin(), shorter.end(), longer.begin()).first - shorter.begin();
    const std::size_t k = longer.size() - shorter.size();
    const auto at = static_cast<std::size_t>(head);
    return std::equal(shorter.begin() + head, shorter.end(), longer.begin() + static_cast<std::ptrdiff_t>(at + k))
               ? static_cast<int>(at)
               : -1;
}

}  // namespace

// Tells the views the smallest change that explains the new list, because a model reset makes them
// drop their selection and current item. The reset at the end serves an emptied list and changes
// that are not one single block.
void ToRecoverModel::show(const std::vector<std::int32_t>& values) {
    // The equal-length branch below relies on this return: it needs at least one differing row to
    // report.
    if (values == m_values) return;
    const int n = static_cast<int>(values.size());
    const int shown = rowCount();
    if (n > shown) {
        if (const int at = insertedBlock(values, m_values); at != -1) {
            // The last row is inclusive: three items inserted at 2 are announced as rows 2 to 4.
            // The values may change only between the begin and end calls.
            beginInsertRows({}, at, at + (n - shown) - 1);
            m_values = values;
            endInsertRows();
            return;
        }
    } else if (n < shown && n > 0) {
        // The arguments are swapped here: the old list is the longer one, and the block found is
        // what was removed.
        if (const int at = insertedBlock(m_values, values); at != -1) {
            beginRemoveRows({}, at, at + (shown - n) - 1);
            m_values = values;
            endRemoveRows();
            return;
        }
    } else if (n == shown) {
        const auto first = std::mismatch(values.begin(), values.end(), m_values.begin()).first - values.begin();
        // The search from the end gives the last differing row. Going from {1,2,3,4} to {1,3,2,4},
        // first is 1 and last is 3 - 1 = 2, so moving an item by one place refreshes two rows.
        const auto last = values.rend() - std::mismatch(values.rbegin(), values.rend(), m_values.rbegin()).first - 1;
        m_values = values;
        emit dataChanged(index(static_cast<int>(first)), index(static_cast<int>(last)));
        return;
    }
    beginResetModel();
    m_values = values;
    endResetModel();
}

// With a null root the model stays empty, lost chains included.
TreeListModel::TreeListModel(const analysis::tRepertoire* root, QObject* parent,
                                       const analysis::DeletedAndLost* extra, bool hideDeleted)
    : QAbstractListModel(parent), m_extra(extra) {
    if (!root) return;
    const auto hidden = [&](const tDonneesFichier& d) { return hideDeleted && extra && extra->deletedNode(d); };
    // Depth-first with an explicit stack: at every level the files first, then each
    // sub-directory immediately followed by its contents.
    struct Frame { const analysis::tRepertoire* dir; std::size_t next; };
    // A root with file A and folders D1 (holding file B and folder D2) and D3 gives the rows A,
    // D1, B, D2, D3.
    std::vector<Frame> stack;
    const auto enter = [&](const analysis::tRepertoire* r) {
        for (const auto& file : r->Fichiers)
            if (!hidden(file->Donnees)) m_nodes.push_back(&file->Donnees);
        stack.push_back({r, 0});
    };
    const auto walk = [&](const analysis::tRepertoire* depart) {
        enter(depart);
        while (!stack.empty()) {
            Frame& top = stack.back();
            if (top.next >= top.dir->SousRepertoires.size()) {
                stack.pop_back();
                continue;
            }
            // next is advanced before enter is called, because enter pushes on the stack and may
            // move its frames: top must not be used after that.
            const analysis::tRepertoire* sub = top.dir->SousRepertoires[top.next++].get();
            // Skipping a hidden folder here leaves out its whole contents as well, since it is
            // never entered.
            if (hidden(sub->Donnees)) continue;
            m_nodes.push_back(&sub->Donnees);
            enter(sub);
        }
    };
    walk(root);
    // The lost chains follow the whole tree under their own caption row. The first walk ends with
    // an empty stack, so the second can reuse it.
    if (extra && extra->lostRoot && !extra->lost.empty()) {
        m_nodes.push_back(&extra->lostRoot->Donnees);
        walk(extra->lostRoot.get());
    }
}

QVariant TreeListModel::data(const QModelIndex& index, int role) const {
    const tDonneesFichier* d = node(index.row());
    if (!index.isValid() || !d) return {};
    if (role == kNodeRole) return QVariant::fromValue(reinterpret_cast<quintptr>(d));
    if (role == Qt::AccessibleTextRole) return treeRowName(*d, m_extra);
    return {};
}

namespace {

// Undoes the cast made in TreeListModel::data. An index without a node yields zero, hence a null
// pointer that callers must test.
const tDonneesFichier* nodeOf(const QModelIndex& index) {
    return reinterpret_cast<const tDonneesFichier*>(index.data(kNodeRole).value<quintptr>());
}

}  // namespace

// Leaves room for the five digits of a 16-bit sector number, with 3 pixels before and 4 after.
// Digits 6 pixels wide give 3 + 30 + 4 = 37; at 5 pixels the sum is 32 and the minimum of 35
// applies.
int RecoveryDelegate::descriptionColumn(const QFontMetrics& fm) {
    return std::max(35, 3 + fm.horizontalAdvance(QStringLiteral("00000")) + 4);
}

QColor RecoveryDelegate::textColour(const QModelIndex& index) const {
    if (m_kind == Kind::Tree) {
        const tDonneesFichier* d = nodeOf(index);
        const analysis::DeletedAndLost* extra = m_sources.extra(m_treeId);
        // Deletion is tested before the kind of entry, so a deleted folder takes the deleted
        // colour rather than the folder one.
        if (d && extra && extra->deletedNode(*d)) return toQColor(m_colours[settings::kDeletedColour]);
        return toQColor(m_colours[d && (d->Attribut & disk::kAttrDirectory) != 0 ? 122 : 123]);
    }
    const std::int32_t v = index.data(kValueRole).toInt();
    // The map is chosen by the item's value, not by the list being drawn, so the list to recover
    // can mix sectors of both sides, each looked up in its own map.
    const analysis::tTabSecteurs* map = m_sources.mapOf(listeDe(v));
    const std::uint16_t n = secteurDe(v);
    // An unreadable sector takes this colour whatever its use, even when its side has no map.
    if (m_sources.isUnreadable(n)) return toQColor(m_colours[settings::kUnreadableColour]);
    if (!map || n >= map->size()) return toQColor(settings::Noir);
    return toQColor(m_colours[sectorColourEntry((*map)[n].Utilisation)]);
}

void RecoveryDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const QRect r = option.rect;
    const bool selected = option.state & QStyle::State_Selected;
    painter->save();
    painter->fillRect(r, toQColor(selected ? settings::Violet : settings::Blanc));
    if (option.state & QStyle::State_HasFocus) {
        painter->setPen(QPen(Qt::black, 0));
        painter->setBrush(Qt::NoBrush);
        // QPainter draws an outline one pixel beyond the rectangle's width and height; without the
        // -1 it would spill into the next row.
        painter->drawRect(r.adjusted(0, 0, -1, -1));
    }
    if (index.isValid()) {
        painter->setFont(option.font);
        painter->setPen(selected ? toQColor(settings::Blanc) : textColour(index));
        const QFontMetrics fm(option.font);
        const int baseline = r.top() + fm.ascent();
        if (m_kind == Kind::Tree) {
            // Each level indents the name by 15 pixels, so a node at Niveau 2 starts 30 pixels in.
            if (const tDonneesFichier* d = nodeOf(index))
                painter->drawText(QPoint(r.left() + 15 * d->Niveau, baseline), treeRowName(*d, m_sources.extra(m_treeId)));
        } else {
            const std::int32_t v = index.data(kValueRole).toInt();
            const std::uint16_t n = secteurDe(v);
            painter->drawText(QPoint(r.left() + 3, baseline), QString::number(n));
            // A side without a map, or a sector past its records, shows its number only.
            const analysis::tTabSecteurs* map = m_sources.mapOf(listeDe(v));
            QString description = map && n < map->size() ? sectorDescription((*map)[n]) : QString();
            if (m_sources.isUnreadable(n)) description += unreadableMark();
            if (!description.isEmpty()) painter->drawText(QPoint(r.left() + descriptionColumn(fm), baseline), description);
        }
    }
    painter->restore();
}

// Repeats the offsets and text of paint without drawing. Both must change together, or the width
// sizeHint derives from this no longer fits what is drawn.
int RecoveryDelegate::textRight(const QModelIndex& index, const QFontMetrics& fm) const {
    if (m_kind == Kind::Tree) {
        const tDonneesFichier* d = nodeOf(index);
        return d ? 15 * d->Niveau + fm.horizontalAdvance(treeRowName(*d, m_sources.extra(m_treeId))) : 0;
    }
    const std::int32_t v = index.data(kValueRole).toInt();
    const std::uint16_t n = secteurDe(v);
    const analysis::tTabSecteurs* map = m_sources.mapOf(listeDe(v));
    QString description = map && n < map->size() ? sectorDescription((*map)[n]) : QString();
    if (m_sources.isUnreadable(n)) description += unreadableMark();
    return descriptionColumn(fm) + fm.horizontalAdvance(description);
}

QSize RecoveryDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const QFontMetrics fm(option.font);
    // The lists take every item at the size of one: that size is as wide as the widest text, so
    // a long name scrolls into view rather than being cut. Measured again when the rows change.
    const QAbstractItemModel* model = index.model();
    const int rows = model ? model->rowCount() : 0;
    // Packs line height and average width into one number to notice a font change: 16 and 7 give
    // 16007.
    const int fontKey = fm.height() * 1000 + fm.averageCharWidth();
    // Measuring goes through every row, so the result is kept until the model, its row count or
    // the font differs.
    if (model != m_widest.model || rows != m_widest.rows || fontKey != m_widest.fontKey) {
        // Starting at 1 keeps the width above zero for an empty list.
        int widest = 1;
        for (int r = 0; r < rows; ++r) widest = std::max(widest, textRight(model->index(r, 0), fm) + 6);
        m_widest = {model, rows, fontKey, widest};
    }
    return {m_widest.width, fm.height() + 2};   // the height of a line of text, plus 2
}

}  // namespace recovery::ui
