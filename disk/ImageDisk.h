#pragma once
// A floppy image file (.img, .ima, .dsk, .vfd, any size) read as a drive, and the small POSIX
// pieces the other backends share with it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "disk/DiskService.h"
#include "base/Said.h"

namespace disk {

// Owns one file descriptor and closes it when it goes.
class FileHandle {
public:
    FileHandle() = default;
    explicit FileHandle(int fd) : m_fd(fd) {}
    FileHandle(FileHandle&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
    FileHandle& operator=(FileHandle&& other) noexcept;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle() { close(); }

    [[nodiscard]] int get() const { return m_fd; }
    [[nodiscard]] bool isOpen() const { return m_fd >= 0; }
    void close();

private:
    int m_fd = -1;
};

// What makes two paths the same file: device and inode, or, for two block device nodes, the
// device they stand for. A loop device also stands for the file behind it, so writing to either
// would write to the other.
struct FileIdentity {
    std::uint64_t dev = 0;
    std::uint64_t ino = 0;
    std::uint64_t rdev = 0;
    bool blockDevice = false;
    // The backing file of a loop device (or of a partition of one), as the loop driver reports it.
    bool hasBacking = false;
    std::uint64_t backingDev = 0;
    std::uint64_t backingIno = 0;

    [[nodiscard]] static std::optional<FileIdentity> ofPath(const std::string& path);   // follows links
    [[nodiscard]] static std::optional<FileIdentity> ofFd(int fd);
    [[nodiscard]] bool sameAs(const FileIdentity& other) const;
};

// The BIOS status for an errno of open or pread: EIO is a bad sector, a missing medium or
// device is "no disk", anything else a controller failure.
[[nodiscard]] std::uint8_t statusFromErrno(int err);

// True when head and sector (from 1) exist in the geometry. A linear source would otherwise
// answer a position off the disk (sector 0, sector 19 of an 18-sector track, head 2) with the
// bytes of some other sector.
[[nodiscard]] bool validPosition(const Geometry& geometry, std::uint8_t head, std::uint8_t sector);

// Reads out.size() bytes at offset, going on after short reads and EINTR. Returns 0 when all were
// read, kStatusSectorNotFound when the file ends first, statusFromErrno on an error; delivered
// tells how many bytes of out were written in every case.
[[nodiscard]] std::uint8_t readAt(int fd, std::uint64_t offset, std::span<std::uint8_t> out, std::size_t& delivered);

// A text for the user for a failed open(), naming the path; openErrorSaid() gives its French too.
[[nodiscard]] std::string openErrorText(const std::string& path, int err);
[[nodiscard]] base::Said openErrorSaid(const std::string& path, int err);

// The statuses of a track that one request read: sectors wholly among the delivered bytes are
// read; when the request ended at the end of the source (kStatusSectorNotFound) the others were
// not found; after any other failure they cannot be told apart (kStatusUnknown). Returns the
// track's status as readTrack() gives it.
[[nodiscard]] std::uint8_t settleTrack(std::uint8_t status, std::size_t delivered, const Geometry& geometry,
                                       std::span<std::uint8_t> statuses);

// What readTrack() refuses before reading anything: a head or a track shape the buffers or the
// geometry do not allow.
[[nodiscard]] bool validTrack(const Geometry& geometry, std::uint8_t head, std::span<const std::uint8_t> out,
                               std::span<const std::uint8_t> statuses);
// Bytes behind an open descriptor: a regular file's size, a block device's capacity.
[[nodiscard]] std::optional<std::uint64_t> sizeOfFd(int fd);

// A backend, or why it could not be made (a text for the user).
template <class T>
struct OpenResult {
    std::unique_ptr<T> disk;
    std::string error;
    explicit operator bool() const { return disk != nullptr; }
};

class ImageDisk final : public DiskService {
public:
    // Opens path read-only. Refuses, before reading anything, a missing path, a directory, a FIFO,
    // a socket or a character device (a FIFO would block, a tape would rewind), an unreadable file
    // and an empty one. Block devices are accepted and read linearly.
    [[nodiscard]] static OpenResult<ImageDisk> open(const std::string& path);

    // The sector's bytes are at geometry.offset(): past the end gives kStatusSectorNotFound and
    // delivers nothing; a sector cut by the end gives the same status with the bytes that exist.
    [[nodiscard]] std::uint8_t read(std::uint8_t drive, std::uint8_t head, std::uint8_t track, std::uint8_t sector,
                                    const Geometry& geometry, std::span<std::uint8_t> out) override;
    // One read of the track's bytes.
    [[nodiscard]] std::uint8_t readTrack(std::uint8_t drive, std::uint8_t head, std::uint8_t track,
                                         const Geometry& geometry, std::span<std::uint8_t> out,
                                         std::span<std::uint8_t> statuses) override;
    void reset(std::uint8_t drive) override { (void)drive; }   // a file has nothing to reset
    [[nodiscard]] bool isSource(const std::string& path) const override;
    // The file's size now (a block device opened as an image: its capacity).
    [[nodiscard]] std::optional<std::uint64_t> mediumSize(std::uint8_t drive) override;
    // Everything from the end of the file on (a cut sector included): a truncated image says so
    // by its size alone, without a read.
    [[nodiscard]] std::vector<std::pair<std::uint64_t, std::uint64_t>> knownUnreadable(std::uint8_t drive,
                                                                                     std::uint64_t size) override;

    [[nodiscard]] const std::string& path() const { return m_path; }

    // The file's bytes, read whole by the caller: every read from now on is served from them as
    // it would have been from the file (a snapshot: the file is not looked at again).
    void hold(std::shared_ptr<const std::vector<std::uint8_t>> bytes) { m_held = std::move(bytes); }

private:
    ImageDisk(std::string path, FileHandle fd, FileIdentity identity);

    std::string m_path;
    FileHandle m_fd;
    FileIdentity m_identity;
    std::shared_ptr<const std::vector<std::uint8_t>> m_held;

    [[nodiscard]] std::uint8_t readHeld(std::uint64_t offset, std::span<std::uint8_t> out, std::size_t& delivered) const;
    [[nodiscard]] std::uint8_t readBytes(std::uint64_t offset, std::span<std::uint8_t> out, std::size_t& delivered) const {
        return m_held ? readHeld(offset, out, delivered) : readAt(m_fd.get(), offset, out, delivered);
    }
    [[nodiscard]] std::optional<std::uint64_t> currentSize() const {
        return m_held ? std::optional<std::uint64_t>(m_held->size()) : sizeOfFd(m_fd.get());
    }
};

}  // namespace disk
