#pragma once
// The commands for archives: the DFXML and the body file of one image on standard output, and a
// whole folder of images in one run (BatchCommands.cpp).

#include "cli/CommandLine.h"

namespace cli {

void addDfxmlCommand(CommandLine& line);
void addBodyfileCommand(CommandLine& line);
void addBatchCommand(CommandLine& line);

}  // namespace cli
