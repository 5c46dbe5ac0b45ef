/*
 * Rebuilds an entry's long name from the slots that precede it in a directory. take receives the
 * slots in on-disk order, drops the set when the sequence or the checksum breaks, and stores
 * accepted units at their place in the name. finish then checks that the set reached slot 1 and
 * belongs to the short entry, and converts the units to UTF-8. An empty result tells the caller to
 * keep the short name.
 */
#include "analysis/LongName.h"

namespace analysis {
namespace {

// Byte offsets of the 13 UCS-2 characters of a slot, little-endian.
constexpr std::array<std::uint8_t, 13> kPositions{1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
constexpr std::size_t kMaxNameChars = 255;

void appendCodePoint(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace

void slotUnits(const std::uint8_t* slot, char16_t* out) {
    for (std::size_t i = 0; i < kPositions.size(); ++i)
        out[i] = static_cast<char16_t>(disk::readLe16(slot + kPositions[i]));
}

// Rotates the 8-bit sum right by one bit before adding the next byte, so the order of the
// characters counts; the cast drops the carry. A sum of 0x01 becomes 0x80 before the addition.
std::uint8_t sommeNomCourt(const std::uint8_t* EntreeRepertoire) {
    std::uint8_t sum = 0;
    for (int i = 0; i < 11; ++i)
        sum = static_cast<std::uint8_t>(((sum & 1) << 7) + (sum >> 1) + EntreeRepertoire[i]);
    return sum;
}

std::string utf16ToUtf8(const char16_t* units, std::size_t count) {
    std::string out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const char16_t u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600; the extra ++i keeps the
            // low half from being read again as unpaired.
            appendCodePoint(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (units[i + 1] - 0xDC00));
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            appendCodePoint(out, 0xFFFD);
        } else {
            appendCodePoint(out, u);
        }
    }
    return out;
}

void LongNameReader::take(const std::uint8_t* slot) {
    const std::uint8_t sequence = slot[disk::kOffSlotSequence];
    const std::uint8_t order = sequence & 0x3F;
    // An order above 20 would write past the end of m_units.
    if (sequence == 0xE5 || order == 0 || order > kSlotsMax) {
        m_active = false;
        return;
    }
    if ((sequence & 0x40) != 0) {
        // A new set starts here, whatever came before: a set left unfinished is dropped.
        m_active = true;
        m_total = order;
        m_checksum = slot[disk::kOffSlotChecksum];
    } else if (!m_active || order + 1 != m_expected || slot[disk::kOffSlotChecksum] != m_checksum) {
        m_active = false;
        return;
    }
    // Keeps the order just taken: after slot 3, only order 2 passes the test, since 2 + 1 = 3.
    m_expected = order;
    // Slot 3 fills units 26 to 38 and slot 1 units 0 to 12, so the name ends up in order although
    // its last part came first.
    slotUnits(slot, m_units.data() + (order - 1) * kParSlot);
}

std::string LongNameReader::finish(const std::uint8_t* shortEntry) {
    if (!m_active) return {};
    m_active = false;
    if (m_expected != 1 || sommeNomCourt(shortEntry) != m_checksum) return {};
    // The name ends at a 0x0000 unit, padded with 0xFFFF; a name that fills its last slot has neither.
    const std::size_t capacity = m_total * kParSlot;
    std::size_t length = 0;
    while (length < capacity && m_units[length] != 0) {
        if (m_units[length] == 0xFFFF) return {};
        ++length;
    }
    // Twenty slots hold 260 units, so a full set can still exceed 255.
    if (length == 0 || length > kMaxNameChars) return {};
    return utf16ToUtf8(m_units.data(), length);
}

}  // namespace analysis
