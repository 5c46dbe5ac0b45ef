#include "analysis/Damage.h"

#include <algorithm>
#include <set>

#include "analysis/Consistency.h"
#include "analysis/Tree.h"
#include "disk/CodePages.h"
#include "interaction/MainState.h"

namespace analysis {
namespace {

bool coupe(Fault f) { return f == Fault::Cut || f == Fault::StartNotAllocated || f == Fault::OutsideDisk; }

std::string pluriel(std::size_t n, std::string_view un, std::string_view plusieurs) {
    return std::to_string(n) + " " + std::string(n <= 1 ? un : plusieurs);   // "0 fichier", as French counts
}

void chemins(const tRepertoire& r, const std::string& prefixe,
             std::unordered_map<const tDonneesFichier*, std::string>& out) {
    out.emplace(&r.Donnees, prefixe.empty() ? "/" : prefixe);
    for (const auto& d : r.SousRepertoires) chemins(*d, prefixe + "/" + nodeName(d->Donnees), out);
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
    chemins(root, "", out);
    return out;
}

std::size_t CopyDamage::touched() const {
    return static_cast<std::size_t>(std::count_if(entries.begin(), entries.end(), [](const DamagedEntry& e) {
        return e.bytesHit > 0 || e.listingIncomplete || e.cutByFat;
    }));
}

std::vector<std::uint16_t> knownUnreadableSectors(const interaction::tFenetrePrincipale& f) {
    const std::uint32_t limite = std::min<std::uint32_t>(f.NbSecteurs, disk::kNbEnregistrements);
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
    const std::uint32_t limite = std::min<std::uint32_t>(f.NbSecteurs, disk::kNbEnregistrements);
    std::uint32_t n = 0;
    for (std::uint32_t s = 0; s < limite; ++s) n += f.readLog.read[s] ? 0 : 1;
    return n;
}

CopyDamage copyDamage(const interaction::tFenetrePrincipale& f, Copy copy, const std::vector<std::uint16_t>& unreadable) {
    CopyDamage out;
    out.copy = copy;
    const tTabSecteurs* map = mapOf(f, copy);
    const tRepertoire* root = treeOf(f, copy);
    if (map == nullptr || root == nullptr) return out;
    out.present = true;

    const std::uint32_t limite = std::min<std::uint32_t>(f.NbSecteurs, disk::kNbEnregistrements);
    const std::uint32_t B = f.F()[disk::id_NbOctetsSecteur];
    std::vector<bool> ko(limite, false);
    for (const std::uint16_t s : unreadable)
        if (s < limite) ko[s] = true;
    const Consistency& coherence = consistencyOf(f, copy);
    std::unordered_map<const tDonneesFichier*, Fault> fautes;
    for (const NodeFault& nf : coherence.faults) fautes.emplace(nf.node, nf.fault);
    const auto paths = nodePaths(*root);

    std::vector<DamagedEntry> tous;           // every live entry, the root first
    std::vector<std::int32_t> proprietaire(limite, -1);
    std::vector<bool> croisementNote(limite, false);

    auto posseder = [&](std::size_t i, std::uint16_t s) {
        if (s >= limite) return;
        if (proprietaire[s] < 0) {
            proprietaire[s] = static_cast<std::int32_t>(i);
        } else if (proprietaire[s] != static_cast<std::int32_t>(i)) {
            const auto autre = static_cast<std::size_t>(proprietaire[s]);
            tous[i].shared.push_back(s);
            if (!croisementNote[s]) {
                croisementNote[s] = true;
                tous[autre].shared.push_back(s);
                out.crossLinked.push_back({s, tous[autre].node, tous[i].node});
            }
        }
    };

    // The root directory: its sectors are its own, and an unreadable one hides part of its listing.
    {
        DamagedEntry racine;
        racine.node = &root->Donnees;
        racine.path = "/";
        racine.directory = true;
        tous.push_back(std::move(racine));
        const std::uint32_t debut = disk::premierSecteurRacine(f.F());
        const std::uint32_t nb = std::max<std::uint32_t>(f.F()[disk::id_NbSecteursRacine], 1);
        for (std::uint32_t s = debut; s < debut + nb && s < limite; ++s) {
            posseder(0, static_cast<std::uint16_t>(s));
            if (ko[s]) tous[0].unreadable.push_back(static_cast<std::uint16_t>(s));
        }
        tous[0].listingIncomplete = !tous[0].unreadable.empty();
    }

    auto ajouter = [&](const tDonneesFichier& d, bool repertoire) {
        const std::size_t i = tous.size();
        DamagedEntry e;
        e.node = &d;
        const auto it = paths.find(&d);
        e.path = it != paths.end() ? it->second : nodeName(d);
        e.directory = repertoire;
        const auto fa = fautes.find(&d);
        e.fault = fa != fautes.end() ? fa->second : Fault::None;
        tous.push_back(std::move(e));
        const auto taille = static_cast<std::uint64_t>(static_cast<std::uint32_t>(d.Taille));
        const std::vector<std::uint16_t> chaine = chaineFichier(*map, d, f.NbSecteurs);
        bool defautFAT = false;
        for (std::size_t k = 0; k < chaine.size(); ++k) {
            const std::uint16_t s = chaine[k];
            posseder(i, s);
            defautFAT = defautFAT || (*map)[s].Utilisation == us_FATDefectueuse;
            if (!ko[s]) continue;
            tous[i].unreadable.push_back(s);
            const std::uint64_t debut = static_cast<std::uint64_t>(k) * B;
            if (!repertoire && debut < taille) tous[i].bytesHit += static_cast<std::uint32_t>(std::min<std::uint64_t>(B, taille - debut));
        }
        // Where the entry of an unreadable FAT sector ends the chain, the rest is unknown: for a
        // file, cut unless what was found already holds its size.
        tous[i].cutByFat = defautFAT && (repertoire || static_cast<std::uint64_t>(chaine.size()) * B < taille);
        tous[i].listingIncomplete = repertoire && !tous[i].unreadable.empty();
    };
    // Depth is bounded by the tree builder.
    auto visiter = [&](auto&& self, const tRepertoire& r) -> void {
        for (const auto& sous : r.SousRepertoires) {
            if (sous->Donnees.efface()) continue;
            ajouter(sous->Donnees, true);
            self(self, *sous);
        }
        for (const auto& fi : r.Fichiers)
            if (!fi->Donnees.efface() && (fi->Donnees.Attribut & 0x08) == 0) ajouter(fi->Donnees, false);
    };
    visiter(visiter, *root);

    for (DamagedEntry& e : tous) {
        if (e.cutByFat || coupe(e.fault)) e.status = FileStatus::ChainCut;
        else if (e.fault == Fault::CrossLinked || !e.shared.empty()) e.status = FileStatus::CrossLinked;
        else if (e.fault != Fault::None) e.status = FileStatus::Inconsistent;
        else if (e.bytesHit > 0 || e.listingIncomplete) e.status = FileStatus::Damaged;
        if (!e.directory && (e.status == FileStatus::Intact || e.status == FileStatus::Damaged))
            out.complete.push_back(e.path);
        if (e.status != FileStatus::Intact) out.entries.push_back(std::move(e));
    }
    for (const std::uint16_t s : unreadable)
        if (s < limite && proprietaire[s] < 0) out.unownedUnreadable.push_back(s);
    return out;
}

DamageReport damageReport(const interaction::tFenetrePrincipale& f) {
    DamageReport r;
    r.unreadable = knownUnreadableSectors(f);
    r.neverRead = neverReadSectors(f);
    for (const Copy c : {Copy::Fat1, Copy::Fat2, Copy::Merged})
        r.copies[static_cast<std::size_t>(c) - 1] = copyDamage(f, c, r.unreadable);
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
                 pluriel(r.of(c).touched(), "fichier touché", "fichiers touchés") + " par des secteurs illisibles.";
        }
    }
    if (N >= 2 && r.of(Copy::Merged).present) {
        std::set<std::string> seules(r.of(Copy::Fat1).complete.begin(), r.of(Copy::Fat1).complete.end());
        seules.insert(r.of(Copy::Fat2).complete.begin(), r.of(Copy::Fat2).complete.end());
        const auto& fusion = r.of(Copy::Merged).complete;
        const auto gagnes = static_cast<std::size_t>(
            std::count_if(fusion.begin(), fusion.end(), [&](const std::string& p) { return seules.count(p) == 0; }));
        if (gagnes > 0) {
            if (!t.empty()) t += "\n\r";
            t += "La FAT fusionnée récupère " + pluriel(gagnes, "fichier", "fichiers") +
                 " qu'aucune FAT ne récupère seule : module de récupération (F6) avec la FAT fusionnée.";
        }
    }
    return t;
}

}  // namespace analysis
