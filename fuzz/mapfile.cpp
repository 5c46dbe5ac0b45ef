// The ddrescue mapfile parser, and the drive that reads through a parsed map. The input is the
// mapfile's text. A map that parses must be what it claims (areas in order, without overlap,
// with known statuses), answer "finished?" exactly as a plain walk over its areas does, make the
// drive refuse a sector exactly when some byte of it is not marked finished, and read back the
// same once written. A refusal must be one short line that can go to a terminal as it is.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "disk/Mapfile.h"
#include "fuzz/FuzzSupport.h"

namespace {

using namespace fuzzsupport;

// "Finished?" the slow way: the bytes of [pos, pos + size) each inside some '+' area.
bool finishedByWalk(const std::vector<disk::MapArea>& areas, std::uint64_t pos, std::uint64_t size) {
    if (size == 0) return true;
    if (size > UINT64_MAX - pos) return false;
    std::uint64_t at = pos;
    const std::uint64_t end = pos + size;
    // Areas are in order and do not overlap, so one pass in order covers the range or not.
    for (const auto& a : areas) {
        if (a.status != '+' || a.size == 0) continue;
        if (a.pos + a.size <= at) continue;
        if (a.pos > at) return false;
        at = a.pos + a.size;
        if (at >= end) return true;
    }
    return false;
}

// A sector 0 of any content: the drive under the map answers every position.
class PlainDisk final : public disk::DiskService {
public:
    std::uint8_t read(std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t, const disk::Geometry&,
                      std::span<std::uint8_t> out) override {
        std::fill(out.begin(), out.end(), std::uint8_t{0x5A});
        return disk::kStatusOk;
    }
    void reset(std::uint8_t) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    disk::MapfileResult result = disk::Mapfile::parse(text);
    if (!result) {
        check(!result.error.empty(), "refused without a reason");
        check(result.error.size() <= 400, "refusal too long for one line");
        for (const char c : result.error)
            check(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F, "control character in a refusal");
        check(validUtf8(result.error), "refusal is not UTF-8");
        return 0;
    }
    check(result.error.empty(), "accepted with an error text");
    const disk::Mapfile& map = *result.map;
    const auto& areas = map.areas();
    std::uint64_t previousEnd = 0;
    for (const auto& a : areas) {
        check(std::string_view("+-/*?").find(a.status) != std::string_view::npos, "unknown area status");
        check(a.pos >= previousEnd, "areas overlap or go backwards");
        check(a.size <= static_cast<std::uint64_t>(INT64_MAX) - a.pos, "area ends past 2^63 - 1");
        previousEnd = a.pos + a.size;
    }

    // Ranges around every boundary, and each area whole.
    std::vector<std::uint64_t> points{0, 1, 511, 512, 1474560};
    for (const auto& a : areas) {
        for (const std::uint64_t p : {a.pos, a.pos + a.size}) {
            points.push_back(p);
            if (p > 0) points.push_back(p - 1);
            points.push_back(p + 1);
        }
    }
    if (points.size() > 200) points.resize(200);
    for (const std::uint64_t p : points) {
        for (const std::uint64_t len : {std::uint64_t{1}, std::uint64_t{2}, std::uint64_t{512}}) {
            check(map.finished(p, len) == finishedByWalk(areas, p, len), "finished() differs from a walk");
        }
    }
    for (const auto& a : areas)
        check(map.finished(a.pos, a.size) == finishedByWalk(areas, a.pos, a.size), "finished() differs on an area");

    // Written and read again: the same areas, status line and sums of track 0.
    const disk::MapfileResult again = disk::Mapfile::parse(map.text({"fuzz", "", ""}));
    check(again.map.has_value(), "the written map does not read back");
    if (again) {
        check(again.map->areas() == areas, "the written map has other areas");
        check(again.map->currentPos() == map.currentPos() && again.map->currentStatus() == map.currentStatus(),
              "the written map has another status line");
        check(again.map->trackZero(1000) == map.trackZero(1000), "the written map has other sums of track 0");
    }

    // The drive behind the map, on the first sectors of a 1.44 MB geometry.
    disk::MapfileDisk drive(std::make_unique<PlainDisk>(), map);
    const disk::Geometry g{2, 18, 512};
    std::uint8_t sector[512];
    for (std::uint8_t track = 0; track < 2; ++track) {
        for (std::uint8_t head = 0; head < 2; ++head) {
            for (std::uint8_t s = 1; s <= 18; ++s) {
                const std::uint8_t status = drive.read(0, head, track, s, g, sector);
                const bool good = map.finished(g.offset(head, track, s), 512);
                check((status == disk::kStatusOk) == good, "drive disagrees with the map");
            }
        }
    }
    return 0;
}
