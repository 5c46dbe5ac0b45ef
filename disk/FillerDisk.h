#pragma once
// The filler that flux tools write in the sectors they could not read, and the source that reads
// a raw image through it.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <span>
#include <string_view>
#include <vector>

#include "disk/ForwardingDisk.h"

namespace disk {

// The text Greaseweazle, FluxEngine and other flux tools write, over and over, in every sector
// they could not decode.
inline constexpr std::string_view kFluxFiller = "-=[BAD SECTOR]=-";

// True when the bytes are nothing but kFluxFiller repeated from the first byte (at least once).
[[nodiscard]] bool isFluxFiller(std::span<const std::uint8_t> bytes);

// Reads through a raw image and, when asked to, turns a sector of pure filler into an unreadable
// one (kStatusCrcError, nothing delivered), counting the sectors it found.
class FillerDisk final : public ForwardingDisk {
public:
    // readAt gives the image's bytes at an offset (how many it delivered), for countFiller();
    // empty: count what was read.
    using ReadAt = std::function<std::size_t(std::uint64_t offset, std::span<std::uint8_t> out)>;
    FillerDisk(std::unique_ptr<DiskService> inner, bool fillerUnreadable, ReadAt readAt = {});

    [[nodiscard]] std::uint8_t read(std::uint8_t drive, std::uint8_t head, std::uint8_t track, std::uint8_t sector,
                                    const Geometry& geometry, std::span<std::uint8_t> out) override;
    // The inner track read, in one request; a filler sector, when it is to be unreadable, is
    // left to a read of its own (kStatusUnknown), which refuses it as read() does.
    [[nodiscard]] std::uint8_t readTrack(std::uint8_t drive, std::uint8_t head, std::uint8_t track,
                                         const Geometry& geometry, std::span<std::uint8_t> out,
                                         std::span<std::uint8_t> statuses) override;
    void diskMayHaveChanged(std::uint8_t drive) override {
        forgetSeen();
        ForwardingDisk::diskMayHaveChanged(drive);
    }
    // The inner source's, and, when filler is unreadable, every sector of pure filler below size,
    // in the sector size of the last read. Found by reading in large pieces the sectors that no
    // read has looked at yet, made only here (when the damage is asked) and kept until the disk
    // may have changed.
    [[nodiscard]] std::vector<std::pair<std::uint64_t, std::uint64_t>> knownUnreadable(std::uint8_t drive,
                                                                                     std::uint64_t size) override;

    void setFillerUnreadable(bool on) { m_fillerUnreadable = on; }
    [[nodiscard]] bool fillerUnreadable() const { return m_fillerUnreadable; }
    // Byte offsets of the filler sectors met so far (counted whether or not they were refused).
    [[nodiscard]] const std::set<std::uint64_t>& fillerFound() const { return m_found; }
    // How many of the first count sectors of bytesPerSector bytes are pure filler (a report's
    // count, which must not cost a read per sector): what the reads and knownUnreadable() found,
    // the sectors none of them looked at read in large pieces.
    [[nodiscard]] std::size_t countFiller(std::uint32_t bytesPerSector, std::uint64_t count) const;
    // Bytes the scans of countFiller() and knownUnreadable() asked of the image so far.
    [[nodiscard]] std::uint64_t scannedBytes() const { return m_scannedBytes; }

private:
    bool m_fillerUnreadable;
    std::set<std::uint64_t> m_found;
    std::vector<std::uint8_t> m_buffer;
    ReadAt m_readAt;
    std::uint32_t m_sectorBytes = 512;
    // What each sector (of m_seenBytes bytes, by number) was found to hold when it was read, so
    // that the scans read each sector of the image at most once, and none the reads already
    // looked at. Kept until the disk may have changed or the sector size changes.
    enum class Seen : std::uint8_t { Unknown, Data, Filler };
    mutable std::vector<Seen> m_seen;
    mutable std::uint32_t m_seenBytes = 0;
    mutable std::size_t m_fillerSeen = 0;   // entries of m_seen that are Filler
    void setSeen(std::size_t n, Seen what) const;
    void forgetSeen() const;
    mutable std::uint64_t m_scannedBytes = 0;
    // The survey reads in pieces of at most kSurveyPiece bytes, whole sectors, into m_piece.
    static constexpr std::size_t kSurveyPiece = 65536;
    mutable std::unique_ptr<std::uint8_t[]> m_piece;
    void note(std::uint64_t offset, std::uint32_t sectorBytes, Seen what) const;
    // Reads the sectors below count that nothing looked at yet; false when it cannot (no readAt,
    // a sector size no piece holds).
    bool survey(std::uint32_t sectorBytes, std::uint64_t count) const;
};

}  // namespace disk
