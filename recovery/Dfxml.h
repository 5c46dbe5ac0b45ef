#pragma once
// DFXML in the form The Sleuth Kit's fiwalk writes it, from an analysed disk: the source, the
// volume and one fileobject a node of one copy's tree (FAT 1 is the one fiwalk reads; the commands
// give the advised copy unless told), with its byte runs, its MD5, SHA-1 and SHA-256 (each file's
// bytes read once for the three) and, in Dravine's namespace, what the analysis found of it.

#include <string>

#include "analysis/Findings.h"
#include "analysis/Volume.h"
#include "recovery/ArchiveWalk.h"

namespace recovery {

// The whole document. Reads the file's sectors through f (position kept).
[[nodiscard]] std::string dfxmlOf(analysis::Volume& f, analysis::Findings& found, const ArchiveOptions& options);

}  // namespace recovery
