#pragma once
// The disk as people used to a terminal look at it: `search` finds a text over a range of
// sectors as the window's search does, `ls` lists a folder of the tree as mdir or fls -l do.

#include <cstdint>
#include <string>

#include "cli/CommandLine.h"

namespace cli {

void addSearchCommand(CommandLine& line);
void addLsCommand(CommandLine& line);

// "1995-03-12T08:15:30": a DOS date and time as the entry records them (local time, no zone);
// empty when the date is none (0) or no calendar date.
[[nodiscard]] std::string isoDateTime(std::uint16_t date, std::uint16_t time);

}  // namespace cli
