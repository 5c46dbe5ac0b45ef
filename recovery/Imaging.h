#pragma once
// Imaging: a failing disk read once into a raw image, with a GNU ddrescue mapfile that records
// which sectors were read, which are bad and which were not tried yet. Then the work goes on
// from the image and the drive is spared.
//
// Pass 1 reads the tracks in order, each in one request, without retries; a track that fails is
// read again sector by sector, once each. Each later pass starts with a reset of the drive and
// tries every sector still bad up to `retries` times. The mapfile is replaced whole (temporary
// file, then rename) after every track and at every stop, so an imaging cut short by Ctrl-C, a
// pulled drive or a crash goes on from it when run again the same way, and never reads a
// finished sector twice, but for track 0: the mapfile records the sums of its sectors, and a run
// that goes on reads it again first, to refuse a different disk rather than mix two in one
// image. The image holds zeros in the sectors that are not read.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "disk/DiskService.h"
#include "disk/Mapfile.h"

namespace recovery {

struct ImagingOptions {
    unsigned passes = 3;    // pass 1 and the retry passes after it; at least 1
    unsigned retries = 3;   // attempts a bad sector gets in each retry pass
    bool force = false;     // start over an image that cannot be continued
    // The image's bytes and the mapfile reach the disk at every track, so that even a power cut
    // leaves a mapfile that says no more than the image holds.
    bool sync = true;
    std::string commandLine = {};   // written into the mapfile's header
};

// A sector's state, by the status letter the mapfile gives it.
inline constexpr char kNotTried = '?';
inline constexpr char kBad = '-';
inline constexpr char kGood = '+';

struct ImagingProgress {
    unsigned pass = 1;
    unsigned passes = 1;
    std::uint16_t cylinder = 0;
    std::uint8_t head = 0;
    std::uint32_t good = 0, bad = 0, notTried = 0, total = 0;   // sectors
    double secondsLeft = -1;                                    // negative: not known yet
    std::span<const char> states;                               // one per sector, in logical order
};

struct ImagingObserver {
    virtual ~ImagingObserver() = default;
    // After every track, and once before the first.
    virtual void progress(const ImagingProgress& p) { (void)p; }
    // Asked before every request to the drive: true stops the imaging, the mapfile written.
    [[nodiscard]] virtual bool stopRequested() { return false; }
};

enum class ImagingOutcome : std::uint8_t {
    Complete,       // every sector read
    SomeBad,        // done, some sectors stay bad
    Stopped,        // stopRequested()
    SourceLost,     // no medium, or the source failed: the mapfile says where it stopped
    Refused,        // nothing was read: the targets or the options cannot be used
    WriteFailed,    // the image or the mapfile could not be written
};

struct ImagingResult {
    ImagingOutcome outcome = ImagingOutcome::Refused;
    std::string message;   // in the language shown, why it refused or stopped; empty when it ran to its end
    std::uint32_t good = 0, bad = 0, notTried = 0;
    bool resumed = false;  // went on from an existing mapfile
    // Refused: the disk read is not the one the mapfile was begun from (its track 0 differs);
    // message says which sector, each front end says how to start afresh.
    bool otherDisk = false;
    std::vector<std::uint32_t> badSectors;   // logical numbers, in order
};

struct ImagingTarget {
    std::string imagePath;
    std::string mapPath;
};

// Images the first `sectors` sectors of the geometry (logical order) from source's drive: the
// disk's own count, whose last track may be partial; no sector past it is read, counted or
// written. The source is only read.
// Refused before anything is opened: a target that is the source or one of its files, the image
// and the mapfile being one file, a target that is not a regular file, passes 0 (the checks of
// OutputFile). An existing
// image is continued only with its own mapfile covering the same size, and from the disk whose
// track 0 that mapfile records; otherwise it is refused unless options.force, which starts it over. clockSeconds gives the time for the estimate
// (steady clock when empty).
[[nodiscard]] ImagingResult imageDisk(disk::DiskService& source, std::uint8_t drive, const disk::Geometry& geometry,
                                      std::uint32_t sectors, const ImagingTarget& target,
                                      const ImagingOptions& options, ImagingObserver& observer,
                                      const std::function<double()>& clockSeconds = {});

// The header of the mapfiles this program writes: "Created by Dravine <version>", the command
// line and the start time given.
[[nodiscard]] disk::MapfileHeader mapfileHeader(const std::string& commandLine, const std::string& startTime);

}  // namespace recovery
