#pragma once
// The tree as the archives' tools walk it, for the DFXML and body-file writers: the nodes of one
// copy in the order fls lists them (each directory's entries in their on-disk order, a folder's
// contents right after it), numbered as The Sleuth Kit numbers them, named by the one spelling
// every output shows (recoveredName), and their dates as instants.

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analysis/Copies.h"
#include "analysis/Deleted.h"
#include "analysis/Findings.h"
#include "analysis/Volume.h"
#include "recovery/Digests.h"

namespace recovery {

struct ArchiveOptions {
    analysis::Copy copy = analysis::Copy::Fat1;   // the merged copy: made by analysis::ensureMerged first
    bool deleted = false;        // erased entries too, with the contiguous guess of their data
    std::string image;           // the image as given, for <image_filename> and the digest
    std::string commandLine;     // for <command_line>
    std::string programVersion;  // for <creator><version>
    std::string container;       // containerKey() of the source ("raw", "imd"...); empty: a raw image
    bool (*stop)() = nullptr;    // the image file's digest reads nothing more once it says so
    // The image file's size and SHA-256 when the caller has the file's bytes already (read once),
    // asked once every file of the disk is hashed: it may be computed meanwhile on another thread.
    // Empty: the file is read again for them.
    std::function<std::optional<FileDigests>()> imageDigest;
};

// One node of the walk, in the order fls lists them (each directory's entries in their on-disk
// order, a folder's contents right after it).
struct ArchiveNode {
    const analysis::tDonneesFichier* d = nullptr;
    std::string path;              // "Docs/Sous dossier/x", without the leading '/'
    bool directory = false;
    bool deleted = false;
    std::uint64_t inode = 0;
    std::uint64_t parent = 2;      // the root is inode 2, as TSK numbers it
    std::vector<std::uint16_t> sectors;   // data, in order
    std::uint64_t size = 0;        // a file's size; a folder's: its chain's bytes, as TSK gives it
    std::uint64_t hashed = 0;      // the bytes the digests cover: what a recovery writes of it
};

struct ArchiveWalk {
    analysis::Volume& f;
    const analysis::tTabSecteurs* map = nullptr;
    const analysis::DeletedAndLost* deleted = nullptr;
    std::size_t bytesPerSector = 512;
    std::uint16_t rootStart = 0;
    std::uint64_t fileArea = 0;   // bytes of the data area
    std::vector<ArchiveNode> nodes;
};

// The walk of options.copy's tree (its deleted entries too when asked, kept alive by keep).
[[nodiscard]] ArchiveWalk walkTree(analysis::Volume& f, analysis::Findings& found, const ArchiveOptions& options,
                                   std::shared_ptr<const analysis::DeletedAndLost>& keep);

// An entry's dates as instants (the zone of the process, as mtools reads them); none when unset
// or not a date.
[[nodiscard]] std::optional<std::time_t> modificationTime(const analysis::tDonneesFichier& d);
[[nodiscard]] std::optional<std::time_t> creationTime(const analysis::tDonneesFichier& d);
[[nodiscard]] std::optional<std::time_t> accessTime(const analysis::tDonneesFichier& d);

}  // namespace recovery
