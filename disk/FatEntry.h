#pragma once
// FAT entries: where a cluster's entry lies in a FAT, its value, and what that value says.

#include <cstdint>
#include <span>

#include "disk/Bytes.h"

namespace disk {

// Offset of a cluster's entry in its FAT: two bytes a cluster in FAT16; one and a half in FAT12,
// where two clusters share three bytes. The entry spans this byte and the next.
[[nodiscard]] constexpr std::uint32_t fatEntryOffset(std::uint32_t cluster, bool fat16) {
    return fat16 ? 2 * cluster : 3 * cluster / 2;
}

// The entry of a cluster in fat. In FAT12 an even cluster has the low 12 bits of the word at its
// offset, an odd one the high 12 bits. Bytes past the end of fat read as 0, so an entry the
// table does not hold (or holds only half of) comes out free or cut, never from other memory.
[[nodiscard]] constexpr std::uint32_t decodeFatEntry(std::span<const std::uint8_t> fat, std::uint32_t cluster,
                                                     bool fat16) {
    const std::uint32_t word = readLe16(fat, fatEntryOffset(cluster, fat16));
    if (fat16) return word;
    return (cluster & 1u) != 0 ? word >> 4 : word & 0xFFFu;
}

// What an entry's value says of its cluster. 0xFF0..0xFF6 (0xFFF0..0xFFF6) are reserved, 0xFF7
// (0xFFF7) marks a bad cluster, 0xFF8 and above (0xFFF8) end a chain; any other non-zero value,
// 1 included, is a link, which the caller checks against the disk.
enum class FatValue : std::uint8_t { Free, Link, Reserved, Bad, EndOfChain };

[[nodiscard]] constexpr FatValue classifyFatEntry(std::uint32_t value, bool fat16) {
    const std::uint32_t base = fat16 ? 0xFFF0u : 0xFF0u;
    if (value == 0) return FatValue::Free;
    if (value >= base && value <= base + 6) return FatValue::Reserved;
    if (value == base + 7) return FatValue::Bad;
    if (value >= base + 8) return FatValue::EndOfChain;
    return FatValue::Link;
}

}  // namespace disk
