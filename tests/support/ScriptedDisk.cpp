#include "tests/support/ScriptedDisk.h"

#include <algorithm>
#include <utility>

namespace testsupport {

void ScriptedDisk::script(std::uint32_t logical, std::vector<std::uint8_t> statuses) {
    m_scripts[logical] = std::deque<std::uint8_t>(statuses.begin(), statuses.end());
}

void ScriptedDisk::alwaysFail(std::uint32_t logical, std::uint8_t status) { m_always[logical] = status; }

void ScriptedDisk::setSector(std::uint32_t logical, std::size_t bytesPerSector, const std::vector<std::uint8_t>& bytes) {
    const std::size_t at = static_cast<std::size_t>(logical) * bytesPerSector;
    if (image.size() < at + bytes.size()) image.resize(at + bytes.size());
    std::copy(bytes.begin(), bytes.end(), image.begin() + static_cast<std::ptrdiff_t>(at));
}

std::uint8_t ScriptedDisk::read(std::uint8_t drive, std::uint8_t head, std::uint8_t track, std::uint8_t sector,
                                const disk::Geometry& geometry, std::span<std::uint8_t> out) {
    ++reads;
    const std::uint32_t logical = (static_cast<std::uint32_t>(track) * geometry.heads + head) * geometry.sectorsPerTrack +
                                  (sector == 0 ? 0u : sector - 1u);
    ++m_readsOf[logical];
    m_lastRead = logical;

    std::uint8_t status = disk::kStatusOk;
    if (onlyDrive && drive != *onlyDrive) status = disk::kStatusNoMedium;
    else if (wholeDisk && *wholeDisk != disk::kStatusOk) status = *wholeDisk;
    else if (sector == 0 || sector > geometry.sectorsPerTrack || head >= geometry.heads)
        status = disk::kStatusSectorNotFound;
    else if (auto a = m_always.find(logical); a != m_always.end()) status = a->second;
    else if (auto s = m_scripts.find(logical); s != m_scripts.end() && !s->second.empty()) {
        status = s->second.front();
        s->second.pop_front();
    }

    if (status != disk::kStatusOk) {
        const std::size_t n = std::min(garbageBytes, out.size());
        for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(0xE5 ^ i);
    } else {
        const std::uint64_t offset = geometry.offset(head, track, sector);
        if (offset >= image.size()) {
            status = disk::kStatusSectorNotFound;
        } else {
            const std::size_t available = std::min<std::size_t>(out.size(), image.size() - offset);
            std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(offset), available, out.begin());
            if (available < out.size()) status = disk::kStatusSectorNotFound;
        }
    }
    log.push_back({drive, head, track, sector, logical, out.size(), status});
    if (onRead) onRead(log.back());
    return status;
}

void ScriptedDisk::reset(std::uint8_t drive) {
    (void)drive;
    ++resets;
    if (m_lastRead) ++m_resetsOf[*m_lastRead];
}

int ScriptedDisk::readsOf(std::uint32_t logical) const {
    const auto it = m_readsOf.find(logical);
    return it == m_readsOf.end() ? 0 : it->second;
}

int ScriptedDisk::resetsOf(std::uint32_t logical) const {
    const auto it = m_resetsOf.find(logical);
    return it == m_resetsOf.end() ? 0 : it->second;
}

}  // namespace testsupport
