#include "analysis/Damage.h"

#include <algorithm>
#include <memory>
#include <set>
#include <tuple>

#include "analysis/Consistency.h"
#include "analysis/Findings.h"
#include "analysis/Plural.h"
#include "analysis/Tree.h"
#include "analysis/Volume.h"
#include "base/Translate.h"
#include "disk/Bytes.h"
#include "disk/CodePages.h"

namespace analysis {
namespace {

bool cutFault(Fault f) { return f == Fault::Cut || f == Fault::StartNotAllocated || f == Fault::OutsideDisk; }

void collectPaths(const tRepertoire& r, const std::string& prefix,
                  std::unordered_map<const tDonneesFichier*, std::string>& out) {
    out.emplace(&r.Donnees, prefix.empty() ? "/" : prefix);
    for (const auto& d : r.SousRepertoires) collectPaths(*d, prefix + "/" + nodeName(d->Donnees), out);
    for (const auto& fi : r.Fichiers) out.emplace(&fi->Donnees, prefix + "/" + nodeName(fi->Donnees));
}

}  // namespace

std::string_view statusName(FileStatus status) {
    switch (status) {
    case FileStatus::Intact: return "intact";
    case FileStatus::Damaged: return "damaged";
    case FileStatus::ChainCut: return "chain_cut";
    case FileStatus::CrossLinked: return "cross_linked";
    case FileStatus::Inconsistent: return "inconsistent";
    case FileStatus::Skipped: return "skipped";
    }
    return {};
}

std::string_view statusLabel(FileStatus status) {
    switch (status) {
    // TRANSLATORS: already English (the same word in both languages)
    case FileStatus::Intact: return base::tr("intact");
    case FileStatus::Damaged: return base::tr("endommagé");
    case FileStatus::ChainCut: return base::tr("chaîne coupée");
    case FileStatus::CrossLinked: return base::tr("croisé");
    case FileStatus::Inconsistent: return base::tr("incohérent");
    case FileStatus::Skipped: return base::tr("ignoré");
    }
    return {};
}

std::string nodeName(const tDonneesFichier& d) {
    return disk::cp850ToUtf8(std::string_view(d.Nom.data(), static_cast<std::size_t>(
                                                               std::find(d.Nom.begin(), d.Nom.end(), '\0') - d.Nom.begin())));
}

std::unordered_map<const tDonneesFichier*, std::string> nodePaths(const tRepertoire& root) {
    std::unordered_map<const tDonneesFichier*, std::string> out;
    collectPaths(root, "", out);
    return out;
}

std::size_t CopyDamage::touched() const {
    return static_cast<std::size_t>(std::count_if(entries.begin(), entries.end(), [](const DamagedEntry& e) {
        return e.bytesHit > 0 || (e.directory && !e.unreadable.empty()) || e.cutByFat;
    }));
}

std::string sectorList(const std::vector<std::uint16_t>& sectors, std::string_view separator, std::size_t limit) {
    std::string out;
    for (std::size_t i = 0; i < sectors.size(); ++i) {
        if (i == limit) return out + ", ...";
        if (i > 0) out += separator;
        out += std::to_string(sectors[i]);
    }
    return out;
}

std::vector<std::uint16_t> knownUnreadableSectors(const Volume& f) {
    const std::uint32_t limit = std::min<std::uint32_t>(f.NbSecteurs, disk::kMapRecords);
    const std::uint64_t B = f.F()[disk::id_NbOctetsSecteur];
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
    if (f.Disque != nullptr && B != 0) ranges = f.Disque->knownUnreadable(f.Lecteur, limit * B);
    std::vector<std::uint16_t> out;
    // Most disks: nothing known, nothing failed; the sectors need not be gone over one by one.
    if (ranges.empty() && f.readLog.failed.none()) return out;
    std::vector<bool> bad(limit, false);
    for (const auto& [start, end] : ranges) {
        if (end <= start) continue;
        for (std::uint64_t n = start / B; n <= (end - 1) / B && n < limit; ++n) bad[n] = true;
    }
    for (std::uint32_t n = 0; n < limit; ++n)
        if (bad[n] || f.readLog.failed[n]) out.push_back(static_cast<std::uint16_t>(n));
    return out;
}

std::uint32_t neverReadSectors(const Volume& f) {
    const std::uint32_t limit = std::min<std::uint32_t>(f.NbSecteurs, disk::kMapRecords);
    std::uint32_t n = 0;
    for (std::uint32_t s = 0; s < limit; ++s) n += f.readLog.read[s] ? 0u : 1u;
    return n;
}

namespace {

// One walk of a copy's tree for the damage: every live entry's chain against the unreadable
// sectors and against the other entries' chains. Paths are made only for what is reported.
struct Walk {
    const Volume& f;
    const tTabSecteurs& map;
    std::uint32_t limit;
    std::uint32_t B;
    const std::vector<std::uint8_t>& bad;
    const std::unordered_map<const tDonneesFichier*, Fault>& faults;

    struct WalkNode {
        const tDonneesFichier* d;
        std::int32_t parent;          // index of its directory's node, -1 for the root
        bool directory;
        bool cutByFat = false;
        bool crossed = false;
        std::uint32_t bytesHit = 0;
        std::int32_t unreadableList = -1; // index into lists, -1: none
    };
    std::vector<WalkNode> nodes;
    std::vector<std::vector<std::uint16_t>> lists;   // unreadable sectors of the nodes that have some
    std::vector<std::int32_t> owner;
    std::vector<std::uint32_t> walkMark;               // last node (index + 1) whose walk passed a sector
    std::vector<bool> crossNoted;
    std::vector<CrossLinkedSector> crossLinks;

    void own(std::size_t i, std::uint32_t s) {
        if (owner[s] < 0) {
            owner[s] = static_cast<std::int32_t>(i);
            return;
        }
        const auto other = static_cast<std::size_t>(owner[s]);
        if (other == i) return;
        if (!crossNoted[s]) {   // the first two owners of a sector, once
            crossNoted[s] = true;
            crossLinks.push_back({static_cast<std::uint16_t>(s), nodes[other].d, nodes[i].d});
        }
        nodes[other].crossed = true;
        nodes[i].crossed = true;
    }
    // The sectors of node i's chain that another live entry's chain holds too, walked as add() walks it.
    [[nodiscard]] std::vector<std::uint16_t> sharedOf(std::size_t i) {
        std::vector<std::uint16_t> out;
        if (nodes[i].parent < 0) {   // the root directory: its own sectors
            const std::uint32_t start = disk::firstRootSector(f.F());
            const std::uint32_t count = std::max<std::uint32_t>(f.F()[disk::id_NbSecteursRacine], 1);
            for (std::uint32_t n = start; n < start + count && n < limit; ++n)
                if (crossNoted[n]) out.push_back(static_cast<std::uint16_t>(n));
            return out;
        }
        const tDonneesFichier& d = *nodes[i].d;
        if (d.ClusterDepart < 2) return out;
        const auto mark = static_cast<std::uint32_t>(nodes.size() + i + 1);   // no walk of add() used it
        for (std::uint32_t n = d.SecteurDepart; n != 0 && n < limit && walkMark[n] != mark; n = map[n].SectSuiv) {
            walkMark[n] = mark;
            if (crossNoted[n]) out.push_back(static_cast<std::uint16_t>(n));
        }
        return out;
    }
    void addUnreadable(std::size_t i, std::uint16_t s) {
        if (nodes[i].unreadableList < 0) {
            nodes[i].unreadableList = static_cast<std::int32_t>(lists.size());
            lists.emplace_back();
        }
        lists[static_cast<std::size_t>(nodes[i].unreadableList)].push_back(s);
    }

    void add(const tDonneesFichier& d, bool directory, std::int32_t parent) {
        const std::size_t i = nodes.size();
        nodes.push_back({&d, parent, directory});
        if (d.ClusterDepart < 2) return;
        const auto fileSize = static_cast<std::uint64_t>(static_cast<std::uint32_t>(d.Taille));
        const auto mark = static_cast<std::uint32_t>(i + 1);
        bool badFat = false;
        std::uint64_t k = 0;
        // As fileChain walks it: to 0, a sector already passed, or the disk's end.
        for (std::uint32_t n = d.SecteurDepart; n != 0 && n < limit && walkMark[n] != mark; n = map[n].SectSuiv, ++k) {
            walkMark[n] = mark;
            own(i, n);
            badFat = badFat || map[n].Utilisation == us_FATDefectueuse;
            if (!bad[n]) continue;
            addUnreadable(i, static_cast<std::uint16_t>(n));
            const std::uint64_t start = k * B;
            if (!directory && start < fileSize)
                nodes[i].bytesHit += static_cast<std::uint32_t>(std::min<std::uint64_t>(B, fileSize - start));
        }
        // Where the entry of an unreadable FAT sector ends the chain, the rest is unknown: for a
        // file, cut unless what was found already holds its size.
        nodes[i].cutByFat = badFat && (directory || k * B < fileSize);
    }

    // Depth is bounded by the tree builder.
    void visit(const tRepertoire& r, std::int32_t here) {
        for (const auto& sub : r.SousRepertoires) {
            if (sub->Donnees.erased()) continue;
            const auto i = static_cast<std::int32_t>(nodes.size());
            add(sub->Donnees, true, here);
            visit(*sub, i);
        }
        for (const auto& fi : r.Fichiers)
            if (!fi->Donnees.erased() && (fi->Donnees.Attribut & disk::kAttrVolume) == 0) add(fi->Donnees, false, here);
    }

    // Paths of the directories asked so far, by node: a file's path is its directory's and its name.
    mutable std::unordered_map<std::size_t, std::string> dirPaths;
    [[nodiscard]] const std::string& dirPath(std::size_t i) const {
        const auto it = dirPaths.find(i);
        if (it != dirPaths.end()) return it->second;
        std::string p = nodes[i].parent <= 0 ? std::string() : dirPath(static_cast<std::size_t>(nodes[i].parent));
        if (nodes[i].parent >= 0) p += "/" + nodeName(*nodes[i].d);
        return dirPaths.emplace(i, std::move(p)).first->second;
    }
    [[nodiscard]] std::string path(std::size_t i) const {
        if (nodes[i].parent < 0) return "/";
        if (nodes[i].directory) return dirPath(i);
        return (nodes[i].parent == 0 ? std::string() : dirPath(static_cast<std::size_t>(nodes[i].parent))) + "/" +
               nodeName(*nodes[i].d);
    }

    // An unreadable sector of its own, or the tree's reading stopped before its end.
    [[nodiscard]] static bool listingIncomplete(const WalkNode& n) {
        return n.unreadableList >= 0 || (n.d->entryFlags & kListingCut) != 0;
    }

    [[nodiscard]] FileStatus status(std::size_t i, Fault fault) const {
        const WalkNode& n = nodes[i];
        if (n.cutByFat || cutFault(fault)) return FileStatus::ChainCut;
        if (fault == Fault::CrossLinked || n.crossed) return FileStatus::CrossLinked;
        if (fault != Fault::None) return FileStatus::Inconsistent;
        if (n.bytesHit > 0 || (n.directory && listingIncomplete(n))) return FileStatus::Damaged;
        return FileStatus::Intact;
    }
};

struct Prepared {
    std::vector<std::uint8_t> bad;
    std::unordered_map<const tDonneesFichier*, Fault> faults;
};

// The walk of a copy's tree; nullptr-free only when the copy is there.
bool walkCopy(const Volume& f, const Findings& found, Copy copy, const std::vector<std::uint16_t>& unreadable,
              Prepared& prepared, std::unique_ptr<Walk>& w, bool withFaults = true) {
    const tTabSecteurs* map = mapOf(found, copy);
    const tRepertoire* root = treeOf(found, copy);
    if (map == nullptr || root == nullptr) return false;
    const std::uint32_t limit = std::min<std::uint32_t>(f.NbSecteurs, disk::kMapRecords);
    prepared.bad.assign(limit, 0);
    for (const std::uint16_t s : unreadable)
        if (s < limit) prepared.bad[s] = 1;
    if (withFaults)
        for (const NodeFault& nf : consistencyOf(found, copy).faults) prepared.faults.emplace(nf.node, nf.fault);
    w = std::make_unique<Walk>(Walk{f, *map, limit, f.F()[disk::id_NbOctetsSecteur], prepared.bad, prepared.faults, {}, {}, {}, {}, {}, {}, {}});
    w->owner.assign(limit, -1);
    w->walkMark.assign(limit, 0);
    w->crossNoted.assign(limit, false);
    // The root directory: its sectors are its own, and an unreadable one hides part of its listing.
    w->nodes.push_back({&root->Donnees, -1, true});
    const std::uint32_t start = disk::firstRootSector(f.F());
    const std::uint32_t count = std::max<std::uint32_t>(f.F()[disk::id_NbSecteursRacine], 1);
    for (std::uint32_t s = start; s < start + count && s < limit; ++s) {
        w->own(0, s);
        if (prepared.bad[s]) w->addUnreadable(0, static_cast<std::uint16_t>(s));
    }
    w->visit(*root, 0);
    return true;
}

}  // namespace

CopyDamage copyDamage(const Volume& f, const Findings& found, Copy copy, const std::vector<std::uint16_t>& unreadable,
                      bool sharedSectors) {
    CopyDamage out;
    out.copy = copy;
    Prepared prepared;
    std::unique_ptr<Walk> w;
    if (!walkCopy(f, found, copy, unreadable, prepared, w)) return out;
    out.present = true;
    std::unordered_map<const tDonneesFichier*, std::vector<Fault>> entryFaults;
    for (const NodeFault& nf : consistencyOf(found, copy).entryFaults) entryFaults[nf.node].push_back(nf.fault);
    std::vector<std::int32_t> rank(w->nodes.size(), -1);   // node -> index into out.entries
    for (std::size_t i = 0; i < w->nodes.size(); ++i) {
        const auto found = prepared.faults.find(w->nodes[i].d);
        const Fault fault = found != prepared.faults.end() ? found->second : Fault::None;
        const FileStatus st = w->status(i, fault);
        const auto own = entryFaults.find(w->nodes[i].d);
        if (st == FileStatus::Intact && own == entryFaults.end()) continue;
        const Walk::WalkNode& n = w->nodes[i];
        DamagedEntry e;
        e.node = n.d;
        e.path = w->path(i);
        e.directory = n.directory;
        e.status = st;
        e.fault = fault;
        if (n.unreadableList >= 0) e.unreadable = w->lists[static_cast<std::size_t>(n.unreadableList)];
        e.bytesHit = n.bytesHit;
        e.cutByFat = n.cutByFat;
        e.listingIncomplete = n.directory && Walk::listingIncomplete(n);
        if (own != entryFaults.end()) e.entryFaults = own->second;
        rank[i] = static_cast<std::int32_t>(out.entries.size());
        out.entries.push_back(std::move(e));
    }
    // The shared sectors of each reported entry, in its chain's order: walked again rather than
    // noted during the walk, where entries that all name one long chain would note every sector
    // of it for each of them.
    for (std::size_t i = 0; i < w->nodes.size() && sharedSectors; ++i)
        if (rank[i] >= 0 && w->nodes[i].crossed) out.entries[static_cast<std::size_t>(rank[i])].shared = w->sharedOf(i);
    out.crossLinked = std::move(w->crossLinks);
    for (const std::uint16_t s : unreadable)
        if (s < w->limit && w->owner[s] < 0) out.unownedUnreadable.push_back(s);
    return out;
}

namespace {

// CopyDamage::touched() of the copy without making its entries (the report needs the count only).
std::pair<std::size_t, bool> touchedCount(const Volume& f, const Findings& found, Copy copy,
                                          const std::vector<std::uint16_t>& unreadable) {
    Prepared prepared;
    std::unique_ptr<Walk> w;
    if (!walkCopy(f, found, copy, unreadable, prepared, w, false)) return {0, false};
    std::size_t n = 0;
    for (const Walk::WalkNode& node : w->nodes)
        n += node.bytesHit > 0 || (node.directory && node.unreadableList >= 0) || node.cutByFat ? 1 : 0;
    return {n, true};
}

}  // namespace

namespace {

// Calls fn(walk, i, status) for each live file whose whole chain the copy gives (intact, or
// damaged only by unreadable data), in the tree's order.
template <class Fn>
void forEachWholeFile(const Volume& f, const Findings& found, Copy copy, const std::vector<std::uint16_t>& unreadable,
                      Fn fn) {
    Prepared prepared;
    std::unique_ptr<Walk> w;
    if (!walkCopy(f, found, copy, unreadable, prepared, w)) return;
    for (std::size_t i = 0; i < w->nodes.size(); ++i) {
        if (w->nodes[i].directory) continue;
        const auto found = prepared.faults.find(w->nodes[i].d);
        const FileStatus st = w->status(i, found != prepared.faults.end() ? found->second : Fault::None);
        if (st == FileStatus::Intact || st == FileStatus::Damaged) fn(*w, i, st);
    }
}

std::vector<std::string> completeFilesWith(const Volume& f, const Findings& found, Copy copy,
                                           const std::vector<std::uint16_t>& unreadable) {
    std::vector<std::string> out;
    forEachWholeFile(f, found, copy, unreadable, [&](Walk& w, std::size_t i, FileStatus) { out.push_back(w.path(i)); });
    return out;
}

}  // namespace

std::vector<std::string> completeFiles(const Volume& f, const Findings& found, Copy copy) {
    return completeFilesWith(f, found, copy, knownUnreadableSectors(f));
}

CopyYield copyYield(const Volume& f, const Findings& found, Copy copy) {
    CopyYield out;
    forEachWholeFile(f, found, copy, knownUnreadableSectors(f), [&](Walk&, std::size_t, FileStatus st) {
        ++out.files;
        if (st == FileStatus::Damaged) ++out.touched;
    });
    return out;
}

std::size_t mergedGain(const Volume& f, const Findings& found) {
    if (f.F()[disk::id_NbFATs] < 2 || mapOf(found, Copy::Merged) == nullptr || treeOf(found, Copy::Merged) == nullptr) return 0;
    // A merged copy that designates one of the copies gives nothing that copy does not.
    if (found.mergedMap == found.TabSecteurs1 || found.mergedMap == found.TabSecteurs2) return 0;
    // The unreadable sectors once for the three walks: asking the disk goes over every sector.
    const std::vector<std::uint16_t> unreadable = knownUnreadableSectors(f);
    const std::vector<std::string> fat1Files = completeFilesWith(f, found, Copy::Fat1, unreadable);
    const std::vector<std::string> fat2Files = completeFilesWith(f, found, Copy::Fat2, unreadable);
    std::set<std::string> separate(fat1Files.begin(), fat1Files.end());
    separate.insert(fat2Files.begin(), fat2Files.end());
    const std::vector<std::string> merged = completeFilesWith(f, found, Copy::Merged, unreadable);
    return static_cast<std::size_t>(
        std::count_if(merged.begin(), merged.end(), [&](const std::string& p) { return separate.count(p) == 0; }));
}

DamageReport damageReport(const Volume& f, const Findings& found) {
    DamageReport r;
    r.unreadable = knownUnreadableSectors(f);
    r.neverRead = neverReadSectors(f);
    for (const Copy c : {Copy::Fat1, Copy::Fat2, Copy::Merged}) {
        CopyDamage& here = r.copies[static_cast<std::size_t>(c) - 1];
        // A copy that designates an earlier one's map and tree has the same damage.
        bool done = false;
        for (const Copy earlier : {Copy::Fat1, Copy::Fat2}) {
            if (earlier >= c || mapOf(found, earlier) != mapOf(found, c) || treeOf(found, earlier) != treeOf(found, c) || mapOf(found, c) == nullptr)
                continue;
            here = r.copies[static_cast<std::size_t>(earlier) - 1];
            here.copy = c;
            done = true;
            break;
        }
        if (!done) here = copyDamage(f, found, c, r.unreadable);
    }
    return r;
}

std::string damageReportLines(const Volume& f, const Findings& found) {
    const std::uint16_t N = f.F()[disk::id_NbFATs];
    if (N == 0) return {};
    // Only the counts are kept: one copy's damage at a time, a copy that designates an earlier
    // one's map and tree counted once.
    const std::vector<std::uint16_t> unreadable = knownUnreadableSectors(f);
    std::array<std::size_t, 3> touchedBy{};
    std::array<bool, 3> present{};
    for (const Copy c : {Copy::Fat1, Copy::Fat2, Copy::Merged}) {
        const auto i = static_cast<std::size_t>(c) - 1;
        bool done = false;
        for (const Copy earlier : {Copy::Fat1, Copy::Fat2}) {
            if (earlier >= c || mapOf(found, earlier) != mapOf(found, c) || treeOf(found, earlier) != treeOf(found, c) || mapOf(found, c) == nullptr)
                continue;
            touchedBy[i] = touchedBy[static_cast<std::size_t>(earlier) - 1];
            present[i] = present[static_cast<std::size_t>(earlier) - 1];
            done = true;
            break;
        }
        if (done) continue;
        std::tie(touchedBy[i], present[i]) = touchedCount(f, found, c, unreadable);
    }
    const auto touchedOf = [&](Copy c) { return touchedBy[static_cast<std::size_t>(c) - 1]; };
    const bool mergedPresent = present[static_cast<std::size_t>(Copy::Merged) - 1];
    std::vector<Copy> copies{Copy::Fat1};
    if (N >= 2) copies.push_back(Copy::Fat2);
    if (N >= 2 && mergedPresent) copies.push_back(Copy::Merged);
    std::string t;
    const bool touched = std::any_of(copies.begin(), copies.end(), [&](Copy c) { return touchedOf(c) > 0; });
    if (touched) {
        for (const Copy c : copies) {
            if (!t.empty()) t += "\n\r";
            t += base::format(base::tr("%1 : %2 par des secteurs illisibles."),
                              {base::tr(copyName(c).data()), base::count(touchedOf(c), "fichier touché", "fichiers touchés")});
        }
    }
    if (const std::size_t gained = mergedGain(f, found); gained > 0) {
        if (!t.empty()) t += "\n\r";
        t += base::format(base::tr("La FAT fusionnée récupère %1 qu'aucune FAT ne récupère seule : module de récupération (F6) avec la FAT fusionnée."),
                          {base::count(gained, "fichier", "fichiers")});
    }
    return t;
}

}  // namespace analysis
