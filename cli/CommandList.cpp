// Every command of dravine-cli. A new command is a function `void addXCommand(CommandLine&)` in
// its own file of cli/ that calls CommandLine::addCommand with the command's name (options with
// addOption, addFlag, addSourceOptions, checks with addCheck, the work in the function given to
// addCommand), declared in a header and given one line of the list below.

#include <array>

#include "cli/BatchCommands.h"
#include "cli/CommandLine.h"
#include "cli/Commands.h"
#include "cli/DamageCommands.h"
#include "cli/ImagingCommands.h"
#include "cli/Info.h"
#include "cli/Listing.h"
#include "cli/Lost.h"

namespace cli {

namespace {

constexpr std::array kCommands{
    CommandLine::Entry{"report", &addReportCommand},
    CommandLine::Entry{"tree", &addTreeCommand},
    CommandLine::Entry{"ls", &addLsCommand},
    CommandLine::Entry{"map", &addMapCommand},
    CommandLine::Entry{"extract", &addExtractCommand},
    CommandLine::Entry{"sectors", &addSectorsCommand},
    CommandLine::Entry{"search", &addSearchCommand},
    CommandLine::Entry{"recover", &addRecoverCommand},
    CommandLine::Entry{"lost", &addLostCommand},
    CommandLine::Entry{"damaged", &addDamagedCommand},
    CommandLine::Entry{"fatdiff", &addFatdiffCommand},
    CommandLine::Entry{"image", &addImageCommand},
    CommandLine::Entry{"merge", &addMergeCommand},
    CommandLine::Entry{"info", &addInfoCommand},
    CommandLine::Entry{"dfxml", &addDfxmlCommand},
    CommandLine::Entry{"bodyfile", &addBodyfileCommand},
    CommandLine::Entry{"batch", &addBatchCommand},
};

}  // namespace

std::span<const CommandLine::Entry> commandList() { return kCommands; }

}  // namespace cli
