#pragma once
// The five owner-drawn lists of the recovery dialog: their models (one 32-bit item value per row,
// nothing else stored) and the delegate that draws an item from the usage maps and the trees.

#include <QAbstractListModel>
#include <QColor>
#include <QFont>
#include <QStyledItemDelegate>

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "analysis/Deleted.h"
#include "analysis/UsageMap.h"
#include "recovery/SectorList.h"
#include "settings/Options.h"

namespace recovery::ui {

// Control ids of the recovery dialog (10015).
enum : int {
    id_Secteurs = 101,
    id_Haut = 111,
    id_Bas = 112,
    id_Supprimer = 113,
    id_Recuperer = 114,
    id_Vider = 115,
    id_Secteurs1 = 201,
    id_Arborescence1 = 202,
    id_InfosFichier1 = 211,
    id_Ajouter1 = 212,
    id_Inserer1 = 213,
    id_Secteurs2 = 301,
    id_Arborescence2 = 302,
    id_InfosFichier2 = 311,
    id_Ajouter2 = 312,
    id_Inserer2 = 313,
};

// The item values and the list ids they carry are the core's.
using recovery::listeDe;
using recovery::secteurDe;
using recovery::valeurSecteur;
// The item value of sectors taken from a column that shows the merged copy: described by the
// merged map, whichever column it came from.
using recovery::kListMerged;

// 0x00BBGGRR to a Qt colour and back.
[[nodiscard]] QColor toQColor(settings::tCouleur c);
[[nodiscard]] settings::tCouleur fromQColor(const QColor& c);

// A name as the tree holds it (bytes of code page 850, NUL-terminated) in Unicode. An erased
// entry shows "?" in place of its first character; the node keeps its bytes.
[[nodiscard]] QString shownName(const analysis::tDonneesFichier& d);
// shownName, then the entry's long name in brackets when it has one: "rÉunio~1.txt (Réunion été.txt)".
[[nodiscard]] QString shownNameWithLong(const analysis::tDonneesFichier& d);
// A node of a tree list as drawn: a deleted node with its first character restored when its
// long-name slots told it ("?" otherwise), the long name those slots give ("…" after one whose
// end is missing) and the mark " (effacé)", the node "<chaînes perdues>" and the lost chains by
// their names; any other node as shownNameWithLong.
[[nodiscard]] QString treeRowName(const analysis::tDonneesFichier& d, const analysis::DeletedAndLost* extra);
// " (effacé)", in the language shown.
[[nodiscard]] QString deletedMark();
[[nodiscard]] QString fromCp850(std::string_view bytes);

// What a sector list adds after the description of a sector known to be unreadable.
// " (illisible)", in the language shown.
[[nodiscard]] QString unreadableMark();
// What a sector list shows after the sector number, and the colour entry it is drawn in.
[[nodiscard]] QString sectorDescription(const analysis::tDonneesSecteur& s);
[[nodiscard]] int sectorColourEntry(std::uint8_t utilisation);

// The usage maps and trees the lists are drawn from. The dialog keeps its own references so that
// what it shows stays alive as long as it does, whatever the main window releases meanwhile.
struct ListSources {
    std::shared_ptr<const analysis::tTabSecteurs> map1, map2, mergedMap;
    std::shared_ptr<const analysis::tRepertoire> tree1, tree2, mergedTree;
    // The deleted nodes and lost chains of each copy, computed when the dialog opens (the second
    // is the first when the copies share their tree), the merged copy's when a column shows it.
    std::shared_ptr<const analysis::DeletedAndLost> extra1, extra2, mergedExtra;
    // Whether column 1 (FAT 1's) and column 2 (FAT 2's) show the merged copy in their place.
    std::array<bool, 2> merged{false, false};
    std::uint16_t sectorCount = 0;
    // Per sector: known to be unreadable (the damage value's list), drawn in its own colour.
    std::vector<bool> unreadable;
    [[nodiscard]] bool isUnreadable(std::uint16_t n) const { return n < unreadable.size() && unreadable[n]; }

    [[nodiscard]] const analysis::tTabSecteurs* mapOf(int listId) const {
        return listId == id_Secteurs1 ? map1.get() : listId == kListMerged ? mergedMap.get() : map2.get();
    }
    // The column (0 or 1) of a tree list or a sector list.
    [[nodiscard]] static std::size_t columnOf(int id) { return id == id_Arborescence1 || id == id_Secteurs1 ? 0 : 1; }
    // By the id of a tree list or of a sector list: what its column shows.
    [[nodiscard]] const analysis::DeletedAndLost* extra(int id) const {
        if (merged[columnOf(id)]) return mergedExtra.get();
        return columnOf(id) == 0 ? extra1.get() : extra2.get();
    }
    [[nodiscard]] const analysis::tRepertoire* treeOf(int id) const {
        if (merged[columnOf(id)]) return mergedTree.get();
        return columnOf(id) == 0 ? tree1.get() : tree2.get();
    }
    // The list id that the item values of a column's sectors carry.
    [[nodiscard]] int valueListId(int id) const {
        return merged[columnOf(id)] ? kListMerged : columnOf(id) == 0 ? id_Secteurs1 : id_Secteurs2;
    }
};

inline constexpr int kValueRole = Qt::UserRole + 1;   // the 32-bit item value, as int
inline constexpr int kNodeRole = Qt::UserRole + 2;    // tree lists: the node's record, as quintptr

// Lists 201 and 301: every sector of the disk, row n being sector n. Nothing is stored per row.
class AllSectorsModel : public QAbstractListModel {
    Q_OBJECT
public:
    AllSectorsModel(int listId, std::uint16_t sectorCount, QObject* parent = nullptr)
        : QAbstractListModel(parent), m_id(listId), m_count(sectorCount) {}
    [[nodiscard]] int listId() const { return m_id; }
    // The list id its item values carry (the column now shows another copy); repaints every row.
    void setListId(int id) {
        m_id = id;
        if (m_count > 0) emit dataChanged(index(0), index(m_count - 1));
    }
    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : m_count; }
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
private:
    int m_id;
    int m_count;
};

// List 101: the sectors to recover, in order, duplicates allowed: what it last showed of the
// core's list.
class ToRecoverModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;
    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(m_values.size());
    }
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;

    [[nodiscard]] const std::vector<std::int32_t>& values() const { return m_values; }
    // Shows valeurs in place of what it showed. One block inserted or removed, or items changed
    // in place, is told as such, so that the view keeps its selection and its scrolling as it
    // would for that change; anything else resets the list.
    void show(const std::vector<std::int32_t>& values);
private:
    std::vector<std::int32_t> m_values;
};

// Lists 202 and 302: the nodes of one tree, files of a directory first, then each of its
// sub-directories followed by its whole contents. The root itself is not listed. With extra, the
// node "<chaînes perdues>" and what it holds come last, and hideDeleted leaves every deleted
// node (and all below a deleted directory) out.
class TreeListModel : public QAbstractListModel {
    Q_OBJECT
public:
    TreeListModel(const analysis::tRepertoire* root, QObject* parent = nullptr,
                       const analysis::DeletedAndLost* extra = nullptr, bool hideDeleted = false);
    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(m_nodes.size());
    }
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] const analysis::tDonneesFichier* node(int row) const {
        return row >= 0 && row < rowCount() ? m_nodes[static_cast<std::size_t>(row)] : nullptr;
    }
private:
    std::vector<const analysis::tDonneesFichier*> m_nodes;
    const analysis::DeletedAndLost* m_extra = nullptr;
};

// Draws one item whole: white or violet background, the focus frame, then the sector and its
// usage, or the indented node name, in the colour the table gives.
class RecoveryDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    enum class Kind { Sectors, Tree };
    // treeId: the tree list this delegate draws (202 or 302), for its deleted nodes.
    RecoveryDelegate(Kind kind, const ListSources& sources, const settings::tOptionsDlgRecup& colours,
                        QObject* parent = nullptr, int treeId = 0)
        : QStyledItemDelegate(parent), m_kind(kind), m_sources(sources), m_colours(colours), m_treeId(treeId) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The colour an unselected item's text is drawn in (what paint uses).
    [[nodiscard]] QColor textColour(const QModelIndex& index) const;
    // Where the description starts: 35 pixels, or further when the font is too wide for
    // a five-digit sector number to end before it.
    [[nodiscard]] static int descriptionColumn(const QFontMetrics& fm);

private:
    // Where an item's text ends, from the item's left edge.
    [[nodiscard]] int textRight(const QModelIndex& index, const QFontMetrics& fm) const;

    Kind m_kind;
    const ListSources& m_sources;
    const settings::tOptionsDlgRecup& m_colours;
    int m_treeId;
    struct Widest {
        const QAbstractItemModel* model = nullptr;
        int rows = -1, fontKey = 0, width = 1;
    };
    mutable Widest m_widest;
};

}  // namespace recovery::ui
