#include "disk/ReadCache.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "disk/ImageDisk.h"

namespace disk {

ReadCache::ReadCache(DiskService& inner, Fetch fetch) : ForwardingDisk(inner), m_fetch(fetch) {}

ReadCache::ReadCache(std::unique_ptr<DiskService> inner, Fetch fetch) : ForwardingDisk(std::move(inner)), m_fetch(fetch) {}

void ReadCache::keep(std::uint8_t drive, std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    m_sectors[Key{drive, offset, static_cast<std::uint16_t>(bytes.size())}].assign(bytes.begin(), bytes.end());
}

void ReadCache::forget(std::uint8_t drive) {
    std::erase_if(m_sectors, [drive](const auto& entry) { return std::get<0>(entry.first) == drive; });
    std::erase_if(m_tracksRead, [drive](const TrackKey& key) { return std::get<0>(key) == drive; });
}

void ReadCache::diskMayHaveChanged(std::uint8_t drive) {
    forget(drive);
    ForwardingDisk::diskMayHaveChanged(drive);
}

std::uint8_t ReadCache::read(std::uint8_t drive, std::uint8_t head, std::uint8_t track, std::uint8_t sector,
                             const Geometry& geometry, std::span<std::uint8_t> out) {
    const std::uint16_t bps = geometry.bytesPerSector;
    // Only whole sectors are kept; a shorter or longer request, or a position off the geometry,
    // goes to the source as it is.
    if (!validPosition(geometry, head, sector) || out.size() != bps || bps == 0)
        return ForwardingDisk::read(drive, head, track, sector, geometry, out);
    const std::uint64_t offset = geometry.offset(head, track, sector);
    if (const auto hit = m_sectors.find(Key{drive, offset, bps}); hit != m_sectors.end()) {
        std::memcpy(out.data(), hit->second.data(), bps);
        return kStatusOk;
    }

    const std::uint64_t trackStart = geometry.offset(head, track, 1);
    const TrackKey trackKey{drive, trackStart, geometry.sectorsPerTrack, bps};
    if (m_fetch == Fetch::Track && geometry.sectorsPerTrack <= 255 && !m_tracksRead.contains(trackKey)) {
        std::vector<std::uint8_t> bytes(trackBytes(geometry));
        std::vector<std::uint8_t> statuses(geometry.sectorsPerTrack, kStatusUnknown);
        const std::uint8_t status = readTrack(drive, head, track, geometry, bytes, statuses);
        if (status == kStatusNoMedium) return status;
        const std::uint8_t mine = statuses[sector - 1u];
        if (mine == kStatusOk) {
            std::memcpy(out.data(), bytes.data() + static_cast<std::size_t>(sector - 1u) * bps, bps);
            return kStatusOk;
        }
        // That sector's own read is the attempt the caller asked for: do not read it twice.
        if (mine != kStatusUnknown) return mine;
    }

    const std::uint8_t status = ForwardingDisk::read(drive, head, track, sector, geometry, out);
    if (status == kStatusOk) keep(drive, offset, out);
    if (status == kStatusNoMedium) forget(drive);
    return status;
}

std::uint8_t ReadCache::readTrack(std::uint8_t drive, std::uint8_t head, std::uint8_t track,
                                  const Geometry& geometry, std::span<std::uint8_t> out,
                                  std::span<std::uint8_t> statuses) {
    if (!validTrack(geometry, head, out, statuses)) return kStatusSectorNotFound;
    const std::uint16_t bps = geometry.bytesPerSector;
    const std::size_t spt = geometry.sectorsPerTrack;
    bool all = true;
    for (std::size_t i = 0; i < spt && all; ++i)
        all = m_sectors.contains(Key{drive, geometry.offset(head, track, static_cast<std::uint8_t>(i + 1)), bps});
    if (all) {
        for (std::size_t i = 0; i < spt; ++i) {
            const auto& bytes = m_sectors.at(Key{drive, geometry.offset(head, track, static_cast<std::uint8_t>(i + 1)), bps});
            std::memcpy(out.data() + i * bps, bytes.data(), bps);
            statuses[i] = kStatusOk;
        }
        return kStatusOk;
    }

    const std::uint8_t status = ForwardingDisk::readTrack(drive, head, track, geometry, out, statuses);
    if (status == kStatusNoMedium) {
        forget(drive);
        return status;
    }
    m_tracksRead.insert(TrackKey{drive, geometry.offset(head, track, 1), geometry.sectorsPerTrack, bps});
    for (std::size_t i = 0; i < spt; ++i)
        if (statuses[i] == kStatusOk)
            keep(drive, geometry.offset(head, track, static_cast<std::uint8_t>(i + 1)),
                 std::span<const std::uint8_t>(out.data() + i * bps, bps));
    return status;
}

}  // namespace disk
