#pragma once
// The program's whole working state: the drive and current sector, the disk's format, the
// results of the analysis and the options. The procedures of every subsystem are free functions
// whose first parameter is this object (the main window object of the design; the Qt window
// owns one and draws it).

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "analysis/Copies.h"
#include "analysis/UsageMap.h"
#include "disk/DiskService.h"
#include "disk/Formats.h"
#include "disk/SectorReader.h"
#include "interaction/Interaction.h"
#include "settings/Options.h"

namespace interaction {

using tTab1024 = std::array<std::uint8_t, disk::kTailleTampon>;

struct tDonneesRecherche {
    std::string Texte;              // at most 255 characters
    bool RespecterCasse = false;
    std::uint16_t Secteur1 = 0;
    std::uint16_t Secteur2 = 0;
    std::uint16_t SecteurActuel = 0;
};

struct tFenetrePrincipale {
    // Services: where sectors come from and who answers the questions. Not owned.
    disk::DiskService* Disque = nullptr;
    Interaction* Dialogue = nullptr;

    // The format table lives with the state so each run (and each test) has its own custom row.
    disk::tTabFormats Formats = disk::formatsInitiaux();

    // Disk position.
    std::uint8_t Lecteur = 255;   // 0 = A:, 1 = B:, 255 = not chosen
    std::uint8_t Face = 0;
    std::uint8_t Piste = 0;
    std::uint8_t Secteur = 1;
    std::uint16_t SecteurLogique = 0;
    std::uint16_t NbSecteurs = 0;
    tTab1024 ContenuSecteur{};
    std::uint8_t NbEssais = 3;
    std::uint8_t NumeroFormat = 10;

    // Analysis results. FAT 2 may share FAT 1's map or tree: shared_ptr releases a shared one once.
    bool ErreurFAT1 = false;
    bool ErreurFAT2 = false;
    bool ErreurArborescence1 = false;
    bool ErreurArborescence2 = false;
    bool FATsIdentiques = false;
    std::shared_ptr<analysis::tRepertoire> pTeteArbreFAT1;
    std::shared_ptr<analysis::tRepertoire> pTeteArbreFAT2;
    std::shared_ptr<analysis::tTabSecteurs> TabSecteurs1;
    std::shared_ptr<analysis::tTabSecteurs> TabSecteurs2;
    std::uint16_t ZoneFichiers = 0;
    // What the analysis read of each FAT copy (fatImage2 stays empty when FAT 2 shares FAT 1's
    // map), and how each copy's chains agree with its tree's entries.
    std::shared_ptr<const analysis::FatImage> fatImage1;
    std::shared_ptr<const analysis::FatImage> fatImage2;
    analysis::Consistency consistency1;
    analysis::Consistency consistency2;
    // The copy merged from the two per FAT sector, made only where it is shown
    // (analysis::ensureMerged); it may designate FAT 1's map and tree when there is nothing to merge.
    std::shared_ptr<analysis::tTabSecteurs> mergedMap;
    std::shared_ptr<analysis::tRepertoire> mergedTree;
    bool mergedTreeError = false;
    analysis::Consistency consistencyMerged;
    analysis::MergeInfo merge;
    // The report adds its lines on the damage, which needs the merged copy: the window and the
    // report command want them; a command that never shows the report spares the work.
    bool reportDamage = true;
    // Every sector read or failed since this disk was put in (disk::LECTURE_SECTEUR keeps it).
    disk::ReadLog readLog;
    // The report's lines on deleted files and lost chains, made by the analysis when
    // reportDeletedAndLost is set (a command that shows no report turns it off: the search
    // costs a third of the analysis again).
    bool reportDeletedAndLost = true;
    std::string deletedAndLostLines;

    std::string Repertoire;   // folder last used for a rebuilt file
    // A file rebuilt from its whole chain, as a tree gives it, is cut to its size and dated.
    bool trimRebuiltFile = true;
    tDonneesRecherche DonneesRecherche;

    // Options and saved rectangles.
    settings::TRect CoordFenetrePrincipale{};
    settings::TRect CoordFenetreContenu{};
    settings::TRect CoordDlgRecuperation{};
    settings::tOptionsContenu OptionsContenu{};
    settings::tOptionsDlgRecup OptionsDlgRecup{};
    bool EnregistrerDisposition = false;
    bool EnregistrerOptions = false;
    // A raw image's sectors that hold only a flux tool's filler text read as unreadable.
    bool fluxFillerUnreadable = true;

    tFenetrePrincipale() { ContenuSecteur.fill(0xFF); }

    // Row NumeroFormat of the table: F[i] in the design.
    [[nodiscard]] const disk::tFormatDisquette& F() const { return Formats[NumeroFormat < Formats.size() ? NumeroFormat : 10]; }
    [[nodiscard]] disk::Geometry geometrie() const {
        const auto& f = F();
        return {f[disk::id_NbFaces], f[disk::id_NbSecteursPiste], f[disk::id_NbOctetsSecteur]};
    }
};

// Keeps SecteurLogique and ContenuSecteur while code reads sectors for its own work, and puts
// them back (with the physical position) when it goes out of scope.
class PositionGardee {
public:
    explicit PositionGardee(tFenetrePrincipale& f) : m_f(f), m_secteur(f.SecteurLogique), m_contenu(f.ContenuSecteur) {}
    ~PositionGardee() {
        m_f.SecteurLogique = m_secteur;
        disk::CALCUL_COORDONNEES_PHYSIQUES(m_f);
        m_f.ContenuSecteur = m_contenu;
    }
    PositionGardee(const PositionGardee&) = delete;
    PositionGardee& operator=(const PositionGardee&) = delete;
private:
    tFenetrePrincipale& m_f;
    std::uint16_t m_secteur;
    tTab1024 m_contenu;
};

}  // namespace interaction
