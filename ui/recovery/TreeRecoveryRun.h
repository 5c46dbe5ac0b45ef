#pragma once
// A whole folder of a tree recovered from the recovery dialog: the destination chosen in a folder
// dialog, a progress dialog that can cancel, then a summary box that lists the damaged files and
// offers to open the destination.

#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "analysis/Copies.h"
#include "analysis/UsageMap.h"
#include "recovery/TreeRecovery.h"

class QWidget;
namespace interaction { struct tFenetrePrincipale; }

namespace recovery::ui {

// What the recovery of a whole tree asks, in one dialog: what dravine-cli recover offers.
struct WholeTreeChoice {
    std::string folder;                         // the destination
    analysis::Copy copy = analysis::Copy::Fat1;
    bool deleted = false;                       // the deleted files and folders too
    bool lost = false;                          // the lost chains, into "<chaînes perdues>"
    OnBad onBad = OnBad::Keep;
};

// The dialog of the whole tree's recovery, proposed filled in: returns the choice, nothing when
// cancelled. copies are the copies the disk offers, in the order shown. chooseFolder (may be
// empty: the platform's folder dialog) serves its "Parcourir..." button.
[[nodiscard]] std::optional<WholeTreeChoice> askWholeTree(
    QWidget* parent, const WholeTreeChoice& proposed, const std::vector<analysis::Copy>& copies,
    const std::function<std::optional<std::string>(QWidget* parent, const std::string& start)>& chooseFolder);

struct TreeRecoveryRun {
    // Asks for the destination folder, starting from start; nothing when cancelled. By default
    // the platform's folder dialog.
    std::function<std::optional<std::string>(QWidget* parent, const std::string& start)> chooseFolder;
    // Opens the destination in the desktop's file manager. By default QDesktopServices.
    std::function<void(const std::string& folder)> openFolder;
    // Asks what a whole tree's recovery needs (folder, copy, deleted files, lost chains,
    // unreadable sectors). By default askWholeTree.
    std::function<std::optional<WholeTreeChoice>(QWidget* parent, const WholeTreeChoice& proposed,
                                                 const std::vector<analysis::Copy>& copies)>
        chooseWholeTree;

    // Recovers source.node: asks where, runs with a progress dialog, shows the result through
    // f.Dialogue (or a box of its own). Keeps the folder chosen in f.Repertoire. Returns the
    // result when a run was made.
    std::optional<RecoveryResult> run(QWidget* parent, interaction::tFenetrePrincipale& f, TreeSource source);
    // The same into a folder already chosen, with these options (onBad; the progress is the run's).
    RecoveryResult runInto(QWidget* parent, interaction::tFenetrePrincipale& f, TreeSource source,
                           const std::string& folder, RecoveryOptions options = {});
    // The whole-tree question, through chooseWholeTree; where the folder dialog would start from.
    [[nodiscard]] std::optional<WholeTreeChoice> askWhole(QWidget* parent, const WholeTreeChoice& proposed,
                                                          const std::vector<analysis::Copy>& copies);
};

// The result box's text: the summary line, then the files that are not intact (at most a few
// dozen, then how many more), then whether the run ended.
[[nodiscard]] std::string resultBoxText(const RecoveryResult& r, const std::string& folder);

}  // namespace recovery::ui
