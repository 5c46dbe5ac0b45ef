#pragma once
// VFAT long names: the entries of attribute 0x0F that precede a short entry and spell its long
// name in UCS-2, 13 characters each, last part first.

#include <array>
#include <cstdint>
#include <string>

#include "disk/Bytes.h"

namespace analysis {

inline constexpr std::uint8_t kAttrLongName = 0x0F;   // read-only, hidden, system and label together

// A long-name slot, live or erased: its attribute, without the two archive/device bits, is 0x0F.
[[nodiscard]] constexpr bool isLongNameSlot(const std::uint8_t* e) {
    return (e[disk::kOffEntryAttributes] & 0x3F) == kAttrLongName;
}

// The checksum each slot carries of the 11 bytes of the short name it belongs to.
[[nodiscard]] std::uint8_t sommeNomCourt(const std::uint8_t* EntreeRepertoire);

// The 13 UCS-2 characters a slot carries, in name order, into out.
void slotUnits(const std::uint8_t* slot, char16_t* out);

// Collects the slots of one directory in on-disk order. A set is taken only when it is whole:
// it starts with the slot flagged last (0x40), its sequence numbers then fall by one down to 1,
// every slot carries the same checksum, and that checksum is the short entry's that follows it.
// Anything else (a gap, an erased slot, a set cut by an unreadable sector, a 0xFFFF unit before
// the name's end, an empty name) leaves the short name alone.
class LongNameReader {
public:
    // A slot of the directory.
    void take(const std::uint8_t* slot);
    // The short entry that follows the slots taken: the UTF-8 long name of the set when it is
    // valid for that entry, otherwise empty. The set is consumed either way.
    [[nodiscard]] std::string finish(const std::uint8_t* shortEntry);
    // Something other than a slot or a short entry came (an end mark, an unreadable sector).
    void reset() { m_active = false; }

private:
    static constexpr std::size_t kParSlot = 13;
    static constexpr std::size_t kSlotsMax = 20;   // 255 characters at most
    std::array<char16_t, kParSlot * kSlotsMax> m_units{};
    std::uint8_t m_total = 0;      // slots of the set, from its first slot's sequence number
    std::uint8_t m_expected = 0;   // sequence number of the slot taken last
    std::uint8_t m_checksum = 0;
    bool m_active = false;
};

// UTF-16 units as UTF-8; an unpaired surrogate becomes U+FFFD.
[[nodiscard]] std::string utf16ToUtf8(const char16_t* units, std::size_t count);

}  // namespace analysis
