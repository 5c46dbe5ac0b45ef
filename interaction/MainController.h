#pragma once
// The program's working state and what both front ends do with it: a new disk, with every
// question (the window) or with none (the command line), moving through the sectors, the current
// sector's content, the bytes a search match covers. No Qt: the window only draws the state and
// turns events into these calls; the command line prints what they return.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "interaction/MainState.h"
#include "interaction/NewDisk.h"
#include "recovery/Rebuild.h"
#include "recovery/SectorList.h"

namespace interaction {

// The bytes of the last match of the text search: in the sector where the match starts, and the
// part that runs on into the sectors after it.
struct Highlight {
    bool active = false;
    std::uint16_t sector = 0;
    std::uint16_t start = 0;       // first byte in that sector
    std::uint16_t length = 0;      // bytes in that sector
    std::uint32_t rest = 0;        // bytes in the sectors after it
};

// What "Ajouter" did with the sectors picked.
enum class Added : std::uint8_t {
    Sectors,     // appended to the list
    Nothing,     // none picked: "Il n'y a aucun secteur selectionné"
    EmptyFile,   // none picked but an empty file, kept to be written as it is
};

// A disk opened without questions: what stopped it, or the notes to show (in the language shown, one line each).
struct OpenedDisk {
    bool noMedium = false;     // the drive or the image gave no disk
    std::string refusal;       // the format the buffers cannot hold; empty when usable
    std::vector<std::string> notes;
    [[nodiscard]] bool usable() const { return !noMedium && refusal.empty(); }
};

class MainController {
public:
    // disk and interaction are not owned and may be given later through state(); analyse runs
    // once a new disk's format is known (empty: none).
    MainController(disk::DiskService* disk, Interaction* interaction, AnalysisProcedure analyse);

    [[nodiscard]] tFenetrePrincipale& state() { return m_f; }
    [[nodiscard]] const tFenetrePrincipale& state() const { return m_f; }

    // The last disk's results released and every field back to its start, the drive too.
    void forgetDisk();
    // The whole new-disk procedure with its questions. False: the user backed out.
    [[nodiscard]] bool newDisk();
    // The disk in drive A: identified from its boot sector without a question: where the window
    // would leave the choice to the user, format (a row), else the row of the medium's size, else
    // row 10, each with a note. Then, when analyse is true and the disk is usable, the analysis.
    [[nodiscard]] OpenedDisk openWithoutQuestions(std::optional<std::uint8_t> format, bool analyse);

    // Where a navigation command (cm_Debut .. cm_100Suiv) leads from the current sector; nothing
    // when it stays where it is or no disk is open.
    [[nodiscard]] std::optional<std::uint16_t> navigationTarget(std::uint16_t command) const;
    // Makes sector n current, with its physical position; reads nothing.
    void moveTo(std::uint16_t n);
    // Reads the current sector. When it cannot be read, says so and shows it as 0xFF bytes.
    bool readCurrentSector();

    // The bytes of sector n that a match covers, [first, second); first == second when none.
    [[nodiscard]] std::pair<std::size_t, std::size_t> highlightedBytes(const Highlight& h, std::uint16_t n) const;

    // The list of sectors to recover. The recovery dialog shows it and empties it when it goes.
    [[nodiscard]] recovery::SectorList& sectorList() { return m_sectorList; }
    [[nodiscard]] const recovery::SectorList& sectorList() const { return m_sectorList; }
    // "Ajouter": the values picked appended. With none picked, an empty file picked in a tree
    // (emptyFile, may be null) is kept in their place when trimRebuiltFile is set and the list
    // is empty.
    Added addSectors(std::span<const std::int32_t> values, const analysis::tDonneesFichier* emptyFile = nullptr);
    // "Insérer": before the current item. False when none are picked.
    bool insertSectors(std::span<const std::int32_t> values);
    // The content window's commands: the current sector, described by FAT 1's map.
    void addCurrentSector();
    void insertCurrentSector();

    // True while a rebuild runs; its questions may let the user ask for another meanwhile.
    [[nodiscard]] bool rebuildRunning() const { return m_rebuildRunning; }
    // Runs work as the rebuild of the moment: false, and work is not run, while another runs.
    // What work throws goes on up, and the rebuild is over then too.
    bool runRebuild(const std::function<void()>& work);
    // "Récupérer !" on the list as it is now, with every question; nothing while a rebuild
    // runs. The empty file picked is written when the list is empty and trimRebuiltFile is set.
    std::optional<recovery::RebuildResult> rebuildList();
    // The list written to path with no question at all (options.policy is not Ask).
    [[nodiscard]] recovery::WriteResult writeList(const std::string& path, const recovery::WriteOptions& options);

private:
    tFenetrePrincipale m_f;
    AnalysisProcedure m_analyse;
    recovery::SectorList m_sectorList;
    bool m_rebuildRunning = false;
};

}  // namespace interaction
