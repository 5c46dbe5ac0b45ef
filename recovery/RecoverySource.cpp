/*
 * Gathers what a tree recovery reads from: one copy's tree and map, the folder to start at, and
 * the damage and deleted or lost files found for that copy. selectSource picks the copy and folder
 * and records a problem instead of failing; readFindings then adds the findings, and does nothing
 * once a problem is set. prepareSource runs the two in that order.
 */
#include "recovery/RecoverySource.h"

#include "analysis/MergedCopy.h"
#include "analysis/Findings.h"
#include "analysis/Volume.h"

namespace recovery {
namespace {

// Searches depth first and matches by address, not by name, so two folders with the same name stay
// distinct. path is written only on a match: OLD below prefix "/DOCS" gives "/DOCS/OLD".
const analysis::tRepertoire* findBelow(const analysis::tRepertoire& dir, const analysis::tDonneesFichier* node,
                                       const std::string& prefix, std::string& path) {
    for (const auto& sub : dir.SousRepertoires) {
        const std::string here = prefix + "/" + analysis::nodeName(sub->Donnees);
        if (&sub->Donnees == node) {
            path = here;
            return sub.get();
        }
        if (const auto* found = findBelow(*sub, node, here, path)) return found;
    }
    return nullptr;
}

}  // namespace

const analysis::tRepertoire* folderOfNode(const analysis::tRepertoire& root, const analysis::tDonneesFichier* node,
                                          std::string& path) {
    // No node means the whole tree. The root is handled here because findBelow looks only at
    // subfolders.
    if (node == nullptr || node == &root.Donnees) {
        path = "/";
        return &root;
    }
    return findBelow(root, node, "", path);
}

std::string copyKey(analysis::Copy copy) {
    return copy == analysis::Copy::Merged ? std::string("merged") : std::to_string(static_cast<int>(copy));
}

std::unique_ptr<RecoverySource> selectSource(analysis::Volume& f, analysis::Findings& found, const SourceRequest& request) {
    // The merged copy must be made before treeOf and mapOf are asked for it; the null test after
    // them covers a copy that is not there.
    auto out = std::make_unique<RecoverySource>();
    // Made where it is needed: it reads directory sectors and puts the current one back.
    if (request.copy == analysis::Copy::Merged) (void)analysis::ensureMerged(f, found);
    TreeSource& t = out->tree;
    t.copy = copyKey(request.copy);
    t.root = analysis::treeOf(found, request.copy);
    t.map = analysis::mapOf(found, request.copy);
    if (t.root == nullptr || t.map == nullptr) {
        out->problem = SourceProblem::NoTree;
        return out;
    }
    // A path given as text wins over request.node.
    if (request.path) {
        const std::string& path = *request.path;
        t.node = findFolder(*t.root, path);
        // Set even when the folder was not found. "DOCS" becomes "/DOCS", and an empty path "/".
        t.folder = path.empty() ? "/" : (path.front() == '/' ? path : "/" + path);
        if (t.node == nullptr) out->problem = SourceProblem::NoFolder;
    } else {
        t.node = folderOfNode(*t.root, request.node, t.folder);
        if (t.node == nullptr) out->problem = SourceProblem::NoFolder;
    }
    return out;
}

void readFindings(analysis::Volume& f, analysis::Findings& found, RecoverySource& source, const SourceRequest& request) {
    if (source.problem != SourceProblem::None) return;
    if (request.damage != nullptr) {
        // Borrowed from the caller, so it must outlive the source.
        source.tree.damage = request.damage;
    } else {
        source.damage = analysis::copyDamage(f, found, request.copy, analysis::knownUnreadableSectors(f));
        // Points into the source itself, as extra does below: copying or moving a RecoverySource
        // would leave these pointers on the old object, whereas moving the unique_ptr that holds
        // it does not.
        source.tree.damage = &source.damage;
    }
    // Computed only when asked, from the same copy's map and tree.
    if (request.deleted || request.lost) {
        source.extra = analysis::findDeletedAndLost(f, found, static_cast<int>(request.copy), {request.deleted, request.lost});
        source.tree.extra = &source.extra;
        source.tree.deleted = request.deleted;
        source.tree.lost = request.lost;
    }
}

std::unique_ptr<RecoverySource> prepareSource(analysis::Volume& f, analysis::Findings& found, const SourceRequest& request) {
    auto out = selectSource(f, found, request);
    readFindings(f, found, *out, request);
    return out;
}

}  // namespace recovery
