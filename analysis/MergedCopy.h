#pragma once
// The FAT merged from the two copies, one FAT sector at a time, and the difference of the copies.

#include <cstdint>
#include <vector>

#include "analysis/Copies.h"

namespace analysis {

// Makes the merged copy of the last analysis when it is not made yet: mergedMap, mergedTree,
// mergedTreeError, consistencyMerged and merge. Each FAT sector comes from the copy that could be
// read there when only one could; from either when both read the same; where both read and
// differ, from the copy whose entries in that sector agree with more live directory entries (the
// consistency rule), FAT 1 on a tie, the sector then recorded as disputed. Where neither copy
// could be read, the entries are lost and the chains through them cut (us_FATDefectueuse). A
// merge equal to one copy designates that copy's map and tree instead of building them again.
// Reads directory sectors for the merged tree; the current sector and its contents are put back.
// Returns false when the disk has no FAT, or on a memory shortage (nothing merged then).
bool ensureMerged(Volume& f, Findings& found);

// Drops the merged copy; the next ensureMerged makes it again.
void releaseMerged(Findings& f);

// A cluster whose entries differ between the two copies, with the node that owns its first
// sector in each copy's map (nullptr for none).
struct FatDifference {
    std::uint32_t cluster = 0;
    std::uint32_t value1 = 0;
    std::uint32_t value2 = 0;
    const tDonneesFichier* owner1 = nullptr;
    const tDonneesFichier* owner2 = nullptr;
};

// Every cluster of the disk whose entries differ, in cluster order. Entries that lie in a FAT
// sector one copy could not read are not compared. Empty when the copies are identical, when
// the disk has fewer than two FATs, or when a copy could not be analysed.
[[nodiscard]] std::vector<FatDifference> fatDifferences(const Volume& f, const Findings& found);

}  // namespace analysis
