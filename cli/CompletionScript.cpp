// Writes the bash completion of dravine-cli to the file given: run by the build, never installed.

#include <cstdio>
#include <string>

#include "cli/CommandHelp.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: dravine-completion FILE\n");
        return 2;
    }
    const std::string script = cli::bashCompletion();
    std::FILE* out = std::fopen(argv[1], "w");
    if (out == nullptr) return 1;
    const bool written = std::fwrite(script.data(), 1, script.size(), out) == script.size();
    return std::fclose(out) == 0 && written ? 0 : 1;
}
