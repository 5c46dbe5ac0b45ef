#include "analysis/Tree.h"

#include <algorithm>
#include <bitset>
#include <cstdint>
#include <memory>
#include <new>

#include "analysis/Copies.h"
#include "analysis/LongName.h"
#include "disk/Bytes.h"
#include "interaction/MainState.h"

namespace analysis {
namespace {

using tVus = std::bitset<disk::kMapRecords>;

using disk::readLe16;
using disk::readLe32;

// An error code of a scan, merged with a later one: a memory shortage wins, then a read error.
std::uint8_t mergeCodes(std::uint8_t a, std::uint8_t b) {
    if (a == er_Memoire || b == er_Memoire) return er_Memoire;
    return (a != er_Aucune || b != er_Aucune) ? er_LectureSecteur : er_Aucune;
}

// State of one tree's scan, shared by all its levels.
struct TreeScan {
    tTabSecteurs& Secteurs;
    std::uint32_t limit;                  // sectors that may index the map: min(NbSecteurs, 9360)
    std::vector<std::uint16_t> path;      // start sectors of the directories being read
    std::uint32_t readsLeft = kMaxDirectoryReads;
    // A directory was left unread because of the depth limit or the read budget: the tree is
    // incomplete, and the report must not call it "correcte".
    bool truncated = false;
    // Sectors taken as unreadable without a new read (the merged copy's tree: the copies' trees
    // have just tried them, and a drive spends its retries on each again).
    const std::bitset<disk::kMapRecords>* knownFailed = nullptr;
    [[nodiscard]] std::uint8_t read(interaction::tFenetrePrincipale& f, std::uint16_t n) const {
        if (knownFailed != nullptr && n < knownFailed->size() && (*knownFailed)[n]) return disk::kStatusCrcError;
        return disk::readLogicalSector(f, n);
    }
};

// (ClusterDepart - 2) x C + ZoneFichiers; a value that 16 bits cannot hold becomes 0xFFFF, which
// lies outside every disk, rather than wrapping onto a real sector.
std::uint16_t startSector(const interaction::tFenetrePrincipale& f, std::uint16_t cluster) {
    const std::int64_t c = f.F()[disk::id_NbSecteursCluster];
    const std::int64_t s = (static_cast<std::int64_t>(cluster) - 2) * c + f.ZoneFichiers;
    return s < 0 || s > 0xFFFF ? std::uint16_t{0xFFFF} : static_cast<std::uint16_t>(s);
}

void fillEntry(const interaction::tFenetrePrincipale& f, const std::uint8_t* e, bool repertoire, std::uint16_t niveau,
               tDonneesFichier& d) {
    CONSTRUCTION_NOM_FICHIER(e, d.Nom.data());
    for (char& c : d.Nom) {
        if (repertoire && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (!repertoire && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    d.PremierOctet = e[disk::kOffEntryName];
    d.Attribut = e[disk::kOffEntryAttributes];
    d.ntCase = e[disk::kOffEntryNtCase];
    d.Heure = readLe16(e + disk::kOffEntryTime);
    d.Date = readLe16(e + disk::kOffEntryDate);
    d.creationHundredths = e[disk::kOffEntryCreationHundredths];
    d.creationTime = readLe16(e + disk::kOffEntryCreationTime);
    d.creationDate = readLe16(e + disk::kOffEntryCreationDate);
    d.accessDate = readLe16(e + disk::kOffEntryAccessDate);
    d.ClusterDepart = readLe16(e + disk::kOffEntryCluster);
    d.SecteurDepart = startSector(f, d.ClusterDepart);
    d.Taille = static_cast<std::int32_t>(readLe32(e + disk::kOffEntrySize));
    d.Niveau = niveau;
}

void markChain(TreeScan& p, const tDonneesFichier& d) {
    if (d.SecteurDepart < p.limit) ATTRIBUTION_FICHIER_SECTEURS(p.Secteurs, d.SecteurDepart, &d);
}

// A directory is read only when it has data in the file area, lies inside the disk, is not one
// of the directories being read above it (a loop), is not too deep, and the budget allows.
bool mayEnter(TreeScan& p, const tDonneesFichier& d, std::uint16_t niveau) {
    if (d.ClusterDepart < 2 || d.SecteurDepart >= p.limit ||
        std::find(p.path.begin(), p.path.end(), d.SecteurDepart) != p.path.end())
        return false;
    if (niveau > kMaxDepth || p.readsLeft == 0) {
        p.truncated = true;
        return false;
    }
    return true;
}

std::uint8_t readDirectoryChain(interaction::tFenetrePrincipale& f, TreeScan& p, tRepertoire* rep, std::uint16_t niveau);

// Takes the entries of the sector in tampon (the sector n just read). racine: the root directory,
// where volume labels are skipped and a zero entry ends the whole directory (finRacine). In every
// directory a long-name slot is no entry of its own: it names the entry it precedes, and a set
// may run on from the directory's previous sector (noms). Returns the merged code of the
// sub-directories read from here.
std::uint8_t scanSector(interaction::tFenetrePrincipale& f, TreeScan& p, tRepertoire* rep, std::uint16_t niveau,
                        bool racine, std::uint16_t n, const interaction::tTab1024& tampon, LongNameReader& noms,
                        bool& finRacine) {
    const std::size_t B = std::min<std::size_t>(f.F()[disk::id_NbOctetsSecteur], tampon.size());
    std::uint8_t code = er_Aucune;
    // B is at most 1024, so every entry taken (offset below B, a multiple of 32) lies in the buffer.
    for (std::size_t off = 0; off < B; off += disk::kEntryBytes) {
        const std::uint8_t* e = tampon.data() + off;
        if (e[disk::kOffEntryName] == 0) {
            noms.reset();
            finRacine = racine;
            break;
        }
        if (isLongNameSlot(e)) {
            noms.take(e);
            continue;
        }
        const std::uint8_t attr = e[disk::kOffEntryAttributes];
        if ((attr & disk::kAttrDirectory) != 0) {
            if (e[disk::kOffEntryName] == '.') {
                noms.reset();
                continue;
            }
            tRepertoire* enfant = nullptr;
            try {
                auto noeud = std::make_unique<tRepertoire>();
                fillEntry(f, e, true, niveau, noeud->Donnees);
                noeud->Donnees.longName = noms.finish(e);
                noeud->Donnees.entrySector = n;
                noeud->Donnees.entryOffset = static_cast<std::uint16_t>(off);
                if (racine) noeud->Donnees.Taille = 0;
                enfant = noeud.get();
                rep->SousRepertoires.push_back(std::move(noeud));
            } catch (const std::bad_alloc&) {
                return er_Memoire;
            }
            markChain(p, enfant->Donnees);
            if (mayEnter(p, enfant->Donnees, static_cast<std::uint16_t>(niveau + 1))) {
                p.path.push_back(enfant->Donnees.SecteurDepart);
                const std::uint8_t r = readDirectoryChain(f, p, enfant, static_cast<std::uint16_t>(niveau + 1));
                p.path.pop_back();
                f.SecteurLogique = n;
                disk::CALCUL_COORDONNEES_PHYSIQUES(f);
                f.ContenuSecteur = tampon;
                code = mergeCodes(code, r);
                if (code == er_Memoire) return code;
            }
        } else if (racine && (attr & disk::kAttrVolume) != 0) {
            noms.reset();
            continue;
        } else {
            try {
                auto noeud = std::make_unique<tFichier>();
                fillEntry(f, e, false, niveau, noeud->Donnees);
                noeud->Donnees.longName = noms.finish(e);
                noeud->Donnees.entrySector = n;
                noeud->Donnees.entryOffset = static_cast<std::uint16_t>(off);
                rep->Fichiers.push_back(std::move(noeud));
            } catch (const std::bad_alloc&) {
                return er_Memoire;
            }
            markChain(p, rep->Fichiers.back()->Donnees);
        }
    }
    return code;
}

std::uint8_t readDirectoryChain(interaction::tFenetrePrincipale& f, TreeScan& p, tRepertoire* rep, std::uint16_t niveau) {
    const std::int32_t B = f.F()[disk::id_NbOctetsSecteur];
    std::uint8_t code = er_Aucune;
    tVus vus;
    interaction::tTab1024 tampon;
    LongNameReader noms;
    std::uint32_t n = rep->Donnees.SecteurDepart;
    while (n < p.limit && !vus[n] && p.readsLeft > 0) {
        vus.set(n);
        --p.readsLeft;
        if (p.read(f, static_cast<std::uint16_t>(n)) != disk::kStatusOk) {
            // The chain is in the map, not in the sector: the directory's next sectors still read.
            code = mergeCodes(code, er_LectureSecteur);
            noms.reset();
        } else {
            tampon = f.ContenuSecteur;
            bool fin = false;
            code = mergeCodes(code,
                              scanSector(f, p, rep, niveau, false, static_cast<std::uint16_t>(n), tampon, noms, fin));
        }
        // A deeper directory starts from its entry's size, which a damaged entry can put near
        // 2^31: the count stops at the largest size instead of overflowing.
        rep->Donnees.Taille = rep->Donnees.Taille > INT32_MAX - B ? INT32_MAX : rep->Donnees.Taille + B;
        if (code == er_Memoire) break;
        n = p.Secteurs[n].SectSuiv;
        if (n == 0) break;
    }
    if (p.readsLeft == 0 && n != 0 && n < p.limit && !vus[n]) p.truncated = true;
    return code;
}

}  // namespace

void CONSTRUCTION_NOM_FICHIER(const std::uint8_t* EntreeRepertoire, char* NomFichier) {
    std::size_t i = 0;
    std::size_t longueur = 0;
    while (longueur < 8 && EntreeRepertoire[longueur] != ' ') ++longueur;
    for (std::size_t j = 0; j < longueur && EntreeRepertoire[j] != 0; ++j)
        NomFichier[i++] = static_cast<char>(j == 0 && EntreeRepertoire[0] == 0x05 ? 0xE5 : EntreeRepertoire[j]);
    const std::uint8_t* ext = EntreeRepertoire + disk::kOffEntryExt;
    std::size_t longueurExt = 0;
    while (longueurExt < 3 && ext[longueurExt] != ' ') ++longueurExt;
    if (longueurExt != 0) {
        NomFichier[i++] = '.';
        for (std::size_t j = 0; j < longueurExt && ext[j] != 0; ++j) NomFichier[i++] = static_cast<char>(ext[j]);
    }
    NomFichier[i] = '\0';
}

void ATTRIBUTION_FICHIER_SECTEURS(tTabSecteurs& Secteurs, std::uint16_t SecteurDepart, const tDonneesFichier* Donnees) {
    // A chain that loops only comes back onto sectors it already gave to Donnees. Rather than
    // note every sector met (a set of 9360 to clear for each entry of the tree), the walk stops
    // after as many steps as the map has records: by then it has met every sector of the chain
    // and of its loop.
    std::uint32_t n = SecteurDepart;
    for (std::size_t step = 0; step < Secteurs.size() && n < Secteurs.size(); ++step) {
        Secteurs[n].FichierHote = Donnees;
        n = Secteurs[n].SectSuiv;
        if (n == 0) break;
    }
}

std::uint8_t ANALYSE_REPERTOIRE(interaction::tFenetrePrincipale& f, tRepertoire* pRCourant, tTabSecteurs& Secteurs,
                                std::uint16_t Niveau) {
    std::uint32_t budget = kMaxDirectoryReads;
    return readSubtree(f, pRCourant, Secteurs, Niveau, budget);
}

std::uint8_t readSubtree(interaction::tFenetrePrincipale& f, tRepertoire* node, tTabSecteurs& map, std::uint16_t level,
                         std::uint32_t& budget) {
    if (node == nullptr) return er_Aucune;
    try {
        TreeScan p{map, std::min<std::uint32_t>(f.NbSecteurs, disk::kMapRecords), {}};
        p.readsLeft = budget;
        p.path.reserve(kMaxDepth + 2);
        p.path.push_back(node->Donnees.SecteurDepart);
        const std::uint8_t code = readDirectoryChain(f, p, node, level);
        budget = p.readsLeft;
        return p.truncated ? mergeCodes(code, er_LectureSecteur) : code;
    } catch (const std::bad_alloc&) {
        return er_Memoire;
    }
}

std::uint8_t ANALYSE_ARBORESCENCE(interaction::tFenetrePrincipale& f, std::uint16_t NumeroFAT) {
    const Copy copy = NumeroFAT == 1 ? Copy::Fat1 : Copy::Fat2;
    auto& champ = sharedTreeOf(f, copy);
    const std::shared_ptr<tTabSecteurs> carte = sharedMapOf(f, copy);
    champ.reset();
    if (!carte) return er_Memoire;
    return buildTree(f, *carte, champ);
}

std::uint8_t buildTree(interaction::tFenetrePrincipale& f, tTabSecteurs& carte, std::shared_ptr<tRepertoire>& champ,
                       bool skipFailedReads) {
    champ.reset();
    std::shared_ptr<tRepertoire> racine;
    std::uint8_t code = er_Aucune;
    TreeScan p{carte, std::min<std::uint32_t>(f.NbSecteurs, disk::kMapRecords), {}};
    if (skipFailedReads) p.knownFailed = &f.readLog.failed;
    try {
        racine = std::make_shared<tRepertoire>();
        racine->Donnees.Nom = {'\\', 0};
        racine->Donnees.Attribut = 0x14;

        // Reserved so that entering a directory never allocates: depth is bounded.
        p.path.reserve(kMaxDepth + 2);

        const auto& row = f.F();
        const std::uint32_t debut = disk::firstRootSector(row);
        const std::uint32_t nb = std::max<std::uint32_t>(row[disk::id_NbSecteursRacine], 1);
        interaction::tTab1024 tampon;
        LongNameReader noms;
        for (std::uint32_t i = 0; i < nb; ++i) {
            const std::uint16_t n = disk::u16(debut + i);
            if (p.read(f, n) != disk::kStatusOk) {
                // One unreadable root sector does not hide the entries of the next ones.
                code = mergeCodes(code, er_LectureSecteur);
                noms.reset();
                continue;
            }
            tampon = f.ContenuSecteur;
            bool fin = false;
            code = mergeCodes(code, scanSector(f, p, racine.get(), 0, true, n, tampon, noms, fin));
            if (code == er_Memoire || fin) break;
        }
    } catch (const std::bad_alloc&) {
        code = er_Memoire;
    }
    if (p.truncated) code = mergeCodes(code, er_LectureSecteur);
    champ = racine;
    return code;
}

std::vector<std::uint16_t> fileChain(const tTabSecteurs& Secteurs, const tDonneesFichier& Donnees,
                                         std::uint16_t sectorCount) {
    std::vector<std::uint16_t> chaine;
    if (Donnees.ClusterDepart < 2) return chaine;
    const std::uint32_t limite = std::min<std::uint32_t>(sectorCount, static_cast<std::uint32_t>(Secteurs.size()));
    tVus vus;
    std::uint32_t n = Donnees.SecteurDepart;
    while (n != 0 && n < limite && !vus[n]) {
        vus.set(n);
        chaine.push_back(static_cast<std::uint16_t>(n));
        n = Secteurs[n].SectSuiv;
    }
    return chaine;
}

}  // namespace analysis
