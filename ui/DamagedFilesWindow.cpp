/*
 * Shows the damaged files of each copy of the FAT side by side, with a title, a list and a summary
 * line per copy. A refresh builds one damage report, keeps it, and fills the lists in the order of
 * its entries. A double click uses the row number to find the entry again in that report, picks a
 * sector for it and emits that sector. Lists and report must therefore change together, and the
 * rows must stay unsorted.
 */
#include "ui/DamagedFilesWindow.h"

#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QTreeWidget>

#include "analysis/DiskMap.h"
#include "analysis/MergedCopy.h"
#include "interaction/MainState.h"
#include "ui/Resources.h"
#include "ui/Text.h"

namespace ui {

using analysis::Copy;

namespace {

// The order is that of the columns. The constructor stores widgets by position here, while list()
// and summary() index by the value of Copy minus 1, so both orders must match.
constexpr std::array<Copy, 3> kCopies{Copy::Fat1, Copy::Fat2, Copy::Merged};

// The length is passed on because a string_view need not end with a null character.
QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// "17, 18, 40" for a list of sectors, cut after a screenful.
QString sectorList(const std::vector<std::uint16_t>& sectors) { return qs(analysis::sectorList(sectors, ", ", 40)); }

// Starts with the status label, then appends each remark that applies. The number of unreadable
// sectors is added only for a damaged file, not for a directory.
QString statusText(const analysis::DamagedEntry& e) {
    QString s = qs(analysis::statusLabel(e.status));
    if (e.status == analysis::FileStatus::Damaged && !e.directory)
        s += QStringLiteral(" (%1)").arg(count(e.unreadable.size(), "secteur", "secteurs"));
    if (e.listingIncomplete) s += QStringLiteral(", ") + tr("liste peut-être incomplète");
    if (e.cutByFat) s += QStringLiteral(", ") + tr("coupée par la FAT illisible");
    for (const analysis::Fault fault : e.entryFaults) s += QStringLiteral(", ") + qs(analysis::faultLabel(fault));
    return s;
}

}  // namespace

// Only a reference to the state is kept, so the state must outlive the window.
DamagedFilesWindow::DamagedFilesWindow(QWidget* owner, interaction::tFenetrePrincipale& f)
    : QWidget(owner, Qt::Window), m_f(f) {
    setObjectName(QStringLiteral("FichiersEndommages"));
    setWindowTitle(kNomProgramme + QStringLiteral(" - ") + tr("Fichiers endommagés"));
    setWindowIcon(programIcon());
    // Closing destroys the window, so a pointer to it must be dropped when closed() arrives.
    setAttribute(Qt::WA_DeleteOnClose);
    auto* grid = new QGridLayout(this);
    for (std::size_t i = 0; i < kCopies.size(); ++i) {
        const Copy c = kCopies[i];
        auto* title = new QLabel(tr(std::string(analysis::copyName(c)).c_str()), this);
        title->setAlignment(Qt::AlignHCenter);
        QFont bold = title->font();
        bold.setBold(true);
        title->setFont(bold);
        grid->addWidget(title, 0, static_cast<int>(i));
        auto* list = new QTreeWidget(this);
        list->setObjectName(QStringLiteral("liste%1").arg(static_cast<int>(c)));
        list->setRootIsDecorated(false);
        list->setUniformRowHeights(true);
        list->setHeaderLabels({tr("Fichier"), tr("État"), tr("Secteurs illisibles")});
        // The path takes what the status leaves, cut in its middle (whole on hovering): however
        // long it is, the status stays in sight, at any width of the window.
        list->setTextElideMode(Qt::ElideMiddle);
        list->header()->setStretchLastSection(false);
        list->header()->setSectionResizeMode(0, QHeaderView::Stretch);
        list->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
        list->header()->setSectionResizeMode(2, QHeaderView::Interactive);
        // Starts as wide as its heading plus 16 pixels; the user can drag it wider, and the
        // tooltip repeats the text of the cell.
        list->header()->resizeSection(2, list->fontMetrics().horizontalAdvance(tr("Secteurs illisibles")) + 16);
        connect(list, &QTreeWidget::itemDoubleClicked, this, [this, c, list](QTreeWidgetItem* item, int) {
            activate(c, list->indexOfTopLevelItem(item));
        });
        grid->addWidget(list, 1, static_cast<int>(i));
        auto* line = new QLabel(this);
        line->setObjectName(QStringLiteral("resume%1").arg(static_cast<int>(c)));
        line->setWordWrap(true);
        line->setTextFormat(Qt::PlainText);
        grid->addWidget(line, 2, static_cast<int>(i));
        m_lists[i] = list;
        m_summaries[i] = line;
    }
    resize(960, 360);
    refresh();
}

// Emitted on destruction, so it comes both when the user closes the window and when its owner
// deletes it. A receiver should only forget the window, not use it.
DamagedFilesWindow::~DamagedFilesWindow() { emit closed(); }

QTreeWidget* DamagedFilesWindow::list(Copy copy) const { return m_lists[static_cast<std::size_t>(copy) - 1]; }
QLabel* DamagedFilesWindow::summary(Copy copy) const { return m_summaries[static_cast<std::size_t>(copy) - 1]; }

void DamagedFilesWindow::refresh() {
    interaction::tFenetrePrincipale& f = m_f;
    // The merged copy is made where it is shown.
    if (f.TabSecteurs1 && f.TabSecteurs2 && !f.mergedMap) (void)analysis::ensureMerged(f.volume(), f.findings());
    // The report's entries point at nodes inside these trees. Holding the maps and trees here
    // keeps those nodes usable by targetOf even if the state takes on others before the next
    // refresh. It comes after the merge, so the merged copy is held as well.
    m_keep = {f.TabSecteurs1, f.TabSecteurs2, f.mergedMap, f.pTeteArbreFAT1, f.pTeteArbreFAT2, f.mergedTree};
    m_report = analysis::damageReport(f.volume(), f.findings());
    for (const Copy c : kCopies) {
        const analysis::CopyDamage& d = m_report.of(c);
        QTreeWidget* l = list(c);
        l->clear();
        // The list has already been emptied, so a copy without a map shows no rows from an earlier
        // refresh.
        if (!d.present) {
            summary(c)->setText(tr("Cette copie n'a pas de carte des secteurs."));
            continue;
        }
        // Long paths are looked up by the address of the node. An entry without a match, or a copy
        // without a tree, falls back on the path in the report.
        std::unordered_map<const analysis::tDonneesFichier*, std::string> paths;
        if (const analysis::tRepertoire* root = analysis::treeOf(f, c)) paths = analysis::longPaths(*root);
        QList<QTreeWidgetItem*> items;
        for (const analysis::DamagedEntry& e : d.entries) {
            const auto it = paths.find(e.node);
            QString shown = it != paths.end() ? QString::fromStdString(it->second) : QString::fromStdString(e.path);
            // A file with a long name also shows its nodeName in brackets, and the tooltip adds
            // the report's path on a second line.
            if (e.node != nullptr && !e.node->longName.empty())
                shown += QStringLiteral(" (") + QString::fromStdString(analysis::nodeName(*e.node)) + QLatin1Char(')');
            auto* item = new QTreeWidgetItem({shown, statusText(e), sectorList(e.unreadable)});
            item->setToolTip(0, shown + QLatin1Char('\n') + QString::fromStdString(e.path));
            item->setToolTip(2, item->text(2));
            items << item;
        }
        l->addTopLevelItems(items);
        QString line = d.entries.empty() ? tr("Aucun fichier endommagé.")
                                         : tr("%1 par des secteurs illisibles.").arg(count(d.touched(), "fichier touché", "fichiers touchés"));
        // Added on a line of its own, even when no file is damaged.
        if (!d.unownedUnreadable.empty())
            line += QLatin1Char('\n') + tr("Secteurs illisibles sans fichier : %1.").arg(sectorList(d.unownedUnreadable));
        summary(c)->setText(line);
    }
}

// Prefers the first unreadable sector, then the first shared one, then the start of the file:
// unreadable sectors 17 and 18 give 17. The start counts only from cluster 2, where FAT data
// clusters begin, and only if it lies on the disk. Row -1, which Qt returns for an item it does
// not find, gives nothing.
std::optional<std::uint16_t> DamagedFilesWindow::targetOf(Copy copy, int row) const {
    const analysis::CopyDamage& d = m_report.of(copy);
    if (row < 0 || static_cast<std::size_t>(row) >= d.entries.size()) return std::nullopt;
    const analysis::DamagedEntry& e = d.entries[static_cast<std::size_t>(row)];
    if (!e.unreadable.empty()) return e.unreadable.front();
    if (!e.shared.empty()) return e.shared.front();
    if (e.node != nullptr && e.node->ClusterDepart >= 2 && e.node->SecteurDepart < m_f.NbSecteurs)
        return e.node->SecteurDepart;
    return std::nullopt;
}

void DamagedFilesWindow::activate(Copy copy, int row) {
    // An entry with no sector to go to makes the double click do nothing.
    if (const auto n = targetOf(copy, row)) emit sectorChosen(*n);
}

}  // namespace ui
