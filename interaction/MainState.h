#pragma once
// The program's whole working state: the volume the analysis reads (the drive and current
// sector, the disk's format), the options, and what the analysis found. The procedures of every
// subsystem are free functions that take the part of it their layer knows (the Qt window owns
// one and draws it).

#include <memory>
#include <string>

#include "analysis/Findings.h"
#include "interaction/Interaction.h"
#include "search/TextSearch.h"
#include "settings/Options.h"

namespace interaction {

using disk::tTab1024;
using search::tDonneesRecherche;

// The volume and its reading state (analysis::Volume, under the options the settings file keeps,
// settings::OptionsState) and the analysis's results (analysis::Findings) are the layers below;
// here, what the whole program adds to them.
struct tFenetrePrincipale : settings::OptionsState, analysis::Findings {
    // The part of the state each layer takes.
    [[nodiscard]] analysis::Volume& volume() { return *this; }
    [[nodiscard]] const analysis::Volume& volume() const { return *this; }
    [[nodiscard]] analysis::Findings& findings() { return *this; }
    [[nodiscard]] const analysis::Findings& findings() const { return *this; }

    // Dialogue as the controller's interface, which also chooses the drive and the disk type;
    // nullptr when there is none or it cannot (every front end's can).
    [[nodiscard]] Interaction* controllerDialogue() const { return dynamic_cast<Interaction*>(Dialogue); }

    std::string Repertoire;   // folder last used for a rebuilt file
    tDonneesRecherche DonneesRecherche;
};

}  // namespace interaction
