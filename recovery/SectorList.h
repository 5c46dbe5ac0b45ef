#pragma once
// The list of sectors to recover: item values in the order they are written, duplicates
// allowed, and its current item. What the recovery dialog shows and what a rebuild writes; it
// knows nothing of the widgets that show it.

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "analysis/UsageMap.h"

namespace recovery {

// The list ids an item value carries in its high 16 bits: which map describes the sector (the
// sector lists of the two columns of the recovery dialog, and a column showing the merged copy).
inline constexpr int kListFat1 = 201;
inline constexpr int kListFat2 = 301;
inline constexpr int kListMerged = 401;

// The item value of a sector list: low 16 bits the logical sector, high 16 bits the id of the
// list it came from (201: described by FAT 1's map, 401: by the merged map, anything else: FAT 2's).
[[nodiscard]] constexpr std::int32_t valeurSecteur(std::uint16_t sector, int listId) {
    return static_cast<std::int32_t>((static_cast<std::uint32_t>(listId) << 16) | sector);
}
[[nodiscard]] constexpr std::uint16_t secteurDe(std::int32_t value) {
    return static_cast<std::uint16_t>(static_cast<std::uint32_t>(value) & 0xFFFFu);
}
[[nodiscard]] constexpr int listeDe(std::int32_t value) {
    return static_cast<int>(static_cast<std::uint32_t>(value) >> 16);
}

class SectorList {
public:
    [[nodiscard]] const std::vector<std::int32_t>& items() const { return m_items; }
    [[nodiscard]] bool empty() const { return m_items.empty(); }
    [[nodiscard]] std::vector<std::uint16_t> sectors() const;

    // The current item, −1 for none. An index outside the list makes none current.
    [[nodiscard]] int current() const { return m_current; }
    void setCurrent(int index);

    // Appends the values in the order given; the current item stays.
    void add(std::span<const std::int32_t> values);
    // The values as one block just before the current item, which stays current (so moves down
    // by their count); appended when there is none.
    void insertBeforeCurrent(std::span<const std::int32_t> values);
    // The current item one place up (down), still current. False, and nothing changes, without
    // a current item or when it is already first (last).
    bool moveUp();
    bool moveDown();
    // Removes the current item; the one that followed becomes current, or the new last one when
    // it was last, or none when the list is now empty. False without a current item.
    bool removeCurrent();
    // Empties the list and forgets the empty file.
    void clear();

    // An empty file picked in a tree has no sector to list: it is kept beside the list, and a
    // rebuild of an empty list writes it as it is. Only clear() forgets it.
    void pickEmptyFile(const analysis::tDonneesFichier& file) { m_emptyFile = &file; }
    [[nodiscard]] const analysis::tDonneesFichier* emptyFile() const { return m_emptyFile; }

    // A deleted file's guessed sectors added from a tree: no map names them as its own, so its
    // size and date are kept here with the items they came as. The rebuild uses them while the
    // list is still exactly those items. Only clear() forgets it.
    struct GuessedFile {
        std::vector<std::int32_t> items;
        std::int32_t size = 0;
        std::uint16_t date = 0, time = 0;
    };
    void pickGuessedFile(GuessedFile file) { m_guessedFile = std::move(file); }
    [[nodiscard]] const GuessedFile* guessedFile() const {
        return m_guessedFile.items.empty() || m_guessedFile.items != m_items ? nullptr : &m_guessedFile;
    }

private:
    std::vector<std::int32_t> m_items;
    int m_current = -1;
    const analysis::tDonneesFichier* m_emptyFile = nullptr;   // not owned: a node of the trees shown
    GuessedFile m_guessedFile;
};

}  // namespace recovery
