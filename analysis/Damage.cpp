#include "analysis/Damage.h"

#include <algorithm>
#include <memory>
#include <set>

#include "analysis/Consistency.h"
#include "analysis/Plural.h"
#include "analysis/Tree.h"
#include "disk/CodePages.h"
#include "disk/Bytes.h"
#include "interaction/MainState.h"

namespace analysis {
namespace {

bool cutFault(Fault f) { return f == Fault::Cut || f == Fault::StartNotAllocated || f == Fault::OutsideDisk; }

void collectPaths(const tRepertoire& r, const std::string& prefixe,
                  std::unordered_map<const tDonneesFichier*, std::string>& out) {
    out.emplace(&r.Donnees, prefixe.empty() ? "/" : prefixe);
    for (const auto& d : r.SousRepertoires) collectPaths(*d, prefixe + "/" + nodeName(d->Donnees), out);
    for (const auto& fi : r.Fichiers) out.emplace(&fi->Donnees, prefixe + "/" + nodeName(fi->Donnees));
}

}  // namespace

std::string_view statusName(FileStatus status) {
    switch (status) {
    case FileStatus::Intact: return "intact";
    case FileStatus::Damaged: return "damaged";
    case FileStatus::ChainCut: return "chain_cut";
    case FileStatus::CrossLinked: return "cross_linked";
    case FileStatus::Inconsistent: return "inconsistent";
    }
    return {};
}

std::string_view statusLabel(FileStatus status) {
    switch (status) {
    case FileStatus::Intact: return "intact";
    case FileStatus::Damaged: return "endommagé";
    case FileStatus::ChainCut: return "chaîne coupée";
    case FileStatus::CrossLinked: return "croisé";
    case FileStatus::Inconsistent: return "incohérent";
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
        return e.bytesHit > 0 || e.listingIncomplete || e.cutByFat;
    }));
}

std::vector<std::uint16_t> knownUnreadableSectors(const interaction::tFenetrePrincipale& f) {
    const std::uint32_t limite = std::min<std::uint32_t>(f.NbSecteurs, disk::kMapRecords);
    const std::uint64_t B = f.F()[disk::id_NbOctetsSecteur];
    std::vector<bool> ko(limite, false);
    if (f.Disque != nullptr && B != 0) {
        for (const auto& [debut, fin] : f.Disque->knownUnreadable(f.Lecteur, limite * B)) {
            if (fin <= debut) continue;
            for (std::uint64_t n = debut / B; n <= (fin - 1) / B && n < limite; ++n) ko[n] = true;
        }
    }
    std::vector<std::uint16_t> out;
    for (std::uint32_t n = 0; n < limite; ++n)
        if (ko[n] || f.readLog.failed[n]) out.push_back(static_cast<std::uint16_t>(n));
    return out;
}

std::uint32_t neverReadSectors(const interaction::tFenetrePrincipale& f) {
    const std::uint32_t limite = std::min<std::uint32_t>(f.NbSecteurs, disk::kMapRecords);
    std::uint32_t n = 0;
    for (std::uint32_t s = 0; s < limite; ++s) n += f.readLog.read[s] ? 0u : 1u;
    return n;
}

namespace {

// One walk of a copy's tree for the damage: every live entry's chain against the unreadable
// sectors and against the other entries' chains. Paths are made only for what is reported.
struct Walk {
    const interaction::tFenetrePrincipale& f;
    const tTabSecteurs& map;
    std::uint32_t limite;
    std::uint32_t B;
    const std::vector<std::uint8_t>& ko;
    const std::unordered_map<const tDonneesFichier*, Fault>& fautes;

    struct Noeud {
        const tDonneesFichier* d;
        std::int32_t parent;          // index of its directory's node, -1 for the root
        bool repertoire;
        bool coupeFAT = false;
        bool croise = false;
        std::uint32_t octets = 0;
        std::int32_t illisibles = -1; // index into listes, -1: none
    };
    std::vector<Noeud> noeuds;
    std::vector<std::vector<std::uint16_t>> listes;   // unreadable sectors of the nodes that have some
    std::vector<std::int32_t> proprietaire;
    std::vector<std::uint32_t> passage;               // last node (index + 1) whose walk passed a sector
    std::vector<bool> croisementNote;
    std::vector<CrossLinkedSector> croisements;
    std::vector<std::pair<std::size_t, std::uint16_t>> partages;   // node, shared sector

    void posseder(std::size_t i, std::uint32_t s) {
        if (proprietaire[s] < 0) {
            proprietaire[s] = static_cast<std::int32_t>(i);
            return;
        }
        const auto autre = static_cast<std::size_t>(proprietaire[s]);
        if (autre == i) return;
        if (!croisementNote[s]) {   // the first two owners of a sector, once
            croisementNote[s] = true;
            croisements.push_back({static_cast<std::uint16_t>(s), noeuds[autre].d, noeuds[i].d});
            partages.emplace_back(autre, static_cast<std::uint16_t>(s));
        }
        noeuds[autre].croise = true;
        noeuds[i].croise = true;
        partages.emplace_back(i, static_cast<std::uint16_t>(s));
    }
    void illisible(std::size_t i, std::uint16_t s) {
        if (noeuds[i].illisibles < 0) {
            noeuds[i].illisibles = static_cast<std::int32_t>(listes.size());
            listes.emplace_back();
        }
        listes[static_cast<std::size_t>(noeuds[i].illisibles)].push_back(s);
    }

    void ajouter(const tDonneesFichier& d, bool repertoire, std::int32_t parent) {
        const std::size_t i = noeuds.size();
        noeuds.push_back({&d, parent, repertoire});
        if (d.ClusterDepart < 2) return;
        const auto taille = static_cast<std::uint64_t>(static_cast<std::uint32_t>(d.Taille));
        const auto marque = static_cast<std::uint32_t>(i + 1);
        bool defautFAT = false;
        std::uint64_t k = 0;
        // As fileChain walks it: to 0, a sector already passed, or the disk's end.
        for (std::uint32_t n = d.SecteurDepart; n != 0 && n < limite && passage[n] != marque; n = map[n].SectSuiv, ++k) {
            passage[n] = marque;
            posseder(i, n);
            defautFAT = defautFAT || map[n].Utilisation == us_FATDefectueuse;
            if (!ko[n]) continue;
            illisible(i, static_cast<std::uint16_t>(n));
            const std::uint64_t debut = k * B;
            if (!repertoire && debut < taille)
                noeuds[i].octets += static_cast<std::uint32_t>(std::min<std::uint64_t>(B, taille - debut));
        }
        // Where the entry of an unreadable FAT sector ends the chain, the rest is unknown: for a
        // file, cut unless what was found already holds its size.
        noeuds[i].coupeFAT = defautFAT && (repertoire || k * B < taille);
    }

    // Depth is bounded by the tree builder.
    void visiter(const tRepertoire& r, std::int32_t ici) {
        for (const auto& sous : r.SousRepertoires) {
            if (sous->Donnees.erased()) continue;
            const auto i = static_cast<std::int32_t>(noeuds.size());
            ajouter(sous->Donnees, true, ici);
            visiter(*sous, i);
        }
        for (const auto& fi : r.Fichiers)
            if (!fi->Donnees.erased() && (fi->Donnees.Attribut & disk::kAttrVolume) == 0) ajouter(fi->Donnees, false, ici);
    }

    // Paths of the directories asked so far, by node: a file's path is its directory's and its name.
    mutable std::unordered_map<std::size_t, std::string> cheminsRep;
    [[nodiscard]] const std::string& cheminRep(std::size_t i) const {
        const auto it = cheminsRep.find(i);
        if (it != cheminsRep.end()) return it->second;
        std::string p = noeuds[i].parent <= 0 ? std::string() : cheminRep(static_cast<std::size_t>(noeuds[i].parent));
        if (noeuds[i].parent >= 0) p += "/" + nodeName(*noeuds[i].d);
        return cheminsRep.emplace(i, std::move(p)).first->second;
    }
    [[nodiscard]] std::string chemin(std::size_t i) const {
        if (noeuds[i].parent < 0) return "/";
        if (noeuds[i].repertoire) return cheminRep(i);
        return (noeuds[i].parent == 0 ? std::string() : cheminRep(static_cast<std::size_t>(noeuds[i].parent))) + "/" +
               nodeName(*noeuds[i].d);
    }

    [[nodiscard]] FileStatus statut(std::size_t i, Fault faute) const {
        const Noeud& n = noeuds[i];
        if (n.coupeFAT || cutFault(faute)) return FileStatus::ChainCut;
        if (faute == Fault::CrossLinked || n.croise) return FileStatus::CrossLinked;
        if (faute != Fault::None) return FileStatus::Inconsistent;
        if (n.octets > 0 || (n.repertoire && n.illisibles >= 0)) return FileStatus::Damaged;
        return FileStatus::Intact;
    }
};

struct Prepared {
    std::vector<std::uint8_t> ko;
    std::unordered_map<const tDonneesFichier*, Fault> fautes;
};

// The walk of a copy's tree; nullptr-free only when the copy is there.
bool walkCopy(const interaction::tFenetrePrincipale& f, Copy copy, const std::vector<std::uint16_t>& unreadable,
              Prepared& prep, std::unique_ptr<Walk>& w) {
    const tTabSecteurs* map = mapOf(f, copy);
    const tRepertoire* root = treeOf(f, copy);
    if (map == nullptr || root == nullptr) return false;
    const std::uint32_t limite = std::min<std::uint32_t>(f.NbSecteurs, disk::kMapRecords);
    prep.ko.assign(limite, 0);
    for (const std::uint16_t s : unreadable)
        if (s < limite) prep.ko[s] = 1;
    for (const NodeFault& nf : consistencyOf(f, copy).faults) prep.fautes.emplace(nf.node, nf.fault);
    w = std::make_unique<Walk>(Walk{f, *map, limite, f.F()[disk::id_NbOctetsSecteur], prep.ko, prep.fautes, {}, {}, {}, {}, {}, {}, {}, {}});
    w->proprietaire.assign(limite, -1);
    w->passage.assign(limite, 0);
    w->croisementNote.assign(limite, false);
    // The root directory: its sectors are its own, and an unreadable one hides part of its listing.
    w->noeuds.push_back({&root->Donnees, -1, true});
    const std::uint32_t debut = disk::firstRootSector(f.F());
    const std::uint32_t nb = std::max<std::uint32_t>(f.F()[disk::id_NbSecteursRacine], 1);
    for (std::uint32_t s = debut; s < debut + nb && s < limite; ++s) {
        w->posseder(0, s);
        if (prep.ko[s]) w->illisible(0, static_cast<std::uint16_t>(s));
    }
    w->visiter(*root, 0);
    return true;
}

}  // namespace

CopyDamage copyDamage(const interaction::tFenetrePrincipale& f, Copy copy, const std::vector<std::uint16_t>& unreadable) {
    CopyDamage out;
    out.copy = copy;
    Prepared prep;
    std::unique_ptr<Walk> w;
    if (!walkCopy(f, copy, unreadable, prep, w)) return out;
    out.present = true;
    std::vector<std::int32_t> rang(w->noeuds.size(), -1);   // node -> index into out.entries
    for (std::size_t i = 0; i < w->noeuds.size(); ++i) {
        const auto fa = prep.fautes.find(w->noeuds[i].d);
        const Fault faute = fa != prep.fautes.end() ? fa->second : Fault::None;
        const FileStatus st = w->statut(i, faute);
        if (st == FileStatus::Intact) continue;
        const Walk::Noeud& n = w->noeuds[i];
        DamagedEntry e;
        e.node = n.d;
        e.path = w->chemin(i);
        e.directory = n.repertoire;
        e.status = st;
        e.fault = faute;
        if (n.illisibles >= 0) e.unreadable = w->listes[static_cast<std::size_t>(n.illisibles)];
        e.bytesHit = n.octets;
        e.cutByFat = n.coupeFAT;
        e.listingIncomplete = n.repertoire && n.illisibles >= 0;
        rang[i] = static_cast<std::int32_t>(out.entries.size());
        out.entries.push_back(std::move(e));
    }
    for (const auto& [i, s] : w->partages)
        if (rang[i] >= 0) out.entries[static_cast<std::size_t>(rang[i])].shared.push_back(s);
    out.crossLinked = std::move(w->croisements);
    for (const std::uint16_t s : unreadable)
        if (s < w->limite && w->proprietaire[s] < 0) out.unownedUnreadable.push_back(s);
    return out;
}

std::vector<std::string> completeFiles(const interaction::tFenetrePrincipale& f, Copy copy) {
    std::vector<std::string> out;
    const std::vector<std::uint16_t> unreadable = knownUnreadableSectors(f);
    Prepared prep;
    std::unique_ptr<Walk> w;
    if (!walkCopy(f, copy, unreadable, prep, w)) return out;
    for (std::size_t i = 0; i < w->noeuds.size(); ++i) {
        if (w->noeuds[i].repertoire) continue;
        const auto fa = prep.fautes.find(w->noeuds[i].d);
        const FileStatus st = w->statut(i, fa != prep.fautes.end() ? fa->second : Fault::None);
        if (st == FileStatus::Intact || st == FileStatus::Damaged) out.push_back(w->chemin(i));
    }
    return out;
}

DamageReport damageReport(const interaction::tFenetrePrincipale& f) {
    DamageReport r;
    r.unreadable = knownUnreadableSectors(f);
    r.neverRead = neverReadSectors(f);
    for (const Copy c : {Copy::Fat1, Copy::Fat2, Copy::Merged}) {
        CopyDamage& here = r.copies[static_cast<std::size_t>(c) - 1];
        // A copy that designates an earlier one's map and tree has the same damage.
        bool fait = false;
        for (const Copy avant : {Copy::Fat1, Copy::Fat2}) {
            if (avant >= c || mapOf(f, avant) != mapOf(f, c) || treeOf(f, avant) != treeOf(f, c) || mapOf(f, c) == nullptr)
                continue;
            here = r.copies[static_cast<std::size_t>(avant) - 1];
            here.copy = c;
            fait = true;
            break;
        }
        if (!fait) here = copyDamage(f, c, r.unreadable);
    }
    return r;
}

std::string damageReportLines(const interaction::tFenetrePrincipale& f) {
    const std::uint16_t N = f.F()[disk::id_NbFATs];
    if (N == 0) return {};
    const DamageReport r = damageReport(f);
    std::vector<Copy> copies{Copy::Fat1};
    if (N >= 2) copies.push_back(Copy::Fat2);
    if (N >= 2 && r.of(Copy::Merged).present) copies.push_back(Copy::Merged);
    std::string t;
    const bool touche = std::any_of(copies.begin(), copies.end(), [&](Copy c) { return r.of(c).touched() > 0; });
    if (touche) {
        for (const Copy c : copies) {
            if (!t.empty()) t += "\n\r";
            t += std::string(copyName(c)) + " : " +
                 plural(r.of(c).touched(), "fichier touché", "fichiers touchés") + " par des secteurs illisibles.";
        }
    }
    // A merged copy that designates one of the copies gives nothing that copy does not.
    const bool apart = f.mergedMap && f.mergedMap != f.TabSecteurs1 && f.mergedMap != f.TabSecteurs2;
    if (N >= 2 && r.of(Copy::Merged).present && apart) {
        const std::vector<std::string> un = completeFiles(f, Copy::Fat1), deux = completeFiles(f, Copy::Fat2);
        std::set<std::string> seules(un.begin(), un.end());
        seules.insert(deux.begin(), deux.end());
        const std::vector<std::string> fusion = completeFiles(f, Copy::Merged);
        const auto gagnes = static_cast<std::size_t>(
            std::count_if(fusion.begin(), fusion.end(), [&](const std::string& p) { return seules.count(p) == 0; }));
        if (gagnes > 0) {
            if (!t.empty()) t += "\n\r";
            t += "La FAT fusionnée récupère " + plural(gagnes, "fichier", "fichiers") +
                 " qu'aucune FAT ne récupère seule : module de récupération (F6) avec la FAT fusionnée.";
        }
    }
    return t;
}

}  // namespace analysis
