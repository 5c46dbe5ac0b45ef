#include "analysis/Deleted.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cstdio>
#include <new>

#include "analysis/Copies.h"
#include "analysis/Findings.h"
#include "analysis/LongName.h"
#include "analysis/Plural.h"
#include "analysis/Tree.h"
#include "analysis/Volume.h"
#include "base/Translate.h"
#include "disk/Bytes.h"

namespace analysis {
namespace {

using tVus = std::bitset<disk::kMapRecords>;

using disk::kAttrDirectory;
using disk::kAttrVolume;
constexpr std::size_t kEntry = disk::kEntryBytes;
constexpr std::uint8_t kErased = 0xE5;
// A long name holds at most 255 characters, 13 to a slot.
constexpr std::size_t kMaxSlots = 20;

// An erased slot keeps everything but its sequence number, which 0xE5 replaced.
bool isErasedSlot(const std::uint8_t* e) {
    return e[disk::kOffSlotSequence] == kErased && isLongNameSlot(e) && e[disk::kOffSlotType] == 0 &&
           disk::readLe16(e + disk::kOffSlotCluster) == 0;
}

// Appends the characters of a slot; true when the name ends in it (a NUL unit).
bool appendSlotCharacters(const std::uint8_t* slot, std::u16string& out) {
    std::array<char16_t, 13> units{};
    slotUnits(slot, units.data());
    for (const char16_t c : units) {
        if (c == 0) return true;
        out.push_back(c);
    }
    return false;
}

bool isDataNode(const tDonneesFichier& d) {
    // Long-name slots and volume labels are not files: they have no data to guess.
    return d.Attribut != kAttrLongName && ((d.Attribut & kAttrVolume) == 0 || (d.Attribut & kAttrDirectory) != 0);
}

char upperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Directory sectors read for the slots, kept for the rest of the scan: entries of one directory
// are usually in one or two sectors, read once.
class SectorCache {
public:
    explicit SectorCache(Volume& f) : m_f(f) { m_sectors.reserve(kKept); }
    // The sector's bytes, or nullptr when it cannot be read.
    const disk::tTab1024* get(std::uint16_t n) {
        for (const auto& e : m_sectors)
            if (e.n == n) return e.ok ? &e.bytes : nullptr;
        const bool ok = disk::readLogicalSector(m_f, n) == disk::kStatusOk;
        // The oldest one makes room, in place: the lost chains' heads are read one after the
        // other, and moving the kept sectors up at each one cost more than the reads.
        Entry& e = m_sectors.size() < kKept ? m_sectors.emplace_back() : m_sectors[m_oldest++ % kKept];
        e.n = n;
        e.ok = ok;
        e.bytes = m_f.ContenuSecteur;
        return ok ? &e.bytes : nullptr;
    }

private:
    static constexpr std::size_t kKept = 8;
    std::size_t m_oldest = 0;
    struct Entry {
        std::uint16_t n;
        bool ok;
        disk::tTab1024 bytes;
    };
    Volume& m_f;
    std::vector<Entry> m_sectors;
};

struct Layout {
    std::uint32_t B = 512;        // bytes per sector (at most the buffer's 1024)
    std::uint32_t C = 1;          // sectors per cluster
    std::uint32_t Z = 0;          // first sector of the file area
    std::uint32_t limit = 0;      // sectors that may index the map
    std::uint32_t maxCluster = 1; // last cluster wholly inside limit
    std::uint32_t rootFirst = 0;
    std::uint32_t rootCount = 0;
    int shift = -1;               // log2(C) when C is a power of two: no division per cluster

    explicit Layout(const Volume& f) {
        const auto& row = f.F();
        B = std::min<std::uint32_t>(row[disk::id_NbOctetsSecteur], disk::kBufferBytes);
        C = std::max<std::uint32_t>(row[disk::id_NbSecteursCluster], 1);
        Z = f.ZoneFichiers;
        limit = std::min<std::uint32_t>(f.NbSecteurs, disk::kMapRecords);
        maxCluster = limit >= Z + C ? (limit - Z) / C + 1 : 1;
        rootFirst = disk::firstRootSector(row);
        rootCount = row[disk::id_NbSecteursRacine];
        if ((C & (C - 1)) == 0)
            for (shift = 0; (1u << shift) != C; ++shift) {
            }
    }
    [[nodiscard]] std::uint32_t sectorOf(std::uint32_t k) const { return Z + (k - 2) * C; }
    [[nodiscard]] bool dataCluster(std::uint32_t k) const { return k >= 2 && k <= maxCluster; }
    [[nodiscard]] std::uint32_t clusterOf(std::uint32_t s) const { return (shift >= 0 ? (s - Z) >> shift : (s - Z) / C) + 2; }
};

void appendCluster(const Layout& l, std::uint32_t k, std::vector<std::uint16_t>& out) {
    for (std::uint32_t j = 0; j < l.C; ++j) out.push_back(static_cast<std::uint16_t>(l.sectorOf(k) + j));
}

// The classic guess: clusters k, k+1, ... from the first, as many as the size needs (one for a
// directory, whose entry has no size: the cluster the tree read), each free in this copy.
void guessData(const Layout& l, const tTabSecteurs& map, const tDonneesFichier& d, bool directory, DeletedNode& out) {
    const std::uint64_t clusterBytes = static_cast<std::uint64_t>(l.C) * l.B;
    const std::uint64_t need =
        directory ? 1 : (d.Taille <= 0 ? 0 : (static_cast<std::uint64_t>(d.Taille) + clusterBytes - 1) / clusterBytes);
    if (need == 0) {
        out.guess = Guess::Contiguous;
        return;
    }
    auto isFree = [&](std::uint32_t k) { return l.dataCluster(k) && map[l.sectorOf(k)].Utilisation == us_Libre; };
    const std::uint32_t first = d.ClusterDepart;
    if (!isFree(first)) {
        out.guess = Guess::Overwritten;
        return;
    }
    out.guess = Guess::Contiguous;
    for (std::uint64_t i = 0; i < need; ++i) {
        const std::uint64_t k = first + i;
        if (k > l.maxCluster || !isFree(static_cast<std::uint32_t>(k))) {
            out.guess = Guess::Partial;
            break;
        }
        appendCluster(l, static_cast<std::uint32_t>(k), out.sectors);
    }
}

// Where a directory's entries lie, to step back from an entry to the one before it.
struct DirectoryPlace {
    bool root = false;
    std::uint16_t firstSector = 0;   // a sub-directory: its first sector in the map
};

// The sector before n in the directory, or -1 at its start (or when the chain does not lead to n).
std::int32_t previousSector(const Layout& l, const tTabSecteurs& map, const DirectoryPlace& dir, std::uint32_t n) {
    if (dir.root) return n > l.rootFirst && n < l.rootFirst + l.rootCount ? static_cast<std::int32_t>(n - 1) : -1;
    tVus seen;
    std::uint32_t s = dir.firstSector;
    while (s < l.limit && !seen[s]) {
        seen.set(s);
        const std::uint32_t next = map[s].SectSuiv;
        if (next == n) return static_cast<std::int32_t>(s);
        if (next == 0) break;
        s = next;
    }
    return -1;
}

// A legal first byte of a short name: no control byte, space, lower-case letter or the
// characters that a short name may not hold; 0x05 stands for a name that begins with 0xE5.
bool legalShortFirst(std::uint8_t b) {
    if (b == 0x05) return true;
    if (b <= 0x20 || b == 0x7F || b == kErased || (b >= 'a' && b <= 'z')) return false;
    constexpr std::string_view kForbidden = "\"*+,./:;<=>?[\\]|";
    return kForbidden.find(static_cast<char>(b)) == std::string_view::npos;
}

// The short-name character a long name begins with, as the name generators make it: leading
// spaces and dots dropped, an ASCII letter in upper case, the characters a short name cannot
// hold as '_'. 0 when the first character is not ASCII (its code page form varies).
std::uint8_t expectedFirst(const std::u16string& name) {
    for (const char16_t c : name) {
        if (c == u' ' || c == u'.') continue;
        if (c >= 0x80) return 0;
        if (std::u16string_view(u"+,;=[]").find(c) != std::u16string_view::npos) return '_';
        return static_cast<std::uint8_t>(upperAscii(static_cast<char>(c)));
    }
    return 0;
}

// Restores the first character of a deleted node's short name from the erased long-name slots
// just before its entry, and joins what is left of its long name.
void restoreName(SectorCache& cache, const Layout& l, const tTabSecteurs& map, const DirectoryPlace& dir,
                 const tDonneesFichier& d, bool directory, DeletedNode& out) {
    std::string shortName(d.Nom.data(), std::find(d.Nom.begin(), d.Nom.end(), '\0'));
    out.restoredName = shortName;
    if (!out.restoredName.empty()) out.restoredName[0] = kUnknownFirst;
    if (d.entrySector == 0xFFFF || d.entryOffset % kEntry != 0 || d.entryOffset >= l.B) return;

    const disk::tTab1024* here = cache.get(d.entrySector);
    if (here == nullptr || (*here)[d.entryOffset] != kErased) return;
    std::array<std::uint8_t, 11> name11{};
    std::copy_n(here->data() + d.entryOffset, 11, name11.begin());

    // Slot 1 of a long name is the entry just before the short one, slot 2 the one before it...
    std::vector<std::array<std::uint8_t, kEntry>> slots;
    std::int32_t sector = d.entrySector;
    std::int32_t offset = static_cast<std::int32_t>(d.entryOffset);
    int checksum = -1;
    while (slots.size() < kMaxSlots) {
        offset -= static_cast<std::int32_t>(kEntry);
        if (offset < 0) {
            sector = previousSector(l, map, dir, static_cast<std::uint32_t>(sector));
            if (sector < 0) break;
            offset = static_cast<std::int32_t>(l.B - kEntry);
        }
        const disk::tTab1024* bytes = cache.get(static_cast<std::uint16_t>(sector));
        if (bytes == nullptr) break;
        const std::uint8_t* e = bytes->data() + offset;
        if (!isErasedSlot(e)) break;
        if (checksum >= 0 && e[disk::kOffSlotChecksum] != checksum) break;
        checksum = e[disk::kOffSlotChecksum];
        std::array<std::uint8_t, kEntry> slot{};
        std::copy_n(e, kEntry, slot.begin());
        slots.push_back(slot);
    }
    if (slots.empty()) return;

    // The checksum folds the first byte in before ten rotations and additions, each one-to-one:
    // exactly one first byte matches it.
    std::uint8_t first = 0;
    for (int b = 0; b < 256; ++b) {
        name11[0] = static_cast<std::uint8_t>(b);
        if (sommeNomCourt(name11.data()) == checksum) {
            first = static_cast<std::uint8_t>(b);
            break;
        }
    }
    std::u16string longName;
    bool ended = false;
    for (const auto& slot : slots) {
        ended = appendSlotCharacters(slot.data(), longName);
        if (ended) break;
    }
    const std::uint8_t expected = expectedFirst(longName);
    // Slots of another name (an older set left behind) check out with some first byte too: the
    // long name must agree with it, or nothing is restored.
    if (!legalShortFirst(first) || longName.empty() || (expected != 0 && expected != first) ||
        (expected == 0 && first < 0x80 && first != '_'))
        return;
    char c = static_cast<char>(first == 0x05 ? kErased : first);
    c = directory ? upperAscii(c) : lowerAscii(c);
    if (!out.restoredName.empty()) out.restoredName[0] = c;
    out.firstKnown = true;
    out.longName = utf16ToUtf8(longName.data(), longName.size());
    out.longNameComplete = ended;
}

// ---- The scan of one tree ------------------------------------------------------------------

struct Scan {
    Volume& f;
    const Layout& l;
    const tTabSecteurs& map;
    SectorCache cache;
    DeletedAndLost& out;
    bool wantDeleted;
    // Per cluster: the next one in this copy's FAT (0 at the end or outside the disk), and
    // whether a live node's chain takes it. A small array to walk chains in, not the whole map.
    std::vector<std::uint16_t> next;
    std::vector<std::uint8_t> owned;
    std::vector<std::uint8_t> allocated;
    std::unordered_map<std::uint16_t, std::string> liveDirectories;   // first cluster -> path
};

std::string displayName(const tDonneesFichier& d) {
    return std::string(d.Nom.data(), std::find(d.Nom.begin(), d.Nom.end(), '\0'));
}

std::uint32_t nextCluster(const Layout& l, const tTabSecteurs& map, std::uint32_t k);

void buildNext(Scan& s) {
    const Layout& l = s.l;
    s.next.assign(l.maxCluster + 1, 0);
    s.owned.assign(l.maxCluster + 1, 0);
    s.allocated.assign(l.maxCluster + 1, 0);
    // k <= maxCluster keeps the whole cluster inside limit; only an allocated cluster has a link.
    std::uint32_t first = l.Z;
    for (std::uint32_t k = 2; k <= l.maxCluster; ++k, first += l.C) {
        const std::uint8_t u = s.map[first].Utilisation;
        if (u != us_Alloue && u != us_FinDeChaine) continue;
        s.allocated[k] = 1;
        s.next[k] = static_cast<std::uint16_t>(nextCluster(l, s.map, k));
    }
}

void markOwned(Scan& s, const tDonneesFichier& d) {
    for (std::uint32_t k = d.ClusterDepart; s.l.dataCluster(k) && s.owned[k] == 0; k = s.next[k]) s.owned[k] = 1;
}

// Depth is bounded by the tree builder (kMaxDepth), so plain recursion is safe.
void scanDirectory(Scan& s, const tRepertoire& r, const DirectoryPlace& place, bool under, const std::string& path) {
    auto visit = [&](const tDonneesFichier& d, bool directory) {
        if (!isDataNode(d)) return false;
        const bool deleted = deletedEntry(d, under);
        if (!deleted) {
            markOwned(s, d);
            if (directory && d.ClusterDepart >= 2) s.liveDirectories.emplace(d.ClusterDepart, path + "/" + displayName(d));
            return false;
        }
        if (!s.wantDeleted) return true;
        try {
            DeletedNode node;
            if (d.erased()) restoreName(s.cache, s.l, s.map, place, d, directory, node);
            guessData(s.l, s.map, d, directory, node);
            s.out.deleted.emplace(&d, std::move(node));
        } catch (const std::bad_alloc&) {
            // Without memory the node keeps no guess; the tree itself is still whole.
        }
        return true;
    };
    for (const auto& file : r.Fichiers) (void)visit(file->Donnees, false);
    for (const auto& dir : r.SousRepertoires) {
        const bool deleted = visit(dir->Donnees, true);
        const DirectoryPlace inner{false, dir->Donnees.SecteurDepart};
        scanDirectory(s, *dir, inner, under || deleted, path + "/" + displayName(dir->Donnees));
    }
}

// ---- Lost chains ---------------------------------------------------------------------------

// The cluster the FAT gives after k (its last sector's link), 0 at the end of the chain.
std::uint32_t nextCluster(const Layout& l, const tTabSecteurs& map, std::uint32_t k) {
    const std::uint32_t last = std::min(l.sectorOf(k) + l.C - 1, l.limit - 1);
    const std::uint32_t next = map[last].SectSuiv;
    if (next < l.Z || next >= l.limit) return 0;
    const std::uint32_t c = l.clusterOf(next);
    return l.dataCluster(c) ? c : 0;
}

// A lost directory's first sector holds "." and then "..", both with the directory attribute.
// Returns the cluster ".." names (0: the root), or -1 when the sector is not a directory's.
std::int32_t dotDotCluster(SectorCache& cache, const Layout& l, std::uint32_t sector) {
    if (l.B < 2 * kEntry) return -1;
    const disk::tTab1024* bytes = cache.get(static_cast<std::uint16_t>(sector));
    if (bytes == nullptr) return -1;
    const std::uint8_t* dot = bytes->data();
    const std::uint8_t* dotdot = dot + kEntry;
    auto named = [](const std::uint8_t* e, std::string_view name11) {
        return std::equal(name11.begin(), name11.end(), e, [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; }) &&
               (e[disk::kOffEntryAttributes] & kAttrDirectory) != 0 && e[disk::kOffEntryAttributes] != kAttrLongName;
    };
    if (!named(dot, ".          ") || !named(dotdot, "..         ")) return -1;
    return disk::readLe16(dotdot + disk::kOffEntryCluster);
}

void collectLive(const tRepertoire& r, std::vector<const tDonneesFichier*>& out) {
    for (const auto& file : r.Fichiers)
        if (!file->Donnees.erased() && isDataNode(file->Donnees)) out.push_back(&file->Donnees);
    for (const auto& dir : r.SousRepertoires) {
        if (dir->Donnees.erased()) continue;
        out.push_back(&dir->Donnees);
        collectLive(*dir, out);
    }
}

void findLost(Scan& s) {
    const Layout& l = s.l;
    auto root = std::make_shared<tRepertoire>();
    root->Donnees.longName = std::string(kLostCaption);
    root->Donnees.Attribut = kAttrDirectory;
    s.out.lostRoot = root;
    if (l.maxCluster < 2) return;

    // Allocated clusters no live node reaches: on a sound disk there are none, and this one pass
    // is all the search costs.
    std::vector<std::uint32_t> candidates;
    for (std::uint32_t k = 2; k <= l.maxCluster; ++k)
        if (s.allocated[k] > s.owned[k]) candidates.push_back(k);
    if (candidates.empty()) return;
    std::vector<bool> unowned(l.maxCluster + 1, false), pointed(l.maxCluster + 1, false);
    for (const std::uint32_t k : candidates) unowned[k] = true;
    for (const std::uint32_t k : candidates) {
        const std::uint32_t next = s.next[k];
        if (next != 0 && next != k && unowned[next]) pointed[next] = true;
    }

    // Chains from their heads, then what is left: rings, with no head, taken from their lowest
    // cluster. A cluster belongs to the first chain that reaches it, so crossing chains share nothing.
    struct Chain {
        std::uint32_t head;
        std::vector<std::uint32_t> clusters;
    };
    std::vector<Chain> chains;
    std::vector<bool> taken(l.maxCluster + 1, false);
    auto walk = [&](std::uint32_t head) {
        Chain c{head, {}};
        for (std::uint32_t k = head; k != 0 && unowned[k] && !taken[k]; k = s.next[k]) {
            taken[k] = true;
            c.clusters.push_back(k);
        }
        chains.push_back(std::move(c));
    };
    for (const std::uint32_t k : candidates)
        if (!pointed[k]) walk(k);
    for (const std::uint32_t k : candidates)
        if (!taken[k]) walk(k);
    std::sort(chains.begin(), chains.end(), [](const Chain& a, const Chain& b) { return a.head < b.head; });

    // Lost directories: a directory whose ".." names another lost directory is read inside that
    // one's subtree, unless nothing there leads to it.
    std::vector<std::int32_t> parent(chains.size(), -1);
    std::unordered_map<std::uint32_t, std::size_t> dirOfHead;
    for (std::size_t i = 0; i < chains.size(); ++i) {
        parent[i] = dotDotCluster(s.cache, l, l.sectorOf(chains[i].head));
        if (parent[i] >= 0) dirOfHead.emplace(chains[i].head, i);
    }
    std::vector<bool> consumed(l.maxCluster + 1, false);
    std::unique_ptr<tTabSecteurs> scratch;   // the subtree reader marks owners: never in the copy's own map
    std::uint32_t budget = kMaxDirectoryReads;
    std::bitset<disk::kMapRecords> sectorsRead;   // a sector two lost directories share is listed once
    std::vector<std::size_t> dirs, files;

    auto readDirectory = [&](std::size_t i) {
        if (!scratch) scratch = std::make_unique<tTabSecteurs>(s.map);
        auto node = std::make_unique<tRepertoire>();
        tDonneesFichier& d = node->Donnees;
        const std::string name = lostFileName(dirs.size() + 1).substr(0, 9);   // PERDU0001: no extension
        std::copy_n(name.c_str(), std::min<std::size_t>(name.size() + 1, d.Nom.size()), d.Nom.begin());
        d.longName = name;
        d.Attribut = kAttrDirectory;
        d.ClusterDepart = static_cast<std::uint16_t>(chains[i].head);
        d.SecteurDepart = static_cast<std::uint16_t>(l.sectorOf(chains[i].head));
        d.Niveau = 1;
        (void)readSubtree(s.f, node.get(), *scratch, 2, budget, &sectorsRead, true);
        std::vector<const tDonneesFichier*> live{&d};
        collectLive(*node, live);
        for (const auto* n : live) {
            if (n->ClusterDepart < 2) continue;
            tVus seen;
            for (std::uint32_t sec = n->SecteurDepart; sec != 0 && sec < l.limit && !seen[sec]; sec = s.map[sec].SectSuiv) {
                seen.set(sec);
                if (sec >= l.Z) consumed[l.clusterOf(sec)] = true;
            }
        }
        const auto p = static_cast<std::uint32_t>(parent[i]);
        LostChain lost;
        lost.firstCluster = d.ClusterDepart;
        lost.directory = true;
        lost.node = &d;
        if (p == 0) {
            lost.parentPath = "/";
        } else if (const auto it = s.liveDirectories.find(static_cast<std::uint16_t>(p)); it != s.liveDirectories.end()) {
            lost.parentPath = it->second;
        }
        for (const std::uint32_t k : chains[i].clusters) appendCluster(l, k, lost.sectors);
        root->SousRepertoires.push_back(std::move(node));
        s.out.lost.push_back(std::move(lost));
        dirs.push_back(i);
    };
    for (int pass = 0; pass < 2; ++pass) {
        for (std::size_t i = 0; i < chains.size(); ++i) {
            if (parent[i] < 0 || consumed[chains[i].head]) continue;
            const auto p = static_cast<std::uint32_t>(parent[i]);
            const bool nested = p != chains[i].head && dirOfHead.count(p) != 0;
            if (pass == 0 && nested) continue;
            readDirectory(i);
        }
    }
    // Every lost directory is first; the scans of the deleted nodes below run after, so the
    // lost-file numbers follow the clusters.
    for (std::size_t i = 0; i < chains.size(); ++i) {
        if (consumed[chains[i].head] || parent[i] >= 0) continue;
        auto node = std::make_unique<tFichier>();
        tDonneesFichier& d = node->Donnees;
        const std::string name = lostFileName(files.size() + 1);
        const std::string shortName = name.substr(0, 9);
        std::copy_n(shortName.c_str(), shortName.size() + 1, d.Nom.begin());
        d.longName = name;
        d.ClusterDepart = static_cast<std::uint16_t>(chains[i].head);
        d.SecteurDepart = static_cast<std::uint16_t>(l.sectorOf(chains[i].head));
        d.Niveau = 1;
        LostChain lost;
        lost.firstCluster = d.ClusterDepart;
        lost.node = &d;
        for (const std::uint32_t k : chains[i].clusters) appendCluster(l, k, lost.sectors);
        const std::uint64_t bytes = static_cast<std::uint64_t>(lost.sectors.size()) * l.B;
        d.Taille = static_cast<std::int32_t>(std::min<std::uint64_t>(bytes, INT32_MAX));
        root->Fichiers.push_back(std::move(node));
        s.out.lost.push_back(std::move(lost));
        files.push_back(i);
    }
}

}  // namespace

std::string_view guessName(Guess g) {
    switch (g) {
    case Guess::Contiguous: return "contiguous";
    case Guess::Partial: return "partial";
    case Guess::Overwritten: return "overwritten";
    }
    return "overwritten";
}

std::string lostFileName(std::size_t n) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "PERDU%04zu.BIN", n);
    return buf;
}

const LostChain* DeletedAndLost::lostChain(const tDonneesFichier& d) const {
    for (const auto& c : lost)
        if (c.node == &d) return &c;
    return nullptr;
}

std::vector<std::uint16_t> DeletedAndLost::sectorsOf(const tDonneesFichier& d) const {
    if (const DeletedNode* node = deletedNode(d)) return node->sectors;
    if (const LostChain* chain = lostChain(d)) return chain->sectors;
    if (!map) return {};
    return fileChain(*map, d, sectorCount);
}

std::size_t DeletedAndLost::recoverableFiles() const {
    std::size_t n = 0;
    for (const auto& [node, info] : deleted)
        if ((node->Attribut & kAttrDirectory) == 0 && node->Taille > 0 && !info.sectors.empty()) ++n;
    return n;
}

DeletedAndLost findDeletedAndLost(Volume& f, Findings& found, int copy, Wanted wanted) {
    DeletedAndLost out;
    out.copy = copy == 2 || copy == 3 ? copy : 1;
    // Copy's values are the copy numbers, 1 to 3.
    const Copy which = static_cast<Copy>(out.copy);
    const auto tree = sharedTreeOf(found, which);
    const auto map = sharedMapOf(found, which);
    if (!tree || !map) return out;
    out.tree = tree;
    out.map = map;
    out.sectorCount = f.NbSecteurs;
    disk::PositionGuard keep(f);
    const Layout layout(f);
    Scan s{f, layout, *map, SectorCache(f), out, wanted.deleted, {}, {}, {}, {}};
    try {
        buildNext(s);
        scanDirectory(s, *tree, DirectoryPlace{true, 0}, false, "");
        if (wanted.lost) {
            findLost(s);
            if (wanted.deleted)
                for (const auto& dir : out.lostRoot->SousRepertoires)
                    scanDirectory(s, *dir, DirectoryPlace{false, dir->Donnees.SecteurDepart}, false, "");
        }
    } catch (const std::bad_alloc&) {
        // What was found so far stays; the trees themselves are untouched.
    }
    return out;
}

std::array<std::shared_ptr<const DeletedAndLost>, 2> findDeletedAndLostOfCopies(Volume& f, Findings& found,
                                                                               Wanted wanted) {
    std::array<std::shared_ptr<const DeletedAndLost>, 2> out;
    out[0] = std::make_shared<const DeletedAndLost>(findDeletedAndLost(f, found, 1, wanted));
    if (found.TabSecteurs2 == found.TabSecteurs1 && found.pTeteArbreFAT2 == found.pTeteArbreFAT1)
        out[1] = out[0];
    else
        out[1] = std::make_shared<const DeletedAndLost>(findDeletedAndLost(f, found, 2, wanted));
    return out;
}

std::string_view lostCaptionShown() { return base::tr("<chaînes perdues>"); }

std::string reportLine(const DeletedAndLost& v, int copy) {
    const std::size_t files = v.recoverableFiles();
    const std::size_t chains = v.lost.size();
    if (!v.tree || (files == 0 && chains == 0)) return {};
    return base::format(base::tr("FAT %1 : %2, %3."),
                        {std::to_string(copy), base::count(files, "fichier effacé récupérable", "fichiers effacés récupérables"),
                         base::count(chains, "chaîne perdue", "chaînes perdues")});
}

}  // namespace analysis
