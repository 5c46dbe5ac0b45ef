#include "disk/FluxDisk.h"

#include <algorithm>
#include <cstring>

#include "base/Translate.h"

namespace disk {

FluxDisk::FluxDisk(std::vector<std::unique_ptr<FluxCapture>> captures, std::optional<FileIdentity> source)
    : m_captures(std::move(captures)), m_source(source) {}

DecodedTrack FluxDisk::decodeTrack(unsigned cylinder, unsigned head, base::Said* error) {
    return decodePhysical(cylinder * step(), cylinder, head, error);
}

DecodedTrack FluxDisk::decodePhysical(unsigned physical, unsigned cylinder, unsigned head, base::Said* error) {
    DecodedTrack pooled;
    for (const auto& capture : m_captures) {
        DecodedTrack one;
        if (capture->hasTrack(physical, head)) {
            if (base::Said why = capture->readTrack(physical, head, m_flux); !why.empty()) {
                if (error && error->empty())
                    *error = base::say(base::trNoop("piste %1 face %2 : %3"),
                                       {std::to_string(physical), std::to_string(head), why});
            } else if (m_flux.cellsGiven) {
                decodeMfm(m_flux.cells, static_cast<std::uint8_t>(cylinder), static_cast<std::uint8_t>(head), one, 0,
                          m_flux.idLimit);
            } else {
                if (m_flux.intervals.empty())
                    fluxToCellsBe16(std::span(m_flux.raw).first(m_flux.rawBytes), m_flux.revolutionStarts, m_flux.tickNs, m_cells);
                else
                    fluxToCells(m_flux.intervals, m_flux.revolutionStarts, m_flux.tickNs, m_cells);
                decodeMfm(m_cells, static_cast<std::uint8_t>(cylinder), static_cast<std::uint8_t>(head), one);
            }
        }
        poolTracks(pooled, one);
    }
    return pooled;
}

unsigned FluxDisk::step() {
    if (m_step) return m_step;
    m_step = 1;
    unsigned cylinders = 0;
    for (const auto& c : m_captures) cylinders = std::max(cylinders, c->cylinders());
    // Only a capture of more tracks than a 40-track disk has can be double-stepped.
    if (cylinders < 60) return m_step;
    // Physical track p names cylinder p / 2 on both tracks looked at, on the first side that
    // holds IDs, by most of its IDs. The tracks decoded for it are kept when the step is one:
    // they are then the disk's own.
    std::map<std::pair<unsigned, unsigned>, Track> looked;
    auto halves = [&](unsigned physical) {
        for (unsigned h = 0; h < 2; ++h) {
            base::Said error;
            DecodedTrack t = decodePhysical(physical, physical, h, &error);
            unsigned half = 0, whole = 0;
            for (const SectorCopies& s : t.sectors) {
                if (s.idRevolutions.empty()) continue;
                half += s.idCylinder == physical / 2;
                whole += s.idCylinder == physical;
            }
            Track& kept = looked[{physical, h}] = verdicts(std::move(t), physical, h);
            kept.error = std::move(error);
            if (half + whole > 0) return half > whole;
        }
        return false;
    };
    if (halves(2) && halves(4))
        m_step = 2;
    else
        m_tracks.merge(looked);
    return m_step;
}

bool FluxDisk::doubleStepped() { return step() == 2; }

FluxDisk::Track FluxDisk::verdicts(DecodedTrack pooled, unsigned cylinder, unsigned head) {
    Track t;
    std::sort(pooled.sectors.begin(), pooled.sectors.end(),
              [](const SectorCopies& a, const SectorCopies& b) { return a.sector < b.sector; });
    for (const SectorCopies& s : pooled.sectors) {
        FluxSectorReport r;
        r.cylinder = static_cast<std::uint8_t>(cylinder);
        r.head = static_cast<std::uint8_t>(head);
        r.sector = s.sector;
        r.verdict = chooseSector(s);
        if (!s.idRevolutions.empty()) r.firstRevolution = s.idRevolutions.front();
        t.sectors.emplace_back(s.sector, std::move(r));
    }
    t.mismatches = std::move(pooled.mismatches);
    return t;
}

const FluxDisk::Track& FluxDisk::track(unsigned cylinder, unsigned head) {
    (void)step();
    const auto key = std::pair{cylinder, head};
    if (const auto it = m_tracks.find(key); it != m_tracks.end()) return it->second;
    base::Said error;
    DecodedTrack pooled = decodeTrack(cylinder, head, &error);
    Track t = verdicts(std::move(pooled), cylinder, head);
    t.error = std::move(error);
    return m_tracks.emplace(key, std::move(t)).first->second;
}

std::uint8_t FluxDisk::read(std::uint8_t drive, std::uint8_t head, std::uint8_t cylinder, std::uint8_t sector,
                            const Geometry& geometry, std::span<std::uint8_t> out) {
    (void)drive;
    if (!validPosition(geometry, head, sector)) return kStatusSectorNotFound;
    m_lastGeometry = geometry;
    const Track& t = track(cylinder, head);
    const auto it = std::find_if(t.sectors.begin(), t.sectors.end(), [&](const auto& s) { return s.first == sector; });
    if (it == t.sectors.end()) return kStatusSectorNotFound;
    const SectorVerdict& v = it->second.verdict;
    if (v.status == kStatusSectorNotFound || v.bytes.empty()) return kStatusSectorNotFound;
    const std::size_t n = std::min(out.size(), v.bytes.size());
    std::memcpy(out.data(), v.bytes.data(), n);
    if (v.status != kStatusOk || v.bytes.size() != out.size()) return kStatusCrcError;
    return kStatusOk;
}

bool FluxDisk::isSource(const std::string& path) const {
    const auto other = FileIdentity::ofPath(path);
    if (!other) return false;
    if (m_source && other->sameAs(*m_source)) return true;
    for (const auto& c : m_captures)
        for (const std::string& f : c->files())
            if (const auto id = FileIdentity::ofPath(f); id && id->sameAs(*other)) return true;
    return false;
}

ContainerGeometry FluxDisk::geometry() {
    if (m_geometry) return *m_geometry;
    unsigned cylinders = 0, heads = 0;
    for (const auto& c : m_captures) {
        cylinders = std::max(cylinders, c->cylinders());
        heads = std::max(heads, c->heads());
    }
    cylinders = (cylinders + step() - 1) / step();
    // The sectors per track and their size from the first cylinder; the last cylinder that
    // holds any sector from the top down.
    ContainerGeometry g{0, static_cast<std::uint16_t>(std::max(heads, 1u)), 0, 512};
    std::map<std::uint8_t, unsigned> sizes;
    for (unsigned h = 0; h < heads; ++h)
        for (const auto& [n, r] : track(0, h).sectors) {
            g.sectorsPerTrack = std::max<std::uint16_t>(g.sectorsPerTrack, n);
            if (!r.verdict.bytes.empty()) ++sizes[static_cast<std::uint8_t>(std::min<std::size_t>(r.verdict.bytes.size() / 128, 255))];
        }
    unsigned best = 0;
    for (const auto& [units, count] : sizes)
        if (count > best) {
            best = count;
            g.bytesPerSector = static_cast<std::uint16_t>(units * 128u);
        }
    for (unsigned c = cylinders; c-- > 0;) {
        bool any = false;
        for (unsigned h = 0; h < heads && !any; ++h) any = !track(c, h).sectors.empty();
        if (any) {
            g.cylinders = static_cast<std::uint16_t>(c + 1);
            break;
        }
    }
    m_geometry = g;
    return g;
}

std::optional<std::uint64_t> FluxDisk::mediumSize(std::uint8_t drive) {
    (void)drive;
    const ContainerGeometry g = geometry();
    if (g.cylinders == 0 || g.sectorsPerTrack == 0) return std::nullopt;
    return std::uint64_t{g.cylinders} * g.heads * g.sectorsPerTrack * g.bytesPerSector;
}

std::vector<FluxSectorReport> FluxDisk::survey(const std::function<bool(unsigned, unsigned)>& progress) {
    const ContainerGeometry g = geometry();
    std::vector<FluxSectorReport> out;
    const unsigned total = unsigned{g.cylinders} * g.heads;
    for (unsigned c = 0; c < g.cylinders; ++c) {
        for (unsigned h = 0; h < g.heads; ++h) {
            if (progress && !progress(c * g.heads + h, total)) return out;
            const Track& t = track(c, h);
            std::vector<bool> seen(256, false);
            for (const auto& [n, r] : t.sectors) seen[n] = true;
            std::size_t i = 0;
            // The sectors the disk's shape expects, missing ones among them, then any other.
            for (unsigned s = 1; s <= g.sectorsPerTrack; ++s) {
                while (i < t.sectors.size() && t.sectors[i].first < s) out.push_back(t.sectors[i++].second);
                if (i < t.sectors.size() && t.sectors[i].first == s) {
                    out.push_back(t.sectors[i++].second);
                } else {
                    FluxSectorReport missing;
                    missing.cylinder = static_cast<std::uint8_t>(c);
                    missing.head = static_cast<std::uint8_t>(h);
                    missing.sector = static_cast<std::uint8_t>(s);
                    out.push_back(std::move(missing));
                }
            }
            for (; i < t.sectors.size(); ++i) out.push_back(t.sectors[i].second);
        }
    }
    return out;
}

template <class Visit>
bool FluxDisk::forEachSector(std::uint64_t size, Visit visit) {
    const ContainerGeometry own = geometry();
    const Geometry g = m_lastGeometry.value_or(Geometry{own.heads, own.sectorsPerTrack, own.bytesPerSector});
    if (g.bytesPerSector == 0 || g.heads == 0 || g.sectorsPerTrack == 0) return false;
    const std::uint64_t count = (size + g.bytesPerSector - 1) / g.bytesPerSector;
    for (std::uint64_t n = 0; n < count; ++n) {
        const std::uint64_t cyl = n / (std::uint64_t{g.heads} * g.sectorsPerTrack);
        if (cyl > 255) break;
        const auto head = static_cast<unsigned>(n / g.sectorsPerTrack % g.heads);
        const auto sector = static_cast<std::uint8_t>(n % g.sectorsPerTrack + 1);
        const Track& t = track(static_cast<unsigned>(cyl), head);
        const auto it = std::find_if(t.sectors.begin(), t.sectors.end(), [&](const auto& s) { return s.first == sector; });
        // A copy of another size than the geometry's counts as no copy of this sector.
        const FluxSectorReport* report =
            it != t.sectors.end() && it->second.verdict.bytes.size() == g.bytesPerSector ? &it->second : nullptr;
        const std::uint64_t begin = n * g.bytesPerSector;
        visit(begin, std::min<std::uint64_t>(begin + g.bytesPerSector, size), report);
    }
    return true;
}

std::vector<std::pair<std::uint64_t, std::uint64_t>> FluxDisk::knownUnreadable(std::uint8_t drive, std::uint64_t size) {
    (void)drive;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
    forEachSector(size, [&](std::uint64_t begin, std::uint64_t end, const FluxSectorReport* report) {
        if (report != nullptr && report->verdict.status == kStatusOk) return;
        if (!out.empty() && out.back().second == begin)
            out.back().second = end;
        else
            out.emplace_back(begin, end);
    });
    return out;
}

std::vector<DiskService::LateRead> FluxDisk::knownLateReads(std::uint8_t drive, std::uint64_t size) {
    (void)drive;
    std::vector<LateRead> out;
    forEachSector(size, [&](std::uint64_t begin, std::uint64_t end, const FluxSectorReport* report) {
        if (report != nullptr && report->recoveredLate()) out.push_back({begin, end, report->verdict.vote});
    });
    return out;
}

std::vector<IdMismatch> FluxDisk::mismatches() const {
    std::vector<IdMismatch> out;
    for (const auto& [k, t] : m_tracks) out.insert(out.end(), t.mismatches.begin(), t.mismatches.end());
    return out;
}

std::vector<std::string> FluxDisk::trackErrors() const {
    std::vector<std::string> out;
    for (const auto& [k, t] : m_tracks)
        if (!t.error.empty()) out.push_back(t.error.shown);
    return out;
}

unsigned FluxDisk::revolutions() const {
    unsigned n = 0;
    for (const auto& c : m_captures) n += c->revolutions();
    return n;
}

ContainerInfo FluxDisk::containerInfo() const {
    ContainerInfo info;
    info.kind = m_captures.empty() ? ContainerKind::Scp : m_captures.front()->kind();
    if (m_geometry) info.geometry = *m_geometry;
    if (!m_captures.empty()) info.creator = base::Said{m_captures.front()->creator()};
    std::vector<base::Said> errors;
    for (const auto& [k, t] : m_tracks)
        if (!t.error.empty()) errors.push_back(t.error);
    if (!errors.empty()) {
        const std::size_t others = errors.size() - 1;
        // French keeps one form for every count, as it always did; English agrees with it.
        info.damage =
            others == 0 ? base::say(base::trNoop("Pistes refusées : %1."), {errors.front()})
                        : base::sayBoth("Pistes refusées : %1 (et %2 autres).",
                                        base::trn("Pistes refusées : %1 (et %2 autres).", "Pistes refusées : %1 (et %2 autres).", others),
                                        {errors.front(), std::to_string(others)});
    }
    return info;
}

}  // namespace disk
