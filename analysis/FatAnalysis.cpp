#include "analysis/FatAnalysis.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

#include "analysis/UsageMap.h"
#include "disk/FatEntry.h"
#include "interaction/MainState.h"

namespace analysis {
namespace {

using interaction::Buttons;
using interaction::Icon;

constexpr std::string_view kBadSectorText =
    "La FAT contient malheureusement au moins un secteur défectueux.\n\r"
    "Le programme fera de son mieux pour exploiter la partie non défectueuse.";
constexpr std::string_view kMemoryText =
    "La mémoire est insuffisante pour charger et analyser la FAT.\n\r\n\r"
    "Vous pouvez essayer de fermer d'autres applications pour libérer de la mémoire "
    "puis presser la touche F3.";

// One FAT sector that could not be read, by the offset of its first byte in the FAT image.
struct tSecteurDefectueux {
    std::uint32_t OctetDebut;
};
using tListeDefauts = std::vector<tSecteurDefectueux>;

// An entry is decoded from the two bytes at iEntree. Both bounds of the unreadable sector count
// (OctetDebut to OctetDebut + B inclusive), and so does the byte before it: an entry that starts
// on the last byte of a good sector takes its second byte from the unreadable one, which was
// never read, and would otherwise be decoded into a link that the disk does not hold.
bool DANS_SECTEUR_FAT_DEFECTUEUX(const tListeDefauts& liste, std::uint32_t iEntree, std::uint32_t B) {
    return std::any_of(liste.begin(), liste.end(), [&](const tSecteurDefectueux& d) {
        return d.OctetDebut <= iEntree + 1 && iEntree <= d.OctetDebut + B;
    });
}

void message(interaction::tFenetrePrincipale& f, std::string_view titre, std::string_view texte, Icon icone) {
    if (f.Dialogue != nullptr) (void)f.Dialogue->messageBox(titre, texte, icone, Buttons::Ok);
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
void fillMap(const interaction::tFenetrePrincipale& f, const std::vector<std::uint8_t>& image,
             const tListeDefauts& defauts, tTabSecteurs& map) {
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
    const std::uint32_t fin = disk::kMapRecords;
    std::uint32_t s = 0;
    for (; s < R && s < fin; ++s) map[s].Utilisation = us_Amorcage;
    // A custom row may count up to 255 copies; an 8-bit code holds copies 1 to 245 (11 to 255),
    // so the copies beyond share the last code rather than wrapping onto another usage.
    for (s = R; s < R + N * S && s < fin; ++s)
        map[s].Utilisation = static_cast<std::uint8_t>(std::min<std::uint32_t>(us_FAT1 + (s - R) / S, 0xFFu));
    for (s = R + N * S; s < R + N * S + D && s < fin; ++s) map[s].Utilisation = us_Racine;
    for (s = R + N * S + D; s < R + N * S + D + H && s < fin; ++s) map[s].Utilisation = us_Cache;

    if (C == 0) return;   // no cluster to decode; the driver refuses such a format anyway

    // 4096, not 4085: the program's own threshold for 16-bit entries.
    const bool fat16 = T / C > 4096;
    const std::uint32_t dernier = std::min<std::uint32_t>(T, fin);
    for (s = Z; s < dernier; s += C) {
        const std::uint32_t k = (s - Z) / C + 2;
        const std::uint32_t iEntree = disk::fatEntryOffset(k, fat16);
        tDonneesSecteur& rec = map[s];
        if (!defauts.empty() && DANS_SECTEUR_FAT_DEFECTUEUX(defauts, iEntree, B)) {
            rec.Utilisation = us_FATDefectueuse;
        } else {
            const std::uint32_t v = disk::decodeFatEntry(image, k, fat16);
            rec.Utilisation = usageOfEntry(v, fat16);
            if (rec.Utilisation == us_Alloue) {
                // Wide arithmetic: a 16-bit wrap could turn a wild entry into a sector of the disk.
                const std::int64_t suivant = (static_cast<std::int64_t>(v) - 2) * C + Z;
                rec.SectSuiv = suivant < static_cast<std::int64_t>(Z) || suivant >= static_cast<std::int64_t>(T)
                                   ? 0
                                   : static_cast<std::uint16_t>(suivant);
            }
        }
        // Every sector of the cluster links to the next one; only the last carries the cluster's
        // link and, at the end of a chain, us_FinDeChaine.
        for (std::uint32_t j = 1; j < C && s + j < fin; ++j) {
            tDonneesSecteur& avant = map[s + j - 1];
            tDonneesSecteur& ici = map[s + j];
            ici.Utilisation = avant.Utilisation;
            if (avant.Utilisation == us_FinDeChaine) avant.Utilisation = us_Alloue;
            ici.SectSuiv = avant.SectSuiv;
            avant.SectSuiv = static_cast<std::uint16_t>(s + j);
        }
    }
}

}  // namespace

bool fat16Entries(const interaction::tFenetrePrincipale& f) {
    const std::uint32_t C = f.F()[disk::id_NbSecteursCluster];
    // 4096, not 4085: the program's own threshold for 16-bit entries.
    return C != 0 && f.NbSecteurs / C > 4096;
}

std::uint32_t fatEntry(const interaction::tFenetrePrincipale& f, const std::vector<std::uint8_t>& image,
                        std::uint32_t cluster) {
    return disk::decodeFatEntry(image, cluster, fat16Entries(f));
}

bool decodeFatImage(const interaction::tFenetrePrincipale& f, const FatImage& image, tTabSecteurs& map) {
    const std::uint32_t B = f.F()[disk::id_NbOctetsSecteur];
    tListeDefauts defauts;
    try {
        for (const std::uint32_t n : image.unreadable) defauts.push_back({n * B});
    } catch (const std::bad_alloc&) {
        return false;
    }
    fillMap(f, image.bytes, defauts, map);
    return true;
}

std::uint8_t COMPARE(const std::uint8_t* d1, const std::uint8_t* d2, std::uint16_t Taille) {
    // memcmp compares as unsigned char, and its sign is that of the first pair that differs.
    const int c = Taille == 0 ? 0 : std::memcmp(d1, d2, Taille);
    return c == 0 ? 0 : c > 0 ? 1 : 2;
}

bool FATS_IDENTIQUES(interaction::tFenetrePrincipale& f) {
    const auto& row = f.F();
    const std::uint16_t S = row[disk::id_NbSecteursFAT];
    std::uint16_t curseur1 = disk::firstFat1Sector(row);
    std::uint16_t curseur2 = disk::firstFat2Sector(row);
    bool erreur1 = false;
    bool erreur2 = false;
    bool identiques = true;
    interaction::tTab1024 copie{};
    for (std::uint32_t i = 1; i <= S && identiques && !erreur1 && !erreur2; ++i) {
        if (disk::readLogicalSector(f, curseur1) != disk::kStatusOk) {
            erreur1 = true;
            identiques = false;
        } else {
            // A read only overwrites the sector's B bytes: the rest of the buffer is the same in
            // both copies, so comparing the whole buffer compares the two sectors.
            copie = f.ContenuSecteur;
            if (disk::readLogicalSector(f, curseur2) != disk::kStatusOk) {
                erreur2 = true;
                identiques = false;
            } else {
                identiques = COMPARE(f.ContenuSecteur.data(), copie.data(), disk::kBufferBytes) == 0;
            }
        }
        curseur1 = disk::u16(curseur1 + 1ul);
        curseur2 = disk::u16(curseur2 + 1ul);
    }
    f.ErreurFAT1 = erreur1;
    f.ErreurFAT2 = erreur2;
    return identiques;
}

bool ANALYSE_FAT(interaction::tFenetrePrincipale& f, std::uint16_t NumeroFAT) {
    const bool copie1 = NumeroFAT == 1;
    const std::string_view titre = copie1 ? "Analyse de la FAT 1" : "Analyse de la FAT 2";
    auto& champ = sharedMapOf(f, copie1 ? Copy::Fat1 : Copy::Fat2);
    auto& champImage = copie1 ? f.fatImage1 : f.fatImage2;
    champImage.reset();

    const auto& row = f.F();
    const std::uint32_t B = row[disk::id_NbOctetsSecteur];
    const std::uint32_t R = row[disk::id_NbSecteursReserves];
    const std::uint32_t S = row[disk::id_NbSecteursFAT];
    const std::uint32_t lu = std::min<std::uint32_t>(B, disk::kBufferBytes);   // bytes one read delivers

    auto shortage = [&] {
        champ.reset();
        message(f, titre, kMemoryText, Icon::Stop);
        return false;
    };

    // The image starts zero-filled: FAT bytes that no readable sector covers decode as free. It
    // is kept with the copy's unreadable sectors for the merge of the two copies.
    std::shared_ptr<FatImage> lecture;
    std::shared_ptr<tTabSecteurs> carte;
    tListeDefauts defauts;
    try {
        lecture = std::make_shared<FatImage>();
        // As long as the sectors the reads cover, not the largest FAT a row may give: clearing
        // 64 KB cost more than decoding a floppy's whole FAT.
        const std::size_t copyBytes = std::size_t{std::max<std::uint32_t>(S, 1)} * B;
        lecture->bytes.assign(std::min<std::size_t>(copyBytes, disk::kFatImageBytes), 0);
        carte = newSectorMap();
    } catch (const std::bad_alloc&) {
        return shortage();
    }
    std::vector<std::uint8_t>& image = lecture->bytes;
    champ = carte;
    tTabSecteurs& map = *carte;

    const std::uint32_t premier = copie1 ? R : R + S;
    for (std::uint32_t n = 0; n < std::max<std::uint32_t>(S, 1); ++n) {
        const std::uint32_t debut = n * B;
        if (debut >= image.size()) break;   // only a format the driver refuses gets here
        if (disk::readLogicalSector(f, disk::u16(premier + n)) == disk::kStatusOk) {
            const std::size_t taille = std::min<std::size_t>(lu, image.size() - debut);
            std::memcpy(image.data() + debut, f.ContenuSecteur.data(), taille);
        } else {
            try {
                defauts.push_back({debut});
                lecture->unreadable.push_back(n);
            } catch (const std::bad_alloc&) {
                return shortage();
            }
        }
    }
    if (!defauts.empty()) message(f, titre, kBadSectorText, Icon::Information);
    champImage = lecture;

    // newSectorMap gave every record its initial value already: no second pass over the 9360.
    fillMap(f, image, defauts, map);
    return true;
}

}  // namespace analysis
