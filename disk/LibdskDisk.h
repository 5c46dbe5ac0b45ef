#pragma once
// The floppy containers that libdsk reads: TeleDisk, CopyQM, CPCEMU and extended CPCEMU,
// ApriDisk, CFI (and ImageDisk, which ImdDisk reads faster in our own process).
//
// libdsk never runs in our process. Fed altered copies of good images, its TeleDisk reader
// overruns a stack buffer, its CopyQM reader follows a null pointer and its extended-DSK reader
// overruns a heap buffer. A damaged container is exactly what a recovery tool is given, so a
// child process opens the container from a private in-memory copy and answers sector reads over
// two pipes: if it crashes or stalls, the sector is unreadable or the container is refused, and
// nothing of ours is touched. The private copy also keeps the user's file out of libdsk's hands,
// which opens its files for writing.

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "disk/Container.h"
#include "disk/DiskService.h"
#include "disk/ImageDisk.h"

namespace disk {

class LibdskDisk final : public DiskService, public ContainerSource {
public:
    // The largest container read into memory: a floppy container is a few megabytes.
    static constexpr std::size_t kMaxBytes = 64u << 20;

    // Reads the file (read-only) and opens it as a container of that kind. Refuses, naming the file,
    // a file libdsk does not take as that kind and one it dies on.
    [[nodiscard]] static OpenResult<LibdskDisk> open(const std::string& path, ContainerKind kind);
    // The same over bytes already in memory (a zip's member); label names them in messages.
    [[nodiscard]] static OpenResult<LibdskDisk> fromBytes(std::vector<std::uint8_t> bytes, ContainerKind kind,
                                                          const std::string& label);
    ~LibdskDisk() override;
    LibdskDisk(const LibdskDisk&) = delete;
    LibdskDisk& operator=(const LibdskDisk&) = delete;

    // The sector with that (cylinder, head, sector number) in the container, wherever the
    // container stores it in its track: kStatusOk with its bytes; a data-error record gives
    // kStatusCrcError with the bytes the container holds; an address the container does not
    // hold, or a record whose data is missing, gives kStatusSectorNotFound and delivers nothing.
    // A record of another size than the geometry's gives kStatusCrcError. The first read of a
    // track fetches the whole track from the child; later reads of it cost nothing.
    [[nodiscard]] std::uint8_t read(std::uint8_t drive, std::uint8_t head, std::uint8_t track, std::uint8_t sector,
                                    const Geometry& geometry, std::span<std::uint8_t> out) override;
    void reset(std::uint8_t drive) override { (void)drive; }
    [[nodiscard]] bool isSource(const std::string& path) const override;
    // The disk the container's own geometry describes: what proposes a format row when the boot
    // sector gives none.
    [[nodiscard]] std::optional<std::uint64_t> mediumSize(std::uint8_t drive) override;
    // The sectors of the container's own geometry that libdsk cannot deliver good, asked of the
    // child once (a survey of the whole container in its memory).
    [[nodiscard]] std::vector<std::pair<std::uint64_t, std::uint64_t>> knownUnreadable(std::uint8_t drive,
                                                                                     std::uint64_t size) override;
    [[nodiscard]] ContainerInfo containerInfo() const override { return m_info; }

private:
    LibdskDisk(std::vector<std::uint8_t> bytes, ContainerKind kind, std::string label);

    struct Sector {
        std::uint8_t status = kStatusSectorNotFound;
        std::vector<std::uint8_t> bytes;   // what the container delivered, maybe less than a sector
    };
    // cylinder, head, heads, sectors per track, sector size
    using TrackKey = std::tuple<std::uint8_t, std::uint8_t, std::uint16_t, std::uint16_t, std::uint16_t>;

    // Starts the child and reads its first answer; fills m_info. Empty on success, else why not.
    std::string startWorker();
    void stopWorker();
    // Asks the child for every sector of one track; false when the child died or stalled.
    bool fetchTrack(const TrackKey& key, std::vector<Sector>& sectors);

    std::vector<std::uint8_t> m_bytes;
    ContainerKind m_kind;
    std::string m_label;
    std::optional<FileIdentity> m_identity;
    ContainerInfo m_info;
    pid_t m_pid = -1;
    FileHandle m_toWorker;
    FileHandle m_fromWorker;
    std::map<TrackKey, std::vector<Sector>> m_tracks;
    std::optional<std::vector<std::pair<std::uint64_t, std::uint64_t>>> m_known;
};

// What libdsk calls the driver for a kind ("imd", "tele" ...), or nullptr when it has none.
[[nodiscard]] const char* libdskDriver(ContainerKind kind);

}  // namespace disk
