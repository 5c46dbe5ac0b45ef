#include "base/Program.h"
#include "recovery/Imaging.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "disk/ImageDisk.h"
#include "disk/Mapfile.h"
#include "recovery/Digests.h"
#include "recovery/Leftovers.h"
#include "base/OutputFile.h"
#include "base/Translate.h"

namespace recovery {

using disk::FileHandle;
using disk::FileIdentity;
using disk::Geometry;
using disk::MapArea;
using disk::Mapfile;
using disk::DiskService;
using namespace disk;   // the BIOS statuses
using base::format;
using base::tr;

disk::MapfileHeader mapfileHeader(const std::string& commandLine, const std::string& startTime) {
    return {"Dravine " + std::string(base::kVersion), commandLine, startTime};
}

namespace {

std::string sha256Hex(const std::uint8_t* bytes, std::size_t n) { return sha256Of({bytes, n}); }

bool sameFile(const std::string& a, const std::string& b) {
    const auto ia = FileIdentity::ofPath(a);
    const auto ib = FileIdentity::ofPath(b);
    return ia && ib && ia->sameAs(*ib);
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

class Imager {
public:
    Imager(DiskService& source, std::uint8_t drive, const Geometry& g, std::uint32_t sectors,
           const ImagingTarget& target, const ImagingOptions& options, ImagingObserver& observer,
           std::function<double()> clock)
        : m_source(source), m_drive(drive), m_g(g), m_target(target), m_options(options),
          m_observer(observer), m_clock(std::move(clock)) {
        // The last track may be partial: a volume's count need not be whole tracks.
        m_tracks = g.sectorsPerTrack == 0 ? 0 : (sectors + g.sectorsPerTrack - 1u) / g.sectorsPerTrack;
        m_states.assign(sectors, kNotTried);
        mapStates();
        m_trackZero.assign(std::min<std::uint32_t>(g.sectorsPerTrack, sectors), {});
        m_startTime = disk::localTimeText();
    }

    ImagingResult run() {
        if (std::string why = refusal(); !why.empty()) return refused(std::move(why));
        if (std::string why = openTargets(); !why.empty()) return refused(std::move(why));
        m_started = m_clock();

        unsigned pass = m_resumePass;
        if (pass <= 1) {
            m_pass = 1;
            report(0, 0);
            for (std::uint32_t t = 0; t < m_tracks; ++t) {
                bool worked = false;
                if (!firstPass(t, worked)) return stop();
                if (worked && !save(trackEnd(t), kNotTried)) return stop();
                if (worked) report(t, m_tracks - t - 1);
            }
            pass = 2;
        }
        for (; pass <= m_options.passes && m_options.retries > 0 && count(kBad) > 0; ++pass) {
            m_pass = pass;
            // A retry pass starts on a recalibrated drive, as ddrescue's users are told to do.
            m_source.reset(m_drive);
            const std::uint64_t from = pass == m_resumePass ? m_resumePos : 0;
            for (std::uint32_t t = 0; t < m_tracks; ++t) {
                if (trackEnd(t) <= from) continue;
                bool worked = false;
                if (!retryPass(t, from, worked)) return stop();
                if (worked && !save(trackEnd(t), kBad)) return stop();
                if (worked) report(t, 0);
            }
        }
        m_pass = std::max(m_pass, 1u);
        if (!save(0, kGood)) return stop();
        if (!m_image.commit()) {
            writeFailed(format(tr("Erreur d'écriture dans l'image %1. %2"), {m_target.imagePath, m_image.error()}));
            return stop();
        }
        ImagingResult r = result();
        r.outcome = r.bad == 0 && r.notTried == 0 ? ImagingOutcome::Complete : ImagingOutcome::SomeBad;
        return r;
    }

private:
    [[nodiscard]] std::size_t sectorBytes() const { return m_g.bytesPerSector; }
    [[nodiscard]] std::uint64_t totalBytes() const { return static_cast<std::uint64_t>(m_states.size()) * sectorBytes(); }
    [[nodiscard]] std::uint64_t trackEnd(std::uint32_t t) const {
        return static_cast<std::uint64_t>(firstOf(t) + sectorsOf(t)) * sectorBytes();
    }
    // The sectors of track t that belong to the disk: all of them but on a partial last track.
    [[nodiscard]] std::size_t sectorsOf(std::uint32_t t) const {
        return std::min<std::size_t>(m_g.sectorsPerTrack, m_states.size() - firstOf(t));
    }
    [[nodiscard]] std::uint32_t count(char state) const {
        return static_cast<std::uint32_t>(std::count(m_states.begin(), m_states.end(), state));
    }

    std::string refusal() const {
        if (m_options.passes == 0) return tr("Il faut au moins une passe.");
        if (m_g.heads == 0 || m_g.sectorsPerTrack == 0 || m_g.sectorsPerTrack > 255 || m_g.bytesPerSector == 0 ||
            m_states.empty() || (m_tracks + m_g.heads - 1u) / m_g.heads > 256)
            return tr("Le format de la disquette ne permet pas d'en faire une image.");
        const std::string& img = m_target.imagePath;
        const std::string& map = m_target.mapPath;
        if (img.empty() || map.empty()) return tr("Il faut un fichier image et un fichier de correspondance.");
        if (img == map || sameFile(img, map))
            return tr("L'image et son fichier de correspondance doivent être deux fichiers différents.");
        // Replacing either is decided below, from the mapfile; here only what may never be written.
        for (const std::string* p : {&img, &map}) {
            const base::TargetCheck check = base::checkTarget(*p, &m_source, base::OutputOptions{.force = true});
            if (check.refusal != base::Refusal::None) return check.message;
        }
        return {};
    }

    // Opens or creates the image; takes the states from the mapfile when going on.
    std::string openTargets() {
        // A mapfile being replaced when the run was killed outright leaves its temporary file.
        {
            const auto slash = m_target.mapPath.find_last_of('/');
            const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : m_target.mapPath.substr(0, slash);
            (void)removePartialLeftovers(folder, slash == std::string::npos ? m_target.mapPath : m_target.mapPath.substr(slash + 1));
        }
        const bool haveImage = exists(m_target.imagePath);
        const bool haveMap = exists(m_target.mapPath);
        bool fresh = m_options.force || (!haveImage && !haveMap);
        if (!fresh) {
            if (!haveImage)
                return format(tr("Le fichier de correspondance %1 existe mais pas l'image %2 : utilisez --force pour recommencer."),
                              {m_target.mapPath, m_target.imagePath});
            if (!haveMap)
                return format(tr("L'image %1 existe déjà sans son fichier de correspondance %2 : utilisez --force pour la remplacer."),
                              {m_target.imagePath, m_target.mapPath});
            auto loaded = Mapfile::load(m_target.mapPath);
            if (!loaded) return format(tr("%1 Utilisez --force pour recommencer."), {loaded.error});
            if (std::string why = takeStates(*loaded.map); !why.empty()) return why;
            if (std::string why = sameDisk(); !why.empty()) return why;
            m_resumed = true;
        }
        m_image = base::OutputFile::openInPlace(m_target.imagePath, &m_source, base::OutputOptions{.force = true});
        if (!m_image) {
            if (m_image.status() == base::OutputStatus::Refused) return m_image.error();
            return format(tr("Impossible de créer l'image %1. %2"), {m_target.imagePath, m_image.error()});
        }
        // Zeros wherever nothing was read: a fresh image is emptied first, then sized.
        if ((fresh && !m_image.resize(0)) || !m_image.resize(totalBytes()))
            return format(tr("Impossible de donner sa taille à l'image %1. %2"), {m_target.imagePath, m_image.error()});
        m_pass = m_resumed ? m_mapPass : 1;
        if (!save(m_resumed ? m_resumePos : 0, m_resumed ? m_mapStatus : kNotTried))
            return m_writeError;
        return {};
    }

    std::string takeStates(const Mapfile& map) {
        std::uint64_t end = 0;
        for (const MapArea& a : map.areas()) end = std::max(end, a.pos + a.size);
        if (end != totalBytes())
            return format(tr("Le fichier de correspondance %1 couvre %2 octets, la disquette en compte %3 : ce n'est pas celui de "
                             "cette image. Utilisez --force pour recommencer."),
                          {m_target.mapPath, std::to_string(end), std::to_string(totalBytes())});
        const auto& areas = map.areas();
        std::size_t a = 0;
        for (std::size_t i = 0; i < m_states.size(); ++i) {
            const std::uint64_t pos = static_cast<std::uint64_t>(i) * sectorBytes();
            if (map.finished(pos, sectorBytes())) {
                m_states[i] = kGood;
                continue;
            }
            while (a < areas.size() && areas[a].pos + areas[a].size <= pos) ++a;
            const bool untried = a < areas.size() && areas[a].pos <= pos && areas[a].status == '?';
            m_states[i] = untried ? kNotTried : kBad;
        }
        mapStates();
        m_trackZero = map.trackZero(sectorsOf(0));
        m_resumePos = map.currentPos();
        m_lastPos = m_resumePos;
        m_mapStatus = map.currentStatus();
        const unsigned pass = std::max(map.currentPass().value_or(1), 1u);
        m_mapPass = pass;
        // A finished imaging run again retries what is still bad, from the first retry pass.
        if (map.currentStatus() == '+') {
            m_resumePass = 2;
            m_resumePos = 0;
        } else {
            m_resumePass = map.currentStatus() == '?' ? 1 : std::max(pass, 2u);
        }
        if (count(kNotTried) > 0) m_resumePass = 1;
        return {};
    }

    // Track 0 read again before anything is written: a sector that reads good with other bytes
    // than the ones recorded is another disk's, and the image is not mixed with it. A sector that
    // does not read now tells nothing: a failing disk reads some sectors only sometimes. A
    // mapfile that records no sums (ddrescue's, an older one) is checked against the image's
    // bytes of the sectors it marks finished.
    std::string sameDisk() {
        const std::size_t spt = m_g.sectorsPerTrack;
        const std::size_t n = sectorsOf(0);
        const std::size_t B = sectorBytes();
        if (std::any_of(m_trackZero.begin(), m_trackZero.end(), [](const std::string& h) { return h.empty(); })) {
            const FileHandle image(::open(m_target.imagePath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
            std::vector<std::uint8_t> bytes(B);
            for (std::size_t i = 0; i < n && image.isOpen(); ++i)
                if (m_trackZero[i].empty() && m_states[i] == kGood &&
                    ::pread(image.get(), bytes.data(), B, static_cast<off_t>(i * B)) == static_cast<ssize_t>(B))
                    m_trackZero[i] = sha256Hex(bytes.data(), B);
        }
        if (std::all_of(m_trackZero.begin(), m_trackZero.end(), [](const std::string& h) { return h.empty(); })) return {};
        m_track.assign(spt * B, 0);
        std::vector<std::uint8_t> statuses(spt, kStatusUnknown);
        // A disk smaller than a track has its sectors read one by one: none past its end is asked for.
        const std::uint8_t status =
            n == spt ? m_source.readTrack(m_drive, 0, 0, m_g, m_track, statuses) : static_cast<std::uint8_t>(kStatusOk);
        if (status == kStatusNoMedium || status == kStatusControllerFailure) return {};   // the run itself says so
        for (std::size_t i = 0; i < n; ++i) {
            if (m_trackZero[i].empty()) continue;
            const std::uint8_t* bytes = m_track.data() + i * B;
            if (statuses[i] != kStatusOk) {
                m_buffer.assign(B, 0);
                if (m_source.read(m_drive, 0, 0, static_cast<std::uint8_t>(i + 1), m_g, m_buffer) != kStatusOk) continue;
                bytes = m_buffer.data();
            }
            if (sha256Hex(bytes, B) != m_trackZero[i]) {
                m_otherDisk = true;
                return format(tr("La disquette lue n'est pas celle de l'image %1 : son secteur %2 (piste 0) donne d'autres octets "
                                 "que lorsque l'image a été commencée."),
                              {m_target.imagePath, std::to_string(i)});
            }
        }
        return {};
    }

    bool stopAsked() {
        if (m_stopped) return true;
        if (m_observer.stopRequested()) {
            m_stopped = true;
            m_stopMessage = tr("Image interrompue : relancez la même commande pour la continuer.");
            m_stopOutcome = ImagingOutcome::Stopped;
        }
        return m_stopped;
    }

    // True when the source still answers; otherwise the imaging stops there.
    bool sourceAnswers(std::uint8_t status) {
        if (status != kStatusNoMedium && status != kStatusControllerFailure) return true;
        m_stopped = true;
        m_stopOutcome = ImagingOutcome::SourceLost;
        m_stopMessage = status == kStatusNoMedium
                            ? tr("La disquette ne répond plus (pas de disque, lecteur débranché) : l'image est arrêtée, "
                                 "relancez la même commande pour la continuer.")
                            : tr("La source ne peut plus être lue : l'image est arrêtée, relancez la même commande pour la continuer.");
        return false;
    }

    std::uint8_t trackHead(std::uint32_t t) const { return static_cast<std::uint8_t>(t % m_g.heads); }
    std::uint8_t trackCylinder(std::uint32_t t) const { return static_cast<std::uint8_t>(t / m_g.heads); }
    std::size_t firstOf(std::uint32_t t) const { return static_cast<std::size_t>(t) * m_g.sectorsPerTrack; }

    bool writeSector(std::size_t lba, const std::uint8_t* bytes) {
        if (m_image.writeAt(lba * sectorBytes(), std::span<const std::uint8_t>(bytes, sectorBytes()))) return true;
        writeFailed(format(tr("Erreur d'écriture dans l'image %1. %2"), {m_target.imagePath, m_image.error()}));
        return false;
    }

    void writeFailed(std::string why) {
        m_stopped = true;
        m_stopOutcome = ImagingOutcome::WriteFailed;
        m_stopMessage = why;
        m_writeError = std::move(why);
    }

    // The map written is ours, whatever the areas of the one gone on from: a run of sectors of
    // one state is one area.
    void mapStates() {
        m_map = Mapfile();
        for (std::size_t i = 0; i < m_states.size();) {
            std::size_t j = i;
            while (j < m_states.size() && m_states[j] == m_states[i]) ++j;
            (void)m_map.mark(i * sectorBytes(), (j - i) * sectorBytes(), m_states[i]);
            i = j;
        }
    }
    void setState(std::size_t lba, char state) {
        m_states[lba] = state;
        (void)m_map.mark(lba * sectorBytes(), sectorBytes(), state);
    }

    bool markGood(std::size_t lba, const std::uint8_t* bytes) {
        if (!writeSector(lba, bytes)) return false;
        setState(lba, kGood);
        if (lba < m_trackZero.size()) m_trackZero[lba] = sha256Hex(bytes, sectorBytes());
        return true;
    }
    bool markBad(std::size_t lba) {
        // The image keeps zeros there, whatever half a sector the drive may have delivered.
        m_zeros.assign(sectorBytes(), 0);
        if (!writeSector(lba, m_zeros.data())) return false;
        setState(lba, kBad);
        return true;
    }

    bool readOne(std::uint32_t t, std::size_t i, std::uint8_t& status) {
        if (stopAsked()) return false;
        m_buffer.assign(sectorBytes(), 0);
        status = m_source.read(m_drive, trackHead(t), trackCylinder(t), static_cast<std::uint8_t>(i + 1), m_g, m_buffer);
        return sourceAnswers(status);
    }

    bool firstPass(std::uint32_t t, bool& worked) {
        const std::size_t spt = m_g.sectorsPerTrack;
        const std::size_t n = sectorsOf(t);
        const std::size_t first = firstOf(t);
        const auto begin = m_states.begin() + static_cast<std::ptrdiff_t>(first);
        const auto end = begin + static_cast<std::ptrdiff_t>(n);
        if (std::none_of(begin, end, [](char c) { return c == kNotTried; })) return true;
        worked = true;
        m_lastPos = first * sectorBytes();
        std::vector<std::uint8_t> statuses(spt, kStatusUnknown);
        // A track partly done is read sector by sector, so no finished sector is read again; so
        // is a partial last track, so no sector past the disk's end is asked for.
        const bool whole = n == spt && std::all_of(begin, end, [](char c) { return c == kNotTried; });
        if (whole) {
            if (stopAsked()) return false;
            m_track.assign(spt * sectorBytes(), 0);
            const std::uint8_t status =
                m_source.readTrack(m_drive, trackHead(t), trackCylinder(t), m_g, m_track, statuses);
            if (!sourceAnswers(status)) return false;
            for (std::size_t i = 0; i < spt; ++i) {
                if (statuses[i] == kStatusOk && !markGood(first + i, m_track.data() + i * sectorBytes())) return false;
                if (statuses[i] != kStatusOk && statuses[i] != kStatusUnknown && !markBad(first + i)) return false;
            }
        }
        for (std::size_t i = 0; i < n; ++i) {
            if (m_states[first + i] != kNotTried) continue;
            std::uint8_t status = kStatusOk;
            if (!readOne(t, i, status)) return false;
            if (!(status == kStatusOk ? markGood(first + i, m_buffer.data()) : markBad(first + i))) return false;
        }
        return true;
    }

    bool retryPass(std::uint32_t t, std::uint64_t from, bool& worked) {
        const std::size_t first = firstOf(t);
        for (std::size_t i = 0; i < sectorsOf(t); ++i) {
            const std::size_t lba = first + i;
            if (m_states[lba] != kBad || lba * sectorBytes() < from) continue;
            worked = true;
            m_lastPos = lba * sectorBytes();
            for (unsigned attempt = 0; attempt < m_options.retries; ++attempt) {
                std::uint8_t status = kStatusOk;
                if (!readOne(t, i, status)) return false;
                if (status == kStatusOk) {
                    if (!markGood(lba, m_buffer.data())) return false;
                    break;
                }
            }
        }
        return true;
    }

    // Replaces the mapfile; the image's bytes reach the disk first, so the map never says more
    // than the image holds.
    bool save(std::uint64_t pos, char status) {
        if (m_options.sync && m_image && !m_image.syncData()) {
            writeFailed(format(tr("Erreur d'écriture dans l'image %1. %2"), {m_target.imagePath, m_image.error()}));
            return false;
        }
        m_map.setCurrent(pos, status, std::max(m_pass, 1u));
        m_map.setTrackZero(m_trackZero);
        const std::string text = m_map.text(mapfileHeader(m_options.commandLine, m_startTime));
        base::OutputFile map = base::OutputFile::create(m_target.mapPath, &m_source, base::OutputOptions{.force = true});
        if (!map || !map.write(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())) ||
            !map.commit()) {
            writeFailed(format(tr("Impossible d'écrire le fichier de correspondance %1. %2"), {m_target.mapPath, map.error()}));
            return false;
        }
        return true;
    }

    void report(std::uint32_t t, std::uint32_t tracksLeft) {
        ImagingProgress p;
        p.pass = m_pass;
        p.passes = m_options.passes;
        p.cylinder = trackCylinder(t);
        p.head = trackHead(t);
        p.good = count(kGood);
        p.bad = count(kBad);
        p.notTried = count(kNotTried);
        p.total = static_cast<std::uint32_t>(m_states.size());
        p.states = m_states;
        const double elapsed = m_clock() - m_started;
        ++m_reports;
        if (m_reports > 1 && elapsed > 0) {
            // A track read and a retry both cost about a revolution.
            const double perRequest = elapsed / static_cast<double>(m_reports - 1);
            const unsigned retryPassesLeft = m_options.passes > std::max(m_pass, 1u) ? m_options.passes - std::max(m_pass, 1u) : 0;
            p.secondsLeft = perRequest * (tracksLeft + static_cast<double>(p.bad) * m_options.retries * retryPassesLeft);
        }
        m_observer.progress(p);
    }

    ImagingResult result() const {
        ImagingResult r;
        r.good = count(kGood);
        r.bad = count(kBad);
        r.notTried = count(kNotTried);
        r.resumed = m_resumed;
        for (std::size_t i = 0; i < m_states.size(); ++i)
            if (m_states[i] != kGood) r.badSectors.push_back(static_cast<std::uint32_t>(i));
        return r;
    }

    ImagingResult refused(std::string why) const {
        ImagingResult r;
        r.outcome = ImagingOutcome::Refused;
        r.message = std::move(why);
        r.otherDisk = m_otherDisk;
        return r;
    }

    ImagingResult stop() {
        // Whatever stopped it, the mapfile says what was done (unless writing it is what failed).
        if (m_stopOutcome != ImagingOutcome::WriteFailed) {
            const std::uint64_t pos = m_lastPos;
            (void)save(pos, m_pass <= 1 ? kNotTried : kBad);
        }
        ImagingResult r = result();
        r.outcome = m_stopOutcome;
        r.message = m_stopMessage;
        return r;
    }

    DiskService& m_source;
    std::uint8_t m_drive;
    Geometry m_g;
    ImagingTarget m_target;
    ImagingOptions m_options;
    ImagingObserver& m_observer;
    std::function<double()> m_clock;

    std::uint32_t m_tracks = 0;
    std::vector<char> m_states;
    Mapfile m_map;   // m_states as areas
    std::vector<std::string> m_trackZero;   // SHA-256 of each sector of track 0 read good; empty: none
    base::OutputFile m_image;
    std::vector<std::uint8_t> m_track, m_buffer, m_zeros;
    std::string m_startTime;
    double m_started = 0;
    unsigned m_reports = 0;
    unsigned m_pass = 0;
    bool m_resumed = false;
    bool m_otherDisk = false;
    unsigned m_resumePass = 1;
    std::uint64_t m_resumePos = 0;
    char m_mapStatus = kNotTried;
    unsigned m_mapPass = 1;
    std::uint64_t m_lastPos = 0;
    bool m_stopped = false;
    ImagingOutcome m_stopOutcome = ImagingOutcome::Stopped;
    std::string m_stopMessage;
    std::string m_writeError;
};

}  // namespace

ImagingResult imageDisk(DiskService& source, std::uint8_t drive, const Geometry& geometry, std::uint32_t sectors,
                        const ImagingTarget& target, const ImagingOptions& options, ImagingObserver& observer,
                        const std::function<double()>& clockSeconds) {
    std::function<double()> clock = clockSeconds;
    if (!clock)
        clock = [] {
            return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
        };
    Imager imager(source, drive, geometry, sectors, target, options, observer, std::move(clock));
    return imager.run();
}

}  // namespace recovery
