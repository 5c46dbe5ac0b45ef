#pragma once
// The TSK 3 body file as `fls -r -m /` writes it (mactime reads it), from an analysed disk: one
// line a node of one copy's tree, "0|/path|inode|mode|0|0|size|atime|mtime|0|crtime", the dates of
// the entry read in the machine's time zone, then fls's four virtual files.

#include <string>

#include "interaction/MainState.h"
#include "recovery/ArchiveWalk.h"

namespace recovery {

[[nodiscard]] std::string bodyFileOf(interaction::tFenetrePrincipale& f, const ArchiveOptions& options);

}  // namespace recovery
