#pragma once
// dravine-cli info: what a source is (its container, the container's geometry, comment and
// creator, the mapfile used) and which of its sectors cannot be read.

#include <string>

#include "cli/CommandLine.h"

namespace disk { class DriveTable; }
namespace interaction { struct tFenetrePrincipale; }

namespace cli {

// dravine-cli info IMAGE [--map MAPFILE] [--format ROW] [--no-filler] [--json] [--sectors].
void addInfoCommand(CommandLine& line);

// Reads every sector of the format once, without retries, and prints the source's description
// and its unreadable sectors, as text or as one JSON object. Exit 0. sectors: for a flux
// capture, every sector of it with the revolutions that held it and how it was read.
[[nodiscard]] int info(disk::DriveTable& drives, const interaction::tFenetrePrincipale& f, bool json,
                       bool sectors = false);

// The line the report ends with when a raw image holds sectors of a flux tool's filler; empty
// when it holds none.
[[nodiscard]] std::string fillerLine(disk::DriveTable& drives, const interaction::tFenetrePrincipale& f);

}  // namespace cli
