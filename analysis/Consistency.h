#pragma once
// Whether a copy's chains agree with the directory entries of its tree. One rule, used by the
// report and by the merge of the two copies: a file of size s > 0 owns exactly
// ceil(s / cluster bytes) clusters and a file of size 0 has first cluster 0; a directory may have
// any length; no two live entries share a sector; a chain starts on an allocated cluster, stays
// on the disk and never comes back onto itself; a directory is met once. Erased entries (and
// everything below an erased directory), volume labels and the root are not checked. A chain
// that reaches a cluster whose entry lay in an unreadable FAT sector is not judged past it: that
// is damage, not disagreement. Beside the chains, the entries themselves (Consistency::entryFaults):
// a name no name may be, "." and ".." of a sub-directory, a live name twice in one directory.

#include <string>

#include "analysis/Copies.h"

namespace analysis {

[[nodiscard]] Consistency checkConsistency(const Volume& f, const tTabSecteurs& map,
                                           const tRepertoire& root);

// Checks the copies of the last analysis into consistency1 and consistency2 (a copy that shares
// FAT 1's map and tree shares its result), then marks damaged (ErreurFAT1, ErreurFAT2) a copy in
// which the analysis met an unreadable FAT sector or whose chains contradict its entries, and
// its tree (ErreurArborescence1, 2) when an inconsistent entry is a directory. Flags already set
// stay set.
void evaluateCopies(Volume& f, Findings& found);

// "FAT 1 : 23 fichiers incohérents (chaîne coupée : 20, croisement : 3)." for a copy with
// inconsistent entries; empty for a consistent one. copyName: "FAT 1", "FAT 2", "FAT fusionnée".
[[nodiscard]] std::string consistencyLine(std::string_view copyName, const Consistency& c);

// The report's lines after its advice, joined by "\n\r": one per copy with inconsistent entries
// (consistencyLine), then, when reportDamage is set, the lines on the damage (damageReportLines).
// Empty when there is nothing to add, so an intact disk's report is unchanged.
[[nodiscard]] std::string damageLines(const Volume& f, const Findings& found);

}  // namespace analysis
