#pragma once
// "Fichiers endommagés": the files and directories that are not intact, for FAT 1, FAT 2 and the
// merged copy side by side, each with its status and its unreadable sectors. A view over the
// damage value (analysis::damageReport); a double-click makes the entry's first unreadable
// sector the current one.

#include <QWidget>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "analysis/Damage.h"

namespace interaction { struct tFenetrePrincipale; }

class QLabel;
class QTreeWidget;
class QTreeWidgetItem;

namespace ui {

class DamagedFilesWindow : public QWidget {
    Q_OBJECT
public:
    // A window of its own over owner, listing from the state f; a row activated goes out as
    // sectorChosen, to the window that owns it.
    DamagedFilesWindow(QWidget* owner, interaction::tFenetrePrincipale& f);
    ~DamagedFilesWindow() override;

    // Builds the lists again from the state: after an analysis, or a read that failed.
    void refresh();
    // The list of a copy, and the line under it.
    [[nodiscard]] QTreeWidget* list(analysis::Copy copy) const;
    [[nodiscard]] QLabel* summary(analysis::Copy copy) const;
    // The sector a double-click on this row goes to: the first unreadable one of its chain, else
    // the first it shares with another entry, else its first sector; nothing for an entry
    // without data.
    [[nodiscard]] std::optional<std::uint16_t> targetOf(analysis::Copy copy, int row) const;
    void activate(analysis::Copy copy, int row);

signals:
    void closed();
    void sectorChosen(std::uint16_t sector);

private:
    interaction::tFenetrePrincipale& m_f;
    analysis::DamageReport m_report;
    // What the report's node pointers designate, kept alive with it.
    std::vector<std::shared_ptr<const void>> m_keep;
    std::array<QTreeWidget*, 3> m_lists{};
    std::array<QLabel*, 3> m_summaries{};
};

}  // namespace ui
