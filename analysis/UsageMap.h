#pragma once
// The per-sector usage map built from one FAT copy, and the directory tree rebuilt with it.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "disk/Formats.h"

namespace analysis {

struct Volume;
struct Findings;

// Usage codes of a sector. Unscoped on purpose: us_FAT1 + k is the sector of FAT copy k + 1.
enum : std::uint8_t {
    us_Libre = 0,
    us_Reserve = 1,
    us_Cache = 2,
    us_Racine = 3,
    us_FinDeChaine = 4,
    us_Endommage = 5,
    us_Alloue = 6,
    us_FATDefectueuse = 7,
    us_Amorcage = 8,
    us_FAT1 = 11,
};

// Shared error codes of the scans and of the rebuild.
enum tErreur : std::uint16_t {
    er_Aucune = 0,
    er_LectureSecteur = 1,
    er_CreationFichier = 2,
    er_EcritureFichier = 5,
    er_FermetureFichier = 6,
    er_Memoire = 10,
};

// Data of one tree node.
struct tDonneesFichier {
    std::array<char, 13> Nom{};   // 8.3 name, NUL-terminated, bytes as on the disk (code page 850)
    std::uint8_t Attribut = 0;
    std::uint16_t Heure = 0;      // FAT encoding, copied unchanged
    std::uint16_t Date = 0;       // FAT encoding, copied unchanged
    // The entry's creation time (u8 hundredths at 13, u16 time at 14, u16 date at 16) and last
    // access date (u16 at 18), FAT encoding, 0 where the writer left them out (MS-DOS did).
    std::uint8_t creationHundredths = 0;
    std::uint16_t creationTime = 0;
    std::uint16_t creationDate = 0;
    std::uint16_t accessDate = 0;
    std::uint16_t SecteurDepart = 0;
    std::int32_t Taille = 0;
    std::uint16_t Niveau = 0;
    // The entry's raw first byte: 0xE5 marks an erased entry. Nom shows 0x05 as 0xE5, so the
    // erased test must look here and not at the name.
    std::uint8_t PremierOctet = 0;
    std::uint16_t ClusterDepart = 0;   // the entry's first cluster; below 2 the file has no data
    // UTF-8 long name of a valid VFAT set just before the entry; empty when there is none (the 8.3
    // name then stands alone).
    std::string longName;
    // Byte 12 of the entry, as Windows NT and mtools write it: bit 0x08 shows the 8.3 base in lower
    // case, bit 0x10 the extension. Nom above has its case changed for display; this keeps the case
    // the name is shown with elsewhere.
    std::uint8_t ntCase = 0;
    // Where the entry lies: its directory sector and its byte offset there; sector 0xFFFF
    // for the root and for nodes made without an entry.
    std::uint16_t entrySector = 0xFFFF;
    std::uint16_t entryOffset = 0;
    // What the tree's reading found wrong with the entry itself (kNameInvalid...), 0 for none.
    std::uint8_t entryFlags = 0;

    [[nodiscard]] bool erased() const { return PremierOctet == 0xE5; }
};

// Bits of tDonneesFichier::entryFlags.
// The 8.3 name holds a byte no name may hold: a control, one of " * + , / : ; < = > ? [ \ ] |,
// or a leading space (a first byte 0x05 stands for 0xE5 and is no fault).
inline constexpr std::uint8_t kNameInvalid = 0x01;
// A sub-directory whose first two entries are not "." (itself) and ".." (its parent, 0 for the
// root), or that holds a "." or ".." entry anywhere else.
inline constexpr std::uint8_t kDotEntriesWrong = 0x02;
// A directory whose listing the tree did not read to its end: the read budget or the depth
// limit ended it.
inline constexpr std::uint8_t kListingCut = 0x04;
// A directory whose chain starts or runs on in sectors another directory's listing already holds:
// each directory sector is listed once, so its listing stops there.
inline constexpr std::uint8_t kListingShared = 0x08;

struct tFichier {
    tDonneesFichier Donnees;
};

// A directory node owns its children; both lists keep the on-disk order. Nodes never move once
// made, so the map's FichierHote pointers into them stay valid while the tree lives.
struct tRepertoire {
    tDonneesFichier Donnees;
    std::vector<std::unique_ptr<tRepertoire>> SousRepertoires;
    std::vector<std::unique_ptr<tFichier>> Fichiers;
};

struct tDonneesSecteur {
    std::uint8_t Utilisation = us_Libre;
    const tDonneesFichier* FichierHote = nullptr;   // not owning: points into the tree of the same copy
    std::uint16_t SectSuiv = 0;                      // next sector of the chain, 0 at the end
};

using tTabSecteurs = std::array<tDonneesSecteur, disk::kMapRecords>;

// A map with every record at its initial value (free, no owner, no next), taken from memory the
// system hands out zeroed: the records a small disk never uses cost neither a clearing pass nor
// a page. Throws std::bad_alloc.
[[nodiscard]] std::shared_ptr<tTabSecteurs> newSectorMap();

// Puts the volume and the findings into their no-disk form: Lecteur 255, position at the boot
// sector, row 10, buffer all 0xFF, flags false, no maps or trees (released), ZoneFichiers 0.
void INITIALISATION_CHAMPS_ANALYSE(Volume& f, Findings& found);
// Releases the maps and trees of the last analysis; one shared by both copies is released once.
void DESALLOCATION_VARIABLES_DYNAMIQUES(Findings& f);

}  // namespace analysis
