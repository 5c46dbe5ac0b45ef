#pragma once
// Recovering a whole subtree at once: every file and folder below a node of a tree, written into
// a destination folder under names the destination can hold, each file cut to its size and given
// its entry's date, and a manifest (JSON, and text in the language shown) that says what each
// file holds. The JSON keeps its texts ("reason", "stopped") in French whatever the language, so
// that what reads it back, or compares two runs, never depends on who ran them.
//
// Names (one fixed rule, applied to each name on its own, then within its folder):
//  1. The long name when the entry has one, else the 8.3 name with the case Windows NT recorded
//     for it (byte 12), decoded from code page 850; both as UTF-8.
//  2. '/', '\', NUL, the control characters (1 to 31, 127), the bidirectional controls (U+202A
//     to U+202E, U+2066 to U+2069) and bytes that are not UTF-8 each become '_'. An empty name becomes "_"; "." and ".." become "_" and "__".
//  3. A name longer than 255 bytes is cut to 255 on a character boundary, keeping its extension
//     (the part from its last '.') when that is at most 16 bytes.
//  4. In each folder, files first and then sub-folders, in their on-disk order: a name equal,
//     ignoring the case of ASCII and Latin-1 letters, to one already given in that folder (or to
//     a manifest's name in the destination itself) gets "~2", "~3"... before its extension.
// The manifest keeps the entry's own names beside the path written.
//
// A run into a destination already used:
//  - it holds the manifest of a complete run: refused, unless force is set;
//  - it holds the manifest of an interrupted run of the same source, copy and folder: the run
//    goes on; each file that manifest or the journal lists as written and whose bytes still have
//    its size and SHA-256 is kept and not read again; a file under a name to write that neither
//    lists (a run killed between the rename and its journal line) is kept when it holds what the
//    disk gives now; the killed run's temporary files are removed; the rest is recovered as in a
//    new run;
//  - a file in the way (any entry of the name to write) is never replaced without force: the
//    file is then "skipped", with the writer's reason in the manifest. The files go through the
//    folder form of the one output writer (base/OutputFile.h), which follows no link.

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "analysis/Damage.h"
#include "analysis/Deleted.h"
#include "analysis/UsageMap.h"
#include "recovery/Digests.h"
#include "recovery/EntryDates.h"
#include "recovery/SafeNames.h"

namespace analysis {
struct Volume;
struct Findings;
}  // namespace analysis

namespace recovery {

inline constexpr std::string_view kManifestJson = "dravine-manifest.json";
inline constexpr std::string_view kManifestText = "dravine-manifest.txt";
// One line of JSON per file, appended as each file ends, so that a run killed outright (SIGKILL,
// a power cut) leaves a record of what it wrote; removed once the manifest holds it all.
inline constexpr std::string_view kJournal = "dravine-manifest.journal";
// Written over an unreadable sector with OnBad::Mark, from the sector's first byte: text, so it
// shows in any editor or dump, and no file format starts with it.
inline constexpr std::string_view kMarker = "SECTEUR ILLISIBLE ";

// What an unreadable sector (or the part of a file its chain does not reach) becomes.
enum class OnBad : std::uint8_t {
    Keep,   // the bytes the disk delivered, zeros for the rest
    Skip,   // the file is not written; its first unreadable sector ends its reading
    Mark,   // kMarker repeated over the whole sector
};

// A recovered file is intact, damaged, chain_cut, cross_linked or skipped (never inconsistent:
// each disagreement of the damage list is one of the others to a recovery).
using analysis::FileStatus;
using analysis::statusLabel;
using analysis::statusName;

// Which tree to recover from, and how the manifest names it.
struct TreeSource {
    const analysis::tRepertoire* root = nullptr;   // the copy's whole tree
    const analysis::tRepertoire* node = nullptr;   // the folder to recover: root or one below it
    const analysis::tTabSecteurs* map = nullptr;   // the same copy's usage map
    // What the analysis knows of that copy's damage (analysis::copyDamage): which files are cut,
    // cross-linked, touched by known unreadable sectors. None: only what this run reads and what
    // the chains reach is told.
    const analysis::CopyDamage* damage = nullptr;
    std::string copy = "1";                         // "1", "2", "merged"
    std::string source;                             // the image or drive, as the manifest names it
    std::string folder = "/";                       // node's path in the tree, 8.3 names
    // The same copy's deleted entries and lost chains (analysis::findDeletedAndLost). With
    // deleted, the deleted files and folders are recovered too, by their restored names and their
    // guessed sectors; with lost (and node the root), the folder "<chaînes perdues>" as well.
    const analysis::DeletedAndLost* extra = nullptr;
    bool deleted = false;
    bool lost = false;
};

struct RecoveredFile {
    std::string path;       // as written, relative to the destination, '/' between parts
    std::string name;       // the entry's 8.3 name, as the trees show it
    std::string longName;   // the entry's long name, empty when none
    std::uint32_t size = 0;
    std::optional<std::string> mtime;   // "2024-03-01T14:30:12", local time; none when not a date
    bool mtimeInvalid = false;          // the entry's date is not one: dated as mcopy -m dates it
    FileStatus status = FileStatus::Intact;
    std::vector<std::uint16_t> badSectors;   // logical sectors unreadable in this run
    std::vector<std::pair<std::uint64_t, std::uint64_t>> filled;   // byte ranges [from, to) not read
    std::string sha256;     // of the bytes written; empty when nothing was
    std::string reason;     // why it was skipped, or why fewer bytes than its size were written, as shown
    std::string recordedReason;   // the same in French, as the JSON manifest keeps it whatever the language
    std::uint64_t written = 0;   // bytes written: its size, unless the size is more than the disk holds
    bool renamed = false;   // path's last part is not the entry's name (the name rule changed it)
    // A deleted file: its bytes are a guess ("contiguous", "partial", "overwritten"); empty otherwise.
    std::string guess;
};

struct Progress {
    std::size_t filesDone = 0;
    std::size_t filesTotal = 0;
    std::uint64_t bytesDone = 0;
    std::uint64_t bytesTotal = 0;
    std::string_view current;   // path of the file being written
};

struct RecoveryOptions {
    OnBad onBad = OnBad::Keep;
    bool force = false;   // replace what is in the way, start again over a complete run
    // Called before each file and after each sector; returning false stops the run there, as a
    // cancel: what is written stays, the file being written is dropped, the manifest says so.
    std::function<bool(const Progress&)> progress;
    // Given, the run writes nothing on disk: each file (its path relative to the destination and
    // its bytes) and each version of the two manifests go to it instead, no folder is made and no
    // earlier run is looked for. False stops the run as a write error. For the fuzz target.
    std::function<bool(const std::string& path, std::span<const std::uint8_t> bytes)> sink;
};

enum class RunEnd : std::uint8_t {
    Complete,
    Cancelled,
    WriteError,   // the destination failed (full, removed, read-only): the run stops
    Refused,      // nothing written: the destination cannot be used
};

// Why a run was refused, for a front end that answers some refusals itself (the window asks
// before it redoes a complete run) rather than showing the message.
enum class RefusalReason : std::uint8_t {
    None,              // not refused
    NoTree,            // the source has no tree or no map
    SectorSize,        // sectors this program cannot recover
    Destination,       // the folder cannot be made or opened (OutputFolder's reason)
    AlreadyComplete,   // it holds a complete run of the same source, copy and folder
    OtherManifest,     // it holds the manifest of another recovery
    UnreadableManifest,
    ManifestWrite,     // the first manifest could not be written
};

struct RecoveryResult {
    RunEnd end = RunEnd::Refused;
    RefusalReason refusal = RefusalReason::None;   // set with RunEnd::Refused
    std::string error;          // why Refused or WriteError, in the language shown
    std::vector<RecoveredFile> files;
    struct IncompleteFolder {
        std::string path;                        // from the disk's root, short names
        std::vector<std::uint16_t> badSectors;   // of its listing
        // A folder whose first cluster another folder already has: its files are written there,
        // once, and this one stays empty ("cross_linked" in the manifest).
        bool crossLinked = false;
    };
    std::vector<IncompleteFolder> incompleteFolders;   // listings not read whole (the damage list's)
    std::string copy = "1";     // the source's copy: "1", "2", "merged"
    std::size_t keptFromEarlierRun = 0;
    bool resumed = false;       // went on from an interrupted run's manifest
    std::string manifestError;  // the manifest itself could not be written (the language shown)

    [[nodiscard]] std::size_t count(FileStatus status) const;
    // Every file intact and the run complete.
    [[nodiscard]] bool allIntact() const;
};

// The path (relative to the destination, '/' between parts) under which a run of source would
// write each node below source.node: every rule above, collisions within each folder included.
[[nodiscard]] std::unordered_map<const analysis::tDonneesFichier*, std::string> recoveredPaths(const TreeSource& source);

// Recovers source.node into destination (made when missing). Reads the disk through f (its
// position and buffer are as before on return); never writes outside destination.
[[nodiscard]] RecoveryResult recoverTree(analysis::Volume& f, const TreeSource& source,
                                         const std::string& destination, const RecoveryOptions& options = {});

// "142 fichiers (FAT 2) : 139 intacts, 3 endommagés" (", 2 ignorés" when some were skipped).
[[nodiscard]] std::string summaryLine(const RecoveryResult& r);
// What both front ends list below the summary, each in its own layout: the files to check (every
// one not intact, in the run's order), the unreadable sectors of a file or a folder ("secteurs
// illisibles 17 18"), and what an interrupted run went on from ("3 fichiers déjà récupérés gardés").
[[nodiscard]] std::vector<const RecoveredFile*> filesToCheck(const RecoveryResult& r);
[[nodiscard]] std::string unreadableText(const std::vector<std::uint16_t>& sectors);
[[nodiscard]] std::string keptText(const RecoveryResult& r);

// The folder node at path ("DOCS/SUB", '/' or '\' between 8.3 or long names, case ignored; ""
// or "/" is root), or nullptr.

[[nodiscard]] const analysis::tRepertoire* findFolder(const analysis::tRepertoire& root, std::string_view path);

}  // namespace recovery
