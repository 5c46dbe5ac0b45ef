#pragma once
// A flux capture read as a drive: each track is decoded when a sector of it is first asked for,
// every revolution of it, and only the verdict on each sector is kept.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "disk/Container.h"
#include "disk/DiskService.h"
#include "disk/FluxCapture.h"
#include "disk/FluxDecoder.h"
#include "disk/ImageDisk.h"

namespace disk {

// One sector of the survey.
struct FluxSectorReport {
    std::uint8_t cylinder = 0, head = 0, sector = 0;
    SectorVerdict verdict;
    std::int32_t firstRevolution = -1;   // where a good ID was first seen
    // Read, but not from the first revolution that held it, or by vote.
    [[nodiscard]] bool recoveredLate() const {
        return verdict.status == 0 && (verdict.vote || (verdict.firstGood >= 0 && verdict.firstGood != firstRevolution));
    }
};

class FluxDisk final : public DiskService, public ContainerSource {
public:
    FluxDisk(std::vector<std::unique_ptr<FluxCapture>> captures, std::optional<FileIdentity> source);

    // The verdict on the sector whose ID has this number, on the physical track; a sector of
    // another size than the geometry's is kStatusCrcError with the bytes both sizes share.
    [[nodiscard]] std::uint8_t read(std::uint8_t drive, std::uint8_t head, std::uint8_t track, std::uint8_t sector,
                                    const Geometry& geometry, std::span<std::uint8_t> out) override;
    void reset(std::uint8_t drive) override { (void)drive; }
    [[nodiscard]] bool isSource(const std::string& path) const override;
    [[nodiscard]] std::optional<std::uint64_t> mediumSize(std::uint8_t drive) override;
    // Every sector below size without a good copy, in the geometry of the last read (else the
    // capture's own): the whole capture is decoded for it.
    [[nodiscard]] std::vector<std::pair<std::uint64_t, std::uint64_t>> knownUnreadable(std::uint8_t drive,
                                                                                     std::uint64_t size) override;
    [[nodiscard]] std::vector<LateRead> knownLateReads(std::uint8_t drive, std::uint64_t size) override;
    [[nodiscard]] ContainerInfo containerInfo() const override;

    // Every sector of every track the capture holds, in track order then sector number, the
    // sectors the geometry expects and no ID gave among them as missing. progress(done, total)
    // per track may return false to stop.
    [[nodiscard]] std::vector<FluxSectorReport> survey(const std::function<bool(unsigned, unsigned)>& progress = {});
    // IDs found on a track they do not name, over the tracks decoded so far.
    [[nodiscard]] std::vector<IdMismatch> mismatches() const;
    // Why tracks could not be used (for the user), over the tracks decoded so far.
    [[nodiscard]] std::vector<std::string> trackErrors() const;
    [[nodiscard]] unsigned revolutions() const;
    // The disk's shape as the decoded IDs give it: the cylinders up to the last one holding
    // sectors (a capture often holds a few empty tracks past the disk's end).
    [[nodiscard]] ContainerGeometry geometry();

    // All the copies of one track, for pooling with other captures.
    // The captures read, given up to be pooled with others; nothing is read here after.
    [[nodiscard]] std::vector<std::unique_ptr<FluxCapture>> releaseCaptures() {
        m_tracks.clear();
        m_geometry.reset();
        m_step = 0;
        return std::move(m_captures);
    }

    // error gets why the track could not be read, when it is empty. The cylinder is the disk's:
    // on a double-stepped capture it is read from the physical track twice its number.
    [[nodiscard]] DecodedTrack decodeTrack(unsigned cylinder, unsigned head, base::Said* error = nullptr);

    // A 40-track disk captured on an 80-track drive: only every other physical track holds the
    // disk's (the ones between are empty or the ghost of a neighbour), as the IDs' cylinder
    // numbers tell on the physical tracks 2 and 4.
    [[nodiscard]] bool doubleStepped();

private:
    struct Track {
        std::vector<std::pair<std::uint8_t, FluxSectorReport>> sectors;
        std::vector<IdMismatch> mismatches;
        base::Said error;
    };
    const Track& track(unsigned cylinder, unsigned head);
    // Calls visit(begin, end, report) for each sector of the first `size` bytes of the disk in
    // logical order, report null where no ID named that sector; false when there is no geometry.
    template <class Visit>
    bool forEachSector(std::uint64_t size, Visit visit);
    [[nodiscard]] static Track verdicts(DecodedTrack pooled, unsigned cylinder, unsigned head);
    [[nodiscard]] DecodedTrack decodePhysical(unsigned physical, unsigned cylinder, unsigned head, base::Said* error);
    [[nodiscard]] unsigned step();

    std::vector<std::unique_ptr<FluxCapture>> m_captures;
    std::optional<FileIdentity> m_source;
    std::map<std::pair<unsigned, unsigned>, Track> m_tracks;
    std::optional<Geometry> m_lastGeometry;
    std::optional<ContainerGeometry> m_geometry;
    unsigned m_step = 0;   // physical tracks per cylinder of the disk; 0 until it is known
    CellStream m_cells;   // reused from track to track
    TrackFlux m_flux;
};

}  // namespace disk
