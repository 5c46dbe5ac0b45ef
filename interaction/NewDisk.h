#pragma once
// Getting the program ready for a newly inserted disk: the drive, the insert prompt, the
// identification of the boot sector, the user's confirmation of the format, then the analysis.

#include <functional>
#include <string>

#include "interaction/MainState.h"

namespace interaction {

// The analysis run once the format is confirmed: the analysis driver, or a test's own.
using AnalysisProcedure = std::function<void(analysis::Volume&, analysis::Findings&)>;

// The whole new-disk procedure: drive, insert prompt, boot sector, message, disk type dialog,
// size and file area, search range, analysis (none when analyse is empty), then the boot sector
// back on show. Returns true when the disk is ready for browsing; false when the user backed
// out, and the program must close.
[[nodiscard]] bool NOUVELLE_DISQUETTE(tFenetrePrincipale& f, const AnalysisProcedure& analyse);

// "Dravine 2.00 - <label of the row, first tab as '/'> dans le lecteur A:" (or B:), at most 255
// bytes.
[[nodiscard]] std::string TITRE_FENETRE(const tFenetrePrincipale& f);

}  // namespace interaction
