#pragma once
// dravine-cli recover: a whole tree, or one folder of it, written into a destination folder with
// its manifest.

#include "cli/Commands.h"

namespace interaction { struct tFenetrePrincipale; }

namespace cli {

// Runs on an analysed disk; prints the summary on stdout, the damaged files and errors on stderr,
// a progress line on stderr when it is a terminal. Exit: 0 every file intact, 4 some damaged or
// skipped, 2 unusable destination or write error, 130 interrupted by SIGINT.
[[nodiscard]] int recover(interaction::tFenetrePrincipale& f, const Arguments& args);

}  // namespace cli
