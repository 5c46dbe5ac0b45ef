#pragma once
// The two conversions between logical and physical sector numbers, and the one routine through
// which the program reads the disk.

#include <bitset>
#include <cstdint>

#include "disk/Formats.h"

namespace interaction { struct tFenetrePrincipale; }

namespace disk {

// Which logical sectors have been read, and which failed after all their attempts, since the
// disk was put in. A sector that reads at a later attempt is no longer counted as failed.
struct ReadLog {
    std::bitset<kNbEnregistrements> read;
    std::bitset<kNbEnregistrements> failed;
    void clear() {
        read.reset();
        failed.reset();
    }
};

// Logical to physical: sets Face, Piste, Secteur from SecteurLogique and the format row, in
// unsigned 16-bit division. Checks nothing against the disk's size.
void CALCUL_COORDONNEES_PHYSIQUES(interaction::tFenetrePrincipale& f);
// Physical to logical: sets SecteurLogique from Face, Piste, Secteur, modulo 65536.
void CALCUL_COORDONNEES_LOGIQUES(interaction::tFenetrePrincipale& f);

// Reads the sector at (Lecteur, Face, Piste, Secteur) into the first F[106] bytes of
// ContenuSecteur (never more than its 1024), with NbEssais attempts (at least one) and a reset
// after every failed attempt, the last one too. Returns the status of the last attempt. The
// buffer is not cleared first: after a failure it holds what the disk service left there.
// Shows the wait cursor through the state's Interaction while it works. Records the outcome in
// readLog (a missing medium records nothing: the disk was not there to fail).
std::uint8_t LECTURE_SECTEUR(interaction::tFenetrePrincipale& f);

// Reads logical sector n in the order used everywhere: sets SecteurLogique, converts, reads.
std::uint8_t lireSecteurLogique(interaction::tFenetrePrincipale& f, std::uint16_t n);

}  // namespace disk
