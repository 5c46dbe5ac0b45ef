#pragma once
// What the analysis found on a volume, as a value the controller keeps: the condition flags, the
// usage maps and trees of the two FAT copies, what was read of each copy and how it agrees with
// its tree, the merged copy, the five results and the report, the deleted-and-lost lines.

#include <cstdint>
#include <memory>
#include <string>

#include "analysis/Copies.h"
#include "analysis/Driver.h"
#include "analysis/UsageMap.h"

namespace analysis {

struct Findings {
    // FAT 2 may share FAT 1's map or tree: shared_ptr releases a shared one once.
    bool ErreurFAT1 = false;
    bool ErreurFAT2 = false;
    bool ErreurArborescence1 = false;
    bool ErreurArborescence2 = false;
    bool FATsIdentiques = false;
    std::shared_ptr<tRepertoire> pTeteArbreFAT1;
    std::shared_ptr<tRepertoire> pTeteArbreFAT2;
    std::shared_ptr<tTabSecteurs> TabSecteurs1;
    std::shared_ptr<tTabSecteurs> TabSecteurs2;
    // The five results and the report of the last analysis.
    AnalysisOutcome lastAnalysis;
    // What the analysis read of each FAT copy (fatImage2 stays empty when FAT 2 shares FAT 1's
    // map), and how each copy's chains agree with its tree's entries.
    std::shared_ptr<const FatImage> fatImage1;
    std::shared_ptr<const FatImage> fatImage2;
    Consistency consistency1;
    Consistency consistency2;
    // The copy merged from the two per FAT sector, made only where it is shown (ensureMerged);
    // it may designate FAT 1's map and tree when there is nothing to merge.
    std::shared_ptr<tTabSecteurs> mergedMap;
    std::shared_ptr<tRepertoire> mergedTree;
    bool mergedTreeError = false;
    Consistency consistencyMerged;
    MergeInfo merge;
    // The report's lines on deleted files and lost chains (Volume::reportDeletedAndLost).
    std::string deletedAndLostLines;
    // The boot sector, the FATs and the root directory of the last analysis hold only zeros.
    bool blankDisk = false;
};

}  // namespace analysis
