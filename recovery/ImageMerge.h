#pragma once
// Several reads of one disk made one: each sector from any read that got it. Two reads that
// both got a sector but disagree on its bytes are a conflict: the first read's bytes are kept
// and the conflict is listed, never settled in silence.

#include <cstdint>
#include <string>
#include <vector>

namespace recovery {

struct MergeInput {
    std::string imagePath;
    std::string mapPath;   // its ddrescue mapfile
};

struct MergeConflict {
    std::uint64_t sector = 0;   // in blocks of MergeOptions::blockSize bytes
    std::size_t kept = 0;       // index of the input whose bytes were kept
    std::size_t other = 0;      // index of an input read good with other bytes
};

struct MergeResult {
    std::string error;          // in the language shown; set when nothing was written
    std::uint64_t size = 0;     // bytes of the merged image
    std::uint64_t sectors = 0, good = 0;   // blocks
    std::vector<MergeConflict> conflicts;
    std::vector<std::string> notes;   // in the language shown, one line each: a mapfile cut at its image's size
    [[nodiscard]] bool complete() const { return error.empty() && good == sectors && conflicts.empty(); }
};

// Writes outImage and outMap (each through a temporary file and a rename). The merged size is
// the largest extent of the inputs' mapfiles; bytes an input's image does not hold count as not
// read in it. A sector read good in one input is '+' in the output map; a conflicting one too,
// with a comment line for each conflict in the map. Refused: fewer than one input, an output
// that is one of the inputs (image or map), an existing output without force, an unreadable input
// or mapfile.
[[nodiscard]] MergeResult mergeImages(const std::vector<MergeInput>& inputs, const std::string& outImage,
                                      const std::string& outMap, std::uint32_t blockSize = 512,
                                      const std::string& commandLine = {}, bool force = false);

}  // namespace recovery
