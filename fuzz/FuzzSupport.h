#pragma once
// What the fuzz targets share: a reader of the input's leading control bytes, a disk held in
// memory that serves the rest of the input as an image (a few sectors unreadable, the first reads
// "no disk" if asked), an Interaction that shows nothing, and the checks that end a run when
// the core did something it must never do. No test framework: a failed check aborts, and
// libFuzzer keeps the input that got there.

#include <algorithm>
#include <array>
#include <bitset>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "analysis/Deleted.h"
#include "analysis/Driver.h"
#include "analysis/Tree.h"
#include "analysis/UsageMap.h"
#include "disk/Bytes.h"
#include "disk/DiskService.h"
#include "disk/Formats.h"
#include "disk/Utf8.h"
#include "disk/Identification.h"
#include "disk/ImageDisk.h"
#include "interaction/Interaction.h"
#include "interaction/MainState.h"

namespace fuzzsupport {

[[noreturn]] inline void fail(const char* what) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::fflush(stderr);
    std::abort();
}
inline void check(bool ok, const char* what) {
    if (!ok) fail(what);
}

// A private folder for the files a target writes, in /dev/shm when there is one (its flushes cost
// nothing), removed with what it holds when the process exits, so a long campaign of many
// processes leaves nothing behind.
inline const std::string& scratchFolder() {
    struct Folder {
        std::string path;
        Folder() {
            std::error_code ec;
            const bool shm = std::filesystem::is_directory("/dev/shm", ec);
            std::string tmpl = std::string(shm ? "/dev/shm" : "/tmp") + "/dravine-fuzz.XXXXXX";
            if (::mkdtemp(tmpl.data()) == nullptr) fail("mkdtemp");
            path = tmpl;
        }
        ~Folder() {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
    };
    static const Folder folder;
    return folder.path;
}

// Takes control bytes from the front of the input; what is left is the payload. Past the end
// every byte reads as 0, so any input, even an empty one, is a valid one.
class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : m_rest(data, size) {}
    std::uint8_t byte() {
        if (m_rest.empty()) return 0;
        const std::uint8_t b = m_rest.front();
        m_rest = m_rest.subspan(1);
        return b;
    }
    std::uint16_t word() {
        const std::uint16_t lo = byte();
        return static_cast<std::uint16_t>(lo | (byte() << 8));
    }
    [[nodiscard]] std::span<const std::uint8_t> rest() const { return m_rest; }

private:
    std::span<const std::uint8_t> m_rest;
};

// True when text is well-formed UTF-8 (what every text shown to the user must be).
inline bool validUtf8(std::string_view s) { return disk::isUtf8(s); }

// The sectors of an image held in memory. The image may be shorter than the disk it stands for
// (size): bytes past the data read as zeros, bytes past size do not exist (a cut image).
// Unreadable sectors answer kStatusCrcError after delivering the first `partial` bytes of the
// sector, as a drive may; the first noMediumLeft reads answer "no disk".
class MemoryDisk final : public disk::DiskService {
public:
    std::span<const std::uint8_t> data;
    std::uint64_t size = 0;
    std::bitset<65536> failing;
    std::size_t partial = 0;
    int noMediumLeft = 0;
    std::uint64_t reads = 0;
    bool sizeKnown = false;   // mediumSize() tells the size

    std::optional<std::uint64_t> mediumSize(std::uint8_t) override {
        return sizeKnown ? std::optional<std::uint64_t>(size) : std::nullopt;
    }

    void serve(std::span<const std::uint8_t> bytes, std::uint64_t diskSize) {
        data = bytes;
        size = diskSize;
    }

    // What one read of the sector at byte offset `offset` puts into out, and its status: the
    // oracle of the rebuild target uses it to know the bytes a file must hold.
    std::uint8_t deliver(std::uint64_t offset, std::span<std::uint8_t> out) const {
        const std::size_t bps = out.size();
        const std::uint64_t logical = bps ? offset / bps : 0;
        std::size_t count = out.size();
        std::uint8_t status = disk::kStatusOk;
        if (logical < failing.size() && failing[logical]) {
            count = std::min(partial, count);
            status = disk::kStatusCrcError;
        }
        if (offset >= size) {
            count = 0;
            status = disk::kStatusSectorNotFound;
        } else if (offset + count > size) {
            count = static_cast<std::size_t>(size - offset);
            status = disk::kStatusSectorNotFound;
        }
        const std::size_t held =
            offset < data.size() ? static_cast<std::size_t>(std::min<std::uint64_t>(count, data.size() - offset)) : 0;
        if (held != 0) std::memcpy(out.data(), data.data() + offset, held);
        if (count > held) std::memset(out.data() + held, 0, count - held);
        return status;
    }

    std::uint8_t read(std::uint8_t drive, std::uint8_t head, std::uint8_t track, std::uint8_t sector,
                      const disk::Geometry& geometry, std::span<std::uint8_t> out) override {
        (void)drive;
        ++reads;
        if (noMediumLeft > 0) {
            --noMediumLeft;
            return disk::kStatusNoMedium;
        }
        if (!disk::validPosition(geometry, head, sector)) return disk::kStatusSectorNotFound;
        check(geometry.bytesPerSector != 0 && out.size() <= geometry.bytesPerSector, "read bigger than a sector");
        return deliver(geometry.offset(head, track, sector), out);
    }
    void reset(std::uint8_t) override {}
};

// Shows nothing. OK/Cancel questions get OK okLeft times, then Cancel; Yes/No questions get
// yesNo; the disk type dialog confirms its first opening (on the row it opened on, or on
// diskTypeRow) and is cancelled at any later one, so a refused row cannot loop.
class SilentInteraction final : public interaction::Interaction {
public:
    int okLeft = 1;
    interaction::Answer yesNo = interaction::id_No;
    std::optional<std::uint8_t> diskTypeRow;
    std::optional<std::string> saveAnswer;
    int okCancelAsked = 0;
    int diskTypeAsked = 0;
    int boxes = 0;
    int busy = 0;
    std::uint8_t diskTypeOpenedOn = 255;

    interaction::Answer messageBox(std::string_view title, std::string_view text, interaction::Icon,
                                   interaction::Buttons buttons) override {
        ++boxes;
        check(validUtf8(title) && validUtf8(text), "message box text is not UTF-8");
        switch (buttons) {
        case interaction::Buttons::Ok:
            return interaction::id_Ok;
        case interaction::Buttons::OkCancel:
            ++okCancelAsked;
            return okLeft-- > 0 ? interaction::id_Ok : interaction::id_Cancel;
        case interaction::Buttons::YesNo:
            return yesNo;
        }
        return interaction::id_Cancel;
    }
    std::uint8_t chooseDrive() override { return 0; }
    bool chooseDiskType(std::uint8_t& numeroFormat, disk::tTabFormats&) override {
        if (diskTypeAsked++ > 0) return false;
        diskTypeOpenedOn = numeroFormat;
        if (diskTypeRow) numeroFormat = *diskTypeRow;
        return true;
    }
    void progressBegin() override {}
    void progressOperation(std::uint8_t, std::string_view caption) override {
        check(validUtf8(caption), "progress caption is not UTF-8");
    }
    void progressResult(std::uint8_t, std::string_view) override {}
    void progressEnd() override {}
    std::optional<std::string> askSaveFile(std::string_view caption, std::string_view proposedName,
                                           std::string_view) override {
        check(validUtf8(caption) && validUtf8(proposedName), "save question is not UTF-8");
        return saveAnswer;
    }
    void enableCommand(std::uint16_t, bool) override {}
    void setBusy(bool on) override {
        busy += on ? 1 : -1;
        check(busy >= 0, "wait cursor released more often than taken");
    }
};

// Every node of a tree, depth first, with the checks that hold for any tree the builder makes.
inline void collectNodes(const analysis::tRepertoire& r, std::uint16_t depth,
                         std::vector<const analysis::tDonneesFichier*>& out) {
    check(depth <= analysis::kMaxDepth + 1, "tree deeper than its bound");
    check(std::find(r.Donnees.Nom.begin(), r.Donnees.Nom.end(), '\0') != r.Donnees.Nom.end(), "name not terminated");
    out.push_back(&r.Donnees);
    for (const auto& d : r.SousRepertoires) {
        check(d != nullptr, "null directory node");
        check(d->Donnees.Niveau == depth, "directory at the wrong level");
        collectNodes(*d, static_cast<std::uint16_t>(depth + 1), out);
    }
    for (const auto& file : r.Fichiers) {
        check(file != nullptr, "null file node");
        check(file->Donnees.Niveau == depth, "file at the wrong level");
        check(std::find(file->Donnees.Nom.begin(), file->Donnees.Nom.end(), '\0') != file->Donnees.Nom.end(),
              "name not terminated");
        out.push_back(&file->Donnees);
    }
}

// What must hold after any analysis: no map or tree for a format the buffers cannot take; links
// inside the map; every owner a node of a live tree; every chain walk ending inside the disk.
// Deleted nodes and lost chains of each copy: every guessed or lost sector inside the disk, no
// cluster in two lost chains, one node below "<chaînes perdues>" per chain, texts in UTF-8, and
// the position put back. Rings, crossings and directories that name themselves must end.
inline void checkDeletedAndLost(interaction::tFenetrePrincipale& f) {
    const std::uint16_t before = f.SecteurLogique;
    const auto buffer = f.ContenuSecteur;
    for (const int copy : {1, 2}) {
        // A copy that shares the first one's map and tree has the same (the report's rule too).
        if (copy == 2 && f.TabSecteurs2 == f.TabSecteurs1 && f.pTeteArbreFAT2 == f.pTeteArbreFAT1) break;
        const analysis::DeletedAndLost v = analysis::findDeletedAndLost(f.volume(), f.findings(), copy);
        check(f.SecteurLogique == before && f.ContenuSecteur == buffer, "deleted scan moved the position");
        check(validUtf8(analysis::reportLine(v, copy)), "the report's line on deleted files is not UTF-8");
        for (const auto& [node, info] : v.deleted) {
            check(validUtf8(info.longName), "restored long name is not UTF-8");
            check(info.guess != analysis::Guess::Overwritten || info.sectors.empty(), "overwritten guess with sectors");
            for (const std::uint16_t s : info.sectors) check(s < f.NbSecteurs, "guessed sector outside the disk");
        }
        if (!v.lostRoot) continue;
        check(v.lostRoot->SousRepertoires.size() + v.lostRoot->Fichiers.size() == v.lost.size(),
              "lost chains and their nodes differ");
        std::bitset<disk::kMapRecords> seen;
        for (const auto& chain : v.lost) {
            check(!chain.sectors.empty(), "empty lost chain");
            for (const std::uint16_t s : chain.sectors) {
                check(s < f.NbSecteurs && s < seen.size(), "lost sector outside the disk");
                check(!seen[s], "sector in two lost chains");
                seen.set(s);
            }
        }
    }
}

inline void checkAnalysis(const interaction::tFenetrePrincipale& f) {
    const bool refused = !disk::formatBeyondLimits(f.F(), f.diskSectors()).empty();
    if (refused) {
        check(!f.TabSecteurs1 && !f.TabSecteurs2 && !f.pTeteArbreFAT1 && !f.pTeteArbreFAT2,
              "a refused format has maps or trees");
        return;
    }
    const std::uint16_t N = f.F()[disk::id_NbFATs];
    check(N == 0 || f.TabSecteurs1 != nullptr, "FAT 1 analysed without a map");

    // Kept from run to run with their capacity: a fuzzer runs this thousands of times a second,
    // and fresh buffers each time cost page faults under the sanitizers more than the checks do.
    static std::vector<const analysis::tDonneesFichier*> nodes;
    static std::bitset<65536> walked;
    nodes.clear();
    // The root of a tree sits at level 0 with its entries; sub-directory entries one deeper.
    // Each directory sector is listed once by the live tree and at most once more by the deleted
    // folders' reading: a tree holds no more nodes than twice the entries the disk's sectors can
    // hold, however often its directories name one folder.
    const std::uint64_t entriesBound =
        2 * static_cast<std::uint64_t>(f.NbSecteurs) * f.F()[disk::id_NbOctetsSecteur] / disk::kEntryBytes + 1;
    auto walk = [&](const analysis::tRepertoire* root) {
        if (root == nullptr) return;
        const std::size_t before = nodes.size();
        const auto bounded = [&] { check(nodes.size() - before <= entriesBound, "a tree holds more nodes than the disk has entries"); };
        nodes.push_back(&root->Donnees);
        for (const auto& d : root->SousRepertoires) {
            check(d->Donnees.Niveau == 0, "root directory entry not at level 0");
            collectNodes(*d, 1, nodes);
        }
        for (const auto& file : root->Fichiers) {
            check(file->Donnees.Niveau == 0, "root file not at level 0");
            nodes.push_back(&file->Donnees);
        }
        bounded();
    };
    walk(f.pTeteArbreFAT1.get());
    if (f.pTeteArbreFAT2 != f.pTeteArbreFAT1) walk(f.pTeteArbreFAT2.get());
    if (f.mergedTree != f.pTeteArbreFAT1 && f.mergedTree != f.pTeteArbreFAT2) walk(f.mergedTree.get());
    // Sorted, the nodes answer "is this a live node?" without the allocations of a hash set.
    std::sort(nodes.begin(), nodes.end());

    const std::uint16_t T = f.NbSecteurs;
    // The merged copy, made for the report: its map holds to the same rules as the copies', and
    // two copies read alike merge into the first one, record for record.
    check(N == 0 || f.mergedMap != nullptr, "no merged copy");
    if (f.TabSecteurs2 == f.TabSecteurs1) check(f.mergedMap == f.TabSecteurs1, "identical copies merged apart");
    if (f.mergedMap && f.TabSecteurs1 && f.mergedMap != f.TabSecteurs1 && f.fatImage1 && f.fatImage2 && f.fatImage1->bytes == f.fatImage2->bytes &&
        f.fatImage1->unreadable == f.fatImage2->unreadable)
        for (std::size_t s = 0; s < f.mergedMap->size(); ++s)
            check((*f.mergedMap)[s].Utilisation == (*f.TabSecteurs1)[s].Utilisation &&
                      (*f.mergedMap)[s].SectSuiv == (*f.TabSecteurs1)[s].SectSuiv,
                  "the merge of two identical copies differs from them");
    for (const auto& c : {&f.consistency1, &f.consistency2, &f.consistencyMerged})
        for (const auto& nf : c->faults)
            check(std::binary_search(nodes.begin(), nodes.end(), nf.node), "an inconsistent entry is not a node of a tree");

    const std::array<const analysis::tTabSecteurs*, 3> maps{f.TabSecteurs1.get(), f.TabSecteurs2.get(), f.mergedMap.get()};
    for (std::size_t i = 0; i < maps.size(); ++i) {
        const auto* map = maps[i];
        // A map the copies share is checked once.
        if (map == nullptr || std::find(maps.begin(), maps.begin() + static_cast<std::ptrdiff_t>(i), map) != maps.begin() + static_cast<std::ptrdiff_t>(i))
            continue;
        for (std::size_t s = 0; s < map->size(); ++s) {
            const analysis::tDonneesSecteur& rec = (*map)[s];
            check(rec.SectSuiv < disk::kMapRecords, "link outside the map");
            check(rec.Utilisation <= analysis::us_Amorcage ||
                      (rec.Utilisation >= analysis::us_FAT1 && rec.Utilisation < analysis::us_FAT1 + N),
                  "unknown usage code");
            check(rec.FichierHote == nullptr || std::binary_search(nodes.begin(), nodes.end(), rec.FichierHote),
                  "owner is not a node of a tree");
            // Cluster 0 (an empty file) and 1 name no sector: (k - 2) x C + Z would be a root sector.
            check(rec.FichierHote == nullptr || rec.FichierHote->ClusterDepart >= 2, "an entry on cluster 0 or 1 owns a sector");
        }
        // Entries that start on the same sector have the same chain: walk each start once, or a
        // tree of many paths to few directories costs more to check than to build.
        walked.reset();
        for (const auto* d : nodes) {
            if (d->ClusterDepart < 2 || walked[d->SecteurDepart]) continue;
            walked.set(d->SecteurDepart);
            const auto chain = analysis::fileChain(*map, *d, T);
            check(chain.size() <= T, "chain longer than the disk");
            for (const std::uint16_t s : chain) check(s < T, "chain leaves the disk");
        }
    }
    // The analysis made the report for its interaction: made again, it would cost a whole damage
    // walk of every copy for nothing.
    check(!(f.Dialogue != nullptr ? f.lastAnalysis.report : analysis::TEXTE_RAPPORT(f.volume(), f.findings())).empty(), "empty report");
}

// The state ready for an analysis of disk, as the new-disk procedure leaves it.
inline void prepareState(interaction::tFenetrePrincipale& f, disk::DiskService& disk, interaction::Interaction& ui) {
    f.Disque = &disk;
    f.Dialogue = &ui;
    analysis::INITIALISATION_CHAMPS_ANALYSE(f.volume(), f.findings());
    f.Lecteur = 0;
    f.NbEssais = 1;
}

// Input layout shared by the analysis and rebuild targets:
//   byte 0   bit 0: 0 = a 1.44 MB disk (row 10, the payload padded or cut to 2880 sectors),
//                   1 = a disk of the payload's own size, its format from its boot sector when
//                       the program can analyse it (custom rows included), else row 10;
//            bits 1-3: how many sectors are unreadable (their numbers follow, 16 bits each);
//            bit 4: with bit 0, keep the boot sector's row even when it must be refused;
//            bits 5-7: unreadable sectors deliver 0, 1, 64, 256 or 511 bytes before failing
//   then     2 bytes per unreadable sector, then the image.
inline void prepareImage(Input& in, MemoryDisk& disk, interaction::tFenetrePrincipale& f) {
    const std::uint8_t flags = in.byte();
    const unsigned nbFailing = (flags >> 1) & 7u;
    for (unsigned i = 0; i < nbFailing; ++i) disk.failing.set(in.word());
    static constexpr std::size_t kPartial[8] = {0, 1, 64, 256, 511, 0, 0, 0};
    disk.partial = kPartial[(flags >> 5) & 7u];
    const auto image = in.rest();

    if ((flags & 1u) == 0) {
        disk.serve(image.first(std::min<std::size_t>(image.size(), 2880u * 512u)), 2880u * 512u);
        f.NumeroFormat = 10;
    } else {
        disk.serve(image, image.size());
        const disk::Identification id =
            disk::identifierSecteurAmorcage(image.first(std::min<std::size_t>(image.size(), 1024)), f.Formats);
        f.NumeroFormat = id.row;
        if ((flags & 0x10u) == 0 && !disk::formatBeyondLimits(f.F()).empty()) f.NumeroFormat = 10;
    }
    f.NbSecteurs = disk::sectorCount(f.F());
    f.ZoneFichiers = disk::fileAreaStart(f.F());
}

}  // namespace fuzzsupport
