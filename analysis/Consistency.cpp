#include "analysis/Consistency.h"

#include <algorithm>
#include <array>

#include "analysis/Damage.h"
#include "analysis/Plural.h"
#include "analysis/Tree.h"
#include "disk/Bytes.h"
#include "interaction/MainState.h"

namespace analysis {
namespace {

constexpr std::array<std::string_view, kNbFaults> kLabels{
    "",
    "sortie du disque",
    "début sur un cluster non alloué",
    "répertoire en double",
    "boucle",
    "chaîne coupée",
    "chaîne trop longue",
    "croisement",
};

bool notAllocated(std::uint8_t u) { return u == us_Libre || u == us_Reserve || u == us_Endommage; }

struct Check {
    const interaction::tFenetrePrincipale& f;
    const tTabSecteurs& map;
    std::uint32_t limite;   // sectors that may index the map
    std::uint32_t C;
    std::uint64_t octetsCluster;
    // First live owner of each sector, as an index into nodes; -1: none yet.
    std::vector<std::int32_t> proprietaire;
    // The last node whose walk passed each sector (index + 1): a loop shows as a sector already
    // stamped by the same walk, without clearing anything between walks.
    std::vector<std::uint32_t> passage;
    std::vector<bool> debutRepertoire;   // first sectors of the live directories met so far
    std::vector<NodeFault> nodes;
    std::vector<bool> croise;            // by node: shares a sector with another live node
    std::vector<std::uint16_t> chemin;   // first sectors of the directories above

    // Walks the chain of node i, marks its owners and returns its fault (CrossLinked aside).
    Fault walk(std::size_t i) {
        const tDonneesFichier& d = *nodes[i].node;
        const bool dir = nodes[i].directory;
        const auto taille = static_cast<std::uint32_t>(d.Taille);
        if (d.ClusterDepart == 0) {
            if (dir) return Fault::StartNotAllocated;
            return taille > 0 ? Fault::Cut : Fault::None;
        }
        if (d.ClusterDepart == 1 || d.SecteurDepart < f.ZoneFichiers || d.SecteurDepart >= limite)
            return Fault::OutsideDisk;
        if (notAllocated(map[d.SecteurDepart].Utilisation)) return Fault::StartNotAllocated;
        if (dir) {
            if (debutRepertoire[d.SecteurDepart] ||
                std::find(chemin.begin(), chemin.end(), d.SecteurDepart) != chemin.end())
                return Fault::DirectoryTwice;
            debutRepertoire[d.SecteurDepart] = true;
        }
        const auto marque = static_cast<std::uint32_t>(i + 1);
        std::uint64_t clusters = 0;
        std::uint32_t n = d.SecteurDepart;
        for (;;) {
            if (n < f.ZoneFichiers || n >= limite) return Fault::OutsideDisk;
            const std::uint8_t u = map[n].Utilisation;
            if (u == us_FATDefectueuse) return Fault::None;   // not judged past an unreadable FAT sector
            if (notAllocated(u)) return Fault::Cut;
            if (passage[n] == marque) return Fault::Loop;
            const std::uint32_t fin = std::min<std::uint32_t>(n + C, limite);
            for (std::uint32_t s = n; s < fin; ++s) {
                passage[s] = marque;
                if (proprietaire[s] < 0) {
                    proprietaire[s] = static_cast<std::int32_t>(i);
                } else if (proprietaire[s] != static_cast<std::int32_t>(i)) {
                    croise[i] = true;
                    croise[static_cast<std::size_t>(proprietaire[s])] = true;
                }
            }
            ++clusters;
            const tDonneesSecteur& dernier = map[fin - 1];
            if (dernier.Utilisation == us_FinDeChaine) break;
            if (dernier.SectSuiv == 0) return Fault::OutsideDisk;
            n = dernier.SectSuiv;
        }
        if (dir) return Fault::None;
        const std::uint64_t attendus = (taille + octetsCluster - 1) / octetsCluster;
        if (clusters < attendus) return Fault::Cut;
        if (clusters > attendus) return Fault::TooLong;
        return Fault::None;
    }

    void add(const tDonneesFichier& d, bool dir) {
        const std::size_t i = nodes.size();
        nodes.push_back({&d, Fault::None, dir});
        croise.push_back(false);
        nodes[i].fault = walk(i);
    }

    // Depth is bounded by the tree builder.
    void visit(const tRepertoire& r) {
        for (const auto& sous : r.SousRepertoires) {
            if (sous->Donnees.erased()) continue;
            add(sous->Donnees, true);
            chemin.push_back(sous->Donnees.SecteurDepart);
            visit(*sous);
            chemin.pop_back();
        }
        for (const auto& fichier : r.Fichiers) {
            const tDonneesFichier& d = fichier->Donnees;
            if (d.erased() || (d.Attribut & disk::kAttrVolume) != 0) continue;
            add(d, false);
        }
    }
};

}  // namespace

std::string_view faultLabel(Fault fault) {
    const auto i = static_cast<std::size_t>(fault);
    return i < kLabels.size() ? kLabels[i] : std::string_view{};
}

Fault Consistency::of(const tDonneesFichier* node) const {
    for (const NodeFault& nf : faults)
        if (nf.node == node) return nf.fault;
    return Fault::None;
}

std::size_t MergeInfo::disputed() const {
    return static_cast<std::size_t>(std::count_if(sectors.begin(), sectors.end(), [](const MergeSector& s) {
        return s.source == MergeSource::Disputed1 || s.source == MergeSource::Disputed2;
    }));
}

Consistency checkConsistency(const interaction::tFenetrePrincipale& f, const tTabSecteurs& map, const tRepertoire& root) {
    const std::uint32_t limite = std::min<std::uint32_t>(f.NbSecteurs, disk::kMapRecords);
    const std::uint32_t C = std::max<std::uint32_t>(f.F()[disk::id_NbSecteursCluster], 1);
    Check c{f, map, limite, C, static_cast<std::uint64_t>(C) * f.F()[disk::id_NbOctetsSecteur], {}, {}, {}, {}, {}, {}};
    c.proprietaire.assign(limite, -1);
    c.passage.assign(limite, 0);
    c.debutRepertoire.assign(limite, false);
    c.chemin.reserve(kMaxDepth + 2);
    c.visit(root);
    for (std::size_t i = 0; i < c.nodes.size(); ++i)
        if (c.croise[i] && c.nodes[i].fault == Fault::None) c.nodes[i].fault = Fault::CrossLinked;

    Consistency out;
    for (const NodeFault& nf : c.nodes) {
        if (nf.fault == Fault::None) continue;
        out.faults.push_back(nf);
        ++out.counts[static_cast<std::size_t>(nf.fault)];
        out.treeFault = out.treeFault || nf.directory;
    }
    return out;
}

void evaluateCopies(interaction::tFenetrePrincipale& f) {
    const std::uint16_t N = f.F()[disk::id_NbFATs];
    f.consistency1 = {};
    f.consistency2 = {};
    if (N >= 1 && f.TabSecteurs1 && f.pTeteArbreFAT1) {
        f.consistency1 = checkConsistency(f, *f.TabSecteurs1, *f.pTeteArbreFAT1);
        f.ErreurFAT1 = f.ErreurFAT1 || (f.fatImage1 && !f.fatImage1->unreadable.empty()) || f.consistency1.any();
        f.ErreurArborescence1 = f.ErreurArborescence1 || f.consistency1.treeFault;
    }
    if (N >= 2 && f.TabSecteurs2 && f.pTeteArbreFAT2) {
        f.consistency2 = f.TabSecteurs2 == f.TabSecteurs1 && f.pTeteArbreFAT2 == f.pTeteArbreFAT1
                             ? f.consistency1
                             : checkConsistency(f, *f.TabSecteurs2, *f.pTeteArbreFAT2);
        f.ErreurFAT2 = f.ErreurFAT2 || (f.fatImage2 && !f.fatImage2->unreadable.empty()) || f.consistency2.any();
        f.ErreurArborescence2 = f.ErreurArborescence2 || f.consistency2.treeFault;
    }
}

std::string consistencyLine(std::string_view copyName, const Consistency& c) {
    if (!c.any()) return {};
    const std::size_t n = c.faults.size();
    std::string t(copyName);
    t += " : " + plural(n, "fichier incohérent", "fichiers incohérents") + " (";
    bool premier = true;
    for (std::size_t k = 1; k < kNbFaults; ++k) {
        if (c.counts[k] == 0) continue;
        if (!premier) t += ", ";
        premier = false;
        t += std::string(kLabels[k]) + " : " + std::to_string(c.counts[k]);
    }
    t += ").";
    return t;
}

std::string damageLines(const interaction::tFenetrePrincipale& f) {
    const std::uint16_t N = f.F()[disk::id_NbFATs];
    std::vector<std::string> lignes;
    if (N >= 1) lignes.push_back(consistencyLine("FAT 1", f.consistency1));
    if (N >= 2) lignes.push_back(consistencyLine("FAT 2", f.consistency2));
    if (f.reportDamage) lignes.push_back(damageReportLines(f));
    std::string t;
    for (const std::string& l : lignes) {
        if (l.empty()) continue;
        if (!t.empty()) t += "\n\r";
        t += l;
    }
    return t;
}

}  // namespace analysis
