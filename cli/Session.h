#pragma once
// An image opened, identified without questions and analysed: what every command of
// dravine-cli that reads a disk starts from.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/CommandLine.h"
#include "disk/DriveTable.h"
#include "interaction/ConsoleInteraction.h"
#include "analysis/Driver.h"
#include "interaction/MainController.h"
#include "interaction/MainState.h"

namespace cli {

// Where the disk comes from: IMAGE [--map MAPFILE] [--format ROW].
struct Source {
    std::string image;
    std::string mapPath;   // empty: IMAGE.map / IMAGE.mapfile when present
    std::optional<std::uint8_t> format;
    bool noFiller = false;   // a flux tool's filler reads as data, not as unreadable
    std::shared_ptr<const std::vector<std::uint8_t>> held;   // the file read whole already (disk::SourceSpec::held)
};

// Adds IMAGE, --map, --format and --no-filler to a command, and the check that IMAGE is given.
void addSourceOptions(CommandLine& line, CLI::App& command, Source& into);

struct Session {
    disk::DriveTable drives;
    interaction::ConsoleInteraction console;
    interaction::MainController controller{&drives, &console, &analysis::ANALYSE_DISQUETTE};
    interaction::tFenetrePrincipale& f = controller.state();
};

// Opens the source, identifies it without questions (a warning on stderr when the format is a
// fallback) and runs the whole analysis. Returns an error text when the source cannot be used.
// With notes, the notes and warnings go there (one line each, without the program's name)
// instead of stderr: a batch keeps them in each image's row. Without analyse, the disk is only
// identified (a command that reads sectors and nothing of the analysis).
[[nodiscard]] std::string openAndAnalyse(const Source& source, Session& s, std::vector<std::string>* notes = nullptr,
                                         bool analyse = true);

}  // namespace cli
