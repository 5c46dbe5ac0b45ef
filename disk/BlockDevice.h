#pragma once
// A real drive on Linux: /dev/fd0, /dev/fd1, or a USB floppy drive /dev/sdX.

#include <cstdint>
#include <string>

#include "disk/DiskService.h"
#include "disk/ImageDisk.h"

namespace disk {

class BlockDevice final : public DiskService {
public:
    // Opens nothing yet: a drive without a disk, or a device node that is not there, is "no disk"
    // and comes back as kStatusNoMedium from read(), so that the insert prompt can ask again.
    explicit BlockDevice(std::string path);
    ~BlockDevice() override;

    // Opens the device (read-only) at the first read and again after a failed open or a reset.
    // EIO is kStatusCrcError; no medium, ENXIO, ENODEV or a missing node is kStatusNoMedium.
    // Reads bypass the page cache where the device allows it, so one bad sector does not fail
    // the good sectors of the same page.
    [[nodiscard]] std::uint8_t read(std::uint8_t drive, std::uint8_t head, std::uint8_t track, std::uint8_t sector,
                                    const Geometry& geometry, std::span<std::uint8_t> out) override;
    // The whole track in one request (one revolution on a drive); see DiskService::readTrack().
    [[nodiscard]] std::uint8_t readTrack(std::uint8_t drive, std::uint8_t head, std::uint8_t track,
                                         const Geometry& geometry, std::span<std::uint8_t> out,
                                         std::span<std::uint8_t> statuses) override;
    // The floppy driver's reset where it accepts it; otherwise the device is closed and opened
    // again at the next read, which makes the driver look at the disk-change line again.
    void reset(std::uint8_t drive) override;
    [[nodiscard]] bool isSource(const std::string& path) const override;
    // The capacity the driver gives for the medium in the drive (the floppy driver: that of the
    // format it detected), once the drive is open.
    [[nodiscard]] std::optional<std::uint64_t> mediumSize(std::uint8_t drive) override;

    // Opens now if not open yet. Returns kStatusOk, kStatusNoMedium, or another status with the
    // reason in lastError().
    std::uint8_t open();
    // Why the last open failed, for the user, when it failed for another reason than a missing disk
    // (no permission, not a device...); empty otherwise.
    [[nodiscard]] const std::string& lastError() const { return m_lastError; }
    [[nodiscard]] const std::string& path() const { return m_path; }
    [[nodiscard]] bool isOpen() const { return m_fd.isOpen(); }

private:
    std::uint8_t readDirect(std::uint64_t offset, std::span<std::uint8_t> out, std::size_t& delivered);
    std::uint8_t readSpan(std::uint64_t offset, std::span<std::uint8_t> out, std::size_t& delivered);

    std::string m_path;
    FileHandle m_fd;
    FileIdentity m_identity;
    bool m_floppy = false;   // the fd is a drive of the floppy driver
    bool m_direct = false;   // the fd reads around the page cache
    std::size_t m_blockSize = 512;
    std::string m_lastError;
};

}  // namespace disk
