#pragma once
// Rebuilding the directory tree of one FAT copy: the root directory, then every sub-directory
// through the chains of that copy's usage map, marking in the map who owns each sector.

#include <bitset>
#include <cstdint>
#include <memory>
#include <vector>

#include "analysis/UsageMap.h"

namespace analysis {

struct Volume;
struct Findings;

// Sub-directories deeper than this below the root are listed but not read: a damaged disk can
// nest directories without end, and the tree's recursion and release must stay shallow.
inline constexpr std::uint16_t kMaxDepth = 64;
// Directory sectors one tree may read in all. A legitimate disk needs fewer than its own sector
// count; the bound stops a disk whose directories name the same directory over and over from
// making the tree grow exponentially.
inline constexpr std::uint32_t kMaxDirectoryReads = 2 * disk::kMapRecords;

// Writes the 8.3 name of a 32-byte directory entry into NomFichier (13 bytes), without changing
// case: the name up to its first space (at most 8), then "." and the extension up to its first
// space (at most 3) when that is not empty. A NUL byte ends either part. A first byte 0x05 stands
// for a name that begins with 0xE5 (which would read as an erased entry) and is written as 0xE5.
void CONSTRUCTION_NOM_FICHIER(const std::uint8_t* EntreeRepertoire, char* NomFichier);

// Makes Donnees the owner of the chain that starts at SecteurDepart (the start is always marked).
// Stops at a 0 link, at a sector already marked in this walk and at the end of the 9360 records.
void ATTRIBUTION_FICHIER_SECTEURS(tTabSecteurs& Secteurs, std::uint16_t SecteurDepart, const tDonneesFichier* Donnees);

// Reads the sub-directory pRCourant (its Donnees.SecteurDepart set) along its chain in Secteurs,
// giving its entries the depth Niveau; returns er_Aucune, er_LectureSecteur (some sector of it or
// below could not be read: the rest is still read) or er_Memoire (a node could not be made: the
// scan ends). A start sector outside the disk reads nothing.
std::uint8_t ANALYSE_REPERTOIRE(Volume& f, tRepertoire* pRCourant, tTabSecteurs& Secteurs,
                                std::uint16_t Niveau);

// ANALYSE_REPERTOIRE with a read budget shared by several calls: every directory sector read or
// tried takes one, and a budget spent ends the scan with er_LectureSecteur. Lets a caller read
// many subtrees of a damaged disk (lost directories) in bounded time.
// sectorsRead, when given, holds the directory sectors earlier calls read: each is read once over
// all the calls, so subtrees that share sectors cost no more than those sectors. asDeleted: below
// node, folders are read as deleted ones are (where they still start as folders, entries that
// cannot be entries left out): for a directory no live entry reaches.
std::uint8_t readSubtree(Volume& f, tRepertoire* node, tTabSecteurs& map, std::uint16_t level,
                         std::uint32_t& budget, std::bitset<disk::kMapRecords>* sectorsRead = nullptr,
                         bool asDeleted = false);

// In every directory, long-name slots (attribute 0x0F) are not nodes: a valid set gives the entry
// that follows it its longName (LongName.h). Each directory sector is read once in a tree (a
// folder that starts or runs on in sectors another's listing holds stops there, kListingShared).
// Deleted folders are read after the live tree, on a budget of their own, and only where their
// first sector still starts with "." and ".." naming their parent; in them, entries no system
// writes are no nodes. Faults of the entries themselves are noted in their entryFlags.
//
// Builds the tree of copy NumeroFAT (1 or 2) on TabSecteurs1 or TabSecteurs2 and stores its root
// in pTeteArbreFAT1 or pTeteArbreFAT2, partial when the code is not 0. Returns er_Aucune,
// er_LectureSecteur (an unreadable directory sector: every other sector is still read) or
// er_Memoire (root missing, or a node could not be made). Without that copy's map, the root stays
// empty (nil) and the result is er_Memoire.
std::uint8_t ANALYSE_ARBORESCENCE(Volume& f, Findings& found, std::uint16_t NumeroFAT);

// The tree of any map (the merged copy's among them), as ANALYSE_ARBORESCENCE builds a copy's:
// its root goes to tree, partial when the code is not 0. skipFailedReads: a sector whose read
// already failed (readLog) counts as unreadable without being read again.
std::uint8_t buildTree(Volume& f, tTabSecteurs& Secteurs, std::shared_ptr<tRepertoire>& tree,
                       bool skipFailedReads = false);

// The sectors of an entry's chain in the order a recovery walk takes them: from SecteurDepart
// along SectSuiv, ending at 0, at a sector already taken, or at a sector outside the disk
// (sectorCount) or the map. An entry whose first cluster is below 2 has no data and gives nothing.
[[nodiscard]] std::vector<std::uint16_t> fileChain(const tTabSecteurs& Secteurs, const tDonneesFichier& Donnees,
                                                       std::uint16_t sectorCount);

}  // namespace analysis
