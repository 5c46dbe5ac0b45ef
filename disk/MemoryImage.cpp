#include "disk/MemoryImage.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace disk {

MemoryImageDisk::MemoryImageDisk(std::vector<std::uint8_t> bytes, std::optional<FileIdentity> source)
    : m_bytes(std::move(bytes)), m_source(source) {}

std::uint8_t MemoryImageDisk::read(std::uint8_t drive, std::uint8_t head, std::uint8_t track, std::uint8_t sector,
                                   const Geometry& geometry, std::span<std::uint8_t> out) {
    (void)drive;
    if (!validPosition(geometry, head, sector)) return kStatusSectorNotFound;
    const std::uint64_t offset = geometry.offset(head, track, sector);
    if (offset >= m_bytes.size()) return kStatusSectorNotFound;
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), m_bytes.size() - offset));
    std::memcpy(out.data(), m_bytes.data() + offset, n);
    return n < out.size() ? kStatusSectorNotFound : kStatusOk;
}

bool MemoryImageDisk::isSource(const std::string& path) const {
    const auto other = FileIdentity::ofPath(path);
    return m_source && other && other->sameAs(*m_source);
}

}  // namespace disk
