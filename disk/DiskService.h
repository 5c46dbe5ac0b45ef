#pragma once
// What the program needs from a floppy drive: read one sector, reset the drive. It stands where
// the BIOS disk service stood, so it speaks in BIOS statuses.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/SourceFiles.h"

namespace disk {

// BIOS int 13h statuses that the backends give.
enum : std::uint8_t {
    kStatusOk = 0x00,
    kStatusSectorNotFound = 0x04,   // past the end of the medium, or a short read
    kStatusCrcError = 0x10,         // the medium delivered no good data for this sector
    kStatusControllerFailure = 0x20,  // the source cannot be used at all (refused, no access)
    kStatusNoMedium = 0x80,         // time-out: no disk, drive not ready, device missing
    // Not a BIOS answer: a track read in one request failed, so what each of its sectors would
    // have given on its own is not known. Only readTrack() gives it, never read().
    kStatusUnknown = 0xFF,
};

// How a drive's (head, track, sector) maps to a byte offset in a linear source: the confirmed
// format's heads, sectors per track and bytes per sector.
struct Geometry {
    std::uint16_t heads = 2;
    std::uint16_t sectorsPerTrack = 18;
    std::uint16_t bytesPerSector = 512;

    // Byte offset of a physical position; sector counts from 1. 64-bit so no wrap is possible.
    [[nodiscard]] constexpr std::uint64_t offset(std::uint8_t head, std::uint8_t track, std::uint8_t sector) const {
        const std::uint64_t lba = (static_cast<std::uint64_t>(track) * heads + head) * sectorsPerTrack +
                                  (sector == 0 ? 0u : sector - 1u);
        return lba * bytesPerSector;
    }
};

struct DiskService : base::SourceFiles {

    // Reads one sector into out (out.size() bytes, the format's sector size). Returns 0 when the
    // sector was read, kStatusNoMedium when there is no medium, another status otherwise. On
    // failure out holds only what the medium delivered, which may be nothing: bytes it did not
    // deliver are left as they were. Never throws.
    [[nodiscard]] virtual std::uint8_t read(std::uint8_t drive, std::uint8_t head, std::uint8_t track,
                                            std::uint8_t sector, const Geometry& geometry,
                                            std::span<std::uint8_t> out) = 0;

    // Reads the whole track (geometry.sectorsPerTrack sectors from sector 1) into out, sector i
    // at (i - 1) * bytesPerSector, and each sector's status into statuses[i - 1]. out must hold
    // sectorsPerTrack * bytesPerSector bytes and statuses sectorsPerTrack entries, or nothing is
    // read and kStatusSectorNotFound is returned. Returns kStatusOk when every sector was read,
    // kStatusNoMedium when there is no medium, otherwise the first failed sector's status. A
    // backend that reads the track in one request and fails marks the sectors it cannot tell
    // apart kStatusUnknown; the caller reads those one by one. A failed sector's bytes are as
    // read() leaves them. This default reads the sectors one by one, in order, and stops at "no
    // medium" (the rest are kStatusUnknown).
    [[nodiscard]] virtual std::uint8_t readTrack(std::uint8_t drive, std::uint8_t head, std::uint8_t track,
                                                 const Geometry& geometry, std::span<std::uint8_t> out,
                                                 std::span<std::uint8_t> statuses);

    // Resets the drive after a failed read. Its outcome is not looked at.
    virtual void reset(std::uint8_t drive) = 0;

    // isSource() and isSourceMap() (base::SourceFiles): a file or device this service reads
    // from (same device and inode), so that a rebuilt file can never land on its own source.

    // Byte ranges [first, second) below size that this source knows it cannot deliver without
    // reading them (the areas a ddrescue mapfile does not mark finished), in order. A source that
    // only learns by reading knows none.
    [[nodiscard]] virtual std::vector<std::pair<std::uint64_t, std::uint64_t>> knownUnreadable(std::uint8_t drive,
                                                                                             std::uint64_t size) {
        (void)drive;
        (void)size;
        return {};
    }

    // Byte ranges below size that read good only at a second look: from a later revolution of a
    // flux capture than the first that held them, or by a vote between its copies (vote true).
    // In order; a source that reads every sector at once has none.
    struct LateRead {
        std::uint64_t begin = 0, end = 0;
        bool vote = false;
    };
    [[nodiscard]] virtual std::vector<LateRead> knownLateReads(std::uint8_t drive, std::uint64_t size) {
        (void)drive;
        (void)size;
        return {};
    }

    // The disk in the drive may have changed (the insert prompt was shown, a new disk was asked
    // for): anything remembered of the old one must go. Nothing to do for a source without memory.
    virtual void diskMayHaveChanged(std::uint8_t drive) { (void)drive; }
    // Why the drive's source cannot be used at all (for the user), when its last opening failed for a
    // reason no disk change can mend (a folder, an empty file, no access); empty otherwise.
    [[nodiscard]] virtual std::string whyUnusable(std::uint8_t drive) const {
        (void)drive;
        return {};
    }

    // How many bytes the medium holds, when the source can tell (an image file's size, a
    // device's capacity); nothing when it cannot or cannot be opened. Identification falls back
    // on it when the boot sector says nothing.
    [[nodiscard]] virtual std::optional<std::uint64_t> mediumSize(std::uint8_t drive) {
        (void)drive;
        return std::nullopt;
    }
};

// The default track read, for a backend that overrides readTrack() but falls back on it.
[[nodiscard]] std::uint8_t readTrackBySector(DiskService& disk, std::uint8_t drive, std::uint8_t head,
                                             std::uint8_t track, const Geometry& geometry,
                                             std::span<std::uint8_t> out, std::span<std::uint8_t> statuses);

// The bytes a whole track takes.
[[nodiscard]] constexpr std::size_t trackBytes(const Geometry& g) {
    return static_cast<std::size_t>(g.sectorsPerTrack) * g.bytesPerSector;
}

}  // namespace disk
