#include "tests/support/DriveModel.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdlib>

#include "disk/ImageDisk.h"

namespace testsupport {

DriveModel::DriveModel(std::vector<std::uint8_t> image, const disk::Geometry& geometry)
    : m_image(std::move(image)), m_geometry(geometry) {}

double DriveModel::angleMs() const { return std::fmod(m_clockMs, kRevolutionMs); }

void DriveModel::waitFor(double angle) {
    double wait = angle - angleMs();
    if (wait < -1e-9) wait += kRevolutionMs;
    m_clockMs += std::max(wait, 0.0);
}

void DriveModel::moveTo(std::uint8_t cylinder, std::uint8_t head) {
    if (m_head >= 0 && (cylinder != m_cylinder || head != m_head)) ++m_counters.trackMoves;
    if (cylinder != m_cylinder) {
        const auto steps = static_cast<std::size_t>(std::abs(int(cylinder) - int(m_cylinder)));
        m_counters.cylindersStepped += steps;
        m_clockMs += static_cast<double>(steps) * kStepMs + kSettleMs;
        m_cylinder = cylinder;
    }
    m_head = head;
    m_tracksSeen.insert({cylinder, head});
}

bool DriveModel::touch(std::uint32_t lba) {
    ++m_counters.sectorsRead;
    ++m_readsOf[lba];
    m_sectorsSeen.insert(lba);
    const auto weak = m_weak.find(lba);
    if (weak == m_weak.end() || weak->second == 0) return true;
    if (weak->second != kAlways) --weak->second;
    return false;
}

unsigned DriveModel::readsOf(std::uint32_t lba) const {
    const auto it = m_readsOf.find(lba);
    return it == m_readsOf.end() ? 0 : it->second;
}

std::uint8_t DriveModel::read(std::uint8_t drive, std::uint8_t head, std::uint8_t track, std::uint8_t sector,
                              const disk::Geometry& geometry, std::span<std::uint8_t> out) {
    (void)drive;
    if (removed) return disk::kStatusNoMedium;
    ++m_counters.requests;
    moveTo(track, head);
    const double sectorMs = kRevolutionMs / m_geometry.sectorsPerTrack;
    const std::uint64_t offset = geometry.offset(head, track, sector);
    if (!disk::validPosition(geometry, head, sector) || offset + out.size() > m_image.size()) {
        m_clockMs += 2 * kRevolutionMs;   // the controller looks for the address until the second index
        return disk::kStatusSectorNotFound;
    }
    waitFor((sector - 1) * sectorMs);
    m_clockMs += sectorMs;
    const auto lba = static_cast<std::uint32_t>(offset / m_geometry.bytesPerSector);
    if (!touch(lba)) {
        m_clockMs += kRevolutionMs;   // its own retry: the sector comes round once more
        return disk::kStatusCrcError;
    }
    std::memcpy(out.data(), m_image.data() + offset, out.size());
    return disk::kStatusOk;
}

std::uint8_t DriveModel::readTrack(std::uint8_t drive, std::uint8_t head, std::uint8_t track,
                                   const disk::Geometry& geometry, std::span<std::uint8_t> out,
                                   std::span<std::uint8_t> statuses) {
    (void)drive;
    if (!disk::validTrack(geometry, head, out, statuses)) return disk::kStatusSectorNotFound;
    if (removed) {
        std::fill_n(statuses.begin(), geometry.sectorsPerTrack, disk::kStatusNoMedium);
        return disk::kStatusNoMedium;
    }
    ++m_counters.requests;
    ++m_counters.trackReads;
    moveTo(track, head);
    waitFor(0);   // the read starts at sector 1, at the index
    const std::size_t spt = geometry.sectorsPerTrack;
    const std::size_t bps = geometry.bytesPerSector;
    const double sectorMs = kRevolutionMs / m_geometry.sectorsPerTrack;
    std::uint8_t status = disk::kStatusOk;
    for (std::size_t i = 0; i < spt; ++i) {
        const std::uint64_t offset = geometry.offset(head, track, static_cast<std::uint8_t>(i + 1));
        if (status != disk::kStatusOk) {
            statuses[i] = disk::kStatusUnknown;
            continue;
        }
        if (offset + bps > m_image.size()) {
            statuses[i] = status = disk::kStatusSectorNotFound;
            m_clockMs += 2 * kRevolutionMs;
            continue;
        }
        m_clockMs += sectorMs;
        if (!touch(static_cast<std::uint32_t>(offset / bps))) {
            // The controller stops at the error after its retry; what it read before is
            // delivered, and the driver does not say which of the rest failed.
            m_clockMs += kRevolutionMs;
            statuses[i] = disk::kStatusUnknown;
            status = disk::kStatusCrcError;
            continue;
        }
        std::memcpy(out.data() + i * bps, m_image.data() + offset, bps);
        statuses[i] = disk::kStatusOk;
    }
    return status;
}

double DriveModel::sequentialFloorMs(const disk::Geometry& geometry, std::uint8_t cylinders) {
    const std::size_t trackBytes = std::size_t{geometry.sectorsPerTrack} * geometry.bytesPerSector;
    DriveModel clean(std::vector<std::uint8_t>(trackBytes * geometry.heads * cylinders), geometry);
    std::vector<std::uint8_t> out(trackBytes), statuses(geometry.sectorsPerTrack);
    for (std::uint8_t c = 0; c < cylinders; ++c)
        for (std::uint8_t h = 0; h < geometry.heads; ++h) (void)clean.readTrack(0, h, c, geometry, out, statuses);
    return clean.clockMs();
}

void DriveModel::reset(std::uint8_t drive) {
    (void)drive;
    ++m_counters.resets;
    m_counters.cylindersStepped += m_cylinder;
    m_clockMs += m_cylinder * kStepMs + kSettleMs;
    m_cylinder = 0;
}

}  // namespace testsupport
