#pragma once
// The disk at a glance: every logical sector of one copy's usage map as a cell, laid out by track
// and head (a column per track, head 0's sectors above head 1's), with the colour entry of the
// recovery options its usage is drawn in, whether it is known to be unreadable, and its owner.
// A value computed from the volume and its findings; the window draws it into an image, the
// command line into SVG.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "analysis/Colours.h"
#include "analysis/Copies.h"

namespace analysis {

// The colour entry (102..111) of the recovery options a usage code is drawn in.
[[nodiscard]] int colourEntryOf(std::uint8_t usage);
// The entries a map shows, in the legend's order; the unreadable entry comes last.
inline constexpr std::array<int, 11> kMapEntries{102, 103, 104, 105, 106, 107, 108, 109, 110, 111,
                                                 kUnreadableColour};
// The label of an entry, as its button in the colour options says it ("Secteur libre"), in the
// language of the texts shown.
[[nodiscard]] std::string_view entryLabel(int entry);

struct CellPosition {
    std::uint16_t column = 0;   // the track
    std::uint16_t row = 0;      // head × sectors per track + sector − 1, plus one gap row per head before it
};

struct DiskMap {
    Copy copy = Copy::Fat1;
    const tTabSecteurs* map = nullptr;   // nullptr: the copy has no map; every cell is then free
    const tRepertoire* tree = nullptr;
    std::uint16_t sectors = 0;           // cells: the disk's sectors, at most the map's records
    std::uint16_t heads = 1;
    std::uint16_t sectorsPerTrack = 1;
    std::uint16_t tracks = 0;            // columns: enough tracks to hold every cell
    std::vector<std::uint8_t> entry;     // per sector: its colour entry, 102..111
    std::vector<bool> unreadable;        // per sector: known to be unreadable
    // Per sector, for a flux capture: 0 read at once, 1 only from a later revolution, 2 by a vote.
    std::vector<std::uint8_t> lateRead;
    std::array<std::uint32_t, 24> counts{};   // per colour entry (index entry − 102), unreadable included

    [[nodiscard]] std::uint16_t rows() const { return static_cast<std::uint16_t>(heads * sectorsPerTrack + heads - 1); }
    [[nodiscard]] CellPosition position(std::uint16_t sector) const;
    // The sector of a cell, or nothing for a gap row or a place past the last sector.
    [[nodiscard]] std::optional<std::uint16_t> sectorAt(int column, int row) const;
    [[nodiscard]] std::uint32_t count(int colourEntry) const { return counts[static_cast<std::size_t>(colourEntry - 102)]; }
    [[nodiscard]] const tDonneesFichier* owner(std::uint16_t sector) const;
};

// The map of copy `copy` as the findings hold it (the merged copy once ensureMerged made it), with
// the given sectors marked unreadable (knownUnreadableSectors of the damage value).
[[nodiscard]] DiskMap diskMap(const Volume& f, const Findings& found, Copy copy,
                              const std::vector<std::uint16_t>& unreadable);
// The same with the sectors the damage value knows to be unreadable.
[[nodiscard]] DiskMap diskMap(const Volume& f, const Findings& found, Copy copy);

// Every node of a tree with its path from the root, each part its long name when it has one,
// else its 8.3 name ("/Mes documents/Budget 2024.txt"); the root is "/".
[[nodiscard]] std::unordered_map<const tDonneesFichier*, std::string> longPaths(const tRepertoire& root);

// "face 0, piste 12, secteur 7": where a logical sector lies on the disk, in the language shown.
[[nodiscard]] std::string physicalPosition(const DiskMap& m, std::uint16_t sector);

// The map as one SVG document: a rect per sector (with a title of its number, usage and owner),
// an unreadable sector's lower right half in the unreadable colour, a sector read only at a second
// look (a later revolution, a vote) with a dot in its upper left corner, and the legend with counts.
[[nodiscard]] std::string diskMapSvg(const DiskMap& m, const tOptionsDlgRecup& colours);

}  // namespace analysis
