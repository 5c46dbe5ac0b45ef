#include "analysis/Consistency.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "analysis/Damage.h"
#include "analysis/Findings.h"
#include "analysis/Plural.h"
#include "analysis/Tree.h"
#include "analysis/Volume.h"
#include "base/Translate.h"
#include "disk/Bytes.h"

namespace analysis {
namespace {

constexpr std::array<const char*, kNbFaults> kLabels{
    "",
    base::trNoop("sortie du disque"),
    base::trNoop("début sur un cluster non alloué"),
    base::trNoop("répertoire en double"),
    base::trNoop("boucle"),
    base::trNoop("chaîne coupée"),
    base::trNoop("chaîne trop longue"),
    base::trNoop("croisement"),
    base::trNoop("nom invalide"),
    base::trNoop("entrée . ou .. fausse"),
    base::trNoop("nom en double"),
};

bool notAllocated(std::uint8_t u) { return u == us_Libre || u == us_Reserve || u == us_Endommage; }

struct Check {
    const Volume& f;
    const tTabSecteurs& map;
    std::uint32_t limit;   // sectors that may index the map
    std::uint32_t C;
    std::uint64_t clusterBytes;
    // First live owner of each cluster of the file area, as an index into nodes; -1: none yet.
    std::vector<std::int32_t> owner;
    // The last node whose walk passed each cluster (index + 1): a loop shows as a cluster already
    // stamped by the same walk, without clearing anything between walks.
    std::vector<std::uint32_t> walkMark;
    std::vector<bool> directoryStart;   // first sectors of the live directories met so far
    std::vector<NodeFault> nodes;
    std::vector<bool> crossed;            // by node: shares a sector with another live node
    std::vector<std::uint16_t> path;   // first sectors of the directories above

    // Walks the chain of node i, marks its owners and returns its fault (CrossLinked aside).
    Fault walk(std::size_t i) {
        const tDonneesFichier& d = *nodes[i].node;
        const bool dir = nodes[i].directory;
        const auto fileSize = static_cast<std::uint32_t>(d.Taille);
        if (d.ClusterDepart == 0) {
            if (dir) return Fault::StartNotAllocated;
            return fileSize > 0 ? Fault::Cut : Fault::None;
        }
        if (d.ClusterDepart == 1 || d.SecteurDepart < f.ZoneFichiers || d.SecteurDepart >= limit)
            return Fault::OutsideDisk;
        if (notAllocated(map[d.SecteurDepart].Utilisation)) return Fault::StartNotAllocated;
        if (dir) {
            if (directoryStart[d.SecteurDepart] ||
                std::find(path.begin(), path.end(), d.SecteurDepart) != path.end())
                return Fault::DirectoryTwice;
            directoryStart[d.SecteurDepart] = true;
        }
        const auto mark = static_cast<std::uint32_t>(i + 1);
        std::uint64_t clusters = 0;
        std::uint32_t n = d.SecteurDepart;
        for (;;) {
            if (n < f.ZoneFichiers || n >= limit) return Fault::OutsideDisk;
            const std::uint8_t u = map[n].Utilisation;
            if (u == us_FATDefectueuse) return Fault::None;   // not judged past an unreadable FAT sector
            if (notAllocated(u)) return Fault::Cut;
            // A chain steps from cluster start to cluster start (the map links the last sector of
            // a cluster to the first of the next), so marks kept by cluster say what marks by
            // sector would: two walks share a sector exactly where they share its cluster.
            const std::uint32_t k = (n - f.ZoneFichiers) / C;
            if (walkMark[k] == mark) return Fault::Loop;
            walkMark[k] = mark;
            if (owner[k] < 0) {
                owner[k] = static_cast<std::int32_t>(i);
            } else if (owner[k] != static_cast<std::int32_t>(i)) {
                crossed[i] = true;
                crossed[static_cast<std::size_t>(owner[k])] = true;
            }
            const std::uint32_t stop = std::min<std::uint32_t>(n + C, limit);
            ++clusters;
            const tDonneesSecteur& last = map[stop - 1];
            if (last.Utilisation == us_FinDeChaine) break;
            if (last.SectSuiv == 0) return Fault::OutsideDisk;
            n = last.SectSuiv;
        }
        if (dir) return Fault::None;
        const std::uint64_t expected = (fileSize + clusterBytes - 1) / clusterBytes;
        if (clusters < expected) return Fault::Cut;
        if (clusters > expected) return Fault::TooLong;
        return Fault::None;
    }

    void add(const tDonneesFichier& d, bool dir) {
        const std::size_t i = nodes.size();
        nodes.push_back({&d, Fault::None, dir});
        crossed.push_back(false);
        nodes[i].fault = walk(i);
    }

    std::vector<NodeFault> entryFaults;
    // The live entries of the directory being checked: name folded to upper case, tree order, node.
    struct Named {
        std::uint64_t high, low;   // the name folded to upper case, 8 + 5 bytes, in byte order
        std::size_t order;
        NodeFault node;
    };
    std::vector<Named> names;

    void entryChecks(const tDonneesFichier& d, bool dir) {
        if ((d.entryFlags & kNameInvalid) != 0) entryFaults.push_back({&d, Fault::InvalidName, dir});
        if (dir && (d.entryFlags & kDotEntriesWrong) != 0) entryFaults.push_back({&d, Fault::BadDotEntry, dir});
        // The name's 13 bytes (zeros after its end) as two words, ASCII letters in upper case.
        std::uint64_t high = 0, low = 0;
        std::memcpy(&high, d.Nom.data(), 8);
        std::memcpy(&low, d.Nom.data() + 8, 5);
        names.push_back({upper(high), upper(low), names.size(), {&d, Fault::DuplicateName, dir}});
    }

    // The bytes 'a' to 'z' of w made 'A' to 'Z', eight at a time; other bytes, those above 0x7F
    // among them, unchanged.
    static std::uint64_t upper(std::uint64_t w) {
        constexpr std::uint64_t ones = 0x0101010101010101ULL, high = 0x8080808080808080ULL;
        const std::uint64_t seven = w & ~high;
        const std::uint64_t fromA = seven + (0x80 - 'a') * ones;       // high bit: at least 'a'
        const std::uint64_t pastZ = seven + (0x80 - 'z' - 1) * ones;   // high bit: above 'z'
        const std::uint64_t lower = fromA & ~pastZ & ~w & high;
        return w - (lower >> 2);
    }

    // Every live name of a directory after the first that has it, in the tree's order (folders, then files).
    void duplicates() {
        if (names.size() < 2) return;
        std::sort(names.begin(), names.end(), [](const Named& a, const Named& b) {
            if (a.high != b.high) return a.high < b.high;
            return a.low != b.low ? a.low < b.low : a.order < b.order;
        });
        for (std::size_t i = 1; i < names.size(); ++i)
            if (names[i].high == names[i - 1].high && names[i].low == names[i - 1].low) entryFaults.push_back(names[i].node);
    }

    // Depth is bounded by the tree builder.
    void visit(const tRepertoire& r) {
        names.clear();
        for (const auto& sub : r.SousRepertoires)
            if (!sub->Donnees.erased()) entryChecks(sub->Donnees, true);
        for (const auto& file : r.Fichiers) {
            const tDonneesFichier& d = file->Donnees;
            if (!d.erased() && (d.Attribut & disk::kAttrVolume) == 0) entryChecks(d, false);
        }
        duplicates();
        for (const auto& sub : r.SousRepertoires) {
            if (sub->Donnees.erased()) continue;
            add(sub->Donnees, true);
            path.push_back(sub->Donnees.SecteurDepart);
            visit(*sub);
            path.pop_back();
        }
        for (const auto& file : r.Fichiers) {
            const tDonneesFichier& d = file->Donnees;
            if (d.erased() || (d.Attribut & disk::kAttrVolume) != 0) continue;
            add(d, false);
        }
    }
};

}  // namespace

std::string_view faultLabel(Fault fault) {
    const auto i = static_cast<std::size_t>(fault);
    return i < kLabels.size() ? base::tr(kLabels[i]) : std::string_view{};
}

Fault Consistency::of(const tDonneesFichier* node) const {
    for (const NodeFault& nf : faults)
        if (nf.node == node) return nf.fault;
    return Fault::None;
}

Consistency checkConsistency(const Volume& f, const tTabSecteurs& map, const tRepertoire& root) {
    const std::uint32_t limit = std::min<std::uint32_t>(f.NbSecteurs, disk::kMapRecords);
    const std::uint32_t C = std::max<std::uint32_t>(f.F()[disk::id_NbSecteursCluster], 1);
    Check c{f, map, limit, C, static_cast<std::uint64_t>(C) * f.F()[disk::id_NbOctetsSecteur], {}, {}, {}, {}, {}, {}, {}, {}};
    const std::uint32_t clusters = limit > f.ZoneFichiers ? (limit - f.ZoneFichiers + C - 1) / C : 0;
    c.owner.assign(clusters, -1);
    c.walkMark.assign(clusters, 0);
    c.directoryStart.assign(limit, false);
    c.path.reserve(kMaxDepth + 2);
    c.visit(root);
    for (std::size_t i = 0; i < c.nodes.size(); ++i)
        if (c.crossed[i] && c.nodes[i].fault == Fault::None) c.nodes[i].fault = Fault::CrossLinked;

    Consistency out;
    for (const NodeFault& nf : c.nodes) {
        if (nf.fault == Fault::None) continue;
        out.faults.push_back(nf);
        ++out.counts[static_cast<std::size_t>(nf.fault)];
        out.treeFault = out.treeFault || nf.directory;
    }
    for (const NodeFault& nf : c.entryFaults) ++out.counts[static_cast<std::size_t>(nf.fault)];
    out.treeFault = out.treeFault || !c.entryFaults.empty();
    out.entryFaults = std::move(c.entryFaults);
    return out;
}

void evaluateCopies(Volume& f, Findings& found) {
    const std::uint16_t N = f.F()[disk::id_NbFATs];
    found.consistency1 = {};
    found.consistency2 = {};
    if (N >= 1 && found.TabSecteurs1 && found.pTeteArbreFAT1) {
        found.consistency1 = checkConsistency(f, *found.TabSecteurs1, *found.pTeteArbreFAT1);
        found.ErreurFAT1 = found.ErreurFAT1 || (found.fatImage1 && !found.fatImage1->unreadable.empty()) || found.consistency1.any();
        found.ErreurArborescence1 = found.ErreurArborescence1 || found.consistency1.treeFault;
    }
    if (N >= 2 && found.TabSecteurs2 && found.pTeteArbreFAT2) {
        found.consistency2 = found.TabSecteurs2 == found.TabSecteurs1 && found.pTeteArbreFAT2 == found.pTeteArbreFAT1
                             ? found.consistency1
                             : checkConsistency(f, *found.TabSecteurs2, *found.pTeteArbreFAT2);
        found.ErreurFAT2 = found.ErreurFAT2 || (found.fatImage2 && !found.fatImage2->unreadable.empty()) || found.consistency2.any();
        found.ErreurArborescence2 = found.ErreurArborescence2 || found.consistency2.treeFault;
    }
}

std::string consistencyLine(std::string_view copyName, const Consistency& c) {
    if (!c.anyAtAll()) return {};
    // Entries, not faults: an entry may have a faulty chain and a faulty name.
    std::vector<const tDonneesFichier*> nodes;
    for (const NodeFault& nf : c.faults) nodes.push_back(nf.node);
    for (const NodeFault& nf : c.entryFaults) nodes.push_back(nf.node);
    std::sort(nodes.begin(), nodes.end());
    const auto n = static_cast<std::size_t>(std::unique(nodes.begin(), nodes.end()) - nodes.begin());
    std::string faults;
    for (std::size_t k = 1; k < kNbFaults; ++k) {
        if (c.counts[k] == 0) continue;
        if (!faults.empty()) faults += ", ";
        faults += base::format(base::tr("%1 : %2"), {base::tr(kLabels[k]), std::to_string(c.counts[k])});
    }
    return base::format(base::tr("%1 : %2 (%3)."),
                        {copyName, base::count(n, "fichier incohérent", "fichiers incohérents"), faults});
}

std::string damageLines(const Volume& f, const Findings& found) {
    const std::uint16_t N = f.F()[disk::id_NbFATs];
    std::vector<std::string> lines;
    if (N >= 1) lines.push_back(consistencyLine(base::tr("FAT 1"), found.consistency1));
    if (N >= 2) lines.push_back(consistencyLine(base::tr("FAT 2"), found.consistency2));
    if (f.reportDamage) lines.push_back(damageReportLines(f, found));
    std::string t;
    for (const std::string& l : lines) {
        if (l.empty()) continue;
        if (!t.empty()) t += "\n\r";
        t += l;
    }
    return t;
}

}  // namespace analysis
