#pragma once
// The colours of the recovery lists and of the disk map: what each entry (102..125) is drawn in
// as a program without a settings file starts, and the record the colour options keep.

#include <array>
#include <cstddef>
#include <cstdint>

namespace analysis {

// 0x00BBGGRR, red in the low byte.
using tCouleur = std::uint32_t;
inline constexpr tCouleur Noir = 0x000000;
inline constexpr tCouleur Blanc = 0xFFFFFF;
inline constexpr tCouleur Rouge = 0x000080;
inline constexpr tCouleur Vert = 0x008000;
inline constexpr tCouleur Bleu = 0x800000;
inline constexpr tCouleur Violet = 0x800080;
inline constexpr tCouleur Grey = 0x808080;
inline constexpr tCouleur Orange = 0x0080FF;

// Colours of the recovery lists as a program without a settings file starts with, entries
// 102..125 (112..121 are never used and stay 0).
inline constexpr std::array<tCouleur, 24> kInitialColours{
    Bleu, Bleu, Bleu, Rouge, Bleu, Violet, Noir, Noir, Vert, Rouge,   // 102..111: sectors by usage
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0,                                     // 112..121
    Rouge, Noir,                                                      // 122 directories, 123 files
    Grey,                                                             // 124 deleted entries and lost chains
    Orange,                                                           // 125 sectors known to be unreadable
};
inline constexpr int kDeletedColour = 124;
// Drawn over a sector's usage colour (the disk map) or in place of it (the sector lists): an
// unreadable sector still has a usage, and both must show.
inline constexpr int kUnreadableColour = 125;

// Colours of the recovery lists, indexed 102..125, and whether the trees leave deleted entries out.
struct tOptionsDlgRecup {
    std::array<tCouleur, 24> c = kInitialColours;
    bool hideDeleted = false;
    constexpr tCouleur& operator[](int i) { return c[static_cast<std::size_t>(i - 102)]; }
    constexpr tCouleur operator[](int i) const { return c[static_cast<std::size_t>(i - 102)]; }
    friend bool operator==(const tOptionsDlgRecup&, const tOptionsDlgRecup&) = default;
};

[[nodiscard]] constexpr tOptionsDlgRecup initialColours() { return tOptionsDlgRecup{}; }

// The colour dialog's "Défaut" button: the initial colours except the hidden sectors, which
// become Bleu; entries 112..121 keep what they hold.
constexpr void applyDefaultColours(tOptionsDlgRecup& o) {
    for (int i = 102; i <= 111; ++i) o[i] = kInitialColours[static_cast<std::size_t>(i - 102)];
    o[107] = Bleu;
    o[122] = Rouge;
    o[123] = Noir;
    o[kDeletedColour] = Grey;
    o[kUnreadableColour] = Orange;
}

}  // namespace analysis
