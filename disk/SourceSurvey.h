#pragma once
// A look at a whole source, sector by sector, for `info`: which sectors it cannot deliver.

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "disk/Container.h"
#include "disk/DiskService.h"
#include "disk/Formats.h"

namespace disk {

struct UnreadableSector {
    std::uint16_t sector = 0;   // logical
    std::uint8_t track = 0, head = 0, sectorInTrack = 0;
    std::uint8_t status = 0;
    friend bool operator==(const UnreadableSector&, const UnreadableSector&) = default;
};

// Reads each of the count logical sectors once, without retries, through the geometry, and lists
// those that fail with their status. progress(done, count) is called every track and may return
// false to stop; the list then holds what was seen.
[[nodiscard]] std::vector<UnreadableSector> unreadableSectors(
    DiskService& disk, std::uint8_t drive, const Geometry& geometry, std::uint16_t count,
    const std::function<bool(std::uint16_t, std::uint16_t)>& progress = {});

}  // namespace disk
