#pragma once
// What the trees cannot reach on their own, proposed with a clear mark that it is a guess:
//  - deleted entries (first byte 0xE5, and everything read below a deleted directory): the first
//    character of the name restored from the long-name slots before the entry, and the data by
//    the classic guess of consecutive free clusters;
//  - lost chains: clusters allocated in one FAT copy that no live entry reaches, a lost directory
//    read as a subtree, every other chain a lost file PERDU0001.BIN, PERDU0002.BIN ...
// Computed from the volume and findings after the analysis, on demand only: the analysis itself never pays.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "analysis/UsageMap.h"

namespace analysis {

struct Volume;
struct Findings;

// The classic guess of a deleted file's data: its first cluster and the next ones, in number
// order, as many as its size needs, each free in the copy's FAT.
enum class Guess : std::uint8_t {
    Contiguous,    // every cluster the size needs is free: the run is whole (also a file of size 0)
    Partial,       // a later cluster is in use, bad, unknown or past the disk: the run stops before it
    Overwritten,   // the first cluster is not a free data cluster: nothing of the file can be proposed
};
[[nodiscard]] std::string_view guessName(Guess g);   // "contiguous", "partial", "overwritten"

// The character that stands for a first character that no long name tells.
inline constexpr char kUnknownFirst = '_';

struct DeletedNode {
    // The 8.3 name with its first character restored, in the node's case (upper case for a
    // directory, lower case for a file), bytes of code page 850; kUnknownFirst in first place
    // when no slot told it. Empty for an entry whose own first byte was not erased (an entry
    // below a deleted directory keeps its name).
    std::string restoredName;
    bool firstKnown = false;
    // UTF-8 long name joined from the erased slots whose checksum matches; the slots farthest
    // from the entry may have been reused, so it may lack its end (longNameComplete false).
    std::string longName;
    bool longNameComplete = false;
    Guess guess = Guess::Overwritten;
    std::vector<std::uint16_t> sectors;   // the guessed sectors, whole clusters, in order
};

struct LostChain {
    std::uint16_t firstCluster = 0;
    std::vector<std::uint16_t> sectors;   // the chain in this copy's FAT, whole clusters, in order
    // Its node below the "<chaînes perdues>" node: a tRepertoire read as a subtree for a lost
    // directory, a file PERDU000n.BIN sized by its chain otherwise.
    const tDonneesFichier* node = nullptr;
    bool directory = false;
    // A lost directory's ".." entry: the path of the live directory it names ("/" for the root),
    // empty when that directory no longer exists in the tree.
    std::string parentPath;
};

struct DeletedAndLost {
    int copy = 1;
    // Keeps the tree the deleted nodes point into alive as long as this value.
    std::shared_ptr<const tRepertoire> tree;
    std::unordered_map<const tDonneesFichier*, DeletedNode> deleted;   // keys: nodes of tree or of lostRoot
    // "<chaînes perdues>": Nom empty, longName the caption, the lost directories then the lost
    // files. Null when the lost chains were not asked for; empty lists when there are none.
    std::shared_ptr<tRepertoire> lostRoot;
    std::vector<LostChain> lost;   // in the order of lostRoot's lists: directories, then files

    [[nodiscard]] const DeletedNode* deletedNode(const tDonneesFichier& d) const {
        const auto it = deleted.find(&d);
        return it == deleted.end() ? nullptr : &it->second;
    }
    [[nodiscard]] const LostChain* lostChain(const tDonneesFichier& d) const;
    // The sectors to recover for a node of tree or lostRoot: the guess of a deleted node, the
    // chain of a lost one; for any other node the chain of the copy's map. Empty for the root and
    // for "<chaînes perdues>".
    [[nodiscard]] std::vector<std::uint16_t> sectorsOf(const tDonneesFichier& d) const;
    // Deleted files (not directories) of non-zero size whose guess gives at least one cluster.
    [[nodiscard]] std::size_t recoverableFiles() const;

    std::shared_ptr<const tTabSecteurs> map;
    std::uint16_t sectorCount = 0;
};

// The node's name as the JSON outputs write it and as the folder a recovery makes for it is
// named: the same in every language.
inline constexpr std::string_view kLostCaption = "<chaînes perdues>";
// The same node as a person reads it in a list or a text, in the language of the texts shown.
[[nodiscard]] std::string_view lostCaptionShown();

// Names the n-th lost file (from 1): PERDU0001.BIN.
[[nodiscard]] std::string lostFileName(std::size_t n);

// Which parts to compute.
struct Wanted {
    bool deleted = true;
    bool lost = true;
};

// Deleted nodes and lost chains of copy `copy` (1, 2, or 3 for the merged copy), from that copy's map and tree as the
// analysis left them. Reads directory sectors again (the slots before a deleted entry, the first
// sector of each lost chain); the current position and ContenuSecteur are put back. Without that
// copy's map or tree, the value is empty. An unreadable sector leaves what it would have told
// unknown (no long name, no lost directory). Bounded: every walk stops at a cluster seen before.
[[nodiscard]] DeletedAndLost findDeletedAndLost(Volume& f, Findings& found, int copy, Wanted wanted = {});

// Both copies; the second is the first itself when the two copies share their map and tree
// (identical FATs), so the work is done once.
[[nodiscard]] std::array<std::shared_ptr<const DeletedAndLost>, 2> findDeletedAndLostOfCopies(
    Volume& f, Findings& found, Wanted wanted = {});

// True for a node that is deleted: its entry's first byte is 0xE5, or it was read below a
// deleted directory (`under`, which the caller passes down the tree).
[[nodiscard]] inline bool deletedEntry(const tDonneesFichier& d, bool under) { return under || d.erased(); }

// The report's line for copy n, empty when it has neither deleted files that can be recovered
// nor lost chains: "FAT n : N fichiers effacés récupérables, M chaînes perdues."
[[nodiscard]] std::string reportLine(const DeletedAndLost& v, int copy);

}  // namespace analysis
