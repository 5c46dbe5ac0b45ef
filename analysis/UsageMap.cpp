#include "analysis/UsageMap.h"

#include "interaction/MainState.h"

namespace analysis {

void INITIALISATION_CHAMPS_ANALYSE(interaction::tFenetrePrincipale& f) {
    f.Lecteur = 255;
    f.Face = 0;
    f.Piste = 0;
    f.Secteur = 1;
    f.SecteurLogique = 0;
    f.NbSecteurs = 0;
    f.NumeroFormat = 10;
    f.ContenuSecteur.fill(0xFF);
    f.ErreurFAT1 = false;
    f.ErreurFAT2 = false;
    f.FATsIdentiques = false;
    // Dropping the references here releases nothing that a caller forgot: the owners are the
    // fields that procedure releases.
    DESALLOCATION_VARIABLES_DYNAMIQUES(f);
    f.readLog.clear();
    f.ZoneFichiers = 0;
}

void DESALLOCATION_VARIABLES_DYNAMIQUES(interaction::tFenetrePrincipale& f) {
    // What points into the trees goes first.
    f.consistency1 = {};
    f.consistency2 = {};
    f.consistencyMerged = {};
    f.merge = {};
    f.mergedTreeError = false;
    f.mergedTree.reset();
    f.mergedMap.reset();
    f.fatImage1.reset();
    f.fatImage2.reset();
    f.pTeteArbreFAT1.reset();
    f.pTeteArbreFAT2.reset();
    f.TabSecteurs1.reset();
    f.TabSecteurs2.reset();
}

}  // namespace analysis
