#pragma once
// The program's whole working state: the drive and current sector, the disk's format, the
// results of the analysis and the options. The procedures of every subsystem are free functions
// whose first parameter is this object, or the part of it their layer knows (the Qt window owns
// one and draws it).

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "analysis/Copies.h"
#include "analysis/Driver.h"
#include "analysis/UsageMap.h"
#include "disk/SectorReader.h"
#include "interaction/Interaction.h"
#include "settings/Options.h"

namespace interaction {

using disk::tTab1024;

struct tDonneesRecherche {
    std::string Texte;              // at most 255 characters
    bool RespecterCasse = false;
    std::uint16_t Secteur1 = 0;
    std::uint16_t Secteur2 = 0;
    std::uint16_t SecteurActuel = 0;
    bool Hexadecimal = false;       // Texte is a pattern of bytes in hexadecimal
};

// The disk's position and reading state (disk::DiskState) and the options the settings file keeps
// (settings::OptionsState) are the layers below; here, what the whole program adds to them.
struct tFenetrePrincipale : settings::OptionsState {
    // Who answers the questions. Not owned.
    Interaction* Dialogue = nullptr;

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
    // The five results and the report of the last analysis.
    analysis::AnalysisOutcome lastAnalysis;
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
    // The report's lines on deleted files and lost chains, made by the analysis when
    // reportDeletedAndLost is set (a command that shows no report turns it off: the search
    // costs a third of the analysis again).
    bool reportDeletedAndLost = true;
    std::string deletedAndLostLines;
    // The boot sector, the FATs and the root directory of the last analysis hold only zeros.
    bool blankDisk = false;

    std::string Repertoire;   // folder last used for a rebuilt file
    tDonneesRecherche DonneesRecherche;

    // A read shows the wait cursor through the interaction.
    void readBusy(bool busy) override {
        if (Dialogue != nullptr) Dialogue->setBusy(busy);
    }
};

}  // namespace interaction
