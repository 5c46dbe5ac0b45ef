#pragma once
// The comparison of the two FAT copies and the decoding of one copy into its usage map.

#include <cstdint>
#include <vector>

#include "analysis/Copies.h"

namespace analysis {

struct Volume;
struct Findings;

// 0 when the first Taille bytes of d1 and d2 are equal (also when Taille is 0), 1 when at the
// first differing position d1's byte is the greater, 2 when it is the smaller.
[[nodiscard]] std::uint8_t COMPARE(const std::uint8_t* d1, const std::uint8_t* d2, std::uint16_t Taille);

// Reads FAT 1 and FAT 2 sector by sector and stops at the first difference or the first
// unreadable sector (later sectors are not read). Returns true when both copies read and are
// identical. Sets ErreurFAT1 / ErreurFAT2 when a sector of that copy could not be read.
// Moves the current position and overwrites ContenuSecteur.
[[nodiscard]] bool FATS_IDENTIQUES(Volume& f, Findings& found);

// Loads copy NumeroFAT (1 or 2; anything else is taken as 2) and builds its usage map into
// TabSecteurs1 or TabSecteurs2. Unreadable FAT sectors are shown once in an information box and
// the clusters whose entries they hold get us_FATDefectueuse (entry offsets from the sector's
// first byte to the byte after it, and an entry whose second byte falls in it). FAT bytes that no sector of the copy
// covers (a FAT too short for the disk) read as zero, so their clusters are free. Writes stay
// below the map's 9360 records. Returns false, with a stop box and no map, on a memory shortage.
[[nodiscard]] bool ANALYSE_FAT(Volume& f, Findings& found, std::uint16_t NumeroFAT);

// Whether the disk's FAT entries are 16 bits wide (else 12), by the program's own threshold.
[[nodiscard]] bool fat16Entries(const Volume& f);
// The entry of a cluster in a FAT image (0 for bytes the image does not hold).
[[nodiscard]] std::uint32_t fatEntry(const Volume& f, const std::vector<std::uint8_t>& image,
                                      std::uint32_t cluster);
// The first entry every formatter writes in a FAT of this disk: 0xF00 | media with 12-bit
// entries, 0xFF00 | media with 16-bit ones. The second entry is not judged: systems keep their
// flags there.
[[nodiscard]] std::uint32_t expectedFirstEntry(const Volume& f, std::uint8_t media);
// Fills map, which must be fresh (every record at its initial value), from image as ANALYSE_FAT
// does from the copy it reads; image's unreadable sectors give us_FATDefectueuse. Returns false
// on a memory shortage (map is then partly filled).
[[nodiscard]] bool decodeFatImage(const Volume& f, const FatImage& image, tTabSecteurs& map);

}  // namespace analysis
