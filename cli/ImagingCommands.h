#pragma once
// dravine-cli image and merge: a failing disk read once into an image with its ddrescue
// mapfile, and several such reads made one.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/CommandLine.h"
#include "cli/ExitCodes.h"

namespace cli {

struct ImageArguments {
    std::string source;
    std::string output;
    std::string sourceMap;   // --map: the source's mapfile (else SOURCE.map / .mapfile beside it)
    std::string outMap;      // --out-map (default OUTPUT.map)
    unsigned passes = 3;
    unsigned retries = 3;
    bool force = false;
    std::optional<std::uint8_t> format;   // --format ROW, for an unreadable or absurd boot sector
    std::string commandLine;              // for the mapfile's header
};

struct MergeArguments {
    std::vector<std::string> inputs;
    std::string output;
    bool force = false;
    std::string commandLine;
};

// The two commands on the command line.
void addImageCommand(CommandLine& line);
void addMergeCommand(CommandLine& line);

// Runs them; print to stdout (the summary) and stderr (the progress line, errors); return the
// exit code: 0 every sector read (and, for merge, no conflict), 4 some bad or conflicting, 2
// refused or a source or target that failed, 130 interrupted.
[[nodiscard]] int runImage(const ImageArguments& args);
[[nodiscard]] int runMerge(const MergeArguments& args);

// Ctrl-C asks the imaging to stop at its next request; a second Ctrl-C ends the process at once
// (the mapfile on disk is always whole). Installed by runImage().
void installInterruptHandler();
[[nodiscard]] bool interruptRequested();

// "3, 17, 400-401, 1000": sector numbers as ranges, at most `limit` items then "...".
[[nodiscard]] std::string sectorRanges(const std::vector<std::uint32_t>& sectors, std::size_t limit = 20);

}  // namespace cli
