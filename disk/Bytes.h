#pragma once
// Little-endian fields of the on-disk structures, read the same on any host, and where the
// fields of a 32-byte directory entry stand.

#include <cstddef>
#include <cstdint>
#include <span>

namespace disk {

// Two or four bytes from p on, low byte first. The caller guarantees they are there.
[[nodiscard]] constexpr std::uint16_t readLe16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
[[nodiscard]] constexpr std::uint32_t readLe32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// The same at offset at of b, where a byte past the end of b reads as 0: a short read holds only
// what the medium delivered, and a FAT image may end inside an entry.
[[nodiscard]] constexpr std::uint8_t readU8(std::span<const std::uint8_t> b, std::size_t at) {
    return at < b.size() ? b[at] : std::uint8_t{0};
}
[[nodiscard]] constexpr std::uint16_t readLe16(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint16_t>(readU8(b, at) | (readU8(b, at + 1) << 8));
}
[[nodiscard]] constexpr std::uint32_t readLe32(std::span<const std::uint8_t> b, std::size_t at) {
    return readLe16(b, at) | (static_cast<std::uint32_t>(readLe16(b, at + 2)) << 16);
}

// A directory entry (also a VFAT long-name slot, whose fields differ but whose attribute byte
// stands at the same place).
inline constexpr std::size_t kEntryBytes = 32;
inline constexpr std::size_t kOffEntryName = 0;                 // 8 bytes, space-padded; 0xE5 in byte 0: erased
inline constexpr std::size_t kOffEntryExt = 8;                  // 3 bytes, space-padded
inline constexpr std::size_t kOffEntryAttributes = 11;          // u8
inline constexpr std::size_t kOffEntryNtCase = 12;              // u8, lower-case flags of Windows NT
inline constexpr std::size_t kOffEntryCreationHundredths = 13;  // u8
inline constexpr std::size_t kOffEntryCreationTime = 14;        // u16
inline constexpr std::size_t kOffEntryCreationDate = 16;        // u16
inline constexpr std::size_t kOffEntryAccessDate = 18;          // u16
inline constexpr std::size_t kOffEntryClusterHigh = 20;         // u16, 0 on FAT12 and FAT16
inline constexpr std::size_t kOffEntryTime = 22;                // u16, last write
inline constexpr std::size_t kOffEntryDate = 24;                // u16, last write
inline constexpr std::size_t kOffEntryCluster = 26;             // u16, first cluster (low word)
inline constexpr std::size_t kOffEntrySize = 28;                // u32, in bytes

// Attribute bits the scans go by. A long-name slot sets the label bit (with read-only, hidden
// and system), so a test for a label also skips the slots.
inline constexpr std::uint8_t kAttrVolume = 0x08;
inline constexpr std::uint8_t kAttrDirectory = 0x10;
// The others, which only listings show.
inline constexpr std::uint8_t kAttrReadOnly = 0x01;
inline constexpr std::uint8_t kAttrHidden = 0x02;
inline constexpr std::uint8_t kAttrSystem = 0x04;
inline constexpr std::uint8_t kAttrArchive = 0x20;

// A long-name slot's own fields.
inline constexpr std::size_t kOffSlotSequence = 0;   // u8: 1.., 0x40 on the set's last slot
inline constexpr std::size_t kOffSlotType = 12;      // u8, always 0
inline constexpr std::size_t kOffSlotChecksum = 13;  // u8, of the short name the set belongs to
inline constexpr std::size_t kOffSlotCluster = 26;   // u16, always 0

}  // namespace disk
