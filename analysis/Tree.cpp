#include "analysis/Tree.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cstdint>
#include <memory>
#include <new>
#include <string_view>

#include "analysis/Copies.h"
#include "analysis/Findings.h"
#include "analysis/LongName.h"
#include "analysis/Volume.h"
#include "disk/Bytes.h"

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

// A deleted directory whose reading waits for the live tree to be read whole.
struct Deferred {
    tRepertoire* node;
    std::uint16_t level;
    std::uint16_t parentCluster;   // the cluster its ".." must name: 0 below the root
};

// State of one tree's scan, shared by all its levels.
struct TreeScan {
    tTabSecteurs& Secteurs;
    std::uint32_t limit;                  // sectors that may index the map: min(NbSecteurs, 9360)
    // First sectors of the directories listed so far: a directory met again (a loop, or two
    // entries naming one folder) is listed once, whatever the number of entries naming it.
    tVus listed{};
    // Sectors read as directory sectors: each is read once in the tree. A directory whose chain
    // runs into another's sectors shares them (the consistency check calls both crossed) and its
    // listing stops there, so the tree never holds more entries than the disk's sectors hold.
    tVus dirRead{};
    std::uint32_t readsLeft = kMaxDirectoryReads;
    // A directory was left unread because of the depth limit or the read budget: the tree is
    // incomplete, and the report must not call it "correcte".
    bool truncated = false;
    // Reading the deleted directories, after the live tree: a directory is read only where its
    // first sector still reads as one, and entries that cannot be entries are no nodes.
    bool deletedPass = false;
    std::vector<Deferred> deferred{};
    // Sectors taken as unreadable without a new read (the merged copy's tree: the copies' trees
    // have just tried them, and a drive spends its retries on each again).
    const std::bitset<disk::kMapRecords>* knownFailed = nullptr;
    [[nodiscard]] std::uint8_t read(Volume& f, std::uint16_t n) const {
        if (knownFailed != nullptr && n < knownFailed->size() && (*knownFailed)[n]) return disk::kStatusCrcError;
        return disk::readLogicalSector(f, n);
    }
};

// Bytes no 8.3 name may hold: the controls and " * + , / : ; < = > ? [ \ ] |.
constexpr std::array<std::uint8_t, 256> kNameRefuses = [] {
    std::array<std::uint8_t, 256> t{};
    for (std::size_t i = 0; i < 0x20; ++i) t[i] = 1;
    t[0x7F] = 1;
    for (const char c : std::string_view("\"*+,/:;<=>?[\\]|")) t[static_cast<unsigned char>(c)] = 1;
    return t;
}();

// Read for every entry of the tree: no early exit, one table look-up a byte.
bool nameInvalid(const std::uint8_t* e) {
    unsigned bad = e[0] == ' ' || (e[0] != 0x05 && kNameRefuses[e[0]] != 0) ? 1u : 0u;
    for (std::size_t i = 1; i < 11; ++i) bad |= kNameRefuses[e[i]];
    return bad != 0;
}

// Entry e is the dot entry `name` ("." or "..", padded with spaces) of a directory, naming cluster.
bool dotEntry(const std::uint8_t* e, std::string_view name, std::uint16_t cluster) {
    for (std::size_t i = 0; i < 11; ++i)
        if (e[i] != static_cast<std::uint8_t>(i < name.size() ? name[i] : ' ')) return false;
    return (e[disk::kOffEntryAttributes] & disk::kAttrDirectory) != 0 && readLe16(e + disk::kOffEntryCluster) == cluster;
}

// (ClusterDepart - 2) x C + ZoneFichiers; a value that 16 bits cannot hold becomes 0xFFFF, which
// lies outside every disk, rather than wrapping onto a real sector.
std::uint16_t startSector(const Volume& f, std::uint16_t cluster) {
    const std::int64_t c = f.F()[disk::id_NbSecteursCluster];
    const std::int64_t s = (static_cast<std::int64_t>(cluster) - 2) * c + f.ZoneFichiers;
    return s < 0 || s > 0xFFFF ? std::uint16_t{0xFFFF} : static_cast<std::uint16_t>(s);
}

void fillEntry(const Volume& f, const std::uint8_t* e, bool isDirectory, std::uint16_t level,
               tDonneesFichier& d) {
    CONSTRUCTION_NOM_FICHIER(e, d.Nom.data());
    for (char& c : d.Nom) {
        if (isDirectory && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (!isDirectory && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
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
    d.Niveau = level;
    if (nameInvalid(e)) d.entryFlags |= kNameInvalid;
}

// Clusters 0 and 1 hold no data: an empty file's start sector, (0 - 2) x C + the file area, lies
// in the root directory, which it does not own.
void markChain(TreeScan& p, const tDonneesFichier& d) {
    if (d.ClusterDepart >= 2 && d.SecteurDepart < p.limit) ATTRIBUTION_FICHIER_SECTEURS(p.Secteurs, d.SecteurDepart, &d);
}

// A directory is read only when it has data in the file area, lies inside the disk, has not been
// listed already (a loop, or a second entry naming it), is not too deep, and the budget allows.
bool mayEnter(TreeScan& p, tDonneesFichier& d, std::uint16_t level) {
    if (d.ClusterDepart < 2 || d.SecteurDepart >= p.limit) return false;
    if (p.listed[d.SecteurDepart] || p.dirRead[d.SecteurDepart]) {
        d.entryFlags |= kListingShared;
        return false;
    }
    if (level > kMaxDepth || p.readsLeft == 0) {
        if (!p.deletedPass) p.truncated = true;
        d.entryFlags |= kListingCut;
        return false;
    }
    return true;
}

// An entry of a deleted directory that no system writes: its bytes are some file's data.
bool cannotBeEntry(const TreeScan& p, const Volume& f, const std::uint8_t* e) {
    const std::uint8_t attr = e[disk::kOffEntryAttributes];
    const std::uint16_t cluster = readLe16(e + disk::kOffEntryCluster);
    return nameInvalid(e) || (attr & 0xC0) != 0 || (attr & disk::kAttrVolume) != 0 || cluster == 1 ||
           (cluster >= 2 && startSector(f, cluster) >= p.limit);
}

std::uint8_t readDirectoryChain(Volume& f, TreeScan& p, tRepertoire* dir, std::uint16_t level,
                                std::int32_t parentCluster);

// Takes the entries of the sector in buffer (the sector n just read). root: the root directory,
// where volume labels are skipped and a zero entry ends the whole directory (rootEnded). In every
// directory a long-name slot is no entry of its own: it names the entry it precedes, and a set
// may run on from the directory's previous sector (names). Returns the merged code of the
// sub-directories read from here.
std::uint8_t scanSector(Volume& f, TreeScan& p, tRepertoire* dir, std::uint16_t level,
                        bool root, std::uint16_t n, const disk::tTab1024& buffer, LongNameReader& names,
                        bool& rootEnded) {
    const std::size_t B = std::min<std::size_t>(f.F()[disk::id_NbOctetsSecteur], buffer.size());
    std::uint8_t code = er_Aucune;
    // B is at most 1024, so every entry taken (offset below B, a multiple of 32) lies in the buffer.
    for (std::size_t off = 0; off < B; off += disk::kEntryBytes) {
        const std::uint8_t* e = buffer.data() + off;
        if (e[disk::kOffEntryName] == 0) {
            names.reset();
            rootEnded = root;
            break;
        }
        if (isLongNameSlot(e)) {
            names.take(e);
            continue;
        }
        const std::uint8_t attr = e[disk::kOffEntryAttributes];
        if ((attr & disk::kAttrDirectory) != 0 && e[disk::kOffEntryName] == '.') {
            // Only the first two entries of a sub-directory may be "." and "..": readDirectoryChain
            // judges those, any other is out of place.
            if (!root && !p.deletedPass && (n != dir->Donnees.SecteurDepart || off >= 2 * disk::kEntryBytes))
                dir->Donnees.entryFlags |= kDotEntriesWrong;
            names.reset();
            continue;
        }
        if (p.deletedPass && cannotBeEntry(p, f, e)) {
            names.reset();
            continue;
        }
        if ((attr & disk::kAttrDirectory) != 0) {
            tRepertoire* child = nullptr;
            try {
                auto entry = std::make_unique<tRepertoire>();
                fillEntry(f, e, true, level, entry->Donnees);
                entry->Donnees.longName = names.finish(e);
                entry->Donnees.entrySector = n;
                entry->Donnees.entryOffset = static_cast<std::uint16_t>(off);
                if (root) entry->Donnees.Taille = 0;
                child = entry.get();
                dir->SousRepertoires.push_back(std::move(entry));
            } catch (const std::bad_alloc&) {
                return er_Memoire;
            }
            markChain(p, child->Donnees);
            const auto childLevel = static_cast<std::uint16_t>(level + 1);
            if (p.deletedPass || child->Donnees.erased()) {
                // Read once the live tree is whole, on a budget of its own: a deleted directory's
                // first cluster may hold anything now, and must not cost a live folder its listing.
                if (child->Donnees.ClusterDepart >= 2 && child->Donnees.SecteurDepart < p.limit) {
                    try {
                        p.deferred.push_back({child, childLevel, dir->Donnees.ClusterDepart});
                    } catch (const std::bad_alloc&) {
                        return er_Memoire;
                    }
                }
            } else if (mayEnter(p, child->Donnees, childLevel)) {
                p.listed.set(child->Donnees.SecteurDepart);
                const std::uint8_t r = readDirectoryChain(f, p, child, childLevel, dir->Donnees.ClusterDepart);
                f.SecteurLogique = n;
                disk::CALCUL_COORDONNEES_PHYSIQUES(f);
                f.ContenuSecteur = buffer;
                code = mergeCodes(code, r);
                if (code == er_Memoire) return code;
            }
        } else if (root && (attr & disk::kAttrVolume) != 0) {
            names.reset();
            continue;
        } else {
            try {
                auto entry = std::make_unique<tFichier>();
                fillEntry(f, e, false, level, entry->Donnees);
                entry->Donnees.longName = names.finish(e);
                entry->Donnees.entrySector = n;
                entry->Donnees.entryOffset = static_cast<std::uint16_t>(off);
                dir->Fichiers.push_back(std::move(entry));
            } catch (const std::bad_alloc&) {
                return er_Memoire;
            }
            markChain(p, dir->Fichiers.back()->Donnees);
        }
    }
    return code;
}

// Reads dir along its chain. parentCluster: the cluster its ".." must name (0 below the root), or
// -1 where the parent is not known (a lost directory): then "." and ".." are not judged.
std::uint8_t readDirectoryChain(Volume& f, TreeScan& p, tRepertoire* dir, std::uint16_t level,
                                std::int32_t parentCluster) {
    const std::int32_t B = f.F()[disk::id_NbOctetsSecteur];
    std::uint8_t code = er_Aucune;
    disk::tTab1024 buffer;
    LongNameReader names;
    tVus own;   // this directory's sectors: its chain may come back onto itself
    std::uint32_t n = dir->Donnees.SecteurDepart;
    bool first = true;
    while (n < p.limit && !p.dirRead[n] && p.readsLeft > 0) {
        p.dirRead.set(n);
        own.set(n);
        --p.readsLeft;
        if (p.read(f, static_cast<std::uint16_t>(n)) != disk::kStatusOk) {
            // The chain is in the map, not in the sector: the directory's next sectors still read.
            code = mergeCodes(code, er_LectureSecteur);
            names.reset();
            // A deleted directory whose first sector cannot tell it is still one is not read.
            if (first && p.deletedPass) break;
        } else {
            buffer = f.ContenuSecteur;
            if (first && parentCluster >= 0 && B >= 2 * static_cast<std::int32_t>(disk::kEntryBytes)) {
                const bool dots = dotEntry(buffer.data(), ".", dir->Donnees.ClusterDepart) &&
                                  dotEntry(buffer.data() + disk::kEntryBytes, "..", static_cast<std::uint16_t>(parentCluster));
                // A deleted directory's cluster that no longer starts as it holds another file's data.
                if (!dots && p.deletedPass) break;
                if (!dots) dir->Donnees.entryFlags |= kDotEntriesWrong;
            }
            bool ended = false;
            code = mergeCodes(code,
                              scanSector(f, p, dir, level, false, static_cast<std::uint16_t>(n), buffer, names, ended));
        }
        first = false;
        // A deeper directory starts from its entry's size, which a damaged entry can put near
        // 2^31: the count stops at the largest size instead of overflowing.
        dir->Donnees.Taille = dir->Donnees.Taille > INT32_MAX - B ? INT32_MAX : dir->Donnees.Taille + B;
        if (code == er_Memoire) break;
        n = p.Secteurs[n].SectSuiv;
        if (n == 0) break;
    }
    if (n != 0 && n < p.limit && p.dirRead[n] && !own[n] && !first) dir->Donnees.entryFlags |= kListingShared;
    if (p.readsLeft == 0 && n != 0 && n < p.limit && !p.dirRead[n]) {
        if (!p.deletedPass) p.truncated = true;
        dir->Donnees.entryFlags |= kListingCut;
    }
    return code;
}

// The deleted directories met while reading, and those met in them, in the order met. freshBudget:
// on a budget of their own; else on what the live reading left. f's position and sector contents
// are put back as the live reading left them.
std::uint8_t readDeferred(Volume& f, TreeScan& p, bool freshBudget) {
    if (p.deferred.empty()) return er_Aucune;
    const std::uint16_t position = f.SecteurLogique;
    const disk::tTab1024 contents = f.ContenuSecteur;
    p.deletedPass = true;
    if (freshBudget) p.readsLeft = kMaxDirectoryReads;
    std::uint8_t code = er_Aucune;
    for (std::size_t i = 0; i < p.deferred.size() && code != er_Memoire; ++i) {
        const Deferred d = p.deferred[i];
        if (!mayEnter(p, d.node->Donnees, d.level)) continue;
        p.listed.set(d.node->Donnees.SecteurDepart);
        code = mergeCodes(code, readDirectoryChain(f, p, d.node, d.level, d.parentCluster));
    }
    p.deletedPass = false;
    f.SecteurLogique = position;
    disk::CALCUL_COORDONNEES_PHYSIQUES(f);
    f.ContenuSecteur = contents;
    return code;
}

}  // namespace

void CONSTRUCTION_NOM_FICHIER(const std::uint8_t* EntreeRepertoire, char* NomFichier) {
    std::size_t i = 0;
    std::size_t nameLength = 0;
    while (nameLength < 8 && EntreeRepertoire[nameLength] != ' ') ++nameLength;
    for (std::size_t j = 0; j < nameLength && EntreeRepertoire[j] != 0; ++j)
        NomFichier[i++] = static_cast<char>(j == 0 && EntreeRepertoire[0] == 0x05 ? 0xE5 : EntreeRepertoire[j]);
    const std::uint8_t* ext = EntreeRepertoire + disk::kOffEntryExt;
    std::size_t extLength = 0;
    while (extLength < 3 && ext[extLength] != ' ') ++extLength;
    if (extLength != 0) {
        NomFichier[i++] = '.';
        for (std::size_t j = 0; j < extLength && ext[j] != 0; ++j) NomFichier[i++] = static_cast<char>(ext[j]);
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

std::uint8_t ANALYSE_REPERTOIRE(Volume& f, tRepertoire* pRCourant, tTabSecteurs& Secteurs,
                                std::uint16_t Niveau) {
    std::uint32_t budget = kMaxDirectoryReads;
    return readSubtree(f, pRCourant, Secteurs, Niveau, budget);
}

std::uint8_t readSubtree(Volume& f, tRepertoire* node, tTabSecteurs& map, std::uint16_t level,
                         std::uint32_t& budget, std::bitset<disk::kMapRecords>* sectorsRead, bool asDeleted) {
    if (node == nullptr) return er_Aucune;
    try {
        TreeScan p{map, std::min<std::uint32_t>(f.NbSecteurs, disk::kMapRecords)};
        p.readsLeft = budget;
        if (sectorsRead != nullptr) p.dirRead = *sectorsRead;
        if (node->Donnees.SecteurDepart < p.limit) p.listed.set(node->Donnees.SecteurDepart);
        p.deletedPass = asDeleted;
        std::uint8_t code = readDirectoryChain(f, p, node, level, -1);
        if (code != er_Memoire) code = mergeCodes(code, readDeferred(f, p, false));
        budget = p.readsLeft;
        if (sectorsRead != nullptr) *sectorsRead = p.dirRead;
        return p.truncated ? mergeCodes(code, er_LectureSecteur) : code;
    } catch (const std::bad_alloc&) {
        return er_Memoire;
    }
}

std::uint8_t ANALYSE_ARBORESCENCE(Volume& f, Findings& found, std::uint16_t NumeroFAT) {
    const Copy copy = NumeroFAT == 1 ? Copy::Fat1 : Copy::Fat2;
    auto& tree = sharedTreeOf(found, copy);
    const std::shared_ptr<tTabSecteurs> map = sharedMapOf(found, copy);
    tree.reset();
    if (!map) return er_Memoire;
    return buildTree(f, *map, tree);
}

std::uint8_t buildTree(Volume& f, tTabSecteurs& map, std::shared_ptr<tRepertoire>& tree,
                       bool skipFailedReads) {
    tree.reset();
    std::shared_ptr<tRepertoire> root;
    std::uint8_t code = er_Aucune;
    TreeScan p{map, std::min<std::uint32_t>(f.NbSecteurs, disk::kMapRecords)};
    if (skipFailedReads) p.knownFailed = &f.readLog.failed;
    try {
        root = std::make_shared<tRepertoire>();
        root->Donnees.Nom = {'\\', 0};
        root->Donnees.Attribut = 0x14;

        const auto& row = f.F();
        const std::uint32_t firstSector = disk::firstRootSector(row);
        const std::uint32_t count = std::max<std::uint32_t>(row[disk::id_NbSecteursRacine], 1);
        disk::tTab1024 buffer;
        LongNameReader names;
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint16_t n = disk::u16(firstSector + i);
            if (p.read(f, n) != disk::kStatusOk) {
                // One unreadable root sector does not hide the entries of the next ones.
                code = mergeCodes(code, er_LectureSecteur);
                names.reset();
                continue;
            }
            buffer = f.ContenuSecteur;
            bool ended = false;
            code = mergeCodes(code, scanSector(f, p, root.get(), 0, true, n, buffer, names, ended));
            if (code == er_Memoire || ended) break;
        }
        if (code != er_Memoire) code = mergeCodes(code, readDeferred(f, p, true));
    } catch (const std::bad_alloc&) {
        code = er_Memoire;
    }
    if (p.truncated) code = mergeCodes(code, er_LectureSecteur);
    tree = root;
    return code;
}

std::vector<std::uint16_t> fileChain(const tTabSecteurs& Secteurs, const tDonneesFichier& Donnees,
                                         std::uint16_t sectorCount) {
    std::vector<std::uint16_t> chain;
    if (Donnees.ClusterDepart < 2) return chain;
    const std::uint32_t limit = std::min<std::uint32_t>(sectorCount, static_cast<std::uint32_t>(Secteurs.size()));
    tVus seen;
    std::uint32_t n = Donnees.SecteurDepart;
    while (n != 0 && n < limit && !seen[n]) {
        seen.set(n);
        chain.push_back(static_cast<std::uint16_t>(n));
        n = Secteurs[n].SectSuiv;
    }
    return chain;
}

}  // namespace analysis
