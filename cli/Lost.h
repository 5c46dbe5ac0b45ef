#pragma once
// dravine-cli lost IMAGE [--map MAPFILE] [--format ROW] [--fat 1|2|merged] [--json]: the chains of one FAT copy that no entry reaches, each a lost file or a lost
// directory read as a subtree.

#include "cli/CommandLine.h"

namespace cli {

// Text: one line per chain, tab-separated: name, "fichier" or "répertoire", first cluster, size
// in bytes (the chain's whole sectors for a file, the entries read for a directory), the
// directory its ".." names ("-" when none or for a file), its sectors as ranges ("34-35,40").
// Each lost directory is followed by one line per node below it, its path indented by two spaces.
// --json: {"fat":N (or "merged"),"lost":[{"name","directory","first_cluster","first_sector","size","parent",
// "sectors":[...],"entries":[{"path","directory","size","first_sector"}...]}]}. Exit 0 (2 when
// the copy has no map or tree).
void addLostCommand(CommandLine& line);

}  // namespace cli
