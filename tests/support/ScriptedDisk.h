#pragma once
// A disk for tests: an image in memory, plus scripted faults per logical sector ("17 always
// fails with 0x10; 40 fails twice, then reads; 0 gives 0x80 three times, then reads"), and
// counters of reads and resets.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "disk/DiskService.h"

namespace testsupport {

class ScriptedDisk : public disk::DiskService {
public:
    struct Read {
        std::uint8_t drive, head, track, sector;
        std::uint32_t logical;
        std::size_t size;   // bytes asked for
        std::uint8_t status;
    };

    ScriptedDisk() = default;
    explicit ScriptedDisk(std::vector<std::uint8_t> image) : image(std::move(image)) {}
    explicit ScriptedDisk(std::size_t size, std::uint8_t fill = 0) : image(size, fill) {}

    // The statuses the next reads of this sector give, in order; once they are used up the
    // sector reads normally. A status 0 in the list is a good read.
    void script(std::uint32_t logical, std::vector<std::uint8_t> statuses);
    // Every read of this sector gives status.
    void alwaysFail(std::uint32_t logical, std::uint8_t status = disk::kStatusCrcError);
    // Puts the sector's bytes in the image (geometry of the reads: bytesPerSector).
    void setSector(std::uint32_t logical, std::size_t bytesPerSector, const std::vector<std::uint8_t>& bytes);

    [[nodiscard]] std::uint8_t read(std::uint8_t drive, std::uint8_t head, std::uint8_t track, std::uint8_t sector,
                                    const disk::Geometry& geometry, std::span<std::uint8_t> out) override;
    void reset(std::uint8_t drive) override;
    [[nodiscard]] bool isSource(const std::string& path) const override { return sourcePaths.count(path) != 0; }
    [[nodiscard]] std::optional<std::uint64_t> mediumSize(std::uint8_t) override { return size; }

    [[nodiscard]] int readsOf(std::uint32_t logical) const;
    // Resets that followed a read of this sector.
    [[nodiscard]] int resetsOf(std::uint32_t logical) const;

    std::vector<std::uint8_t> image;
    // Every read gives this status (0x80: no disk in the drive) while it is set.
    std::optional<std::uint8_t> wholeDisk;
    // Reads of another drive give 0x80.
    std::optional<std::uint8_t> onlyDrive;
    // On a failed read, the first garbageBytes bytes of out receive garbage (0xE5 ^ index), as
    // a drive may leave half a sector behind.
    std::size_t garbageBytes = 0;
    std::set<std::string> sourcePaths;   // what isSource() answers true for
    std::optional<std::uint64_t> size;   // what mediumSize() answers; nothing by default
    std::function<void(const Read&)> onRead;   // called at each read, before it returns

    int reads = 0;
    int resets = 0;
    std::vector<Read> log;

private:
    std::map<std::uint32_t, std::deque<std::uint8_t>> m_scripts;
    std::map<std::uint32_t, std::uint8_t> m_always;
    std::map<std::uint32_t, int> m_readsOf;
    std::map<std::uint32_t, int> m_resetsOf;
    std::optional<std::uint32_t> m_lastRead;
};

}  // namespace testsupport
