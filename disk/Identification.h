#pragma once
// Getting the program ready for a newly inserted disk: the boot sector's parameter block turned
// into a format row, the match against the standard rows, the plausibility judgement, the user's
// confirmation, then the analysis.

#include <cstdint>
#include <span>
#include <string>

#include "disk/Formats.h"

namespace interaction { struct tFenetrePrincipale; }

namespace disk {

// Where the parameter block's fields stand in the boot sector (little-endian words).
inline constexpr std::size_t kOffBytesPerSector = 0x0B;      // u16
inline constexpr std::size_t kOffSectorsPerCluster = 0x0D;    // u8
inline constexpr std::size_t kOffReservedSectors = 0x0E;   // u16
inline constexpr std::size_t kOffFatCount = 0x10;             // u8
inline constexpr std::size_t kOffRootEntries = 0x11;      // u16
inline constexpr std::size_t kOffTotalSectors = 0x13;      // u16
inline constexpr std::size_t kOffMedia = 0x15;              // u8
inline constexpr std::size_t kOffSectorsPerFat = 0x16;        // u16
inline constexpr std::size_t kOffSectorsPerTrack = 0x18;      // u16
inline constexpr std::size_t kOffHeads = 0x1A;            // u16
inline constexpr std::size_t kOffHiddenSectors = 0x1C;     // low u16 of a u32

// The custom row read from a boot sector, in unsigned 16-bit arithmetic. Tracks per face is the
// total divided by (sectors per track x heads, kept to 16 bits); root directory sectors is
// (entries x 32, kept to 16 bits) divided by the sector size, rounded up. A zero divisor gives 0
// in that word: 0 tracks or 0 root sectors, which matching and the plausibility rules then judge
// like any other value. Bytes missing from a short span count as 0.
[[nodiscard]] tFormatDisquette ligneDepuisSecteurAmorcage(std::span<const std::uint8_t> boot);

// The first standard row (0..11) equal to row 12, or 12 when none is. Rows 7 and 8 are never
// found, rows 4 and 5 hold the same values and come first.
[[nodiscard]] std::uint8_t rechercheFormat(const tTabFormats& formats);

// True when a row that matched no standard one cannot be a floppy: faces or tracks (low 8 bits
// only) off the usual values, more than one reserved sector, an odd sector size, more than two
// sectors per cluster or more than two FATs.
[[nodiscard]] bool donneesAbsurdes(const tFormatDisquette& b);

// What the identification found, which chooses the message shown before the disk type dialog.
enum class Finding : std::uint8_t { Unreadable, Absurd, Plausible, Standard };

struct IdentificationMessage {
    std::string title;
    std::string text;
};
[[nodiscard]] IdentificationMessage identificationMessage(Finding finding);

// Identification of a readable boot sector without questions: fills formats[12] from it and
// returns the matched row (12 when none) and the finding.
struct Identification {
    std::uint8_t numeroFormat = kLigneSpeciale;
    Finding finding = Finding::Standard;
};
[[nodiscard]] Identification identifierSecteurAmorcage(std::span<const std::uint8_t> boot, tTabFormats& formats);

// The whole new-disk procedure: drive, insert prompt, boot sector, message, disk type dialog,
// size and file area, search range, analysis, then the boot sector back on show. Returns true
// when the disk is ready for browsing; false when the user backed out, and the program must
// close.
[[nodiscard]] bool NOUVELLE_DISQUETTE(interaction::tFenetrePrincipale& f);

// "Dravine 2.00 - <label of the row, first tab as '/'> dans le lecteur A:" (or B:), at most 255
// bytes.
[[nodiscard]] std::string TITRE_FENETRE(const interaction::tFenetrePrincipale& f);

// The analysis NOUVELLE_DISQUETTE runs once the format is confirmed (by default the analysis
// driver). Tests put their own in place; nullptr puts the driver back. Returns the previous one.
using AnalysisProcedure = void (*)(interaction::tFenetrePrincipale&);
AnalysisProcedure setAnalysisProcedure(AnalysisProcedure procedure);

}  // namespace disk
