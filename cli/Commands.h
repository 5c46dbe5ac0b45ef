#pragma once
// The first commands of dravine-cli: report, tree, map, extract, sectors and recover. They share
// one set of options, and each accepts all of them, as they always have.

#include <cstdint>
#include <string>
#include <vector>

#include "cli/CommandLine.h"
#include "cli/ExitCodes.h"
#include "cli/Session.h"

namespace cli {

struct Arguments : Source {
    std::string command;   // report, tree, map, extract, sectors, recover
    int fat = 1;   // recover, map: 3 is the merged copy
    bool fatGiven = false;
    bool json = false;
    bool svg = false;      // map: the picture as SVG
    std::string path;      // extract: the entry
    std::string output;
    bool trim = false;
    bool keepBad = false;
    std::string onBad = "keep";   // recover: keep, skip, mark
    bool force = false;           // extract, sectors, recover: replace what is there
    bool deleted = false;         // tree, recover: the deleted entries, with their guess
    bool lost = false;            // tree, recover: the lost chains
    std::vector<std::uint16_t> list;   // sectors
    bool listGiven = false;
};

void addReportCommand(CommandLine& line);
void addTreeCommand(CommandLine& line);
void addMapCommand(CommandLine& line);
void addExtractCommand(CommandLine& line);
void addSectorsCommand(CommandLine& line);
void addRecoverCommand(CommandLine& line);

// Parses "33,34,40-45" into the sectors in order; empty error text on success.
[[nodiscard]] std::string parseSectorList(const std::string& text, std::vector<std::uint16_t>& out);

// Runs a parsed command of these; prints to stdout and stderr; returns the exit code.
[[nodiscard]] int run(const Arguments& args);

}  // namespace cli
