#include "analysis/FatAnalysis.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/Findings.h"
#include "analysis/UsageMap.h"
#include "analysis/Volume.h"
#include "base/Translate.h"
#include "disk/FatEntry.h"

namespace analysis {
namespace {

using base::Buttons;
using base::Icon;

// The line breaks stay out of the texts: the translations need not repeat them.
std::string badSectorText() {
    return std::string(base::tr("La FAT contient malheureusement au moins un secteur défectueux.")) + "\n\r" +
           base::tr("Le programme fera de son mieux pour exploiter la partie non défectueuse.");
}
std::string memoryText() {
    return std::string(base::tr("La mémoire est insuffisante pour charger et analyser la FAT.")) + "\n\r\n\r" +
           base::tr("Vous pouvez essayer de fermer d'autres applications pour libérer de la mémoire puis presser la touche F3.");
}

// One FAT sector that could not be read, by the offset of its first byte in the FAT image.
struct tSecteurDefectueux {
    std::uint32_t OctetDebut;
};
using tListeDefauts = std::vector<tSecteurDefectueux>;

// An entry is decoded from the two bytes at iEntree. Both bounds of the unreadable sector count
// (OctetDebut to OctetDebut + B inclusive), and so does the byte before it: an entry that starts
// on the last byte of a good sector takes its second byte from the unreadable one, which was
// never read, and would otherwise be decoded into a link that the disk does not hold.
bool DANS_SECTEUR_FAT_DEFECTUEUX(const tListeDefauts& defects, std::uint32_t iEntree, std::uint32_t B) {
    return std::any_of(defects.begin(), defects.end(), [&](const tSecteurDefectueux& d) {
        return d.OctetDebut <= iEntree + 1 && iEntree <= d.OctetDebut + B;
    });
}

void message(Volume& f, std::string_view title, std::string_view text, Icon icon) {
    if (f.Dialogue != nullptr) (void)f.Dialogue->messageBox(title, text, icon, Buttons::Ok);
}

std::uint8_t usageOfEntry(std::uint32_t v, bool fat16) {
    switch (disk::classifyFatEntry(v, fat16)) {
    case disk::FatValue::Free: return us_Libre;
    case disk::FatValue::Reserved: return us_Reserve;
    case disk::FatValue::Bad: return us_Endommage;
    case disk::FatValue::EndOfChain: return us_FinDeChaine;
    case disk::FatValue::Link: break;
    }
    return us_Alloue;
}

// Fills a fresh map from a FAT image: the zones before the file area, then one record per
// sector of the file area from its cluster's entry (us_FATDefectueuse where the entry lay in an
// unreadable sector of the image).
void fillMap(const Volume& f, const std::vector<std::uint8_t>& image,
             const tListeDefauts& defects, tTabSecteurs& map) {
    const auto& row = f.F();
    const std::uint32_t B = row[disk::id_NbOctetsSecteur];
    const std::uint32_t C = row[disk::id_NbSecteursCluster];
    const std::uint32_t R = row[disk::id_NbSecteursReserves];
    const std::uint32_t N = row[disk::id_NbFATs];
    const std::uint32_t S = row[disk::id_NbSecteursFAT];
    const std::uint32_t D = row[disk::id_NbSecteursRacine];
    const std::uint32_t H = row[disk::id_NbSecteursCaches];
    const std::uint32_t T = f.NbSecteurs;
    const std::uint32_t Z = f.ZoneFichiers;
    // Zones before the file area, in sector order; nothing is written at or past the 9360 records.
    const std::uint32_t mapEnd = disk::kMapRecords;
    std::uint32_t s = 0;
    for (; s < R && s < mapEnd; ++s) map[s].Utilisation = us_Amorcage;
    // A custom row may count up to 255 copies; an 8-bit code holds copies 1 to 245 (11 to 255),
    // so the copies beyond share the last code rather than wrapping onto another usage.
    for (s = R; s < R + N * S && s < mapEnd; ++s)
        map[s].Utilisation = static_cast<std::uint8_t>(std::min<std::uint32_t>(us_FAT1 + (s - R) / S, 0xFFu));
    for (s = R + N * S; s < R + N * S + D && s < mapEnd; ++s) map[s].Utilisation = us_Racine;
    for (s = R + N * S + D; s < R + N * S + D + H && s < mapEnd; ++s) map[s].Utilisation = us_Cache;

    if (C == 0) return;   // no cluster to decode; the driver refuses such a format anyway

    // 4096, not 4085: the program's own threshold for 16-bit entries.
    const bool fat16 = T / C > 4096;
    const std::uint32_t last = std::min<std::uint32_t>(T, mapEnd);
    const std::uint32_t reservedBase = fat16 ? 0xFFF0u : 0xFF0u;
    const std::uint8_t* bytes = image.data();
    const std::size_t size = image.size();
    // Clusters whose first sector lies on the disk (a last partial one included).
    const std::uint32_t diskClusters = T > Z ? (T - Z + C - 1) / C : 0;
    std::uint32_t k = 2;
    for (s = Z; s < last; s += C, ++k) {
        const std::uint32_t iEntree = disk::fatEntryOffset(k, fat16);
        std::uint8_t usage = us_FATDefectueuse;
        std::uint16_t link = 0;
        if (defects.empty() || !DANS_SECTEUR_FAT_DEFECTUEUX(defects, iEntree, B)) {
            std::uint32_t v;
            if (iEntree + 1 < size) {
                const std::uint32_t word = disk::readLe16(bytes + iEntree);
                v = fat16 ? word : (k & 1u) != 0 ? word >> 4 : word & 0xFFFu;
            } else {
                v = disk::decodeFatEntry(image, k, fat16);
            }
            // Most entries are links or free: the full classification only for the top values.
            usage = v == 0 ? std::uint8_t{us_Libre} : v < reservedBase ? std::uint8_t{us_Alloue} : usageOfEntry(v, fat16);
            if (usage == us_Alloue) {
                // Clusters 2 up to the disk's last; 1 wraps past every count. Checked before the
                // product, so that no 16-bit wrap turns a wild entry into a sector of the disk.
                if (v - 2u < diskClusters) link = static_cast<std::uint16_t>((v - 2u) * C + Z);
            }
        }
        // Every sector of the cluster links to the next one; only the last carries the cluster's
        // link and, at the end of a chain, us_FinDeChaine.
        const std::uint32_t end = std::min<std::uint32_t>(s + C, mapEnd);
        const std::uint8_t inner = usage == us_FinDeChaine ? std::uint8_t{us_Alloue} : usage;
        for (std::uint32_t j = s; C > 1 && j + 1 < end; ++j) {
            map[j].Utilisation = inner;
            map[j].SectSuiv = static_cast<std::uint16_t>(j + 1);
        }
        map[end - 1].Utilisation = usage;
        map[end - 1].SectSuiv = link;
    }
}

}  // namespace

bool fat16Entries(const Volume& f) {
    const std::uint32_t C = f.F()[disk::id_NbSecteursCluster];
    // 4096, not 4085: the program's own threshold for 16-bit entries.
    return C != 0 && f.NbSecteurs / C > 4096;
}

std::uint32_t fatEntry(const Volume& f, const std::vector<std::uint8_t>& image,
                        std::uint32_t cluster) {
    return disk::decodeFatEntry(image, cluster, fat16Entries(f));
}

std::uint32_t expectedFirstEntry(const Volume& f, std::uint8_t media) {
    return (fat16Entries(f) ? 0xFF00u : 0xF00u) | media;
}

bool decodeFatImage(const Volume& f, const FatImage& image, tTabSecteurs& map) {
    const std::uint32_t B = f.F()[disk::id_NbOctetsSecteur];
    tListeDefauts defects;
    try {
        for (const std::uint32_t n : image.unreadable) defects.push_back({n * B});
    } catch (const std::bad_alloc&) {
        return false;
    }
    fillMap(f, image.bytes, defects, map);
    return true;
}

std::uint8_t COMPARE(const std::uint8_t* d1, const std::uint8_t* d2, std::uint16_t Taille) {
    // memcmp compares as unsigned char, and its sign is that of the first pair that differs.
    const int c = Taille == 0 ? 0 : std::memcmp(d1, d2, Taille);
    return c == 0 ? 0 : c > 0 ? 1 : 2;
}

bool FATS_IDENTIQUES(Volume& f, Findings& found) {
    const auto& row = f.F();
    const std::uint16_t S = row[disk::id_NbSecteursFAT];
    std::uint16_t sector1 = disk::firstFat1Sector(row);
    std::uint16_t sector2 = disk::firstFat2Sector(row);
    bool failed1 = false;
    bool failed2 = false;
    bool same = true;
    disk::tTab1024 fat1Sector{};
    for (std::uint32_t i = 1; i <= S && same && !failed1 && !failed2; ++i) {
        if (disk::readLogicalSector(f, sector1) != disk::kStatusOk) {
            failed1 = true;
            same = false;
        } else {
            // A read only overwrites the sector's B bytes: the rest of the buffer is the same in
            // both copies, so comparing the whole buffer compares the two sectors.
            fat1Sector = f.ContenuSecteur;
            if (disk::readLogicalSector(f, sector2) != disk::kStatusOk) {
                failed2 = true;
                same = false;
            } else {
                same = COMPARE(f.ContenuSecteur.data(), fat1Sector.data(), disk::kBufferBytes) == 0;
            }
        }
        sector1 = disk::u16(sector1 + 1ul);
        sector2 = disk::u16(sector2 + 1ul);
    }
    found.ErreurFAT1 = failed1;
    found.ErreurFAT2 = failed2;
    return same;
}

bool ANALYSE_FAT(Volume& f, Findings& found, std::uint16_t NumeroFAT) {
    const bool firstCopy = NumeroFAT == 1;
    const std::string_view title = firstCopy ? base::tr("Analyse de la FAT 1") : base::tr("Analyse de la FAT 2");
    auto& mapField = sharedMapOf(found, firstCopy ? Copy::Fat1 : Copy::Fat2);
    auto& imageField = firstCopy ? found.fatImage1 : found.fatImage2;
    imageField.reset();

    const auto& row = f.F();
    const std::uint32_t B = row[disk::id_NbOctetsSecteur];
    const std::uint32_t R = row[disk::id_NbSecteursReserves];
    const std::uint32_t S = row[disk::id_NbSecteursFAT];
    const std::uint32_t perRead = std::min<std::uint32_t>(B, disk::kBufferBytes);   // bytes one read delivers

    auto shortage = [&] {
        mapField.reset();
        message(f, title, memoryText(), Icon::Stop);
        return false;
    };

    // The image starts zero-filled: FAT bytes that no readable sector covers decode as free. It
    // is kept with the copy's unreadable sectors for the merge of the two copies.
    std::shared_ptr<FatImage> loaded;
    std::shared_ptr<tTabSecteurs> sectorMap;
    tListeDefauts defects;
    try {
        loaded = std::make_shared<FatImage>();
        // As long as the sectors the reads cover, not the largest FAT a row may give: clearing
        // 64 KB cost more than decoding a floppy's whole FAT.
        const std::size_t copyBytes = std::size_t{std::max<std::uint32_t>(S, 1)} * B;
        loaded->bytes.assign(std::min<std::size_t>(copyBytes, disk::kFatImageBytes), 0);
        sectorMap = newSectorMap();
    } catch (const std::bad_alloc&) {
        return shortage();
    }
    std::vector<std::uint8_t>& image = loaded->bytes;
    mapField = sectorMap;
    tTabSecteurs& map = *sectorMap;

    const std::uint32_t firstSector = firstCopy ? R : R + S;
    for (std::uint32_t n = 0; n < std::max<std::uint32_t>(S, 1); ++n) {
        const std::uint32_t start = n * B;
        if (start >= image.size()) break;   // only a format the driver refuses gets here
        if (disk::readLogicalSector(f, disk::u16(firstSector + n)) == disk::kStatusOk) {
            const std::size_t copied = std::min<std::size_t>(perRead, image.size() - start);
            std::memcpy(image.data() + start, f.ContenuSecteur.data(), copied);
        } else {
            try {
                defects.push_back({start});
                loaded->unreadable.push_back(n);
            } catch (const std::bad_alloc&) {
                return shortage();
            }
        }
    }
    if (!defects.empty()) message(f, title, badSectorText(), Icon::Information);
    imageField = loaded;

    // newSectorMap gave every record its initial value already: no second pass over the 9360.
    fillMap(f, image, defects, map);
    return true;
}

}  // namespace analysis
