#pragma once
// What a tree recovery reads from, chosen the same way by every front end: the copy's map and
// tree (the merged copy made first when it is the one asked for), the folder below it, what the
// analysis knows of that copy's damage and, when asked, its deleted entries and lost chains.

#include <memory>
#include <optional>
#include <string>

#include "analysis/Copies.h"
#include "analysis/Damage.h"
#include "analysis/Deleted.h"
#include "recovery/TreeRecovery.h"

namespace analysis {
struct Volume;
struct Findings;
}  // namespace analysis

namespace recovery {

struct SourceRequest {
    analysis::Copy copy = analysis::Copy::Fat1;
    // The folder, as a path typed by the user ("DOCS/SUB", as findFolder reads it, kept as the
    // manifest's folder), or else as a node picked in that copy's tree (nullptr: the root).
    std::optional<std::string> path;
    const analysis::tDonneesFichier* node = nullptr;
    bool deleted = false;
    bool lost = false;
    // The copy's damage when the caller has it already (a batch's report); none: read here.
    const analysis::CopyDamage* damage = nullptr;
};

enum class SourceProblem : std::uint8_t {
    None,
    NoTree,       // the copy has no map or no tree (for the merged one: it could not be made)
    NoFolder,     // no folder at the path, or the node is no folder of that tree
};

// Owns what its TreeSource points to, so it is neither copied nor moved.
struct RecoverySource {
    TreeSource tree;   // tree.source, the image or drive as the manifest names it, is the caller's
    SourceProblem problem = SourceProblem::None;
    analysis::CopyDamage damage;
    analysis::DeletedAndLost extra;

    RecoverySource() = default;
    RecoverySource(const RecoverySource&) = delete;
    RecoverySource& operator=(const RecoverySource&) = delete;
};

// The folder node whose record is node, within root (the root itself, for node nullptr, included),
// and its path ("/DOCS/SUB", 8.3 names); nullptr when node is not a folder of that tree.
[[nodiscard]] const analysis::tRepertoire* folderOfNode(const analysis::tRepertoire& root,
                                                        const analysis::tDonneesFichier* node, std::string& path);

// "1", "2", "merged": how the manifests and the JSON outputs name a copy.
[[nodiscard]] std::string copyKey(analysis::Copy copy);

// The copy, its tree and the folder; problem says what is missing. Reads nothing but what the
// merged copy needs when it is not made yet.
[[nodiscard]] std::unique_ptr<RecoverySource> selectSource(analysis::Volume& f, analysis::Findings& found, const SourceRequest& request);
// Then what the analysis knows of the copy: its damage, and its deleted entries and lost chains
// when asked for (read from the disk). Nothing for a source with a problem.
void readFindings(analysis::Volume& f, analysis::Findings& found, RecoverySource& source, const SourceRequest& request);
// Both at once.
[[nodiscard]] std::unique_ptr<RecoverySource> prepareSource(analysis::Volume& f, analysis::Findings& found, const SourceRequest& request);

}  // namespace recovery
