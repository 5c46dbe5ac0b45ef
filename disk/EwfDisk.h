#pragma once
// An Expert Witness (.E01, .E02 ...) image, read-only through libewf: the disk it holds reads
// byte for byte as the raw image it was made from.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "disk/Container.h"
#include "disk/DiskService.h"
#include "disk/ImageDisk.h"

namespace disk {

class EwfDisk final : public DiskService, public ContainerSource {
public:
    // Opens path and the segments that follow it (.E02 ...), read-only. Refuses, naming the file,
    // what libewf cannot open.
    [[nodiscard]] static OpenResult<EwfDisk> open(const std::string& path);
    ~EwfDisk() override;
    EwfDisk(const EwfDisk&) = delete;
    EwfDisk& operator=(const EwfDisk&) = delete;

    // The sector's bytes at geometry.offset() of the media. Past the media's end:
    // kStatusSectorNotFound, as for a raw image. A sector the acquisition could not read (the
    // E01's acquiry errors) or whose chunk fails its checksum: kStatusCrcError, nothing delivered.
    [[nodiscard]] std::uint8_t read(std::uint8_t drive, std::uint8_t head, std::uint8_t track, std::uint8_t sector,
                                    const Geometry& geometry, std::span<std::uint8_t> out) override;
    void reset(std::uint8_t drive) override { (void)drive; }
    [[nodiscard]] bool isSource(const std::string& path) const override;
    [[nodiscard]] std::optional<std::uint64_t> mediumSize(std::uint8_t drive) override {
        (void)drive;
        return m_mediaSize;
    }
    // The sectors the acquisition could not read. A chunk whose checksum fails is not among
    // them: libewf keeps no list of bad chunks, it finds one only by reading it, so such a chunk
    // shows as a failed read of this run once its sectors are read.
    [[nodiscard]] std::vector<std::pair<std::uint64_t, std::uint64_t>> knownUnreadable(std::uint8_t drive, std::uint64_t size) override;
    [[nodiscard]] ContainerInfo containerInfo() const override { return m_info; }

    [[nodiscard]] std::uint64_t mediaSize() const { return m_mediaSize; }

private:
    EwfDisk() = default;

    struct Range {
        std::uint64_t begin, end;   // bytes of the media
    };
    bool inError(std::uint64_t begin, std::uint64_t end) const;

    void* m_handle = nullptr;   // libewf_handle_t
    std::uint64_t m_mediaSize = 0;
    std::vector<Range> m_errors;
    // Sectors whose chunk failed once: read again, a damaged chunk fails again, and libewf
    // leaks the chunk's buffer at every failure.
    std::set<std::uint64_t> m_knownBad;
    std::vector<FileIdentity> m_segments;
    ContainerInfo m_info;
};

}  // namespace disk
