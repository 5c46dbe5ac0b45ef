#include "disk/DiskService.h"

#include <algorithm>

namespace disk {

std::uint8_t readTrackBySector(DiskService& disk, std::uint8_t drive, std::uint8_t head, std::uint8_t track,
                               const Geometry& geometry, std::span<std::uint8_t> out,
                               std::span<std::uint8_t> statuses) {
    const std::size_t spt = geometry.sectorsPerTrack;
    const std::size_t bps = geometry.bytesPerSector;
    if (spt == 0 || bps == 0 || out.size() < spt * bps || statuses.size() < spt) return kStatusSectorNotFound;
    std::uint8_t first = kStatusOk;
    for (std::size_t i = 0; i < spt; ++i) {
        const std::uint8_t status = disk.read(drive, head, track, static_cast<std::uint8_t>(i + 1), geometry,
                                              out.subspan(i * bps, bps));
        statuses[i] = status;
        if (status != kStatusOk && first == kStatusOk) first = status;
        if (status == kStatusNoMedium) {
            std::fill(statuses.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                      statuses.begin() + static_cast<std::ptrdiff_t>(spt), kStatusUnknown);
            return kStatusNoMedium;
        }
    }
    return first;
}

std::uint8_t DiskService::readTrack(std::uint8_t drive, std::uint8_t head, std::uint8_t track,
                                    const Geometry& geometry, std::span<std::uint8_t> out,
                                    std::span<std::uint8_t> statuses) {
    return readTrackBySector(*this, drive, head, track, geometry, out, statuses);
}

}  // namespace disk
