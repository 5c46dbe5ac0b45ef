#pragma once
// Identifying a newly inserted disk: the boot sector's parameter block turned into a format row,
// the match against the standard rows, the plausibility judgement and the row to propose.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "disk/DiskState.h"
#include "disk/Formats.h"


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
inline constexpr std::size_t kOffTotalSectors32 = 0x20;    // u32, where the u16 at 0x13 is 0

// The boot sector's own count of sectors: the 16-bit field, or the 32-bit one where that is 0.
[[nodiscard]] std::uint32_t bootSectorCount(std::span<const std::uint8_t> boot);

// The name of a file system the program does not read ("FAT32", "exFAT", "NTFS") when the boot
// sector is one's; empty otherwise.
[[nodiscard]] std::string_view foreignFileSystem(std::span<const std::uint8_t> boot);

// The custom row read from a boot sector, in unsigned 16-bit arithmetic. Tracks per face is the
// total (bootSectorCount) divided by (sectors per track x heads, kept to 16 bits), the quotient
// kept to 16 bits; root directory sectors is
// (entries x 32, kept to 16 bits) divided by the sector size, rounded up. A zero divisor gives 0
// in that word: 0 tracks or 0 root sectors, which matching and the plausibility rules then judge
// like any other value. Bytes missing from a short span count as 0.
[[nodiscard]] tFormatDisquette rowFromBootSector(std::span<const std::uint8_t> boot);

// The first standard row (0..11) equal to row 12, or 12 when none is. Rows 7 and 8 are never
// found, rows 4 and 5 hold the same values and come first.
[[nodiscard]] std::uint8_t rechercheFormat(const tTabFormats& formats);

// True when a row that matched no standard one cannot be a floppy: faces or tracks (low 8 bits
// only) off the usual values, more than one reserved sector, an odd sector size, more than two
// sectors per cluster or more than two FATs.
[[nodiscard]] bool absurdValues(const tFormatDisquette& b);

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
    std::uint8_t row = kCustomRow;
    Finding finding = Finding::Standard;
};
[[nodiscard]] Identification identifierSecteurAmorcage(std::span<const std::uint8_t> boot, tTabFormats& formats);

// Bytes a row covers: faces x tracks x sectors per track x sector size, in 64 bits.
[[nodiscard]] constexpr std::uint64_t rowBytes(const tFormatDisquette& row) {
    return static_cast<std::uint64_t>(row[id_NbFaces]) * row[id_NbPistesFace] * row[id_NbSecteursPiste] *
           row[id_NbOctetsSecteur];
}

// The standard row (0..11) of exactly this many bytes. Where several rows have that size (320
// and 640 KB), the one whose media byte is firstFatByte, else the lowest of them. Nothing when
// no row has that size.
[[nodiscard]] std::optional<std::uint8_t> rowOfSize(const tTabFormats& formats, std::uint64_t bytes,
                                                         std::optional<std::uint8_t> firstFatByte);
// The standard row nearest in size, the lowest on a tie.
[[nodiscard]] std::uint8_t nearestRow(const tTabFormats& formats, std::uint64_t bytes);

// True when a row read from a boot sector, with its count of sectors, describes a disk that can
// be this one: every count it divides or reads by is non-zero, its media descriptor is one a FAT
// may have (0xF0, 0xF8 to 0xFF) and its sectors per cluster a power of two, the disk it
// describes fits in mediumBytes, and its FATs and root directory lie inside that disk. Nothing
// of the FAT itself is asked: a damaged first FAT entry does not change the row.
[[nodiscard]] bool coherentWithMedium(const tFormatDisquette& row, std::uint32_t sectors, std::uint64_t mediumBytes);

// True when every byte of the parameter block (0x0B..0x1F) is the same: a wiped sector, or one
// filled by a formatter and never written.
[[nodiscard]] bool blankParameterBlock(std::span<const std::uint8_t> boot);

// Where the proposed row comes from.
enum class Basis : std::uint8_t {
    BootSector,   // a standard row, or plausible values, read from the boot sector
    ValuesRead,   // absurd by the plausibility rules but coherent with the medium (DMF, 82 tracks)
    MediumSize,   // the boot sector gave nothing; the standard row of the medium's size
    Nothing,      // nothing to go on: row 12, prefilled from the row nearest in size when known
};
struct Proposal {
    std::uint8_t row = kCustomRow;
    Finding finding = Finding::Unreadable;
    Basis basis = Basis::Nothing;
    // Why the volume is not analysed at all (for the user), empty when it may be: a file system the
    // program does not read, or a FAT volume of more sectors than its map holds.
    std::string refusal;
};

// The row the disk type dialog opens on, and the command line's row, after the boot sector was
// read with status bootStatus (its bytes in f.ContenuSecteur): the boot sector's own row when it
// is standard, plausible, or coherent with the medium; otherwise, when the medium's size is known
// (DiskService::mediumSize), the standard row of that size (a tie settled by the byte at offset
// 512, the first FAT byte of every standard row), or else, after a readable boot sector, row 12
// prefilled from the nearest row. Row 12 also takes the proposed row's values when the boot
// sector was unreadable or blank. An unreadable boot sector on a medium of no standard size (or of
// no known size) keeps f.NumeroFormat and row 12 as they were.
// A FAT32, exFAT or NTFS boot sector is refused by name (Proposal::refusal), and so is a FAT one
// that counts more sectors than the map holds, unless the medium is known to be no larger than
// the map: such a count is then a damaged field, and the values read are judged as any others.
// Fills f.Formats[12] as it says and f.bootCount with what the boot sector gave; reads the first
// FAT sector, leaving f's position untouched.
[[nodiscard]] Proposal proposeFormat(DiskState& f, std::uint8_t bootStatus);

}  // namespace disk
