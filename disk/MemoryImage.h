#pragma once
// A raw image held in memory: a zip's member (never written to disk), a fuzz input.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "disk/DiskService.h"
#include "disk/ImageDisk.h"

namespace disk {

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

}  // namespace disk
