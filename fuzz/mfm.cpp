// The MFM decoder alone. Input:
//   byte 0   bit 0: the rest is bit cells (as HFE gives them), else 16-bit flux intervals in
//            25 ns ticks, big-endian; bits 1-2: how many revolutions the input is cut into
//   then     the cells or the intervals.
// Every sector's verdict must hold: a good one has a copy whose CRC passes or a vote over three
// copies, never bytes no CRC vouches for.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "disk/FluxDecoder.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace fuzzsupport;
    Input in(data, size);
    const std::uint8_t mode = in.byte();
    const auto rest = in.rest();
    const std::size_t revs = 1u + ((mode >> 1) & 3u);
    disk::CellStream cells;
    if (mode & 1) {
        cells.words.assign(rest.size() / 8 + 2, 0);
        for (std::size_t i = 0; i < rest.size(); ++i)
            cells.words[i / 8] |= std::uint64_t{rest[i]} << (56 - 8 * (i % 8));
        cells.cells = rest.size() * 8;
        for (std::size_t r = 0; r < revs; ++r) cells.revolutionStarts.push_back(cells.cells * r / revs);
        disk::findSyncs(cells);
    } else {
        std::vector<std::uint32_t> intervals;
        for (std::size_t i = 0; i + 1 < rest.size(); i += 2) intervals.push_back((std::uint32_t{rest[i]} << 8) | rest[i + 1]);
        std::vector<std::size_t> starts;
        for (std::size_t r = 0; r < revs; ++r) starts.push_back(intervals.size() * r / revs);
        disk::fluxToCells(intervals, starts, 25.0, cells);
    }
    disk::DecodedTrack track;
    disk::decodeMfm(cells, 0, 0, track);
    for (const disk::SectorCopies& s : track.sectors) {
        const disk::SectorVerdict v = disk::chooseSector(s);
        if (v.status != 0) continue;
        bool vouched = v.vote;
        for (const disk::SectorCopy& c : s.copies) vouched = vouched || c.crcOk;
        check(vouched, "a sector read good with no good copy and no vote");
        check(v.vote ? s.copies.size() >= 3 : v.goodCopies > 0, "a vote over fewer than three copies");
    }
    return 0;
}
