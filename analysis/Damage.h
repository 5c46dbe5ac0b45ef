#pragma once
// What the analysis knows of the damage, as one value computed from the volume and its findings
// after the analysis: the sectors known to be unreadable, and for each copy the files and directories they
// touch, the chains cut by an unreadable FAT sector, the cross-linked sectors and the unreadable
// sectors no file owns. It prints nothing; the report, the command line and the window show it.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "analysis/Copies.h"

namespace analysis {

enum class FileStatus : std::uint8_t {
    Intact,
    Damaged,        // unreadable sectors hold part of its size (a directory: its listing may be incomplete)
    ChainCut,       // its chain ends before its size: an unreadable FAT sector, a free cluster, the disk's end
    CrossLinked,    // its chain shares sectors with another live entry's
    Inconsistent,   // any other disagreement of the consistency rule (a loop, too long, a directory twice)
    Skipped,        // a recovery left it unwritten (its unreadable sectors, or a file in the way)
};

// "intact", "damaged", "chain_cut", "cross_linked", "inconsistent", "skipped": the command line's words.
[[nodiscard]] std::string_view statusName(FileStatus status);
// The same in the language of the texts shown, for the window and the text outputs.
[[nodiscard]] std::string_view statusLabel(FileStatus status);

struct DamagedEntry {
    const tDonneesFichier* node = nullptr;   // into the copy's tree
    std::string path;                        // short names from the root, "/DOCS/notes.txt"
    bool directory = false;
    FileStatus status = FileStatus::Intact;
    Fault fault = Fault::None;               // by the consistency rule
    std::vector<std::uint16_t> unreadable;   // sectors of its chain known unreadable, in chain order
    std::uint32_t bytesHit = 0;              // bytes of its size they hold (slack past the size excluded)
    bool cutByFat = false;                   // its chain stops at an entry of an unreadable FAT sector
    // A directory with an unreadable sector, or whose reading the tree's budget or depth limit ended.
    bool listingIncomplete = false;
    // Faults of the entry itself (Fault::InvalidName...): listed, though they leave the data whole
    // and the status intact.
    std::vector<Fault> entryFaults;
    std::vector<std::uint16_t> shared;       // sectors its chain shares with another live entry
};

struct CrossLinkedSector {
    std::uint16_t sector = 0;
    const tDonneesFichier* first = nullptr;    // the first two live owners, in the tree's order
    const tDonneesFichier* second = nullptr;
};

struct CopyDamage {
    Copy copy = Copy::Fat1;
    bool present = false;                    // the copy has a map and a tree
    std::vector<DamagedEntry> entries;       // every live entry that is not intact, in the tree's order
    std::vector<CrossLinkedSector> crossLinked;
    std::vector<std::uint16_t> unownedUnreadable;   // known unreadable sectors no live entry's chain holds
    // Entries an unreadable sector touches: data within their size, a directory sector, or a cut
    // by an unreadable FAT sector.
    [[nodiscard]] std::size_t touched() const;
};

// Paths of the live files whose whole chain the copy gives (intact, or damaged only by
// unreadable data, which no copy can mend), in the tree's order.
[[nodiscard]] std::vector<std::string> completeFiles(const Volume& f, const Findings& found, Copy copy);

// What a copy brings back: its files whose whole chain it gives (completeFiles), and how many of
// them unreadable sectors touch.
struct CopyYield {
    std::size_t files = 0;
    std::size_t touched = 0;
};
[[nodiscard]] CopyYield copyYield(const Volume& f, const Findings& found, Copy copy);

// How many files the merged copy gives whole that neither copy gives alone: 0 when the merged
// copy is not made, or designates one of the copies.
[[nodiscard]] std::size_t mergedGain(const Volume& f, const Findings& found);

// The sectors known to be unreadable: those the source already knows (a mapfile) and those whose
// reads failed after all their attempts since the disk was put in, in order.
[[nodiscard]] std::vector<std::uint16_t> knownUnreadableSectors(const Volume& f);
// "17 18 40": sector numbers as every output lists them, separator between two; after limit
// numbers the rest is left out and ", ..." ends the text. Empty for no sector.
[[nodiscard]] std::string sectorList(const std::vector<std::uint16_t>& sectors, std::string_view separator = " ",
                                     std::size_t limit = static_cast<std::size_t>(-1));
// Sectors of the disk not read since the disk was put in.
[[nodiscard]] std::uint32_t neverReadSectors(const Volume& f);

// The damage of one copy, given the known unreadable sectors. A copy that is not there (the merged
// one before ensureMerged) gives present false and nothing else. sharedSectors false leaves each
// entry's `shared` empty: on a disk whose entries all name one long chain, those lists are as
// long as the entries times the chain.
[[nodiscard]] CopyDamage copyDamage(const Volume& f, const Findings& found, Copy copy,
                                    const std::vector<std::uint16_t>& unreadable, bool sharedSectors = true);

struct DamageReport {
    std::vector<std::uint16_t> unreadable;
    std::uint32_t neverRead = 0;
    std::array<CopyDamage, 3> copies;   // FAT 1, FAT 2, merged
    [[nodiscard]] const CopyDamage& of(Copy c) const { return copies[static_cast<std::size_t>(c) - 1]; }
};
[[nodiscard]] DamageReport damageReport(const Volume& f, const Findings& found);

// Every node of a tree with its path of short names ("/" for the root, "/DOCS/notes.txt").
[[nodiscard]] std::unordered_map<const tDonneesFichier*, std::string> nodePaths(const tRepertoire& root);
// A node's 8.3 name as UTF-8.
[[nodiscard]] std::string nodeName(const tDonneesFichier& d);

// The report's lines on the damage, after the consistency lines: when an unreadable sector
// touches a file in some copy, "FAT 1 : 2 fichiers touchés par des secteurs illisibles." for
// each copy; and when the merged copy gives whole files that neither copy gives alone, a line
// that advises it. Empty otherwise.
[[nodiscard]] std::string damageReportLines(const Volume& f, const Findings& found);

}  // namespace analysis
