#pragma once
// The verbs of dravine-cli, apart from main() so the tests can run them in process.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitUsage = 2;       // bad arguments, unusable image, refused output
inline constexpr int kExitBadSector = 3;   // stopped at an unreadable sector

struct Arguments {
    std::string command;   // report, tree, map, extract, sectors, recover
    std::string image;
    std::string mapPath;   // empty: IMAGE.map / IMAGE.mapfile when present
    std::optional<std::uint8_t> format;
    int fat = 1;
    bool fatGiven = false;
    bool json = false;
    std::string path;      // extract: the entry
    std::string output;
    bool trim = false;
    bool keepBad = false;
    std::string onBad = "keep";   // recover: keep, skip, mark
    bool force = false;
    std::vector<std::uint16_t> list;   // sectors
};

// Returns a one-line French error, or empty when the arguments make a command.
[[nodiscard]] std::string parseArguments(const std::vector<std::string>& args, Arguments& out);

// Parses "33,34,40-45" into the sectors in order; empty error text on success.
[[nodiscard]] std::string parseSectorList(const std::string& text, std::vector<std::uint16_t>& out);

// Runs a parsed command; prints to stdout and stderr; returns the exit code.
[[nodiscard]] int run(const Arguments& args);

}  // namespace cli
