#include "disk/SectorReader.h"

#include <algorithm>
#include <span>

namespace disk {

void CALCUL_COORDONNEES_PHYSIQUES(DiskState& f) {
    const auto& row = f.F();
    const std::uint16_t spt = row[id_NbSecteursPiste];
    const std::uint16_t faces = row[id_NbFaces];
    const std::uint16_t perTrack = u16(static_cast<unsigned long>(faces) * spt);
    // A zero divisor only comes from a custom row the analysis refuses; keep the position sane.
    if (spt == 0 || faces == 0 || perTrack == 0) {
        f.Face = 0;
        f.Piste = 0;
        f.Secteur = 1;
        return;
    }
    f.Face = static_cast<std::uint8_t>((f.SecteurLogique / spt) % faces);
    f.Piste = static_cast<std::uint8_t>(f.SecteurLogique / perTrack);
    f.Secteur = static_cast<std::uint8_t>(f.SecteurLogique % spt + 1);
}

void CALCUL_COORDONNEES_LOGIQUES(DiskState& f) {
    const auto& row = f.F();
    const unsigned long spt = row[id_NbSecteursPiste];
    const unsigned long faces = row[id_NbFaces];
    f.SecteurLogique = u16(f.Piste * spt * faces + f.Face * spt + (f.Secteur - 1ul));
}

std::uint8_t LECTURE_SECTEUR(DiskState& f) {
    const BusyRead busy(f);
    if (f.Disque == nullptr) return kStatusNoMedium;
    const std::size_t size = std::min<std::size_t>(f.F()[id_NbOctetsSecteur], f.ContenuSecteur.size());
    const std::span<std::uint8_t> out(f.ContenuSecteur.data(), size);
    const Geometry geometry = f.geometry();
    std::uint8_t status = kStatusOk;
    unsigned attempts = 0;
    do {
        ++attempts;
        status = f.Disque->read(f.Lecteur, f.Face, f.Piste, f.Secteur, geometry, out);
        if (status != kStatusOk) f.Disque->reset(f.Lecteur);
    } while (status != kStatusOk && attempts < f.NbEssais);
    const std::uint64_t lba = geometry.offset(f.Face, f.Piste, f.Secteur) / std::max<std::uint16_t>(geometry.bytesPerSector, 1);
    if (lba < kMapRecords && status != kStatusNoMedium) {
        f.readLog.read.set(lba);
        f.readLog.failed.set(lba, status != kStatusOk);
    }
    if (lba == 0 && status == kStatusOk) f.readLog.boot.assign(out.begin(), out.end());
    return status;
}

std::uint8_t readLogicalSector(DiskState& f, std::uint16_t n) {
    f.SecteurLogique = n;
    CALCUL_COORDONNEES_PHYSIQUES(f);
    return LECTURE_SECTEUR(f);
}

}  // namespace disk
