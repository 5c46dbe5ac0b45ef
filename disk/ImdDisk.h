#pragma once
// ImageDisk (.IMD) files, read by a reader of our own rather than through libdsk: libdsk reads
// them well (it reports "unavailable" and "data error" records), but only behind its child
// process, whose start doubles the cost of a whole command; the layout is short and public.
//
// Layout: "IMD v.vv: date time\r\n", a comment, 0x1A; then per track: mode, cylinder, head (bit 7:
// a cylinder map follows, bit 6: a head map), sector count, size code (128 << n, or 0xFF: a table
// of 16-bit sizes follows the maps), the sector numbers, the maps; then one record per sector:
// 0 unavailable, 1 data, 2 compressed (one byte for the whole sector), 3/4 the same with a
// deleted-data mark, 5-8 the same four read with a data error.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "disk/Container.h"
#include "disk/DiskService.h"
#include "disk/ImageDisk.h"

namespace disk {

class ImdDisk final : public DiskService, public ContainerSource {
public:
    // Parses the whole file. Refused (for the user, naming label): no header, no track at all. A file
    // cut or damaged after some tracks keeps those tracks; what follows is not held, and
    // containerInfo().damage says where the reading stopped.
    [[nodiscard]] static OpenResult<ImdDisk> fromBytes(std::vector<std::uint8_t> bytes, const std::string& label,
                                                       std::optional<FileIdentity> source);

    // The sector whose ID is (track, head, sector): of the records with that address the first
    // good one wins, else the first data-error one (kStatusCrcError, its bytes delivered), else
    // an unavailable one (kStatusSectorNotFound); no record: kStatusSectorNotFound. A record of
    // another size than the geometry's is kStatusCrcError with the bytes both sizes share.
    [[nodiscard]] std::uint8_t read(std::uint8_t drive, std::uint8_t head, std::uint8_t track, std::uint8_t sector,
                                    const Geometry& geometry, std::span<std::uint8_t> out) override;
    void reset(std::uint8_t drive) override { (void)drive; }
    [[nodiscard]] bool isSource(const std::string& path) const override;
    [[nodiscard]] std::optional<std::uint64_t> mediumSize(std::uint8_t drive) override;
    // Every sector below size that has no good record (unavailable, data error, another size, or
    // none at all: the tracks a cut file does not hold), as byte ranges of the geometry of the
    // last read, else of the file's own.
    [[nodiscard]] std::vector<std::pair<std::uint64_t, std::uint64_t>> knownUnreadable(std::uint8_t drive, std::uint64_t size) override;
    [[nodiscard]] ContainerInfo containerInfo() const override { return m_info; }

private:
    ImdDisk() = default;

    struct Record {
        std::uint8_t type = 0;
        std::size_t offset = 0;   // of the data (or of the fill byte) in m_bytes
        std::uint32_t size = 0;   // the sector's size in bytes
    };
    using Address = std::tuple<std::uint8_t, std::uint8_t, std::uint8_t>;   // cylinder, head, sector IDs

    std::vector<std::uint8_t> m_bytes;
    // Every record with its address, sorted by address; records of one address in file order.
    std::vector<std::pair<Address, Record>> m_records;
    std::optional<FileIdentity> m_source;
    ContainerInfo m_info;
    // The reader's geometry: a cut file's own shows only the tracks it holds.
    std::optional<Geometry> m_lastGeometry;
};

}  // namespace disk
