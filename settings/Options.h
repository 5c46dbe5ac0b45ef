#pragma once
// Option records kept in the settings file.

#include <array>
#include <string>
#include <cstddef>
#include <cstdint>

#include "analysis/Colours.h"
#include "analysis/Volume.h"

namespace settings {

// The colours are the analysis's (the disk map draws with them); the settings file keeps them.
using analysis::applyDefaultColours;
using analysis::Blanc;
using analysis::Bleu;
using analysis::Grey;
using analysis::initialColours;
using analysis::kDeletedColour;
using analysis::kInitialColours;
using analysis::kUnreadableColour;
using analysis::Noir;
using analysis::Orange;
using analysis::Rouge;
using analysis::tCouleur;
using analysis::tOptionsDlgRecup;
using analysis::Vert;
using analysis::Violet;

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

// The options and window rectangles the settings file keeps, on top of the volume and its reading
// state, whose attempts per read (NbEssais) it keeps too.
struct OptionsState : analysis::Volume {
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
    // The language of the texts, "fr" or "en" (Options/Language); empty: the locale's.
    std::string language;
};

}  // namespace settings
