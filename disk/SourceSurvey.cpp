#include "disk/SourceSurvey.h"

#include <array>

namespace disk {

std::vector<UnreadableSector> unreadableSectors(DiskService& disk, std::uint8_t drive, const Geometry& geometry,
                                                std::uint16_t count,
                                                const std::function<bool(std::uint16_t, std::uint16_t)>& progress) {
    std::vector<UnreadableSector> out;
    if (geometry.heads == 0 || geometry.sectorsPerTrack == 0 || geometry.bytesPerSector == 0 ||
        geometry.bytesPerSector > kBufferBytes)
        return out;
    std::array<std::uint8_t, kBufferBytes> buffer{};
    const std::span<std::uint8_t> sector(buffer.data(), geometry.bytesPerSector);
    const unsigned perCylinder = static_cast<unsigned>(geometry.heads) * geometry.sectorsPerTrack;
    for (unsigned n = 0; n < count; ++n) {
        if (n % geometry.sectorsPerTrack == 0 && progress && !progress(static_cast<std::uint16_t>(n), count)) break;
        const unsigned track = n / perCylinder;
        if (track > 255) break;   // beyond what a drive can address
        const auto head = static_cast<std::uint8_t>(n % perCylinder / geometry.sectorsPerTrack);
        const auto s = static_cast<std::uint8_t>(n % geometry.sectorsPerTrack + 1);
        const std::uint8_t status = disk.read(drive, head, static_cast<std::uint8_t>(track), s, geometry, sector);
        if (status != kStatusOk)
            out.push_back({static_cast<std::uint16_t>(n), static_cast<std::uint8_t>(track), head, s, status});
    }
    return out;
}

}  // namespace disk
