#pragma once
// A drive that reads each good sector once: what the disk gave is served from memory while the
// same disk stays in the drive. A floppy turns at 300 rpm, so every read spared is 200 ms and
// less wear on a worn disk.

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "disk/ForwardingDisk.h"

namespace disk {

class ReadCache final : public ForwardingDisk {
public:
    // Sector: a miss reads that sector. Track: a miss reads its whole track in one request (one
    // revolution on a drive) and keeps every sector of it that read; a sector the track read
    // could not tell apart is then read on its own.
    enum class Fetch : std::uint8_t { Sector, Track };

    ReadCache(DiskService& inner, Fetch fetch);                    // inner outlives the cache
    ReadCache(std::unique_ptr<DiskService> inner, Fetch fetch);    // owns inner

    // A sector read good once is copied from memory. Any other is read again from the source
    // every time, so the sector reader's attempts and resets are kept for it. "No medium" from
    // the source forgets everything, as the disk may be another one when it comes back.
    [[nodiscard]] std::uint8_t read(std::uint8_t drive, std::uint8_t head, std::uint8_t track, std::uint8_t sector,
                                    const Geometry& geometry, std::span<std::uint8_t> out) override;
    // From memory when every sector of the track is there, else the source's track read.
    [[nodiscard]] std::uint8_t readTrack(std::uint8_t drive, std::uint8_t head, std::uint8_t track,
                                         const Geometry& geometry, std::span<std::uint8_t> out,
                                         std::span<std::uint8_t> statuses) override;
    void diskMayHaveChanged(std::uint8_t drive) override;

    // Sectors held, all drives together.
    [[nodiscard]] std::size_t size() const { return m_sectors.size(); }

private:
    // A sector is its drive, its byte offset and its size: a change of format that moves the
    // sectors cannot serve the old bytes under a new name.
    using Key = std::tuple<std::uint8_t, std::uint64_t, std::uint16_t>;
    // A track read once in this disk's life: its drive, its first byte, its sector count and size.
    using TrackKey = std::tuple<std::uint8_t, std::uint64_t, std::uint16_t, std::uint16_t>;

    void keep(std::uint8_t drive, std::uint64_t offset, std::span<const std::uint8_t> bytes);
    void forget(std::uint8_t drive);

    Fetch m_fetch;
    std::map<Key, std::vector<std::uint8_t>> m_sectors;
    std::set<TrackKey> m_tracksRead;
};

}  // namespace disk
