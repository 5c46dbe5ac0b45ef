#include "analysis/UsageMap.h"

#include <cstdlib>
#include <new>
#include <type_traits>

#include "analysis/Findings.h"
#include "analysis/MergedCopy.h"
#include "analysis/Volume.h"

namespace analysis {

// All-zero bytes are the initial record (us_Libre, nullptr, 0) on every platform we build for; the
// map test checks it. An aggregate with a trivial destructor starts its life in calloc's memory.
static_assert(us_Libre == 0);
static_assert(std::is_aggregate_v<tDonneesSecteur> && std::is_trivially_destructible_v<tTabSecteurs>);

std::shared_ptr<tTabSecteurs> newSectorMap() {
    void* p = std::calloc(1, sizeof(tTabSecteurs));
    if (p == nullptr) throw std::bad_alloc();
    // Should the owner's own block fail to allocate, shared_ptr frees the map with the deleter.
    return std::shared_ptr<tTabSecteurs>(static_cast<tTabSecteurs*>(p), [](tTabSecteurs* m) { std::free(m); });
}

void INITIALISATION_CHAMPS_ANALYSE(Volume& f, Findings& found) {
    f.Lecteur = 255;
    f.Face = 0;
    f.Piste = 0;
    f.Secteur = 1;
    f.SecteurLogique = 0;
    f.NbSecteurs = 0;
    f.NumeroFormat = 10;
    f.ContenuSecteur.fill(0xFF);
    found.ErreurFAT1 = false;
    found.ErreurFAT2 = false;
    found.FATsIdentiques = false;
    // Dropping the references here releases nothing that a caller forgot: the owners are the
    // fields that procedure releases.
    DESALLOCATION_VARIABLES_DYNAMIQUES(found);
    f.readLog.clear();
    f.ZoneFichiers = 0;
}

void DESALLOCATION_VARIABLES_DYNAMIQUES(Findings& f) {
    // What points into the trees goes first.
    f.deletedAndLostLines.clear();
    f.consistency1 = {};
    f.consistency2 = {};
    releaseMerged(f);
    f.fatImage1.reset();
    f.fatImage2.reset();
    f.pTeteArbreFAT1.reset();
    f.pTeteArbreFAT2.reset();
    f.TabSecteurs1.reset();
    f.TabSecteurs2.reset();
}

}  // namespace analysis
