#pragma once
// The TSK 3 body file as `fls -r -m /` writes it (mactime reads it), from an analysed disk: one
// line a node of one copy's tree, "0|/path|inode|mode|0|0|size|atime|mtime|0|crtime", the dates of
// the entry read in the machine's time zone, then fls's four virtual files.

#include <string>

#include "analysis/Findings.h"
#include "analysis/Volume.h"
#include "recovery/ArchiveWalk.h"

namespace recovery {

[[nodiscard]] std::string bodyFileOf(analysis::Volume& f, analysis::Findings& found, const ArchiveOptions& options);

}  // namespace recovery
