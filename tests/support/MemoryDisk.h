#pragma once
// A disk held in memory for the tests and the benchmarks: the bytes of an image, and a set of
// logical sectors that never read (status 0x10) or fail a few times first. Counts the reads of
// each sector. No test framework inside, so the benchmarks use it too.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "disk/DiskService.h"
#include "interaction/Interaction.h"
#include "tests/support/TestFiles.h"   // readFile, which loads the image

namespace testsupport {

class MemoryDisk final : public disk::DiskService {
public:
    MemoryDisk() = default;
    explicit MemoryDisk(std::vector<std::uint8_t> bytes) : bytes(std::move(bytes)) {}

    std::uint8_t read(std::uint8_t, std::uint8_t head, std::uint8_t track, std::uint8_t sector,
                      const disk::Geometry& geometry, std::span<std::uint8_t> out) override {
        const std::uint64_t offset = geometry.offset(head, track, sector);
        const std::uint64_t logical = geometry.bytesPerSector ? offset / geometry.bytesPerSector : 0;
        if (countReads) {
            ++readsOf[logical];
            log.push_back(logical);
        }
        bool fails = failing.count(logical) != 0;
        if (auto it = failuresLeft.find(logical); !fails && it != failuresLeft.end() && it->second > 0) {
            --it->second;
            fails = true;
        }
        if (fails && !failedReadsDeliver) return disk::kStatusCrcError;
        if (offset + out.size() > bytes.size()) return disk::kStatusSectorNotFound;
        std::memcpy(out.data(), bytes.data() + offset, out.size());
        return fails ? disk::kStatusCrcError : disk::kStatusOk;
    }
    void reset(std::uint8_t) override {}

    [[nodiscard]] int reads(std::uint64_t logical) const {
        const auto it = readsOf.find(logical);
        return it == readsOf.end() ? 0 : it->second;
    }

    std::vector<std::uint8_t> bytes;
    std::set<std::uint64_t> failing;   // logical sectors that always fail
    std::map<std::uint64_t, int> failuresLeft;   // sectors that fail this many more reads, then read
    // A failing sector still delivers its bytes, as a drive that returns data with a CRC error
    // does; otherwise it leaves the buffer untouched.
    bool failedReadsDeliver = false;
    bool countReads = true;
    std::map<std::uint64_t, int> readsOf;
    std::vector<std::uint64_t> log;   // the logical sector of every read, in order
};

// Shows nothing and answers OK: for benchmarks and for runs whose boxes do not matter.
class SilentInteraction final : public interaction::Interaction {
public:
    interaction::Answer messageBox(std::string_view, std::string_view, interaction::Icon,
                                   interaction::Buttons) override { return interaction::id_Ok; }
    std::uint8_t chooseDrive() override { return 0; }
    bool chooseDiskType(std::uint8_t&, disk::tTabFormats&) override { return true; }
    void progressBegin() override {}
    void progressOperation(std::uint8_t, std::string_view) override {}
    void progressResult(std::uint8_t, std::string_view) override {}
    void progressEnd() override {}
    std::optional<std::string> askSaveFile(std::string_view, std::string_view, std::string_view) override {
        return std::nullopt;
    }
    void enableCommand(std::uint16_t, bool) override {}
    void setBusy(bool) override {}
};

// The format row a FAT boot sector describes (words 102 to 112), for the custom row.
inline disk::tFormatDisquette rowFromBootSector(const std::vector<std::uint8_t>& b) {
    auto u16 = [&](std::size_t at) { return static_cast<std::uint16_t>(b.at(at) | (b.at(at + 1) << 8)); };
    disk::tFormatDisquette r{};
    const std::uint16_t bps = u16(11);
    const std::uint16_t heads = u16(26);
    const std::uint16_t spt = u16(24);
    const std::uint32_t total = u16(19);
    r[disk::id_Media] = b.at(21);
    r[disk::id_NbFaces] = heads;
    r[disk::id_NbPistesFace] = static_cast<std::uint16_t>(heads && spt ? total / (heads * spt) : 0);
    r[disk::id_NbSecteursPiste] = spt;
    r[disk::id_NbOctetsSecteur] = bps;
    r[disk::id_NbSecteursCluster] = b.at(13);
    r[disk::id_NbSecteursReserves] = u16(14);
    r[disk::id_NbFATs] = b.at(16);
    r[disk::id_NbSecteursFAT] = u16(22);
    r[disk::id_NbSecteursRacine] = static_cast<std::uint16_t>(bps ? u16(17) * 32u / bps : 0);
    r[disk::id_NbSecteursCaches] = 0;
    return r;
}

}  // namespace testsupport
