#include "disk/Identification.h"

#include <algorithm>
#include <string_view>

#include "disk/Bytes.h"
#include "disk/SectorReader.h"

namespace disk {

tFormatDisquette rowFromBootSector(std::span<const std::uint8_t> boot) {
    tFormatDisquette b;
    b[id_NbOctetsSecteur] = readLe16(boot, kOffBytesPerSector);
    b[id_NbSecteursCluster] = readU8(boot, kOffSectorsPerCluster);
    b[id_NbSecteursReserves] = readLe16(boot, kOffReservedSectors);
    b[id_NbFATs] = readU8(boot, kOffFatCount);
    b[id_Media] = readU8(boot, kOffMedia);
    b[id_NbSecteursFAT] = readLe16(boot, kOffSectorsPerFat);
    b[id_NbSecteursPiste] = readLe16(boot, kOffSectorsPerTrack);
    b[id_NbFaces] = readLe16(boot, kOffHeads);
    b[id_NbSecteursCaches] = readLe16(boot, kOffHiddenSectors);

    // A zero divisor leaves 0: a row with 0 tracks, or with a sector size that is neither 512
    // nor 1024, is judged absurd unless it happens to match a standard row (none has 0 there).
    const std::uint16_t perTrack = u16(static_cast<unsigned long>(b[id_NbSecteursPiste]) * b[id_NbFaces]);
    const std::uint16_t total = readLe16(boot, kOffTotalSectors);
    b[id_NbPistesFace] = perTrack == 0 ? 0 : static_cast<std::uint16_t>(total / perTrack);

    const std::uint16_t rootBytes = u16(static_cast<unsigned long>(readLe16(boot, kOffRootEntries)) * 32u);
    const std::uint16_t size = b[id_NbOctetsSecteur];
    b[id_NbSecteursRacine] =
        size == 0 ? 0 : static_cast<std::uint16_t>(rootBytes / size + (rootBytes % size != 0 ? 1 : 0));
    return b;
}

std::uint8_t rechercheFormat(const tTabFormats& formats) {
    for (std::uint8_t i = 0; i < kCustomRow; ++i)
        if (formats[i] == formats[kCustomRow]) return i;
    return kCustomRow;
}

bool absurdValues(const tFormatDisquette& b) {
    const unsigned faces = b[id_NbFaces] & 0xFFu;
    const unsigned tracks = b[id_NbPistesFace] & 0xFFu;
    return (faces != 1 && faces != 2) || (tracks != 40 && tracks != 80) || b[id_NbSecteursReserves] > 1 ||
           (b[id_NbOctetsSecteur] != 512 && b[id_NbOctetsSecteur] != 1024) || b[id_NbSecteursCluster] > 2 ||
           b[id_NbFATs] > 2;
}

IdentificationMessage identificationMessage(Finding finding) {
    switch (finding) {
    case Finding::Unreadable:
        return {"C'est mal parti !",
                "Il est impossible de lire le secteur d'amorçage de la disquette.\n\n\r"
                "Dans le dialogue qui va suivre, veuillez choisir le type de disquette."};
    case Finding::Absurd:
        return {"C'est mal parti !",
                "Les données lues dans le secteur d'amorçage semblent absurdes.\n\n\r"
                "Dans le dialogue qui va suivre, veuillez choisir le type de disquette."
                "\n\rLes données recueillies y sont tout-de-même indiquées."};
    case Finding::Plausible:
        return {"C'est plutôt mal parti !",
                "Les données lues dans le secteur d'amorçage semblent cohérentes "
                "mais ne correspondent pas à 100 % avec un format \"officiel\".\n\n\r"
                "Dans le dialogue qui va suivre, vous pouvez soit conserver les données "
                "détectées, soit choisir un des formats de la liste."};
    case Finding::Standard:
        break;
    }
    return {"C'est plutôt bien parti !", "Dans le dialogue qui va suivre, veuillez vérifier le format détecté."};
}

Identification identifierSecteurAmorcage(std::span<const std::uint8_t> boot, tTabFormats& formats) {
    formats[kCustomRow] = rowFromBootSector(boot);
    Identification id;
    id.row = rechercheFormat(formats);
    if (id.row == kCustomRow)
        id.finding = absurdValues(formats[kCustomRow]) ? Finding::Absurd : Finding::Plausible;
    return id;
}

std::optional<std::uint8_t> rowOfSize(const tTabFormats& formats, std::uint64_t bytes,
                                           std::optional<std::uint8_t> firstFatByte) {
    std::optional<std::uint8_t> lowest;
    for (std::uint8_t i = 0; i < kCustomRow; ++i) {
        if (rowBytes(formats[i]) != bytes) continue;
        if (firstFatByte && formats[i][id_Media] == *firstFatByte) return i;
        if (!lowest) lowest = i;
    }
    return lowest;
}

std::uint8_t nearestRow(const tTabFormats& formats, std::uint64_t bytes) {
    std::uint8_t best = 0;
    std::uint64_t bestGap = UINT64_MAX;
    for (std::uint8_t i = 0; i < kCustomRow; ++i) {
        const std::uint64_t size = rowBytes(formats[i]);
        const std::uint64_t gap = size > bytes ? size - bytes : bytes - size;
        if (gap < bestGap) {
            best = i;
            bestGap = gap;
        }
    }
    return best;
}

bool coherentWithMedium(const tFormatDisquette& b, std::uint64_t mediumBytes, std::optional<std::uint8_t> firstFatByte) {
    if (b[id_NbOctetsSecteur] == 0 || b[id_NbFaces] == 0 || b[id_NbPistesFace] == 0 || b[id_NbSecteursPiste] == 0 ||
        b[id_NbSecteursCluster] == 0 || b[id_NbFATs] == 0 || b[id_NbSecteursFAT] == 0 || b[id_NbSecteursRacine] == 0)
        return false;
    const std::uint64_t sectors = static_cast<std::uint64_t>(b[id_NbFaces]) * b[id_NbPistesFace] * b[id_NbSecteursPiste];
    if (rowBytes(b) > mediumBytes) return false;
    const std::uint64_t rootEnd = b[id_NbSecteursReserves] + static_cast<std::uint64_t>(b[id_NbFATs]) * b[id_NbSecteursFAT] +
                                  b[id_NbSecteursRacine];
    if (rootEnd + b[id_NbSecteursCaches] >= sectors) return false;   // and room left for files
    return firstFatByte && *firstFatByte == (b[id_Media] & 0xFFu);
}

namespace {

// First byte of a logical sector read at a geometry of its own, with the state's attempts and a
// reset after each failure, as the sector reader does; nothing when it cannot be read.
std::optional<std::uint8_t> firstByteOf(DiskState& f, std::uint32_t logical,
                                         const Geometry& g) {
    if (f.Disque == nullptr || g.heads == 0 || g.sectorsPerTrack == 0 || g.bytesPerSector == 0 ||
        g.bytesPerSector > kBufferBytes)
        return std::nullopt;
    const std::uint32_t perCylinder = static_cast<std::uint32_t>(g.heads) * g.sectorsPerTrack;
    const std::uint32_t track = logical / perCylinder;
    if (track > 255 || g.heads > 256 || g.sectorsPerTrack > 255) return std::nullopt;
    const auto head = static_cast<std::uint8_t>((logical / g.sectorsPerTrack) % g.heads);
    const auto sector = static_cast<std::uint8_t>(logical % g.sectorsPerTrack + 1);
    const BusyRead busy(f);
    std::array<std::uint8_t, kBufferBytes> buffer{};
    const std::span<std::uint8_t> out(buffer.data(), g.bytesPerSector);
    unsigned attempts = 0;
    std::uint8_t status = kStatusOk;
    do {
        ++attempts;
        status = f.Disque->read(f.Lecteur, head, static_cast<std::uint8_t>(track), sector, g, out);
        if (status != kStatusOk) f.Disque->reset(f.Lecteur);
    } while (status != kStatusOk && attempts < f.NbEssais);
    if (status != kStatusOk) return std::nullopt;
    return buffer[0];
}

}  // namespace

bool blankParameterBlock(std::span<const std::uint8_t> boot) {
    if (boot.size() <= kOffHiddenSectors + 3) return false;
    // A wiped sector, or one a formatter filled (0xF6) and nothing wrote after.
    return std::all_of(boot.begin() + kOffBytesPerSector, boot.begin() + kOffHiddenSectors + 4,
                       [&](std::uint8_t b) { return b == boot[kOffBytesPerSector]; });
}

Proposal proposeFormat(DiskState& f, std::uint8_t bootStatus) {
    Proposal p;
    const std::optional<std::uint64_t> size = f.Disque ? f.Disque->mediumSize(f.Lecteur) : std::nullopt;
    const std::uint64_t mediumBytes = size.value_or(0);
    if (bootStatus == kStatusOk) {
        const std::size_t bytes = std::min<std::size_t>(f.F()[id_NbOctetsSecteur], f.ContenuSecteur.size());
        const Identification id =
            identifierSecteurAmorcage(std::span<const std::uint8_t>(f.ContenuSecteur.data(), bytes), f.Formats);
        p.row = id.row;
        p.finding = id.finding;
        p.basis = Basis::BootSector;
        if (id.finding != Finding::Absurd) return p;
        const tFormatDisquette& read = f.Formats[kCustomRow];
        const Geometry g{read[id_NbFaces], read[id_NbSecteursPiste], read[id_NbOctetsSecteur]};
        if (size && coherentWithMedium(read, mediumBytes, firstByteOf(f, read[id_NbSecteursReserves], g))) {
            p.basis = Basis::ValuesRead;
            return p;
        }
    }
    if (!size) {
        // Nothing to go on: an unreadable boot sector leaves the rows as they were.
        p.row = bootStatus == kStatusOk ? kCustomRow : f.NumeroFormat;
        p.basis = Basis::Nothing;
        return p;
    }
    // Every standard row has one reserved sector of 512 bytes: its first FAT starts at byte 512.
    const std::optional<std::uint8_t> fatByte = firstByteOf(f, 1, Geometry{2, 8, 512});
    // Row 12 starts from the nearest standard row rather than from zeros, unless the boot sector
    // gave values of its own beside a proposed standard row: the absurd message says they are shown.
    const bool nothingRead = bootStatus != kStatusOk || blankParameterBlock(f.ContenuSecteur);
    if (const auto row = rowOfSize(f.Formats, mediumBytes, fatByte)) {
        if (nothingRead) f.Formats[kCustomRow] = f.Formats[*row];
        p.row = *row;
        p.basis = Basis::MediumSize;
        return p;
    }
    f.Formats[kCustomRow] = f.Formats[nearestRow(f.Formats, mediumBytes)];
    p.row = kCustomRow;
    p.basis = Basis::Nothing;
    return p;
}

}  // namespace disk
