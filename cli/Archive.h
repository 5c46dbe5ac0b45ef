#pragma once
// The reports that archives' tools read, from an analysed disk: DFXML in the form The Sleuth
// Kit's fiwalk writes it, and the TSK 3 body file as `fls -r -m /` writes it (mactime reads it).
// Both walk the tree of one copy (FAT 1 is the one fiwalk and fls read; the commands give the
// advised copy unless told), and name each node by its long name (else its 8.3 name in the case
// the entry records) with its folders.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "analysis/Copies.h"
#include "interaction/MainState.h"

namespace cli {

struct ArchiveOptions {
    analysis::Copy copy = analysis::Copy::Fat1;   // the merged copy: made by analysis::ensureMerged first
    bool deleted = false;        // erased entries too, with the contiguous guess of their data
    std::string image;           // the image as given, for <image_filename> and the digest
    std::string commandLine;     // for <command_line>
    std::string container;       // containerKey() of the source ("raw", "imd"...); empty: a raw image
    bool (*stop)() = nullptr;    // the image file's digest reads nothing more once it says so
};

// The size and SHA-256 (lower-case hex) of a file as it lies on its medium (a container's own
// bytes); none when it cannot be read, or when stop() said so between two reads.
[[nodiscard]] std::optional<std::pair<std::uint64_t, std::string>> fileDigest(const std::string& path,
                                                                            bool (*stop)() = nullptr);

// The whole DFXML document. Reads the file's sectors through f (position kept).
[[nodiscard]] std::string dfxmlOf(interaction::tFenetrePrincipale& f, const ArchiveOptions& options);

// The body file: one line a node, "0|/path|inode|mode|0|0|size|atime|mtime|0|crtime", the dates
// of the entry read in the machine's time zone, then fls's four virtual files.
[[nodiscard]] std::string bodyFileOf(interaction::tFenetrePrincipale& f, const ArchiveOptions& options);

}  // namespace cli
