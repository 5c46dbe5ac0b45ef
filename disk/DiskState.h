#pragma once
// Where the program stands on the disk and how it reads it: the disk service, the drive and the
// current sector, the sector buffer, the attempts per read and the format table. The layers
// above extend it with their own fields; everything in disk/ works on this alone.

#include <array>
#include <bitset>
#include <cstdint>
#include <optional>
#include <vector>

#include "disk/DiskService.h"
#include "disk/Formats.h"

namespace disk {

using tTab1024 = std::array<std::uint8_t, kBufferBytes>;

// Which logical sectors have been read, and which failed after all their attempts, since the
// disk was put in. A sector that reads at a later attempt is no longer counted as failed.
struct ReadLog {
    std::bitset<kMapRecords> read;
    std::bitset<kMapRecords> failed;
    // The boot sector's bytes as last read good (empty: not read good yet), so that the analysis
    // need not read again what the identification read.
    std::vector<std::uint8_t> boot;
    void clear() {
        read.reset();
        failed.reset();
        boot.clear();
    }
};

struct DiskState {
    DiskState() { ContenuSecteur.fill(0xFF); }
    DiskState(const DiskState&) = default;
    DiskState& operator=(const DiskState&) = default;
    virtual ~DiskState() = default;

    // Where sectors come from. Not owned.
    DiskService* Disque = nullptr;

    // The format table lives with the state so each run (and each test) has its own custom row.
    tTabFormats Formats = initialFormats();

    // Disk position.
    std::uint8_t Lecteur = 255;   // 0 = A:, 1 = B:, 255 = not chosen
    std::uint8_t Face = 0;
    std::uint8_t Piste = 0;
    std::uint8_t Secteur = 1;
    std::uint16_t SecteurLogique = 0;
    std::uint16_t NbSecteurs = 0;
    tTab1024 ContenuSecteur{};
    std::uint8_t NbEssais = 3;
    std::uint8_t NumeroFormat = 10;

    // Every sector read or failed since this disk was put in (LECTURE_SECTEUR keeps it).
    ReadLog readLog;

    // What the last identification read from a boot sector: the custom row it gave and the boot
    // sector's own count of sectors. Nothing when the boot sector could not be read.
    struct BootCount {
        tFormatDisquette row;
        std::uint32_t sectors = 0;
    };
    std::optional<BootCount> bootCount;

    // The disk's count of sectors: the boot sector's own while the custom row is in use and still
    // holds the values read from it (a last partial track is part of the disk); otherwise the
    // product of the row's values, for a row the user picked or typed.
    [[nodiscard]] std::uint32_t diskSectors() const {
        if (NumeroFormat == kCustomRow && bootCount && Formats[kCustomRow] == bootCount->row) return bootCount->sectors;
        return rowSectors(F());
    }
    // Tracks per face that hold NbSecteurs, a partial last one included.
    [[nodiscard]] std::uint32_t trackCount() const {
        const std::uint32_t perCylinder = std::uint32_t{F()[id_NbFaces]} * F()[id_NbSecteursPiste];
        return perCylinder == 0 ? 0 : (std::uint32_t{NbSecteurs} + perCylinder - 1) / perCylinder;
    }

    // Row NumeroFormat of the table (a standard row when the number is out of range).
    [[nodiscard]] const tFormatDisquette& F() const { return Formats[NumeroFormat < Formats.size() ? NumeroFormat : 10]; }
    [[nodiscard]] Geometry geometry() const {
        const auto& f = F();
        return {f[id_NbFaces], f[id_NbSecteursPiste], f[id_NbOctetsSecteur]};
    }

    // A read may block for seconds on a real drive: the owner of the state shows it is busy
    // (the window's wait cursor). Calls nest; nothing by default.
    virtual void readBusy(bool busy) { (void)busy; }
};

}  // namespace disk
