#pragma once
// dravine-cli damaged and fatdiff: what the analysis knows of the damage, and where the two FAT
// copies disagree, printed from the core's values.

#include <string>

#include "analysis/Copies.h"
#include "base/Translate.h"
#include "cli/CommandLine.h"

namespace interaction { struct tFenetrePrincipale; }

namespace cli {

// dravine-cli damaged IMAGE [--map M] [--fat 1|2|merged] [--json], exit 0.
void addDamagedCommand(CommandLine& line);
// dravine-cli fatdiff IMAGE [--map M] [--json], exit 0.
void addFatdiffCommand(CommandLine& line);

// The error of a command that needs the merged copy on a disk without a FAT; shown through tr().
inline constexpr const char* kNoMergedCopy = base::trNoop("la FAT fusionnée n'existe pas : la disquette n'a pas de FAT");

// `damaged`: every file and directory of the copy that is not intact, one per line (path of
// short names, status, unreadable sectors, long name, tab-separated), then a line with the
// unreadable sectors no file owns; with json, one document. The merged copy must be made.
[[nodiscard]] std::string damagedOutput(const interaction::tFenetrePrincipale& f, analysis::Copy copy, bool json);

// `fatdiff`: every cluster whose entries differ, one per line (cluster, FAT 1 value, FAT 2
// value, owner in each copy), or one JSON document.
[[nodiscard]] std::string fatdiffOutput(const interaction::tFenetrePrincipale& f, bool json);

}  // namespace cli
