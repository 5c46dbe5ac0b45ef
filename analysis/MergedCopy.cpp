/*
 * Builds a third view of the disk's FAT by choosing, sector by sector, between the two copies read
 * by the analysis, then decodes the result into a map and a tree like those of the copies.
 * ensureMerged does this on demand and keeps the result in Findings, where a set mergedMap means
 * the work is done; releaseMerged clears it. When one copy can serve for the whole FAT, its map
 * and tree are shared instead. The accessors let callers treat the three views alike, and
 * fatDifferences compares the two images cluster by cluster, without using the merge.
 */
#include "analysis/MergedCopy.h"

#include "base/Translate.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "analysis/Consistency.h"
#include "analysis/FatAnalysis.h"
#include "analysis/Findings.h"
#include "analysis/Tree.h"
#include "analysis/Volume.h"
#include "disk/FatEntry.h"

namespace analysis {
namespace {

// Has static lifetime because consistencyOf returns a reference to it for a value outside the
// enumeration.
const Consistency kNoConsistency{};

bool contains(const std::vector<std::uint32_t>& v, std::uint32_t n) { return std::find(v.begin(), v.end(), n) != v.end(); }

// For each FAT sector, how many live entries of a copy's tree are consistent and have an entry of
// their chain in it.
std::vector<std::uint32_t> agreeingEntries(const Volume& f, const tTabSecteurs& map,
                                           const tRepertoire& root, const Consistency& c, std::uint32_t S) {
    const std::uint32_t B = f.F()[disk::id_NbOctetsSecteur];
    const std::uint32_t C = std::max<std::uint32_t>(f.F()[disk::id_NbSecteursCluster], 1);
    const bool fat16 = fat16Entries(f);
    // Faults are matched by node address, so c must come from a check of this same root. Sorting
    // allows a binary search for each node counted.
    std::vector<const tDonneesFichier*> faulty;
    faulty.reserve(c.faults.size());
    for (const NodeFault& nf : c.faults) faulty.push_back(nf.node);
    std::sort(faulty.begin(), faulty.end());
    // Keeps the walk inside both the disk and the map's records; passage is sized to match.
    const std::uint32_t limit = std::min<std::uint32_t>(f.NbSecteurs, disk::kMapRecords);
    std::vector<std::uint32_t> out(S, 0);
    // Marking with the node's number saves clearing both tables between nodes. Numbers start at 1,
    // so 0 means not met yet.
    std::vector<std::uint32_t> lastCounted(S, 0);    // last node counted in each FAT sector (number)
    std::vector<std::uint32_t> passage(limit, 0);   // last node whose walk passed a sector (number)
    std::uint32_t number = 0;
    auto count = [&](const tDonneesFichier& d) {
        ++number;
        if (d.ClusterDepart < 2 || std::binary_search(faulty.begin(), faulty.end(), &d)) return;
        // The chain as fileChain walks it, one cluster at a time.
        for (std::uint32_t s = d.SecteurDepart; s != 0 && s < limit && passage[s] != number; s = map[s].SectSuiv) {
            passage[s] = number;
            // A cluster has one FAT entry, so its first sector alone is counted. With C = 2 and
            // the file area at sector 14, sector 18 gives cluster (18 - 14) / 2 + 2 = 4, and
            // sector 19 is skipped.
            if (s < f.ZoneFichiers || (s - f.ZoneFichiers) % C != 0) continue;
            const std::uint32_t k = (s - f.ZoneFichiers) / C + 2;
            const std::uint32_t offset = disk::fatEntryOffset(k, fat16);
            // A 12-bit entry can straddle two FAT sectors: with 512-byte sectors, cluster 341
            // starts at byte 511 and counts for sectors 0 and 1. When both bytes lie in one
            // sector, lastCounted stops the second count.
            for (const std::uint32_t j : {offset / B, (offset + 1) / B})
                if (j < S && lastCounted[j] != number) {
                    lastCounted[j] = number;
                    ++out[j];
                }
        }
    };
    // Depth is bounded by the tree builder.
    auto visit = [&](auto&& self, const tRepertoire& r) -> void {
        for (const auto& sub : r.SousRepertoires) {
            // Skips the erased directory's whole subtree, so files listed under it give no weight
            // to the copy either.
            if (sub->Donnees.erased()) continue;
            count(sub->Donnees);
            self(self, *sub);
        }
        for (const auto& fi : r.Fichiers)
            if (!fi->Donnees.erased() && (fi->Donnees.Attribut & disk::kAttrVolume) == 0) count(fi->Donnees);
    };
    visit(visit, root);
    return out;
}

void shareCopy(Findings& f, Copy copy) {
    f.mergedMap = sharedMapOf(f, copy);
    f.mergedTree = sharedTreeOf(f, copy);
    f.mergedTreeError = treeErrorOf(f, copy);
    f.consistencyMerged = consistencyOf(f, copy);
}

// One body for the const and the mutable accessors.
template <class State>
auto& mapField(State& f, Copy copy) {
    switch (copy) {
    case Copy::Fat1: return f.TabSecteurs1;
    case Copy::Fat2: return f.TabSecteurs2;
    case Copy::Merged: break;
    }
    // Placed after the switch so that a value outside the enumeration also yields a valid
    // reference.
    return f.mergedMap;
}
template <class State>
auto& treeField(State& f, Copy copy) {
    switch (copy) {
    case Copy::Fat1: return f.pTeteArbreFAT1;
    case Copy::Fat2: return f.pTeteArbreFAT2;
    case Copy::Merged: break;
    }
    return f.mergedTree;
}

}  // namespace

std::shared_ptr<tTabSecteurs>& sharedMapOf(Findings& f, Copy copy) { return mapField(f, copy); }
const std::shared_ptr<tTabSecteurs>& sharedMapOf(const Findings& f, Copy copy) {
    return mapField(f, copy);
}
// Returns the field itself, not a copy of the pointer: ANALYSE_ARBORESCENCE resets and refills a
// copy's tree through this reference.
std::shared_ptr<tRepertoire>& sharedTreeOf(Findings& f, Copy copy) { return treeField(f, copy); }
const std::shared_ptr<tRepertoire>& sharedTreeOf(const Findings& f, Copy copy) {
    return treeField(f, copy);
}

const tTabSecteurs* mapOf(const Findings& f, Copy copy) { return sharedMapOf(f, copy).get(); }

const tRepertoire* treeOf(const Findings& f, Copy copy) { return sharedTreeOf(f, copy).get(); }

bool treeErrorOf(const Findings& f, Copy copy) {
    switch (copy) {
    case Copy::Fat1: return f.ErreurArborescence1;
    case Copy::Fat2: return f.ErreurArborescence2;
    case Copy::Merged: return f.mergedTreeError;
    }
    // An unknown copy counts as damaged rather than sound.
    return true;
}

// Tests the pointer as well as the flag, because the error flags start out false even when no tree
// has been built.
bool treeDamaged(const Findings& f, Copy copy) {
    return treeOf(f, copy) == nullptr || treeErrorOf(f, copy);
}

const Consistency& consistencyOf(const Findings& f, Copy copy) {
    switch (copy) {
    case Copy::Fat1: return f.consistency1;
    case Copy::Fat2: return f.consistency2;
    case Copy::Merged: return f.consistencyMerged;
    }
    return kNoConsistency;
}

std::string_view copyName(Copy copy) {
    switch (copy) {
    // The same in every language: JSON outputs carry it. Shown to a person through tr().
    case Copy::Fat1: return base::trNoop("FAT 1");
    case Copy::Fat2: return base::trNoop("FAT 2");
    case Copy::Merged: return base::trNoop("FAT fusionnée");
    }
    return {};
}

// Clears the consistency faults before the tree, since they point to its nodes. Resetting
// mergedMap is what makes the next ensureMerged start again.
void releaseMerged(Findings& f) {
    f.consistencyMerged = {};
    f.merge = {};
    f.mergedTreeError = false;
    f.mergedTree.reset();
    f.mergedMap.reset();
}

bool ensureMerged(Volume& f, Findings& found) {
    // mergedMap alone marks the merge as made, so a new analysis must be preceded by releaseMerged
    // or the old result is returned.
    if (found.mergedMap) return true;
    const std::uint16_t N = f.F()[disk::id_NbFATs];
    if (N == 0 || !found.TabSecteurs1) return false;
    found.merge = {};
    // One copy, two identical ones, or a second that could not be analysed: nothing to merge.
    if (N == 1 || !found.fatImage1 || !found.fatImage2 || !found.TabSecteurs2 || found.TabSecteurs2 == found.TabSecteurs1) {
        shareCopy(found, Copy::Fat1);
        return true;
    }
    const FatImage& a = *found.fatImage1;
    const FatImage& b = *found.fatImage2;
    const std::uint32_t B = f.F()[disk::id_NbOctetsSecteur];
    // At least one sector, so the agreeing vectors are never empty once computed; the lazy test
    // below relies on that.
    const std::uint32_t S = std::max<std::uint32_t>(f.F()[disk::id_NbSecteursFAT], 1);
    try {
        std::vector<std::uint32_t> agreeing1, agreeing2;
        found.merge.sectors.resize(S);
        bool takes1 = false, takes2 = false;   // a sector comes from one copy where the other differs
        for (std::uint32_t j = 0; j < S; ++j) {
            MergeSector& m = found.merge.sectors[j];
            const bool ko1 = contains(a.unreadable, j), ko2 = contains(b.unreadable, j);
            const std::size_t start = std::min<std::size_t>(static_cast<std::size_t>(j) * B, a.bytes.size());
            const std::size_t stop = std::min<std::size_t>(start + B, std::min(a.bytes.size(), b.bytes.size()));
            if (ko1 && ko2) {
                m.source = MergeSource::Neither;
            } else if (ko1) {
                m.source = MergeSource::Fat2Only;
            } else if (ko2) {
                m.source = MergeSource::Fat1Only;
            } else if (std::equal(a.bytes.begin() + static_cast<std::ptrdiff_t>(start),
                                  a.bytes.begin() + static_cast<std::ptrdiff_t>(stop),
                                  b.bytes.begin() + static_cast<std::ptrdiff_t>(start))) {
                m.source = MergeSource::Same;
            } else {
                // The tree walks are costly and serve disputed sectors alone, so they wait for the
                // first one and are then reused. A copy without a tree gets zeros and wins no
                // dispute except a 0 to 0 tie for FAT 1.
                if (agreeing1.empty()) {
                    agreeing1 = found.pTeteArbreFAT1 ? agreeingEntries(f, *found.TabSecteurs1, *found.pTeteArbreFAT1, found.consistency1, S)
                                               : std::vector<std::uint32_t>(S, 0);
                    agreeing2 = found.pTeteArbreFAT2 ? agreeingEntries(f, *found.TabSecteurs2, *found.pTeteArbreFAT2, found.consistency2, S)
                                               : std::vector<std::uint32_t>(S, 0);
                }
                m.agree1 = agreeing1[j];
                m.agree2 = agreeing2[j];
                // The strict comparison leaves ties to FAT 1: 5 against 5 gives Disputed1, 5
                // against 6 gives Disputed2.
                m.source = m.agree2 > m.agree1 ? MergeSource::Disputed2 : MergeSource::Disputed1;
            }
            // Same and Neither set neither flag, as they give no reason to prefer a copy.
            takes1 = takes1 || m.source == MergeSource::Fat1Only || m.source == MergeSource::Disputed1;
            takes2 = takes2 || m.source == MergeSource::Fat2Only || m.source == MergeSource::Disputed2;
        }
        // FAT 1 already holds the chosen content throughout, for example with Same, Fat1Only and
        // Disputed1 sectors. This test comes first, so a FAT with only Same and Neither sectors
        // also ends here.
        if (!takes2) {
            shareCopy(found, Copy::Fat1);
            return true;
        }
        if (!takes1) {
            shareCopy(found, Copy::Fat2);
            return true;
        }

        FatImage merged;
        // Sectors neither copy could supply stay at zero, which would read as free clusters;
        // listing them in unreadable is what tells the decoder otherwise.
        merged.bytes.assign(a.bytes.size(), 0);
        for (std::uint32_t j = 0; j < S; ++j) {
            const MergeSource src = found.merge.sectors[j].source;
            if (src == MergeSource::Neither) {
                merged.unreadable.push_back(j);
                continue;
            }
            const bool fromFat2 = src == MergeSource::Fat2Only || src == MergeSource::Disputed2;
            const std::size_t start = static_cast<std::size_t>(j) * B;
            if (start >= merged.bytes.size()) break;
            // The image may end inside the last sector, so the copy stops at its end.
            const std::size_t n = std::min<std::size_t>(B, merged.bytes.size() - start);
            std::memcpy(merged.bytes.data() + start, (fromFat2 ? b : a).bytes.data() + start, n);
        }
        auto sectorMap = newSectorMap();
        // Throwing sends a failed decode through the same cleanup as a failed allocation.
        if (!decodeFatImage(f, merged, *sectorMap)) throw std::bad_alloc();
        std::shared_ptr<tRepertoire> tree;
        std::uint8_t code = er_Aucune;
        {
            // buildTree moves the current sector and overwrites its contents; the inner scope
            // restores both as soon as the tree is read.
            disk::PositionGuard keep(f);
            // The last argument makes buildTree treat sectors already in the failed-read log as
            // unreadable instead of trying the drive again.
            code = buildTree(f, *sectorMap, tree, true);
        }
        found.mergedMap = sectorMap;
        found.mergedTree = tree;
        // A tree read with errors is still kept for display, with the flag set.
        found.mergedTreeError = code != er_Aucune || !tree;
        if (tree) {
            found.consistencyMerged = checkConsistency(f, *sectorMap, *tree);
            found.mergedTreeError = found.mergedTreeError || found.consistencyMerged.treeFault;
        }
        return true;
    } catch (const std::bad_alloc&) {
        // mergedMap may already be set when a later allocation fails; left in place, it would make
        // the next call report a finished merge.
        found.mergedMap.reset();
        found.mergedTree.reset();
        found.consistencyMerged = {};
        found.merge = {};
        return false;
    }
}

std::vector<FatDifference> fatDifferences(const Volume& f, const Findings& found) {
    std::vector<FatDifference> out;
    if (f.F()[disk::id_NbFATs] < 2 || !found.fatImage1 || !found.fatImage2 || !found.TabSecteurs1 || !found.TabSecteurs2) return out;
    const FatImage& a = *found.fatImage1;
    const FatImage& b = *found.fatImage2;
    const std::uint32_t B = f.F()[disk::id_NbOctetsSecteur];
    const std::uint32_t C = f.F()[disk::id_NbSecteursCluster];
    // C is the loop's step and a divisor, B a divisor: a zero C would also keep the loop from
    // advancing.
    if (C == 0 || B == 0) return out;
    const bool fat16 = fat16Entries(f);
    const std::uint32_t limit = std::min<std::uint32_t>(f.NbSecteurs, disk::kMapRecords);
    for (std::uint32_t s = f.ZoneFichiers; s < limit; s += C) {
        const std::uint32_t k = (s - f.ZoneFichiers) / C + 2;
        const std::uint32_t offset = disk::fatEntryOffset(k, fat16);
        // Both bytes of the entry must be readable in both copies, or a straddling entry would be
        // compared on bytes that were never read.
        const std::uint32_t j1 = offset / B, j2 = (offset + 1) / B;
        if (contains(a.unreadable, j1) || contains(a.unreadable, j2) || contains(b.unreadable, j1) ||
            contains(b.unreadable, j2))
            continue;
        const std::uint32_t v1 = fatEntry(f, a.bytes, k), v2 = fatEntry(f, b.bytes, k);
        if (v1 == v2) continue;
        // The owners are borrowed pointers to nodes of the two trees, so the list must not be used
        // after those trees are released.
        out.push_back({k, v1, v2, (*found.TabSecteurs1)[s].FichierHote, (*found.TabSecteurs2)[s].FichierHote});
    }
    return out;
}

}  // namespace analysis
