#pragma once
// Beyond the two FAT copies of the analysis: what was read of each copy, how each agrees with the
// directory entries, and a third copy merged from the two per FAT sector. Plain values kept in
// the findings beside the copies' maps and trees.

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "analysis/UsageMap.h"

namespace analysis {

struct Volume;
struct Findings;

enum class Copy : std::uint8_t { Fat1 = 1, Fat2 = 2, Merged = 3 };

// One FAT copy as the analysis read it: its bytes (unreadable sectors left zero) and the index,
// from 0 within the copy, of every sector of it that could not be read.
struct FatImage {
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint32_t> unreadable;
};

// Why a live entry and its chain in a copy disagree. In order of precedence: a node gets the
// first that applies.
enum class Fault : std::uint8_t {
    None,
    OutsideDisk,       // the chain starts or leads past the disk (or to cluster 1)
    StartNotAllocated, // the first cluster is free, reserved or bad (a directory: or below 2)
    DirectoryTwice,    // a directory whose first cluster another live directory, or an ancestor, has
    Loop,              // the chain comes back onto itself
    Cut,               // a link leads to a free, reserved or bad cluster, or the chain is shorter than the size
    TooLong,           // the chain is longer than the size says
    CrossLinked,       // the chain shares sectors with another live entry's
    // Faults of the entry itself rather than of its chain, kept apart (Consistency::entryFaults):
    // the chain may be sound and the file whole.
    InvalidName,       // its 8.3 name holds a byte no name may hold (kNameInvalid)
    BadDotEntry,       // a sub-directory whose "." or ".." is missing, out of place or wrong
    DuplicateName,     // a live entry of the same directory had its name before it
};
inline constexpr std::size_t kNbFaults = 11;
[[nodiscard]] inline bool entryFault(Fault f) { return f >= Fault::InvalidName; }

// The label of a fault, as the report counts them, in the language of the texts shown.
[[nodiscard]] std::string_view faultLabel(Fault fault);

struct NodeFault {
    const tDonneesFichier* node = nullptr;   // into the tree of the same copy
    Fault fault = Fault::None;
    bool directory = false;
};

// The check of one copy: every inconsistent live entry, in the tree's order.
struct Consistency {
    std::vector<NodeFault> faults;                   // chain faults, one per entry at most
    std::vector<NodeFault> entryFaults;              // faults of the entries themselves, one per entry and kind
    std::array<std::uint32_t, kNbFaults> counts{};   // by Fault
    // An inconsistent entry is a directory, or an entry is faulty itself.
    bool treeFault = false;
    // Chains that contradict their entries: the FAT copy is damaged.
    [[nodiscard]] bool any() const { return !faults.empty(); }
    [[nodiscard]] bool anyAtAll() const { return !faults.empty() || !entryFaults.empty(); }
    [[nodiscard]] Fault of(const tDonneesFichier* node) const;
};

// Where each sector of the merged FAT comes from.
enum class MergeSource : std::uint8_t {
    Same,        // both copies read it and agree
    Fat1Only,    // FAT 2 could not be read there
    Fat2Only,    // FAT 1 could not be read there
    Neither,     // unreadable in both: its entries are lost, the chains through them cut
    Disputed1,   // both read, they differ, FAT 1 taken (more entries agree with it, or a tie)
    Disputed2,   // both read, they differ, FAT 2 taken
};

struct MergeSector {
    MergeSource source = MergeSource::Same;
    std::uint32_t agree1 = 0;   // live entries consistent through this sector, in each copy
    std::uint32_t agree2 = 0;
};

// The merge of the last analysis: one record per FAT sector (empty when no merge was made).
struct MergeInfo {
    std::vector<MergeSector> sectors;
};

// One accessor per copy, for every view that offers the three: the map, the tree, whether the
// tree is damaged and the consistency of FAT 1, FAT 2 or the merged copy (nullptr, true and an
// empty result for a copy that is not there; the merged one exists once ensureMerged made it).
[[nodiscard]] const tTabSecteurs* mapOf(const Findings& f, Copy copy);
[[nodiscard]] const tRepertoire* treeOf(const Findings& f, Copy copy);
[[nodiscard]] bool treeDamaged(const Findings& f, Copy copy);
[[nodiscard]] const Consistency& consistencyOf(const Findings& f, Copy copy);
// The tree's own error flag (ErreurArborescence1, 2 or the merged copy's), without treeDamaged's
// "no tree is damaged".
[[nodiscard]] bool treeErrorOf(const Findings& f, Copy copy);
// The findings' shared pointers behind mapOf and treeOf, for the code that fills a copy (the
// analysis), shares it (the merge) or keeps it alive past the next analysis (the deleted scan).
[[nodiscard]] std::shared_ptr<tTabSecteurs>& sharedMapOf(Findings& f, Copy copy);
[[nodiscard]] const std::shared_ptr<tTabSecteurs>& sharedMapOf(const Findings& f, Copy copy);
[[nodiscard]] std::shared_ptr<tRepertoire>& sharedTreeOf(Findings& f, Copy copy);
[[nodiscard]] const std::shared_ptr<tRepertoire>& sharedTreeOf(const Findings& f, Copy copy);
// "FAT 1", "FAT 2", "FAT fusionnée".
[[nodiscard]] std::string_view copyName(Copy copy);

}  // namespace analysis
