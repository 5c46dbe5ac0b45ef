#include "recovery/TreeRecovery.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <array>
#include <charconv>
#include <cstdio>
#include <map>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <nlohmann/json.hpp>

#include "analysis/Tree.h"
#include "disk/Bytes.h"
#include "disk/CodePages.h"
#include "disk/DosDate.h"
#include "disk/SectorReader.h"
#include "disk/Utf8.h"
#include "analysis/Findings.h"
#include "analysis/Volume.h"
#include "recovery/Leftovers.h"
#include "recovery/LocalZone.h"
#include "recovery/Manifest.h"
#include "recovery/Resume.h"
#include "base/OutputFile.h"
#include "base/Said.h"
#include "base/Translate.h"

namespace recovery {
namespace {

using analysis::tDonneesFichier;
using analysis::tRepertoire;
using nlohmann::json;

using disk::kAttrVolume;   // labels, and long-name slots (0x0F)

// A node that stands for a file or folder of its own: not erased, not a label or a long-name slot.
bool isEntry(const tDonneesFichier& d) { return !d.erased() && (d.Attribut & kAttrVolume) == 0 && d.Nom[0] != '\0'; }

// The same, for a run that may take deleted entries too (and everything below a deleted folder).
bool isEntry(const TreeSource& s, const tDonneesFichier& d) {
    if (s.deleted && s.extra != nullptr && s.extra->deletedNode(d) != nullptr) return (d.Attribut & kAttrVolume) == 0;
    return isEntry(d);
}

const analysis::DeletedNode* deletedOf(const TreeSource& s, const tDonneesFichier& d) {
    return s.deleted && s.extra != nullptr ? s.extra->deletedNode(d) : nullptr;
}

void addRange(std::vector<std::pair<std::uint64_t, std::uint64_t>>& ranges, std::uint64_t from, std::uint64_t to) {
    if (from >= to) return;
    if (!ranges.empty() && ranges.back().second == from) ranges.back().second = to;
    else ranges.emplace_back(from, to);
}

FileStatus worse(FileStatus a, FileStatus b) {
    auto rank = [](FileStatus s) {
        switch (s) {
        case FileStatus::Intact: return 0;
        case FileStatus::CrossLinked: return 1;
        case FileStatus::Damaged: return 2;
        case FileStatus::ChainCut: return 3;
        case FileStatus::Skipped: return 4;
        case FileStatus::Inconsistent: return 3;   // not given by a recovery: as a cut chain
        }
        return 4;
    };
    return rank(a) >= rank(b) ? a : b;
}

// Each track a run needs, read once in one request: on a drive a revolution gives the whole
// track, where sector by sector it gives one sector per revolution at worst. A sector the track
// read did not give goes through the sector reader, with every attempt it allows.
class TrackReader {
public:
    explicit TrackReader(analysis::Volume& f) : m_f(f) {}

    // Logical sector n into the first bytes of ContenuSecteur; the sector reader's status.
    std::uint8_t read(std::uint16_t n) {
        m_f.SecteurLogique = n;
        disk::CALCUL_COORDONNEES_PHYSIQUES(m_f);
        const disk::Geometry g = m_f.geometry();
        if (m_f.Disque == nullptr || g.sectorsPerTrack == 0 || m_f.Secteur == 0 || m_f.Secteur > g.sectorsPerTrack) {
            std::fill_n(m_f.ContenuSecteur.begin(), std::min<std::size_t>(g.bytesPerSector, m_f.ContenuSecteur.size()), std::uint8_t{0});
            return disk::LECTURE_SECTEUR(m_f);
        }
        Track& t = m_tracks[static_cast<std::uint32_t>(m_f.Piste) << 8 | m_f.Face];
        if (t.statuses.empty()) {
            t.bytes.assign(disk::trackBytes(g), 0);
            t.statuses.assign(g.sectorsPerTrack, disk::kStatusUnknown);
            const base::BusyScope busy(m_f.Dialogue);
            (void)m_f.Disque->readTrack(m_f.Lecteur, m_f.Face, m_f.Piste, g, t.bytes, t.statuses);
        }
        const std::size_t i = m_f.Secteur - 1u;
        if (t.statuses[i] != disk::kStatusOk) {
            // A failed read leaves what the disk did not deliver as it was: zeros, never the
            // bytes of the sector read before.
            std::fill_n(m_f.ContenuSecteur.begin(), g.bytesPerSector, std::uint8_t{0});
            return disk::LECTURE_SECTEUR(m_f);
        }
        std::copy_n(t.bytes.begin() + static_cast<std::ptrdiff_t>(i * g.bytesPerSector), g.bytesPerSector,
                    m_f.ContenuSecteur.begin());
        if (n < m_f.readLog.read.size()) m_f.readLog.read.set(n);   // read, as the sector reader records it
        return disk::kStatusOk;
    }

private:
    struct Track {
        std::vector<std::uint8_t> bytes;
        std::vector<std::uint8_t> statuses;
    };
    analysis::Volume& m_f;
    std::map<std::uint32_t, Track> m_tracks;
};

// ---- The run ------------------------------------------------------------------------------------

struct RunContext {
    RunContext(analysis::Volume& mainState, const TreeSource& from, const RecoveryOptions& with, std::string to)
        : f(mainState), source(from), options(with), destination(std::move(to)) {}

    analysis::Volume& f;
    const TreeSource& source;
    const RecoveryOptions& options;
    std::string destination;
    EarlierRun earlier;   // what an interrupted run of the same source left, its files still to be verified
    bool resumed = false;
    int folderFd = -1;    // the destination, for the journal
    int journalFd = -1;   // appended to as each file ends; -1 when it could not be opened
    Progress progress;
    bool cancelled = false;
    base::Said stop;   // why the run ended early
    RunEnd end = RunEnd::Complete;
    std::vector<std::uint8_t> buffer;   // one file's bytes
    std::string current;                // what progress.current shows
    TrackReader reader{f};
    std::unordered_map<const tDonneesFichier*, const analysis::DamagedEntry*> known;   // from source.damage
    // What one run may write, bounded by the disk: no more files than its directory sectors
    // hold entries, no more bytes than twice its size. A damaged disk whose folders name the
    // same files over and over would otherwise fill any medium. Past either, every file is skipped.
    std::uint64_t filesLeft = 0;
    std::uint64_t bytesLeft = 0;
    base::Said boundReason;   // set once a bound is reached

    [[nodiscard]] const analysis::DamagedEntry* damaged(const tDonneesFichier* d) const {
        const auto it = known.find(d);
        return it == known.end() ? nullptr : it->second;
    }
};

bool tick(RunContext& c) {
    if (c.cancelled) return false;
    if (c.options.progress && !c.options.progress(c.progress)) {
        c.cancelled = true;
        c.end = RunEnd::Cancelled;
        c.stop = base::say(base::trNoop("interrompue par l'utilisateur"), {});
    }
    return !c.cancelled;
}

// The file's line in the journal, then the file in the result.
void record(RunContext& c, RecoveryResult& r, RecoveredFile rf) {
    if (c.journalFd >= 0) {
        const std::string line = journalLine(rf);
        std::size_t done = 0;
        while (done < line.size()) {
            const ssize_t n = ::write(c.journalFd, line.data() + done, line.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                // A journal cut short only costs the next run a read of what it could not keep.
                ::close(c.journalFd);
                c.journalFd = -1;
                break;
            }
            done += static_cast<std::size_t>(n);
        }
    }
    r.files.push_back(std::move(rf));
}

std::uint64_t sectorsFor(std::uint32_t size, std::size_t B) { return B == 0 ? 0 : (std::uint64_t{size} + B - 1) / B; }

void countWork(const TreeSource& s, const tRepertoire& dir, Progress& p) {
    for (const auto& file : dir.Fichiers)
        if (isEntry(s, file->Donnees)) {
            ++p.filesTotal;
            p.bytesTotal += static_cast<std::uint32_t>(file->Donnees.Taille);
        }
    for (const auto& sub : dir.SousRepertoires)
        if (isEntry(s, sub->Donnees)) countWork(s, *sub, p);
}

// The lost chains go with a run of the whole tree only.
const tRepertoire* lostFolder(const TreeSource& s) {
    if (!s.lost || s.extra == nullptr || !s.extra->lostRoot || s.extra->lost.empty() || s.node != s.root) return nullptr;
    return s.extra->lostRoot.get();
}

std::string nameOf(const TreeSource& s, const tDonneesFichier& d) { return recoveredName(d, deletedOf(s, d)); }

RecoveredFile describe(const tDonneesFichier& d, const std::string& path) {
    RecoveredFile r;
    r.path = path;
    r.name = analysis::nodeName(d);
    r.longName = d.longName;
    r.size = static_cast<std::uint32_t>(d.Taille);   // the entry's u32, which the tree keeps signed
    r.mtime = entryDateText(d.Date, d.Heure);
    r.mtimeInvalid = !r.mtime.has_value();
    return r;
}

// Why a file was skipped or cut short, as shown and as the JSON manifest keeps it (in French).
void setReason(RecoveredFile& rf, const base::Said& why) {
    rf.reason = why.shown;
    rf.recordedReason = why.french;
}

// Every file below dir, listed as skipped for reason (its folder could not be made).
void skipAll(RunContext& c, RecoveryResult& r, const tRepertoire& dir, const std::string& prefix, const base::Said& reason) {
    for (const auto& file : dir.Fichiers) {
        if (!isEntry(c.source, file->Donnees)) continue;
        const std::string original = nameOf(c.source, file->Donnees);
        RecoveredFile rf = describe(file->Donnees, prefix + safeName(original));
        rf.renamed = safeName(original) != original;
        rf.status = FileStatus::Skipped;
        setReason(rf, reason);
        record(c, r, std::move(rf));
        ++c.progress.filesDone;
    }
    for (const auto& sub : dir.SousRepertoires)
        if (isEntry(c.source, sub->Donnees)) skipAll(c, r, *sub, prefix + safeName(nameOf(c.source, sub->Donnees)) + "/", reason);
}

bool fatalWriteError(int error) {
    return error != EEXIST && error != ENAMETOOLONG && error != EINVAL && error != EILSEQ && error != ELOOP &&
           error != ENOTDIR && error != EISDIR;
}

// Reads the file's bytes into c.buffer as the options say; false when the run must stop.
bool readFile(RunContext& c, const tDonneesFichier& d, RecoveredFile& rf, bool& skipped) {
    const std::size_t B = std::min<std::size_t>(c.f.F()[disk::id_NbOctetsSecteur], disk::kBufferBytes);
    const std::uint64_t needed = sectorsFor(rf.size, B);
    const analysis::DeletedNode* deleted = deletedOf(c.source, d);
    if (deleted != nullptr && deleted->guess == analysis::Guess::Overwritten && needed != 0) {
        setReason(rf, base::say(base::trNoop("fichier effacé dont le premier cluster sert à un autre fichier"), {}));
        skipped = true;
        return true;
    }
    // A deleted file's guess or a lost chain, else the chain of the copy's map.
    const bool guessed = deleted != nullptr || (c.source.extra != nullptr && c.source.extra->lostChain(d) != nullptr);
    std::vector<std::uint16_t> chain =
        guessed ? c.source.extra->sectorsOf(d) : analysis::fileChain(*c.source.map, d, c.f.NbSecteurs);
    if (chain.size() > needed) chain.resize(static_cast<std::size_t>(needed));
    if (const analysis::DamagedEntry* known = c.damaged(&d)) {
        switch (known->status) {
        case analysis::FileStatus::Intact:
        case analysis::FileStatus::Skipped:   // a recovery's word, never the damage list's
            break;
        case analysis::FileStatus::Damaged:   // the sectors themselves are read below, and said
            break;
        case analysis::FileStatus::ChainCut:
            rf.status = worse(rf.status, FileStatus::ChainCut);
            break;
        case analysis::FileStatus::CrossLinked:
            rf.status = worse(rf.status, FileStatus::CrossLinked);
            break;
        case analysis::FileStatus::Inconsistent:
            // A loop or a start on a free cluster leaves bytes that are not the file's; a chain
            // longer than the size still gives all of it.
            if (known->fault == analysis::Fault::DirectoryTwice) rf.status = worse(rf.status, FileStatus::CrossLinked);
            else if (known->fault != analysis::Fault::TooLong) rf.status = worse(rf.status, FileStatus::ChainCut);
            break;
        }
    }
    if (chain.size() < needed) {
        rf.status = worse(rf.status, FileStatus::ChainCut);
        if (c.options.onBad == OnBad::Skip) {
            setReason(rf, base::say(base::trNoop("la chaîne de ses secteurs est coupée"), {}));
            skipped = true;
            return true;
        }
    }
    // A damaged entry can give any size up to 4 GB. No file of the disk is larger than its file
    // area: past that, only what the chain reaches is written, never gigabytes of filling.
    std::uint64_t length = rf.size;
    const std::uint64_t area = static_cast<std::uint64_t>(c.f.NbSecteurs > c.f.ZoneFichiers ? c.f.NbSecteurs - c.f.ZoneFichiers : 0) * B;
    if (length > area) {
        length = std::min<std::uint64_t>(length, static_cast<std::uint64_t>(chain.size()) * B);
        setReason(rf, base::say(base::trNoop("taille de %1 octets impossible sur cette disquette : seuls les %2 octets de sa "
                                             "chaîne sont écrits"),
                                {std::to_string(rf.size), std::to_string(length)}));
        rf.status = worse(rf.status, FileStatus::ChainCut);
    }
    const std::uint64_t sectors = sectorsFor(static_cast<std::uint32_t>(length), B);

    c.buffer.clear();
    c.buffer.reserve(static_cast<std::size_t>(length));
    static const std::array<std::uint8_t, disk::kBufferBytes> marker = [] {
        std::array<std::uint8_t, disk::kBufferBytes> m{};
        for (std::size_t i = 0; i < m.size(); ++i) m[i] = static_cast<std::uint8_t>(kMarker[i % kMarker.size()]);
        return m;
    }();
    for (std::uint64_t i = 0; i < sectors; ++i) {
        const std::uint64_t from = i * B;
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(B, length - from));
        const std::uint8_t* bytes = marker.data();
        bool bad = true;
        if (i < chain.size()) {
            bad = c.reader.read(chain[i]) != disk::kStatusOk;
            if (bad) {
                rf.badSectors.push_back(chain[i]);
                rf.status = worse(rf.status, FileStatus::Damaged);
                if (c.options.onBad == OnBad::Skip) {
                    setReason(rf, base::say(base::trNoop("secteur %1 illisible"), {std::to_string(chain[i])}));
                    skipped = true;
                    return true;
                }
            }
            if (!bad || c.options.onBad == OnBad::Keep) bytes = c.f.ContenuSecteur.data();
        } else if (c.options.onBad == OnBad::Keep) {
            std::fill_n(c.f.ContenuSecteur.begin(), B, std::uint8_t{0});
            bytes = c.f.ContenuSecteur.data();
        }
        if (bad) addRange(rf.filled, from, from + n);
        c.buffer.insert(c.buffer.end(), bytes, bytes + n);
        c.progress.bytesDone += n;
        if (!tick(c)) return false;
    }
    return true;
}

enum class Found : std::uint8_t { Kept, Differs, Stop };

// A file under the name to write that no record lists, in a run that goes on: the killed run
// may have renamed it whole and died before its journal line. Kept when it holds, byte for byte,
// what the disk gives now, with the status this read finds; otherwise it is someone else's.
Found keepFound(RunContext& c, const tDonneesFichier& d, RecoveredFile& rf, const std::string& path) {
    const auto bytes = readSmallFile(c.destination + "/" + path, std::min<std::uint64_t>(rf.size, kMaxManifestBytes));
    if (!bytes) return Found::Differs;
    const RecoveredFile before = rf;
    const Progress progress = c.progress;
    bool skipped = false;
    if (!readFile(c, d, rf, skipped)) return Found::Stop;
    if (!skipped && bytes->size() == c.buffer.size() && std::equal(c.buffer.begin(), c.buffer.end(), bytes->begin(),
                                                                  [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); })) {
        rf.sha256 = sha256Of(c.buffer);
        rf.written = c.buffer.size();
        return Found::Kept;
    }
    rf = before;
    c.progress = progress;
    return Found::Differs;
}

bool recoverFile(RunContext& c, RecoveryResult& r, base::OutputFolder& folder, const tDonneesFichier& d,
                 const std::string& name, const std::string& path, bool renamed) {
    RecoveredFile rf = describe(d, path);
    rf.renamed = renamed;
    if (const analysis::DeletedNode* e = deletedOf(c.source, d)) {
        rf.guess = std::string(analysis::guessName(e->guess));
        rf.longName = e->longName.empty() ? d.longName : e->longName;
    }
    c.current = path;
    c.progress.current = c.current;
    if (!tick(c)) return false;

    if (c.resumed) {
        if (const RecoveredFile* kept = verifiedEarlier(c.earlier, c.destination, path)) {
            record(c, r, *kept);
            ++r.keptFromEarlierRun;
            ++c.progress.filesDone;
            c.progress.bytesDone += kept->written;
            c.filesLeft -= std::min<std::uint64_t>(c.filesLeft, 1);
            c.bytesLeft -= std::min<std::uint64_t>(c.bytesLeft, kept->written);
            return true;
        }
    }

    auto skip = [&](const base::Said& reason) {
        rf.status = FileStatus::Skipped;
        setReason(rf, reason);
        record(c, r, std::move(rf));
        ++c.progress.filesDone;
    };
    if (c.boundReason.empty() && c.filesLeft == 0)
        c.boundReason = base::say(
            base::trNoop("la récupération a déjà écrit autant de fichiers que les répertoires de la disquette peuvent en nommer"), {});
    if (!c.boundReason.empty()) {
        skip(c.boundReason);
        return true;
    }
    // Made before anything is read: a file in the way (or the source itself) costs no read.
    base::OutputFile out = c.options.sink ? base::OutputFile() : folder.create(name);
    if (!out && !c.options.sink) {
        if (c.resumed && out.refusal() == base::Refusal::Exists) {
            const Found found = keepFound(c, d, rf, path);
            if (found == Found::Stop) return false;
            if (found == Found::Kept) {
                record(c, r, std::move(rf));
                ++r.keptFromEarlierRun;
                ++c.progress.filesDone;
                return true;
            }
        }
        const base::Said error = out.errorSaid();
        skip(error);
        if (out.status() == base::OutputStatus::Refused || !fatalWriteError(out.errorNumber())) return true;
        c.end = RunEnd::WriteError;
        c.stop = base::say(base::trNoop("impossible de créer %1 : %2"), {c.destination + "/" + path, error});
        return false;
    }

    bool skipped = false;
    if (!readFile(c, d, rf, skipped)) return false;   // cancelled: out, dropped, takes its temporary file away
    if (skipped) {                                    // OnBad::Skip
        out.abandon();
        skip(base::Said(rf.recordedReason, rf.reason));
        return true;
    }
    if (c.buffer.size() > c.bytesLeft) {
        c.boundReason = base::say(base::trNoop("la récupération a déjà écrit deux fois la taille de la disquette"), {});
        out.abandon();
        skip(c.boundReason);
        return true;
    }
    --c.filesLeft;
    c.bytesLeft -= c.buffer.size();
    out.setModificationTime(recoveredTime(d.Date, d.Heure));
    if (c.options.sink ? c.options.sink(path, c.buffer) : out.write(c.buffer) && out.commit() && out.status() == base::OutputStatus::Ok) {
        rf.sha256 = sha256Of(c.buffer);
        rf.written = c.buffer.size();
        record(c, r, std::move(rf));
        ++c.progress.filesDone;
        return true;
    }
    const base::Said error = out.errorSaid();
    out.abandon();
    skip(error);
    c.end = RunEnd::WriteError;
    c.stop = base::say(base::trNoop("écriture impossible dans %1 : %2"), {c.destination + "/" + path, error});
    return false;
}

// What a folder's entries are written under, in the order they are written: files first, then
// sub-folders (and, at the top, "<chaînes perdues>"), each name made unique in the folder.
struct NamedEntry {
    const tDonneesFichier* d = nullptr;
    const tRepertoire* sub = nullptr;   // a folder's node, nullptr for a file
    std::string name;
    bool renamed = false;               // name is not the entry's own
};

std::vector<NamedEntry> namedEntries(const TreeSource& s, const tRepertoire& dir, bool top) {
    std::vector<NamedEntry> out;
    FolderNames names;
    if (top) {
        names.reserve(kManifestJson);
        names.reserve(kManifestText);
        names.reserve(kJournal);
    }
    for (const auto& file : dir.Fichiers) {
        if (!isEntry(s, file->Donnees)) continue;
        const std::string original = nameOf(s, file->Donnees);
        std::string name = names.unique(safeName(original));
        const bool renamed = name != original;
        out.push_back({&file->Donnees, nullptr, std::move(name), renamed});
    }
    std::vector<const tRepertoire*> subs;
    for (const auto& sub : dir.SousRepertoires) subs.push_back(sub.get());
    if (top)
        if (const tRepertoire* lost = lostFolder(s)) subs.push_back(lost);
    for (const tRepertoire* sub : subs) {
        const bool lostRoot = s.extra != nullptr && sub == s.extra->lostRoot.get();
        if (!lostRoot && !isEntry(s, sub->Donnees)) continue;
        out.push_back({&sub->Donnees, sub, names.unique(safeName(lostRoot ? std::string(analysis::kLostCaption) : nameOf(s, sub->Donnees))), false});
    }
    return out;
}

void collectRecoveredPaths(const TreeSource& s, const tRepertoire& dir, const std::string& prefix, bool top,
                           std::unordered_map<const tDonneesFichier*, std::string>& out) {
    for (const NamedEntry& e : namedEntries(s, dir, top)) {
        out.emplace(e.d, prefix + e.name);
        if (e.sub != nullptr) collectRecoveredPaths(s, *e.sub, prefix + e.name + "/", false, out);
    }
}

bool recoverFolder(RunContext& c, RecoveryResult& r, base::OutputFolder& folder, const tRepertoire& dir,
                   const std::string& prefix, bool top) {
    const std::vector<NamedEntry> entries = namedEntries(c.source, dir, top);
    for (const NamedEntry& e : entries) {
        if (e.sub != nullptr) continue;
        if (!recoverFile(c, r, folder, *e.d, e.name, prefix + e.name, e.renamed)) return false;
    }
    for (const NamedEntry& e : entries) {
        if (e.sub == nullptr) continue;
        const tRepertoire* sub = e.sub;
        const std::string& name = e.name;
        base::OutputFolder child = c.options.sink ? base::OutputFolder() : folder.subfolder(name);
        if (!child && !c.options.sink) {
            // A link or a file under the folder's name is never entered: its files are skipped.
            skipAll(c, r, *sub, prefix + name + "/", child.errorSaid());
            continue;
        }
        if (!recoverFolder(c, r, child, *sub, prefix + name + "/", false)) return false;
        const std::time_t t = recoveredTime(sub->Donnees.Date, sub->Donnees.Heure);
        const timespec times[2] = {{t, 0}, {t, 0}};
        if (!c.options.sink) (void)::utimensat(AT_FDCWD, (c.destination + "/" + prefix + name).c_str(), times, AT_SYMLINK_NOFOLLOW);
    }
    return true;
}

// The journal of a run, open from its first manifest to its last. A run that goes on appends to
// the killed run's journal, so that a second kill still leaves the first one's records; a new
// run empties it.
class JournalScope {
public:
    JournalScope(RunContext& c, const std::string& destination) : m_c(c) {
        c.folderFd = ::open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (c.folderFd < 0) return;
        const int flags = O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (c.resumed ? 0 : O_TRUNC);
        const std::string name(kJournal);
        int fd;
        do {
            fd = ::openat(c.folderFd, name.c_str(), flags, 0644);
        } while (fd < 0 && errno == EINTR);
        struct stat st {};
        if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
            ::close(fd);
            fd = -1;
        }
        c.journalFd = fd;
    }
    ~JournalScope() {
        if (m_c.journalFd >= 0) ::close(m_c.journalFd);
        if (m_c.folderFd >= 0) ::close(m_c.folderFd);
        m_c.journalFd = m_c.folderFd = -1;
    }
    JournalScope(const JournalScope&) = delete;
    JournalScope& operator=(const JournalScope&) = delete;

    void remove() const {
        if (m_c.folderFd < 0) return;
        const std::string name(kJournal);
        struct stat st {};
        if (::fstatat(m_c.folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
            (void)::unlinkat(m_c.folderFd, name.c_str(), 0);
    }

private:
    RunContext& m_c;
};

bool writeWhole(base::OutputFolder& folder, std::string_view name, const std::string& text, std::string& error) {
    base::OutputFile out = folder.create(name);
    const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
    if (out && out.write({p, text.size()}) && out.commit() && out.status() == base::OutputStatus::Ok) return true;
    error = out.error();
    return false;
}

// The manifests are replaced at each step of a run, through a folder of their own that may replace.
void writeManifest(RunContext& c, RecoveryResult& r, bool complete) {
    const ManifestHead head{c.source, c.options.onBad, c.destination, c.stop};
    if (c.options.sink) {
        const std::string json = manifestJsonText(head, r, complete), text = manifestText(head, r, complete);
        const auto bytes = [](const std::string& t) { return std::span(reinterpret_cast<const std::uint8_t*>(t.data()), t.size()); };
        if (!c.options.sink(std::string(kManifestJson), bytes(json)) || !c.options.sink(std::string(kManifestText), bytes(text)))
            r.manifestError = base::tr("le manifeste n'a pas pu être écrit");
        return;
    }
    base::OutputFolder folder = base::OutputFolder::open(c.destination, c.f.Disque, {.force = true});
    std::string error = folder.error();
    if (folder && writeWhole(folder, kManifestJson, manifestJsonText(head, r, complete), error) &&
        writeWhole(folder, kManifestText, manifestText(head, r, complete), error))
        r.manifestError.clear();
    else
        r.manifestError = base::format(base::tr("le manifeste n'a pas pu être écrit dans %1 : %2"), {c.destination, error});
}

}  // namespace

std::size_t RecoveryResult::count(FileStatus status) const {
    return static_cast<std::size_t>(std::count_if(files.begin(), files.end(), [&](const auto& f) { return f.status == status; }));
}

bool RecoveryResult::allIntact() const {
    return end == RunEnd::Complete && count(FileStatus::Intact) == files.size() && incompleteFolders.empty();
}

std::unordered_map<const tDonneesFichier*, std::string> recoveredPaths(const TreeSource& source) {
    std::unordered_map<const tDonneesFichier*, std::string> out;
    if (source.node != nullptr) collectRecoveredPaths(source, *source.node, "", true, out);
    return out;
}

std::vector<const RecoveredFile*> filesToCheck(const RecoveryResult& r) {
    std::vector<const RecoveredFile*> out;
    for (const auto& file : r.files)
        if (file.status != FileStatus::Intact) out.push_back(&file);
    return out;
}

std::string unreadableText(const std::vector<std::uint16_t>& sectors) {
    std::string out(base::trn("secteur illisible", "secteurs illisibles", sectors.size()));
    if (!sectors.empty()) out += " " + analysis::sectorList(sectors);
    return out;
}

std::string keptText(const RecoveryResult& r) {
    return base::count(r.keptFromEarlierRun, "fichier déjà récupéré gardé", "fichiers déjà récupérés gardés");
}

std::string summaryLine(const RecoveryResult& r) {
    const std::size_t total = r.files.size();
    const std::size_t intact = r.count(FileStatus::Intact);
    const std::size_t skipped = r.count(FileStatus::Skipped);
    const std::size_t damaged = total - intact - skipped;
    using base::format;
    using base::trn;
    // The states counted with their number, "%1 intact": the same words are marked alone where a
    // file's state is shown, and one catalog cannot hold a text both with and without a plural.
    const auto n = [](std::size_t v) { return std::to_string(v); };
    std::string out = format(base::tr("%1 (%2) : %3, %4"), {base::count(total, "fichier", "fichiers"), copyLabel(r.copy),
                                                            format(trn("%1 intact", "%1 intacts", intact), {n(intact)}),
                                                            format(trn("%1 endommagé", "%1 endommagés", damaged), {n(damaged)})});
    if (skipped != 0) out += ", " + format(trn("%1 ignoré", "%1 ignorés", skipped), {n(skipped)});
    const std::size_t incomplete = r.incompleteFolders.size();
    if (incomplete != 0)
        out = format(base::tr("%1 ; %2"), {out, format(trn("%1 dossier incomplet", "%1 dossiers incomplets", incomplete), {n(incomplete)})});
    return out;
}

const tRepertoire* findFolder(const tRepertoire& root, std::string_view path) {
    const tRepertoire* dir = &root;
    std::size_t start = 0;
    while (start < path.size()) {
        std::size_t end = path.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = path.size();
        const std::string part = foldKey(path.substr(start, end - start));
        start = end + 1;
        if (part.empty()) continue;
        const tRepertoire* next = nullptr;
        for (const auto& sub : dir->SousRepertoires) {
            if (!isEntry(sub->Donnees)) continue;
            if (foldKey(analysis::nodeName(sub->Donnees)) == part || (!sub->Donnees.longName.empty() && foldKey(sub->Donnees.longName) == part)) {
                next = sub.get();
                break;
            }
        }
        if (next == nullptr) return nullptr;
        dir = next;
    }
    return dir;
}

RecoveryResult recoverTree(analysis::Volume& f, const TreeSource& source, const std::string& destination,
                           const RecoveryOptions& options) {
    RecoveryResult r;
    r.copy = source.copy;
    if (source.node == nullptr || source.map == nullptr) {
        r.refusal = RefusalReason::NoTree;
        r.error = base::format(base::tr("la FAT %1 n'a pas d'arborescence"), {source.copy});
        return r;
    }
    const std::size_t B = f.F()[disk::id_NbOctetsSecteur];
    if (B == 0 || B > disk::kBufferBytes) {
        r.refusal = RefusalReason::SectorSize;
        r.error = base::format(base::tr("les secteurs de ce format comptent %1 octets : le programme ne peut récupérer que des "
                                        "secteurs de 1 à 1024 octets"),
                               {std::to_string(B)});
        return r;
    }
    base::OutputFolder folder;
    if (!options.sink) folder = base::OutputFolder::open(destination, f.Disque, {.force = options.force});
    if (!folder && !options.sink) {
        r.refusal = RefusalReason::Destination;
        r.error = folder.error();
        return r;
    }

    RunContext c(f, source, options, destination);
    const std::uint64_t dataSectors = f.NbSecteurs > f.ZoneFichiers ? f.NbSecteurs - f.ZoneFichiers : 0;
    c.filesLeft = (dataSectors + f.F()[disk::id_NbSecteursRacine]) * B / disk::kEntryBytes;
    c.bytesLeft = 2 * std::uint64_t{f.NbSecteurs} * B;
    const std::string manifestPath = destination + "/" + std::string(kManifestJson);
    if (!options.sink) c.earlier = readEarlierRun(destination, source);
    if (c.earlier.found) {
        const bool ours = c.earlier.ours, complete = c.earlier.complete;
        if (!options.force && (!ours || complete)) {
            r.refusal = complete ? RefusalReason::AlreadyComplete : RefusalReason::OtherManifest;
            r.error = base::format(
                complete ? base::tr("le dossier %1 contient déjà une récupération complète de cette source (--force pour la refaire)")
                         : base::tr("le dossier %1 contient le manifeste d'une autre récupération (--force pour le remplacer)"),
                {destination});
            return r;
        }
        if (ours && !complete) r.resumed = c.resumed = true;
        // What a run killed outright left half written goes before anything else is written.
        if (ours) (void)removePartialLeftovers(destination, {}, true);
    } else if (!options.sink && !options.force && ::faccessat(AT_FDCWD, manifestPath.c_str(), F_OK, AT_SYMLINK_NOFOLLOW) == 0) {
        r.refusal = RefusalReason::UnreadableManifest;
        r.error = base::format(base::tr("le dossier %1 contient un manifeste illisible (--force pour le remplacer)"), {destination});
        return r;
    }

    const disk::PositionGuard restore(f);
    if (source.damage != nullptr)
        for (const auto& entry : source.damage->entries) c.known.emplace(entry.node, &entry);
    // Folders whose listing could not be read whole: their lost entries are no file of the run,
    // so they are reported as folders, as the damage list knows them.
    if (source.damage != nullptr) {
        std::unordered_set<const tDonneesFichier*> under;
        const auto collect = [&under](const auto& self, const tRepertoire& d) -> void {
            under.insert(&d.Donnees);
            for (const auto& sub : d.SousRepertoires) self(self, *sub);
        };
        collect(collect, *source.node);
        for (const auto& entry : source.damage->entries) {
            if (!entry.directory || under.count(entry.node) == 0) continue;
            const std::string path = entry.path.empty() ? std::string("/") : entry.path;
            if (entry.listingIncomplete) r.incompleteFolders.push_back({path, entry.unreadable});
            else if ((entry.node->entryFlags & analysis::kListingShared) != 0) r.incompleteFolders.push_back({path, {}, true});
        }
    }
    // The damage list knows live folders only: a deleted folder the tree stopped reading is said here.
    if (source.deleted && source.extra != nullptr) {
        const auto cut = [&](const auto& self, const tRepertoire& d, const std::string& path) -> void {
            for (const auto& sub : d.SousRepertoires) {
                if (!isEntry(source, sub->Donnees)) continue;
                const std::string here = path + "/" + analysis::nodeName(sub->Donnees);
                if (deletedOf(source, sub->Donnees) != nullptr && (sub->Donnees.entryFlags & analysis::kListingCut) != 0)
                    r.incompleteFolders.push_back({here, {}});
                self(self, *sub, here);
            }
        };
        cut(cut, *source.node, source.folder == "/" ? std::string() : source.folder);
    }
    countWork(source, *source.node, c.progress);
    if (const tRepertoire* lost = lostFolder(source)) countWork(source, *lost, c.progress);

    if (!options.sink)
        for (const std::string_view name : {kManifestJson, kManifestText}) (void)removePartialLeftovers(destination, name);

    // Says "interrupted" from the start: a run killed outright leaves a manifest that says so.
    writeManifest(c, r, false);
    if (!r.manifestError.empty()) {
        r.refusal = RefusalReason::ManifestWrite;
        r.error = r.manifestError;
        return r;
    }
    const JournalScope journal(c, options.sink ? std::string() : destination);   // "": no journal
    const bool whole = recoverFolder(c, r, folder, *source.node, "", true);
    r.end = whole ? RunEnd::Complete : c.end;
    // The data is on the medium before a manifest calls the run complete.
    if (!options.sink && !folder.finish() && whole) {
        r.end = RunEnd::WriteError;
        c.stop = folder.errorSaid();
    }
    writeManifest(c, r, r.end == RunEnd::Complete);
    // The manifest holds every line of the journal now.
    if (r.manifestError.empty()) journal.remove();
    // Not synced itself: lost in a crash, it leaves the interrupted run's, and the next run goes on.
    if (r.end != RunEnd::Complete) r.error = c.stop.shown;
    return r;
}

}  // namespace recovery
