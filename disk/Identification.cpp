#include "disk/Identification.h"

#include <algorithm>
#include <string_view>

#include "base/Translate.h"
#include "disk/Bytes.h"
#include "disk/SectorReader.h"

namespace disk {

std::uint32_t bootSectorCount(std::span<const std::uint8_t> boot) {
    const std::uint16_t small = readLe16(boot, kOffTotalSectors);
    return small != 0 ? small : readLe32(boot, kOffTotalSectors32);
}

std::string_view foreignFileSystem(std::span<const std::uint8_t> boot) {
    const auto textAt = [&](std::size_t at, std::string_view text) {
        return boot.size() >= at + text.size() &&
               std::equal(text.begin(), text.end(), boot.begin() + static_cast<std::ptrdiff_t>(at));
    };
    if (textAt(3, "EXFAT   ")) return "exFAT";
    if (textAt(3, "NTFS    ")) return "NTFS";
    // FAT32 keeps its FAT size in 32 bits at 0x24 and leaves the 16-bit one at 0, which no FAT12
    // or FAT16 volume does; its root directory is a chain, so it has no root entries either.
    constexpr std::size_t kOffFat32Size = 0x24, kOffFat32Type = 0x52;
    if (readLe16(boot, kOffSectorsPerFat) == 0 &&
        (textAt(kOffFat32Type, "FAT32   ") || (readLe16(boot, kOffRootEntries) == 0 && readLe32(boot, kOffFat32Size) != 0)))
        return "FAT32";
    return {};
}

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
    const std::uint32_t total = bootSectorCount(boot);
    b[id_NbPistesFace] = perTrack == 0 ? 0 : u16(total / perTrack);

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
    const std::string choose = base::tr("Dans le dialogue qui va suivre, veuillez choisir le type de disquette.");
    switch (finding) {
    case Finding::Unreadable:
        return {base::tr("C'est mal parti !"),
                base::tr("Il est impossible de lire le secteur d'amorçage de la disquette.") + std::string("\n\n\r") + choose};
    case Finding::Absurd:
        return {base::tr("C'est mal parti !"), base::tr("Les données lues dans le secteur d'amorçage semblent absurdes.") +
                                                   std::string("\n\n\r") + choose + "\n\r" +
                                                   base::tr("Les données recueillies y sont tout-de-même indiquées.")};
    case Finding::Plausible:
        return {base::tr("C'est plutôt mal parti !"),
                // xgettext:no-c-format
                base::tr("Les données lues dans le secteur d'amorçage semblent cohérentes "
                         "mais ne correspondent pas à 100 % avec un format \"officiel\".") +
                    std::string("\n\n\r") +
                    base::tr("Dans le dialogue qui va suivre, vous pouvez soit conserver les données "
                             "détectées, soit choisir un des formats de la liste.")};
    case Finding::Standard:
        break;
    }
    return {base::tr("C'est plutôt bien parti !"), base::tr("Dans le dialogue qui va suivre, veuillez vérifier le format détecté.")};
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

bool coherentWithMedium(const tFormatDisquette& b, std::uint32_t sectors, std::uint64_t mediumBytes) {
    if (b[id_NbOctetsSecteur] == 0 || b[id_NbFaces] == 0 || b[id_NbPistesFace] == 0 || b[id_NbSecteursPiste] == 0 ||
        b[id_NbSecteursCluster] == 0 || b[id_NbFATs] == 0 || b[id_NbSecteursFAT] == 0 || b[id_NbSecteursRacine] == 0)
        return false;
    const unsigned media = b[id_Media] & 0xFFu;
    const unsigned spc = b[id_NbSecteursCluster];
    if ((media != 0xF0 && media < 0xF8) || (spc & (spc - 1)) != 0) return false;
    if (static_cast<std::uint64_t>(sectors) * b[id_NbOctetsSecteur] > mediumBytes) return false;
    const std::uint64_t rootEnd = b[id_NbSecteursReserves] + static_cast<std::uint64_t>(b[id_NbFATs]) * b[id_NbSecteursFAT] +
                                  b[id_NbSecteursRacine];
    return rootEnd + b[id_NbSecteursCaches] < sectors;   // and room left for files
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

namespace {

// Whether a boot sector's parameter block is a FAT file system's, as formatters write it: a
// sector size and a cluster size that are powers of two, at least one reserved sector, one or two
// FATs and a media descriptor a FAT may have. Only such a block's count of sectors is believed
// enough to refuse a volume for its size.
bool fatParameterBlock(std::span<const std::uint8_t> boot) {
    const unsigned size = readLe16(boot, kOffBytesPerSector);
    const unsigned spc = readU8(boot, kOffSectorsPerCluster);
    const unsigned fats = readU8(boot, kOffFatCount);
    const unsigned media = readU8(boot, kOffMedia);
    return size >= 128 && size <= 4096 && (size & (size - 1)) == 0 && spc != 0 && (spc & (spc - 1)) == 0 &&
           readLe16(boot, kOffReservedSectors) != 0 && (fats == 1 || fats == 2) && (media == 0xF0 || media >= 0xF8);
}

std::string refusalOf(std::span<const std::uint8_t> boot, std::optional<std::uint64_t> mediumBytes) {
    if (const std::string_view name = foreignFileSystem(boot); !name.empty())
        return base::format(base::tr("Ce volume est formaté en %1 : le programme ne lit que les disquettes FAT12 et FAT16."), {name});
    if (!fatParameterBlock(boot)) return {};
    const std::uint32_t count = bootSectorCount(boot);
    if (count <= kMapRecords) return {};
    // A medium no larger than the map is a floppy whatever its boot sector says: a count beyond
    // it is a damaged field, and the medium's own size decides.
    const std::uint64_t mapBytes = std::uint64_t{kMapRecords} * readLe16(boot, kOffBytesPerSector);
    if (mediumBytes && *mediumBytes <= mapBytes) return {};
    return base::format(base::tr("Ce volume compte %1 secteurs : le programme n'analyse pas plus de %2 secteurs."),
                        {std::to_string(count), std::to_string(kMapRecords)});
}

}  // namespace

Proposal proposeFormat(DiskState& f, std::uint8_t bootStatus) {
    Proposal p;
    const std::optional<std::uint64_t> size = f.Disque ? f.Disque->mediumSize(f.Lecteur) : std::nullopt;
    const std::uint64_t mediumBytes = size.value_or(0);
    f.bootCount.reset();
    if (bootStatus == kStatusOk) {
        const std::size_t bytes = std::min<std::size_t>(f.F()[id_NbOctetsSecteur], f.ContenuSecteur.size());
        const std::span<const std::uint8_t> boot(f.ContenuSecteur.data(), bytes);
        const Identification id = identifierSecteurAmorcage(boot, f.Formats);
        const std::uint32_t count = bootSectorCount(boot);
        f.bootCount = DiskState::BootCount{f.Formats[kCustomRow], count};
        p.row = id.row;
        p.finding = id.finding;
        p.basis = Basis::BootSector;
        p.refusal = refusalOf(boot, size);
        if (!p.refusal.empty() || id.finding != Finding::Absurd) return p;
        if (size && coherentWithMedium(f.Formats[kCustomRow], count, mediumBytes)) {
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
    p.basis = Basis::Nothing;
    if (bootStatus != kStatusOk) {
        // As with no size known: the dialog opens where it stood, on row 10 for a new disk, and
        // row 12 keeps the values of the last boot sector read.
        p.row = f.NumeroFormat;
        return p;
    }
    f.Formats[kCustomRow] = f.Formats[nearestRow(f.Formats, mediumBytes)];
    p.row = kCustomRow;
    return p;
}

}  // namespace disk
