#pragma once
// Rebuilding a file from a list of sectors: every listed sector read again from the disk, in
// list order, its bytes written one after the other into a new file on another medium.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "analysis/UsageMap.h"
#include "base/OutputFile.h"
#include "recovery/SectorList.h"

namespace analysis {
struct Volume;
struct Findings;
}  // namespace analysis

namespace recovery {

// File helpers. CREATION_FICHIER creates the file (an existing one is emptied) with the normal
// permissions 0644; ECRITURE_FICHIER is true only when all Taille bytes were written (partial
// writes are continued, a write that makes no progress fails; a negative count fails);
// FERMETURE_FICHIER is true unless the system reports the close as failed.
[[nodiscard]] bool CREATION_FICHIER(const std::string& NomFichier, int& HandleFichier);
[[nodiscard]] bool ECRITURE_FICHIER(int HandleFichier, const std::uint8_t* Buffer, std::int16_t Taille);
[[nodiscard]] bool FERMETURE_FICHIER(int HandleFichier);

// What to do with a sector the disk service cannot read.
enum class BadSectorPolicy : std::uint8_t {
    Ask,    // the question box, through the volume's Interaction
    Stop,   // as if the user answered No
    Keep,   // as if the user answered Yes
};

struct WriteOptions {
    BadSectorPolicy policy = BadSectorPolicy::Ask;
    // Cut the output to this many bytes; sectors wholly beyond it are not read.
    std::optional<std::uint64_t> maxBytes = std::nullopt;
    // Whether an existing file may be replaced, whether "-" is standard output.
    base::OutputOptions output = {};
    // Given to the file when it is complete.
    std::optional<std::time_t> mtime = std::nullopt;
};

struct WriteResult {
    analysis::tErreur error = analysis::er_Aucune;
    bool badSectorsKept = false;   // at least one unreadable sector was written anyway
    std::uint64_t bytesWritten = 0;
    // Not empty: the format or the target was refused before anything was created (in the language shown, for
    // the user); error is then er_CreationFichier.
    std::string refusal;
    base::Refusal refusalKind = base::Refusal::None;   // for a target refused by its checks
    // Why the file could not be created, written or closed (in the language shown, one sentence), for resultText.
    std::string reason;
    int errorNumber = 0;   // the system's error behind reason, when there is one

};

// Why the current format cannot be rebuilt (sectors above the 1024-byte buffer, or of 0 bytes),
// or empty.
[[nodiscard]] std::string formatRefusal(const analysis::Volume& f);
// Why path cannot receive a rebuilt file: it is the disk or image being read or a file it reads
// (a loop device and its backing file count as one), a device, a FIFO or a directory. Empty when
// it can; an existing file can (the window asked before).
[[nodiscard]] std::string targetRefusal(const analysis::Volume& f, const std::string& path);

// Writes the listed logical sectors to path, in order, F[106] bytes each, after the format check
// and the target checks of OutputFile (an existing file only with options.output.force). The
// bytes go to a temporary file renamed over path at the end, also after a stop at an unreadable
// sector (path then holds what was written before it); after a write error nothing is renamed and
// path stays as it was. A kept unreadable sector gets the bytes the disk
// service delivered for it and zeros in place of the rest, never the previous sector's bytes.
// SecteurLogique, the physical position and ContenuSecteur are as before on return.
[[nodiscard]] WriteResult writeSectors(analysis::Volume& f, std::span<const std::uint16_t> sectors,
                                       const std::string& path, const WriteOptions& options = {});

// Text of the result box ("Résultat de la récupération") for an outcome; reason (WriteResult's)
// follows the sentence of a creation, write or close failure.
[[nodiscard]] std::string resultText(analysis::tErreur error, bool badSectorsKept, std::string_view path,
                                     std::string_view reason = {});

// The name proposed for the file: the host of the first listed sector that belongs to a named,
// not erased, file of the map its item comes from (high 16 bits 201: FAT 1's map, 401: the merged
// copy's, else FAT 2's),
// else "dravine.dta". The 8.3 name's code page 850 bytes are given as UTF-8, and characters that
// cannot stand in a file name ('/', control characters) as '_'.
[[nodiscard]] std::string proposedFileName(const analysis::Findings& f,
                                           std::span<const std::int32_t> items);

enum class RebuildOutcome : std::uint8_t {
    EmptyList,   // "Il n'y a aucun secteur à récupérer"; nothing asked
    Cancelled,   // the save question was cancelled; nothing shown
    Refused,     // format or target refused with an "Erreur" box; nothing created
    Done,        // the file was attempted and the result box shown
};

struct RebuildResult {
    RebuildOutcome outcome = RebuildOutcome::EmptyList;
    std::string path;    // the chosen path, when one was chosen
    WriteResult write;   // meaningful for Done
};

// The live file whose whole chain in the map its items come from (201 FAT 1's, 301 FAT 2's, 401 the
// merged copy's) the list is, in order and nothing else: a file picked in a tree and added as it
// was. nullptr otherwise.
[[nodiscard]] const analysis::tDonneesFichier* fileOfList(const analysis::Volume& f, const analysis::Findings& found,
                                                         std::span<const std::int32_t> items);

// An empty file of a tree (no sector to list) written as what it is: asks where as the button
// does, proposing its name, then writes an empty file with the entry's date.
RebuildResult rebuildEmptyFile(analysis::Volume& f, std::string& Repertoire, const analysis::tDonneesFichier& file);

// The "&Récupérer !" button: items are the values of the list of sectors to recover (low 16
// bits the logical sector, high 16 bits the list it came from: 201 FAT 1's, 301 FAT 2's), taken
// once. When trimRebuiltFile is set and the list is a file's chain as a tree gives it
// (fileOfList), the file is cut to the entry's size and given its date; else whole sectors are
// written, as always. Proposes a name and the folder last used (the home folder the first time), asks for the
// file, writes it asking at each unreadable sector, shows the result, and keeps the folder in
// Repertoire. The items are copied at once, and the maps are read only before the first
// question, so nothing the windows change meanwhile is used. guessed: a deleted file's guess
// added from a tree; when the list is exactly its items, it is cut and dated as that file.
RebuildResult IDRECUPERER(analysis::Volume& f, const analysis::Findings& found, std::string& Repertoire,
                          bool trimRebuiltFile, std::span<const std::int32_t> items,
                          const SectorList::GuessedFile* guessed = nullptr);

}  // namespace recovery
