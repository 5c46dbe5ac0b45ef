#pragma once
// What `dravine-cli CMD --help` prints, and the bash completion installed with the package: both
// made from the arguments each command declares (CommandLine::declared), with the texts of
// CommandHelp.cpp in the messages' language.

#include <string>
#include <vector>

namespace cli {

// The help of one command, in the messages' language; empty for a name that is no command.
[[nodiscard]] std::string commandHelp(const std::string& command);

// A bash completion script for every command, its options and their values.
[[nodiscard]] std::string bashCompletion();

// "COMMAND NAME" of each argument a command declares that has no text here, and of each command
// that has no summary: the help must never show an argument without saying what it does.
[[nodiscard]] std::vector<std::string> undescribedArguments();

}  // namespace cli
