#pragma once
// The floppy formats the program knows, and everything that follows from one of them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace disk {

// Unscoped on purpose: the id_ values are both the word indexes of a format row and the
// ids of the disk type dialog's edit fields.
enum : std::uint16_t {
    id_Media = 102,
    id_NbFaces = 103,
    id_NbPistesFace = 104,
    id_NbSecteursPiste = 105,
    id_NbOctetsSecteur = 106,
    id_NbSecteursCluster = 107,
    id_NbSecteursReserves = 108,
    id_NbFATs = 109,
    id_NbSecteursFAT = 110,
    id_NbSecteursRacine = 111,
    id_NbSecteursCaches = 112,
};

inline constexpr std::uint16_t kFirstFormatWord = id_Media;
inline constexpr std::uint16_t kLastFormatWord = id_NbSecteursCaches;

// Eleven unsigned 16-bit words indexed 102..112, not from 0.
struct tFormatDisquette {
    std::array<std::uint16_t, 11> w{};

    constexpr std::uint16_t& operator[](std::uint16_t i) { return w[static_cast<std::size_t>(i - kFirstFormatWord)]; }
    constexpr std::uint16_t operator[](std::uint16_t i) const { return w[static_cast<std::size_t>(i - kFirstFormatWord)]; }
    friend constexpr bool operator==(const tFormatDisquette&, const tFormatDisquette&) = default;
};

inline constexpr std::size_t kFormatCount = 13;
inline constexpr std::uint8_t kCustomRow = 12;   // the custom row
using tTabFormats = std::array<tFormatDisquette, kFormatCount>;

// Rows 0..11 are the standard formats; row 12 starts equal to row 10.
[[nodiscard]] tTabFormats initialFormats();

// Labels as the disk type dialog lists them (a tab before the capacity).
[[nodiscard]] std::string_view rowLabel(std::size_t row);

// Rows the disk type dialog marks with an arrow.
[[nodiscard]] bool markedRow(std::size_t row);

// Derived quantities, all in unsigned 16-bit arithmetic: products keep their low 16 bits.
[[nodiscard]] constexpr std::uint16_t u16(unsigned long v) { return static_cast<std::uint16_t>(v & 0xFFFFu); }
[[nodiscard]] constexpr std::uint16_t sectorCount(const tFormatDisquette& f) {
    return u16(static_cast<unsigned long>(f[id_NbSecteursPiste]) * f[id_NbPistesFace] * f[id_NbFaces]);
}
[[nodiscard]] constexpr std::uint16_t firstFat1Sector(const tFormatDisquette& f) { return f[id_NbSecteursReserves]; }
[[nodiscard]] constexpr std::uint16_t firstFat2Sector(const tFormatDisquette& f) {
    return u16(static_cast<unsigned long>(f[id_NbSecteursReserves]) + f[id_NbSecteursFAT]);
}
[[nodiscard]] constexpr std::uint16_t firstRootSector(const tFormatDisquette& f) {
    return u16(f[id_NbSecteursReserves] + static_cast<unsigned long>(f[id_NbFATs]) * f[id_NbSecteursFAT]);
}
// The hidden sectors count only here, not in the starts of the FATs or of the root.
[[nodiscard]] constexpr std::uint16_t fileAreaStart(const tFormatDisquette& f) {
    return u16(static_cast<unsigned long>(f[id_NbFATs]) * f[id_NbSecteursFAT] + f[id_NbSecteursReserves] +
               f[id_NbSecteursRacine] + f[id_NbSecteursCaches]);
}

// Bounds of what the program's buffers hold: one 1024-byte sector buffer, a 9360-record map,
// a 65520-byte FAT image.
inline constexpr std::size_t kBufferBytes = 1024;
inline constexpr std::size_t kMapRecords = 9360;
inline constexpr std::size_t kFatImageBytes = 65520;

// Why a format cannot be analysed safely, or empty when it can, for the user in the language shown.
// sectors is the disk's count of sectors, which a boot sector may give beyond the row's whole
// tracks (a last partial track); the first form takes the row's product.
[[nodiscard]] std::string_view formatBeyondLimits(const tFormatDisquette& f, std::uint32_t sectors);
[[nodiscard]] std::string_view formatBeyondLimits(const tFormatDisquette& f);

// The row's faces x tracks x sectors per track, in 32 bits (sectorCount keeps 16).
[[nodiscard]] constexpr std::uint32_t rowSectors(const tFormatDisquette& f) {
    return static_cast<std::uint32_t>(f[id_NbSecteursPiste]) * f[id_NbPistesFace] * f[id_NbFaces];
}

}  // namespace disk
