/*
 * Supplies the table of floppy formats with a label for each row, and refuses a format too large
 * for the program's buffers or for a drive's addressing. Table and labels run in parallel, so one
 * row index serves both. Callers get their own copy of the table to edit, as
 * identifierSecteurAmorcage does with row 12. The limit checks stop at the first failure, and
 * later ones rely on what earlier ones ruled out.
 */
#include "disk/Formats.h"

#include "base/Translate.h"

namespace disk {
namespace {

// The parameters follow the id_ values 102 to 112, since the words are stored by position.
constexpr tFormatDisquette row(std::uint16_t media, std::uint16_t faces, std::uint16_t tracks, std::uint16_t spt,
                               std::uint16_t bps, std::uint16_t spc, std::uint16_t reserved, std::uint16_t fats,
                               std::uint16_t spf, std::uint16_t root, std::uint16_t hidden) {
    return tFormatDisquette{{media, faces, tracks, spt, bps, spc, reserved, fats, spf, root, hidden}};
}

// Order matters: rechercheFormat returns the first equal row, so values matching row 7 or 8 are
// reported as row 4 or 5.
constexpr tTabFormats kFormats{{
    row(0xFE, 1, 40, 8, 512, 1, 1, 2, 1, 4, 0),
    row(0xFF, 2, 40, 8, 512, 2, 1, 2, 1, 7, 0),
    row(0xFC, 1, 40, 9, 512, 1, 1, 2, 2, 4, 0),
    row(0xFD, 2, 40, 9, 512, 2, 1, 2, 2, 7, 0),
    row(0xFA, 1, 80, 8, 512, 1, 1, 2, 2, 7, 0),
    row(0xFB, 2, 80, 8, 512, 2, 1, 2, 3, 7, 0),
    row(0xF9, 2, 80, 15, 512, 1, 1, 2, 7, 14, 0),
    row(0xFA, 1, 80, 8, 512, 1, 1, 2, 2, 7, 0),   // same values as row 4, another label
    row(0xFB, 2, 80, 8, 512, 2, 1, 2, 3, 7, 0),   // same values as row 5, another label
    row(0xF9, 2, 80, 9, 512, 2, 1, 2, 3, 7, 0),
    row(0xF0, 2, 80, 18, 512, 1, 1, 2, 9, 14, 0),
    row(0xF0, 2, 80, 36, 512, 1, 1, 2, 17, 28, 0),
    row(0xF0, 2, 80, 18, 512, 1, 1, 2, 9, 14, 0),
}};

// Kept untranslated; rowLabel translates at each call.
constexpr std::array<const char*, kFormatCount> kLabels{
    base::trNoop("5\"1/4 2D - 1 face\t160 Kb"),
    base::trNoop("5\"1/4 2D - 2 faces\t320 Kb"),
    base::trNoop("5\"1/4 2D - 1 face\t180 Kb"),
    base::trNoop("5\"1/4 2D - 2 faces\t360 Kb"),
    base::trNoop("5\"1/4 HD - 1 face\t320 Kb"),
    base::trNoop("5\"1/4 HD - 2 faces\t640 Kb"),
    base::trNoop("5\"1/4 HD - 2 faces\t1.2 Mb"),
    base::trNoop("3\"1/2 2D - 1 face\t320 Kb"),
    base::trNoop("3\"1/2 2D - 2 faces\t640 Kb"),
    base::trNoop("3\"1/2 2D - 2 faces\t720 Kb"),
    base::trNoop("3\"1/2 HD - 2 faces\t1.44 Mb"),
    base::trNoop("3\"1/2 EHD - 2 faces\t2.88 Mb"),
    base::trNoop("(format non \"officiel\")"),
};

}  // namespace

tTabFormats initialFormats() { return kFormats; }

std::string_view rowLabel(std::size_t row) { return row < kLabels.size() ? base::tr(kLabels[row]) : std::string_view{}; }

bool markedRow(std::size_t row) { return row == 3 || row == 6 || row == 9 || row == 10; }

std::string_view formatBeyondLimits(const tFormatDisquette& f, std::uint32_t sectors) {
    if (f[id_NbOctetsSecteur] == 0 || f[id_NbOctetsSecteur] > kBufferBytes)
        return base::tr("La taille des secteurs doit être comprise entre 1 et 1024 octets.");
    // Also keeps perCylinder below from being a zero divisor.
    if (f[id_NbFaces] == 0 || f[id_NbSecteursPiste] == 0 || f[id_NbPistesFace] == 0)
        return base::tr("Le nombre de faces, de pistes et de secteurs par piste ne peut pas être nul.");
    // Tracks count from 0, so 256 of them fit a byte; sectors count from 1, so 255 is the last.
    if (f[id_NbFaces] > 255 || f[id_NbPistesFace] > 256 || f[id_NbSecteursPiste] > 255)
        return base::tr("Ce format dépasse ce qu'un lecteur de disquettes peut adresser.");
    // A partial last track still needs a track number of its own.
    const std::uint32_t perCylinder = std::uint32_t{f[id_NbFaces]} * f[id_NbSecteursPiste];
    // Rounds up: at 36 sectors per cylinder, 9216 sectors fill 256 tracks and pass, 9217 need a
    // 257th. The 64-bit sum cannot wrap for a huge count.
    if ((std::uint64_t{sectors} + perCylinder - 1) / perCylinder > 256)
        return base::tr("Ce format dépasse ce qu'un lecteur de disquettes peut adresser.");
    if (rowSectors(f) > kMapRecords || sectors > kMapRecords)
        return base::tr("Ce format compte plus de 9360 secteurs : le programme ne peut pas l'analyser.");
    // With 512-byte sectors, 127 per FAT (65024 bytes) pass and 128 (65536) do not.
    if (static_cast<unsigned long>(f[id_NbSecteursFAT]) * f[id_NbOctetsSecteur] > kFatImageBytes)
        return base::tr("La FAT de ce format dépasse 65520 octets : le programme ne peut pas la charger.");
    if (f[id_NbSecteursCluster] == 0)
        return base::tr("Le nombre de secteurs par cluster ne peut pas être nul.");
    // Boot area, FATs, root and hidden zone must fit on the disk, so that the file area's start
    // (16-bit) is exact and every zone lies inside the map.
    const unsigned long systemSectors = static_cast<unsigned long>(f[id_NbFATs]) * f[id_NbSecteursFAT] +
                                  f[id_NbSecteursReserves] + f[id_NbSecteursRacine] + f[id_NbSecteursCaches];
    // The FAT check above caps sectors per FAT at 65520, so this sum fits even a 32-bit unsigned
    // long. Equality passes, leaving no file area.
    if (systemSectors > sectors)
        return base::tr("Les zones système de ce format dépassent la taille de la disquette : le programme ne peut pas l'analyser.");
    return {};
}

std::string_view formatBeyondLimits(const tFormatDisquette& f) { return formatBeyondLimits(f, rowSectors(f)); }

}  // namespace disk
