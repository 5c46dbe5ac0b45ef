#pragma once
// A 300 rpm floppy drive for tests and benchmarks: it serves an image in memory and charges
// simulated time as the mechanics would, so the cost of a way of reading shows without a drive
// and without the wall clock.
//
// Costs, as a controller spends them: the disk turns at 300 rpm the whole time (200 ms a
// revolution), the track's sectors evenly spaced from the index (sector s passes under the head
// from (s - 1) / spt to s / spt of a revolution); 3 ms per cylinder stepped, plus 15 ms of
// settling after a seek; a head change is free. Every read waits for its first sector to come
// under the head, so a track read right after a step finds sector 1 just gone and waits most of
// a turn. A single-sector read then reads its sector; a track read reads on through the track
// and stops at the first bad sector. A sector that fails is tried once more by the controller
// before it reports, so a failure costs a second pass of that sector (one more revolution); an
// address the controller cannot find costs two revolutions (it gives up at the second index).
// A reset recalibrates: it steps back to cylinder 0 and settles.

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "disk/DiskService.h"

namespace testsupport {

class DriveModel : public disk::DiskService {
public:
    static constexpr double kRevolutionMs = 200.0;
    static constexpr double kStepMs = 3.0;
    static constexpr double kSettleMs = 15.0;

    // image: the disk's bytes in logical order (cylinder, head, sector) with this geometry.
    DriveModel(std::vector<std::uint8_t> image, const disk::Geometry& geometry);

    void setBad(std::uint32_t lba) { m_weak[lba] = kAlways; }
    // Bad for the first `failures` reads of it, good afterwards.
    void setWeak(std::uint32_t lba, unsigned failures) { m_weak[lba] = failures; }
    // No disk: every read gives kStatusNoMedium, at no cost, until it is put back.
    bool removed = false;

    [[nodiscard]] std::uint8_t read(std::uint8_t drive, std::uint8_t head, std::uint8_t track, std::uint8_t sector,
                                    const disk::Geometry& geometry, std::span<std::uint8_t> out) override;
    [[nodiscard]] std::uint8_t readTrack(std::uint8_t drive, std::uint8_t head, std::uint8_t track,
                                         const disk::Geometry& geometry, std::span<std::uint8_t> out,
                                         std::span<std::uint8_t> statuses) override;
    void reset(std::uint8_t drive) override;

    // Simulated time since the model was made, in milliseconds.
    [[nodiscard]] double clockMs() const { return m_clockMs; }
    [[nodiscard]] double revolutions() const { return m_clockMs / kRevolutionMs; }
    // What reading every track of `cylinders` once, in order, with one track read each, costs on
    // this model: the least a reader of the whole disk can spend.
    [[nodiscard]] static double sequentialFloorMs(const disk::Geometry& geometry, std::uint8_t cylinders);

    struct Counters {
        std::size_t requests = 0;      // read() and readTrack() calls that reached the disk
        std::size_t trackReads = 0;
        std::size_t sectorsRead = 0;   // sectors passed to the controller, a track read counting each
        std::size_t trackMoves = 0;    // requests on another (cylinder, head) than the one before
        std::size_t cylindersStepped = 0;
        std::size_t resets = 0;
    };
    [[nodiscard]] const Counters& counters() const { return m_counters; }
    [[nodiscard]] std::size_t distinctSectors() const { return m_sectorsSeen.size(); }
    [[nodiscard]] std::size_t distinctTracks() const { return m_tracksSeen.size(); }
    [[nodiscard]] unsigned readsOf(std::uint32_t lba) const;
    [[nodiscard]] const std::vector<std::uint8_t>& image() const { return m_image; }
    [[nodiscard]] const disk::Geometry& geometry() const { return m_geometry; }

private:
    static constexpr unsigned kAlways = ~0u;

    void moveTo(std::uint8_t cylinder, std::uint8_t head);
    void waitFor(double angleMs);   // until that point of the revolution is under the head
    [[nodiscard]] double angleMs() const;
    // Counts a read of the sector; true when it reads good this time.
    bool touch(std::uint32_t lba);

    std::vector<std::uint8_t> m_image;
    disk::Geometry m_geometry;
    double m_clockMs = 0;
    std::uint8_t m_cylinder = 0;
    int m_head = -1;   // no request yet
    std::map<std::uint32_t, unsigned> m_weak;
    std::map<std::uint32_t, unsigned> m_readsOf;
    std::set<std::uint32_t> m_sectorsSeen;
    std::set<std::pair<int, int>> m_tracksSeen;
    Counters m_counters;
};

}  // namespace testsupport
