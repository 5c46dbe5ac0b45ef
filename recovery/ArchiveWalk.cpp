#include "recovery/ArchiveWalk.h"

#include <algorithm>
#include <unordered_map>

#include "analysis/Damage.h"
#include "analysis/Tree.h"
#include "disk/Bytes.h"
#include "recovery/TreeRecovery.h"

namespace recovery {
namespace {

using analysis::tDonneesFichier;
using analysis::tRepertoire;
using disk::kAttrVolume;   // labels, and long-name slots (0x0F)

// TSK numbers an entry by its place: (its sector - the root's first) x entries per sector +
// its index there + 3, so the numbers agree with fls and fiwalk.
std::uint64_t inodeOf(const ArchiveWalk& w, const tDonneesFichier& d) {
    if (d.entrySector == 0xFFFF || d.entrySector < w.rootStart) return 0;
    return static_cast<std::uint64_t>(d.entrySector - w.rootStart) * (w.bytesPerSector / 32) + d.entryOffset / 32 + 3;
}

// The name recover writes (one spelling in every output), without its folder's collisions: the
// peers' own names for the same files.
std::string nameOf(const ArchiveWalk& w, const tDonneesFichier& d, bool deleted) {
    const analysis::DeletedNode* n = deleted && w.deleted != nullptr ? w.deleted->deletedNode(d) : nullptr;
    return recoveredName(d, n);
}

void walk(ArchiveWalk& w, const tRepertoire& dir, const std::string& prefix, std::uint64_t parent, bool underDeleted) {
    struct Child {
        const tDonneesFichier* d;
        const tRepertoire* sub;
        std::uint64_t order;
    };
    // Entries of a folder in on-disk order: files and folders are kept in two lists, so they are
    // put back in the order of their directory's sectors.
    std::unordered_map<std::uint16_t, std::uint64_t> sectorRank;
    if (!prefix.empty()) {
        const auto chain = analysis::fileChain(*w.map, dir.Donnees, w.f.NbSecteurs);
        for (std::size_t i = 0; i < chain.size(); ++i) sectorRank.emplace(chain[i], i);
    }
    const auto orderOf = [&](const tDonneesFichier& d) {
        const auto it = sectorRank.find(d.entrySector);
        const std::uint64_t rank = prefix.empty() ? d.entrySector : (it == sectorRank.end() ? 0xFFFFFF : it->second);
        return rank * 65536 + d.entryOffset;
    };
    std::vector<Child> children;
    for (const auto& file : dir.Fichiers) children.push_back({&file->Donnees, nullptr, orderOf(file->Donnees)});
    for (const auto& sub : dir.SousRepertoires) children.push_back({&sub->Donnees, sub.get(), orderOf(sub->Donnees)});
    std::stable_sort(children.begin(), children.end(), [](const Child& a, const Child& b) { return a.order < b.order; });

    for (const Child& c : children) {
        const tDonneesFichier& d = *c.d;
        if ((d.Attribut & kAttrVolume) != 0 || d.Nom[0] == '\0') continue;
        const bool deleted = analysis::deletedEntry(d, underDeleted);
        if (deleted && w.deleted == nullptr) continue;
        ArchiveNode n;
        n.d = &d;
        n.directory = c.sub != nullptr;
        n.deleted = deleted;
        n.path = prefix + nameOf(w, d, deleted);
        n.inode = inodeOf(w, d);
        n.parent = parent;
        n.sectors = deleted ? w.deleted->sectorsOf(d) : analysis::fileChain(*w.map, d, w.f.NbSecteurs);
        const std::uint64_t chainBytes = std::uint64_t{n.sectors.size()} * w.bytesPerSector;
        // The entry's size is an unsigned 32-bit number, which the tree keeps signed.
        n.size = n.directory ? chainBytes : std::uint64_t{static_cast<std::uint32_t>(d.Taille)};
        // A garbled entry can claim gigabytes: a size no file of this disk can have is hashed
        // only as far as its chain reaches, as the recovery writes it.
        n.hashed = n.size > w.fileArea ? std::min(n.size, chainBytes) : n.size;
        const std::uint64_t inode = n.inode;
        const std::string path = n.path;
        w.nodes.push_back(std::move(n));
        if (c.sub != nullptr) walk(w, *c.sub, path + "/", inode, deleted);
    }
}

}  // namespace

ArchiveWalk walkTree(analysis::Volume& f, analysis::Findings& found, const ArchiveOptions& options,
              std::shared_ptr<const analysis::DeletedAndLost>& keep) {
    const analysis::tTabSecteurs* map = analysis::mapOf(found, options.copy);
    ArchiveWalk w{f, map, nullptr, 512, 0, 0, {}};
    w.bytesPerSector = f.F()[disk::id_NbOctetsSecteur];
    w.fileArea = std::uint64_t{f.NbSecteurs > f.ZoneFichiers ? f.NbSecteurs - f.ZoneFichiers : 0u} * w.bytesPerSector;
    w.rootStart = disk::firstRootSector(f.F());
    const tRepertoire* root = analysis::treeOf(found, options.copy);
    if (map == nullptr || root == nullptr || w.bytesPerSector == 0) return w;
    if (options.deleted) {
        keep = std::make_shared<const analysis::DeletedAndLost>(
            analysis::findDeletedAndLost(f, found, static_cast<int>(options.copy), analysis::Wanted{.deleted = true, .lost = false}));
        w.deleted = keep.get();
    }
    walk(w, *root, "", 2, false);
    return w;
}

std::optional<std::time_t> modificationTime(const tDonneesFichier& d) { return entryTime(d.Date, d.Heure); }

std::optional<std::time_t> creationTime(const tDonneesFichier& d) {
    if (d.creationDate == 0) return std::nullopt;
    auto t = entryTime(d.creationDate, d.creationTime);
    // Byte 13 counts hundredths of a second past the 2-second step: 100 and more is one second.
    if (t && d.creationHundredths >= 100) *t += 1;
    return t;
}
std::optional<std::time_t> accessTime(const tDonneesFichier& d) {
    if (d.accessDate == 0) return std::nullopt;
    return entryTime(d.accessDate, 0);
}


}  // namespace recovery
