#pragma once
// Images held in memory: a raw image unpacked from a zip (never written to disk), the zip that
// holds it, and the filler that flux tools write in the sectors they could not read.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "disk/Container.h"
#include "disk/DiskService.h"
#include "disk/ImageDisk.h"

namespace disk {

class FluxDisk;

// A raw image in memory, read as ImageDisk reads a file: past the end kStatusSectorNotFound with
// nothing delivered, a sector cut by the end the same status with the bytes that exist.
class MemoryImageDisk final : public DiskService {
public:
    MemoryImageDisk(std::vector<std::uint8_t> bytes, std::optional<FileIdentity> source);

    [[nodiscard]] std::uint8_t read(std::uint8_t drive, std::uint8_t head, std::uint8_t track, std::uint8_t sector,
                                    const Geometry& geometry, std::span<std::uint8_t> out) override;
    void reset(std::uint8_t drive) override { (void)drive; }
    [[nodiscard]] bool isSource(const std::string& path) const override;
    [[nodiscard]] std::optional<std::uint64_t> mediumSize(std::uint8_t drive) override {
        (void)drive;
        return m_bytes.size();
    }
    [[nodiscard]] std::uint64_t size() const { return m_bytes.size(); }
    [[nodiscard]] const std::vector<std::uint8_t>& bytes() const { return m_bytes; }

private:
    std::vector<std::uint8_t> m_bytes;
    std::optional<FileIdentity> m_source;
};

// The one image a zip holds, unpacked into memory.
struct ZipMember {
    std::string name;
    std::vector<std::uint8_t> bytes;
};

// Unpacks the only file of a zip (folders aside) into memory, at most maxBytes. Refused, in
// French and naming label: no file, more than one, an encrypted or damaged member, a member
// larger than maxBytes (what a zip bomb claims or turns out to be), a CRC that does not match.
[[nodiscard]] std::string unzipSingleImage(std::span<const std::uint8_t> zip, const std::string& label,
                                           std::size_t maxBytes, ZipMember& member);

// A zip's image: reads through the backend of the image inside, says what the zip holds.
class ZipDisk final : public DiskService, public ContainerSource {
public:
    ZipDisk(std::unique_ptr<DiskService> inner, const ContainerSource* innerContainer, std::string member,
            ContainerKind memberKind, std::optional<FileIdentity> source);

    [[nodiscard]] std::uint8_t read(std::uint8_t drive, std::uint8_t head, std::uint8_t track, std::uint8_t sector,
                                    const Geometry& geometry, std::span<std::uint8_t> out) override {
        return m_inner->read(drive, head, track, sector, geometry, out);
    }
    void reset(std::uint8_t drive) override { m_inner->reset(drive); }
    [[nodiscard]] bool isSource(const std::string& path) const override;
    [[nodiscard]] std::optional<std::uint64_t> mediumSize(std::uint8_t drive) override { return m_inner->mediumSize(drive); }
    [[nodiscard]] std::vector<std::pair<std::uint64_t, std::uint64_t>> knownUnreadable(std::uint8_t drive, std::uint64_t size) override {
        return m_inner->knownUnreadable(drive, size);
    }
    [[nodiscard]] std::vector<LateRead> knownLateReads(std::uint8_t drive, std::uint64_t size) override {
        return m_inner->knownLateReads(drive, size);
    }
    [[nodiscard]] ContainerInfo containerInfo() const override;

private:
    std::unique_ptr<DiskService> m_inner;
    const ContainerSource* m_innerContainer;
    std::string m_member;
    ContainerKind m_memberKind;
    std::optional<FileIdentity> m_source;
};

// The text Greaseweazle, FluxEngine and other flux tools write, over and over, in every sector
// they could not decode.
inline constexpr std::string_view kFluxFiller = "-=[BAD SECTOR]=-";

// True when the bytes are nothing but kFluxFiller repeated from the first byte (at least once).
[[nodiscard]] bool isFluxFiller(std::span<const std::uint8_t> bytes);

// Reads through a raw image and, when asked to, turns a sector of pure filler into an unreadable
// one (kStatusCrcError, nothing delivered), counting the sectors it found.
class FillerDisk final : public DiskService {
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
    void reset(std::uint8_t drive) override { m_inner->reset(drive); }
    [[nodiscard]] bool isSource(const std::string& path) const override { return m_inner->isSource(path); }
    [[nodiscard]] std::optional<std::uint64_t> mediumSize(std::uint8_t drive) override { return m_inner->mediumSize(drive); }
    void diskMayHaveChanged(std::uint8_t drive) override {
        m_seen.clear();
        m_inner->diskMayHaveChanged(drive);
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
    std::unique_ptr<DiskService> m_inner;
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
    mutable std::uint64_t m_scannedBytes = 0;
    void note(std::uint64_t offset, std::uint32_t sectorBytes, Seen what) const;
    // Reads the sectors below count that nothing looked at yet; false when it cannot (no readAt,
    // a sector size no piece holds).
    bool survey(std::uint32_t sectorBytes, std::uint64_t count) const;
};

// An image file opened with the backend its content (then its name) calls for.
struct OpenedSource {
    std::unique_ptr<DiskService> disk;
    const ContainerSource* container = nullptr;   // inside disk, for a container
    FillerDisk* filler = nullptr;                 // inside disk, for a raw image
    FluxDisk* flux = nullptr;                     // inside disk, for a flux capture
    std::uint64_t rawSize = 0;                    // a raw image's size in bytes, 0 for a container
    std::string error;                            // French, names the file; set when disk is null
};

struct SourceOptions {
    bool fillerUnreadable = true;
    // Once it says so, a raw image's whole-image passes (the filler's count) read nothing more.
    std::function<bool()> stop;
};

// Opens path (a regular file) read-only as a raw image, a floppy container, an E01 or a zip
// holding one image. An unknown container is refused with a message that names its format.
[[nodiscard]] OpenedSource openImageFile(const std::string& path, const SourceOptions& options = {});
// The same over bytes already read (a zip's member, a fuzz input): label names them in messages,
// name is the file name whose extension counts when the content has no signature.
[[nodiscard]] OpenedSource openImageBytes(std::vector<std::uint8_t> bytes, const std::string& label,
                                          std::optional<FileIdentity> source, const SourceOptions& options,
                                          const std::string& name, bool insideZip = false);

}  // namespace disk
