#pragma once
// A source that reads through another one and changes only some of its answers (a mapfile over
// an image, the filler of a raw image, a zip's member, a cache): every call it does not override
// goes to the inner source as it is, so a wrapper writes only what it changes, and a call added
// to DiskService reaches the source behind every wrapper.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "disk/DiskService.h"

namespace disk {

class ForwardingDisk : public DiskService {
public:
    explicit ForwardingDisk(std::unique_ptr<DiskService> inner) : m_owned(std::move(inner)), m_inner(*m_owned) {}
    explicit ForwardingDisk(DiskService& inner) : m_inner(inner) {}   // inner outlives this
    ForwardingDisk(const ForwardingDisk&) = delete;
    ForwardingDisk& operator=(const ForwardingDisk&) = delete;

    [[nodiscard]] std::uint8_t read(std::uint8_t drive, std::uint8_t head, std::uint8_t track, std::uint8_t sector,
                                    const Geometry& geometry, std::span<std::uint8_t> out) override {
        return m_inner.read(drive, head, track, sector, geometry, out);
    }
    [[nodiscard]] std::uint8_t readTrack(std::uint8_t drive, std::uint8_t head, std::uint8_t track,
                                         const Geometry& geometry, std::span<std::uint8_t> out,
                                         std::span<std::uint8_t> statuses) override {
        return m_inner.readTrack(drive, head, track, geometry, out, statuses);
    }
    void reset(std::uint8_t drive) override { m_inner.reset(drive); }
    [[nodiscard]] bool isSource(const std::string& path) const override { return m_inner.isSource(path); }
    [[nodiscard]] bool isSourceMap(const std::string& path) const override { return m_inner.isSourceMap(path); }
    [[nodiscard]] std::vector<std::pair<std::uint64_t, std::uint64_t>> knownUnreadable(std::uint8_t drive,
                                                                                     std::uint64_t size) override {
        return m_inner.knownUnreadable(drive, size);
    }
    [[nodiscard]] std::vector<LateRead> knownLateReads(std::uint8_t drive, std::uint64_t size) override {
        return m_inner.knownLateReads(drive, size);
    }
    void diskMayHaveChanged(std::uint8_t drive) override { m_inner.diskMayHaveChanged(drive); }
    [[nodiscard]] std::string whyUnusable(std::uint8_t drive) const override { return m_inner.whyUnusable(drive); }
    [[nodiscard]] std::optional<std::uint64_t> mediumSize(std::uint8_t drive) override { return m_inner.mediumSize(drive); }

protected:
    [[nodiscard]] DiskService& inner() { return m_inner; }
    [[nodiscard]] const DiskService& inner() const { return m_inner; }

private:
    std::unique_ptr<DiskService> m_owned;
    DiskService& m_inner;
};

}  // namespace disk
