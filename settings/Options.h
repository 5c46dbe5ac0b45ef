#pragma once
// Option records kept in the settings file.

#include <array>
#include <string>
#include <cstddef>
#include <cstdint>

#include "disk/DiskState.h"

namespace settings {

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

struct TRect {
    std::int16_t left = 0, top = 0, right = 0, bottom = 0;   // right 0: no position saved
    friend bool operator==(const TRect&, const TRect&) = default;
};

// The Windows logical font record, field for field.
struct TLogFont {
    std::int16_t lfHeight = 0, lfWidth = 0, lfEscapement = 0, lfOrientation = 0, lfWeight = 400;
    std::uint8_t lfItalic = 0, lfUnderline = 0, lfStrikeOut = 0, lfCharSet = 0, lfOutPrecision = 0,
                 lfClipPrecision = 0, lfQuality = 0, lfPitchAndFamily = 1;
    std::array<char, 32> lfFaceName{'S', 'y', 's', 't', 'e', 'm', 0};
    friend bool operator==(const TLogFont&, const TLogFont&) = default;
};

enum : std::int16_t { id_ASCII = 101, id_ANSI = 102, id_HEXA = 103 };

struct tOptionsContenu {
    std::int16_t ModeAffichage = id_ASCII;
    tCouleur CouleurFond = Noir;
    tCouleur CouleurTexte = Blanc;
    TLogFont Fonte{};
    std::int16_t TailleFonte = 10;
    friend bool operator==(const tOptionsContenu&, const tOptionsContenu&) = default;
};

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

// The options and window rectangles the settings file keeps, on top of the disk's reading state,
// whose attempts per read (NbEssais) it keeps too.
struct OptionsState : disk::DiskState {
    TRect CoordFenetrePrincipale{};
    TRect CoordFenetreContenu{};
    TRect CoordDlgRecuperation{};
    tOptionsContenu OptionsContenu{};
    tOptionsDlgRecup OptionsDlgRecup{};
    bool EnregistrerDisposition = false;
    bool EnregistrerOptions = false;
    // A file rebuilt from its whole chain, as a tree gives it, is cut to its size and dated.
    bool trimRebuiltFile = true;
    // A raw image's sectors that hold only a flux tool's filler text read as unreadable.
    bool fluxFillerUnreadable = true;
    // The images opened last, the latest first (empty slots at the end), and the folder the
    // file dialogs last opened in.
    std::array<std::string, 5> recentImages{};
    std::string lastFolder;
};

}  // namespace settings
