#pragma once
// The two conversions between logical and physical sector numbers, and the one routine through
// which the program reads the disk.

#include <cstdint>

#include "disk/DiskState.h"

namespace disk {

// Logical to physical: sets Face, Piste, Secteur from SecteurLogique and the format row, in
// unsigned 16-bit division. Checks nothing against the disk's size.
void CALCUL_COORDONNEES_PHYSIQUES(DiskState& f);
// Physical to logical: sets SecteurLogique from Face, Piste, Secteur, modulo 65536.
void CALCUL_COORDONNEES_LOGIQUES(DiskState& f);

// Reads the sector at (Lecteur, Face, Piste, Secteur) into the first F[106] bytes of
// ContenuSecteur (never more than its 1024), with NbEssais attempts (at least one) and a reset
// after every failed attempt, the last one too. Returns the status of the last attempt. The
// buffer is not cleared first: after a failure it holds what the disk service left there.
// Tells the state it is busy (DiskState::readBusy) while it works. Records the outcome in
// readLog (a missing medium records nothing: the disk was not there to fail).
std::uint8_t LECTURE_SECTEUR(DiskState& f);

// Reads logical sector n in the order used everywhere: sets SecteurLogique, converts, reads.
std::uint8_t readLogicalSector(DiskState& f, std::uint16_t n);

// Keeps SecteurLogique and ContenuSecteur while code reads sectors for its own work, and puts
// them back (with the physical position) when it goes out of scope.
class PositionGuard {
public:
    explicit PositionGuard(DiskState& f) : m_f(f), m_sector(f.SecteurLogique), m_content(f.ContenuSecteur) {}
    ~PositionGuard() {
        m_f.SecteurLogique = m_sector;
        CALCUL_COORDONNEES_PHYSIQUES(m_f);
        m_f.ContenuSecteur = m_content;
    }
    PositionGuard(const PositionGuard&) = delete;
    PositionGuard& operator=(const PositionGuard&) = delete;

private:
    DiskState& m_f;
    std::uint16_t m_sector;
    tTab1024 m_content;
};

// Tells the state it is busy for as long as it lives, on every path out of a scope.
class BusyRead {
public:
    explicit BusyRead(DiskState& f) : m_f(f) { m_f.readBusy(true); }
    ~BusyRead() { m_f.readBusy(false); }
    BusyRead(const BusyRead&) = delete;
    BusyRead& operator=(const BusyRead&) = delete;

private:
    DiskState& m_f;
};

}  // namespace disk
