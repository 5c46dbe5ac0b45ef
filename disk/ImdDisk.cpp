/*
 * Indexes an ImageDisk file held in memory, then serves sector reads from that index. fromBytes()
 * walks the tracks once, noting for each record its address, type, size and the offset of its
 * data, and sorts the index by address. It stops at the first malformed track but keeps the
 * complete ones before it. read() finds its record by binary search and copies or expands the
 * bytes straight from the stored file. It also remembers the caller's geometry, which
 * knownUnreadable() then uses to number sectors, so that result can change after a read.
 */
#include "disk/ImdDisk.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "base/Translate.h"
#include "disk/Bytes.h"

namespace disk {

namespace {

// Type 0 belongs to neither this group nor errorRecord(), so read() never picks a record that has
// no data.
bool goodRecord(std::uint8_t t) { return t >= 1 && t <= 4; }
bool errorRecord(std::uint8_t t) { return t >= 5 && t <= 8; }
bool compressed(std::uint8_t t) { return t == 2 || t == 4 || t == 6 || t == 8; }

}  // namespace

OpenResult<ImdDisk> ImdDisk::fromBytes(std::vector<std::uint8_t> bytes, const std::string& label,
                                       std::optional<FileIdentity> source) {
    const auto refused = [&label](const std::string& why) {
        return base::format(base::tr("Le fichier %1 n'a pas pu être lu comme une image ImageDisk (.IMD) : %2"), {label, why});
    };
    const auto header = parseImdHeader(bytes);
    if (!header) return {nullptr, refused(base::tr("son en-tête est incomplet ou absent."))};

    std::unique_ptr<ImdDisk> d(new ImdDisk());
    d->m_source = source;
    d->m_info.kind = ContainerKind::ImageDisk;
    d->m_info.creator = base::Said{"IMD " + header->creator};
    d->m_info.comment = base::Said{header->comment};

    const std::span<const std::uint8_t> b(bytes);
    std::size_t p = header->dataOffset;
    unsigned tracks = 0, maxCyl = 0, maxHead = 0, maxSectors = 0;
    std::map<std::uint32_t, unsigned> sizes;
    base::Said damage;
    while (p < b.size()) {
        if (b.size() - p < 5) {
            damage = base::say(base::trNoop("coupé dans l'en-tête de la piste %1"), {std::to_string(tracks + 1)});
            break;
        }
        const std::uint8_t mode = b[p], cyl = b[p + 1], headByte = b[p + 2], count = b[p + 3], code = b[p + 4];
        const std::uint8_t head = headByte & 0x0F;
        // Bits 2 and 3 of the head byte survive the 0x0F mask and are refused by head > 1; bits 4
        // and 5 need their own test. 0x81 passes as head 1 with a cylinder map.
        if (mode > 5 || head > 1 || (headByte & 0x30) != 0 || (code > 6 && code != 0xFF)) {
            damage = base::sayBoth("en-tête de piste invalide après %1 pistes",
                                   base::trn("en-tête de piste invalide après %1 pistes", "en-tête de piste invalide après %1 pistes", tracks),
                                   {std::to_string(tracks)});
            break;
        }
        p += 5;
        // The sector numbers, then the optional cylinder and head maps, then the optional sizes.
        const std::size_t maps = 1u + ((headByte & 0x80) ? 1u : 0u) + ((headByte & 0x40) ? 1u : 0u);
        // With 9 sectors, both maps and a size table this is 3 * 9 + 2 * 9 = 45 bytes. Checking
        // them together lets the loop below index the tables without further bounds tests.
        const std::size_t tableBytes = maps * count + (code == 0xFF ? 2u * count : 0u);
        if (b.size() - p < tableBytes) {
            damage = base::say(base::trNoop("coupé dans la piste %1"), {std::to_string(tracks + 1)});
            break;
        }
        const std::size_t numbers = p;
        // 0 can mean "no map" because p is already past the file header and the track header.
        const std::size_t cylMap = (headByte & 0x80) ? p + count : 0;
        const std::size_t headMap = (headByte & 0x40) ? p + count * (1u + ((headByte & 0x80) ? 1u : 0u)) : 0;
        const std::size_t sizeTable = code == 0xFF ? p + maps * count : 0;
        p += tableBytes;

        // Records are gathered here first, so a track cut halfway leaves nothing in m_records.
        std::vector<std::pair<Address, Record>> track;
        bool cut = false;
        for (std::size_t i = 0; i < count; ++i) {
            Record r;
            r.size = code == 0xFF ? readLe16(b, sizeTable + 2 * i)
                                  : 128u << code;
            // The end of the file is tested first, since b[p] is read in the same condition.
            if (p >= b.size() || r.size == 0 || r.size > 16384 || b[p] > 8) {
                cut = true;
                break;
            }
            r.type = b[p++];
            r.offset = p;
            const std::size_t data = r.type == 0 ? 0 : compressed(r.type) ? 1 : r.size;
            if (b.size() - p < data) {
                cut = true;
                break;
            }
            p += data;
            // The maps replace the track header's cylinder and head in the address, while the
            // geometry below is still measured from the header's values.
            const Address a{cylMap ? b[cylMap + i] : cyl, headMap ? b[headMap + i] : head, b[numbers + i]};
            track.emplace_back(a, r);
        }
        if (cut) {
            damage = base::say(base::trNoop("coupé ou endommagé dans la piste %1"), {std::to_string(tracks + 1)});
            break;
        }
        for (const auto& [a, r] : track) {
            d->m_records.emplace_back(a, r);
            ++sizes[r.size];
        }
        ++tracks;
        maxCyl = std::max<unsigned>(maxCyl, cyl);
        maxHead = std::max<unsigned>(maxHead, head);
        maxSectors = std::max<unsigned>(maxSectors, count);
    }
    // The sort must be stable: read() takes the first suitable record of an address, and that has
    // to be the first in the file. Its equal_range also relies on this ordering.
    std::stable_sort(d->m_records.begin(), d->m_records.end(),
                     [](const auto& x, const auto& y) { return x.first < y.first; });
    if (tracks == 0)
        return {nullptr, refused(damage.empty() ? std::string(base::tr("il ne contient aucune piste.")) : damage.shown + ".")};
    if (!damage.empty()) {
        const base::Said stopped = base::say(base::trNoop("Lecture arrêtée : fichier %1."), {damage});
        d->m_info.damage = stopped;
    }
    std::uint32_t commonSize = 512;
    unsigned seen = 0;
    // Sizes come in ascending order and only a strictly larger count wins, so a tie between 512
    // and 1024 gives 512. Without any record the default of 512 stays.
    for (const auto& [size, n] : sizes)
        if (n > seen) {
            seen = n;
            commonSize = size;
        }
    d->m_info.geometry = ContainerGeometry{static_cast<std::uint16_t>(maxCyl + 1), static_cast<std::uint16_t>(maxHead + 1),
                                           static_cast<std::uint16_t>(maxSectors), static_cast<std::uint16_t>(commonSize)};
    // Record offsets count from the start of the file, so they remain valid once the bytes have
    // moved.
    d->m_bytes = std::move(bytes);
    return {std::move(d), {}};
}

std::uint8_t ImdDisk::read(std::uint8_t drive, std::uint8_t head, std::uint8_t track, std::uint8_t sector,
                           const Geometry& geometry, std::span<std::uint8_t> out) {
    (void)drive;
    if (!validPosition(geometry, head, sector)) return kStatusSectorNotFound;
    m_lastGeometry = geometry;
    const Address address{track, head, sector};
    // Only addresses are compared; the empty Record just completes the pair.
    const auto [first, last] = std::equal_range(m_records.begin(), m_records.end(), std::pair{address, Record{}},
                                                [](const auto& x, const auto& y) { return x.first < y.first; });
    const Record* chosen = nullptr;
    // Two passes over the duplicates: with a type 5 record followed by a type 1, the first pass
    // skips the 5 and takes the 1.
    for (bool (*want)(std::uint8_t) : {goodRecord, errorRecord}) {
        for (auto it = first; it != last && chosen == nullptr; ++it)
            if (want(it->second.type)) chosen = &it->second;
        if (chosen) break;
    }
    if (chosen == nullptr) return kStatusSectorNotFound;   // only "unavailable" records
    const std::size_t n = std::min<std::size_t>(out.size(), chosen->size);
    if (compressed(chosen->type))
        std::memset(out.data(), m_bytes[chosen->offset], n);
    else
        std::memcpy(out.data(), m_bytes.data() + chosen->offset, n);
    // Decided after the copy, so the caller gets the bytes along with the error: a 256-byte record
    // read as 512 delivers 256.
    if (errorRecord(chosen->type) || chosen->size != geometry.bytesPerSector) return kStatusCrcError;
    return n < out.size() ? kStatusSectorNotFound : kStatusOk;
}

std::vector<std::pair<std::uint64_t, std::uint64_t>> ImdDisk::knownUnreadable(std::uint8_t drive, std::uint64_t size) {
    (void)drive;
    const ContainerGeometry& own = *m_info.geometry;
    const Geometry g = m_lastGeometry.value_or(Geometry{own.heads, own.sectorsPerTrack, own.bytesPerSector});
    // Tracks that all have a count of 0 give a geometry with no sectors, which ends here before
    // the division.
    if (g.bytesPerSector == 0 || g.heads == 0 || g.sectorsPerTrack == 0) return {};
    // Rounded up so a partial last sector counts: 1000 bytes at 512 make 2. The cap is 256
    // cylinders, as many as an 8-bit cylinder can address.
    const std::size_t positions = static_cast<std::size_t>(
        std::min<std::uint64_t>((size + g.bytesPerSector - 1) / g.bytesPerSector, std::uint64_t{256} * g.heads * g.sectorsPerTrack));
    std::vector<bool> good(positions, false);
    for (const auto& [a, r] : m_records) {
        const auto [cyl, head, sector] = a;
        if (!goodRecord(r.type) || r.size != g.bytesPerSector || head >= g.heads || sector == 0 ||
            sector > g.sectorsPerTrack)
            continue;
        // With 2 heads and 9 sectors, cylinder 1, head 1, sector 3 gives (1 * 2 + 1) * 9 + 3 - 1 =
        // 29.
        const std::size_t n = (std::size_t{cyl} * g.heads + head) * g.sectorsPerTrack + sector - 1;
        if (n < positions) good[n] = true;
    }
    std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
    for (std::size_t n = 0; n < positions; ++n) {
        const std::uint64_t begin = std::uint64_t{n} * g.bytesPerSector;
        if (begin >= size) break;
        if (good[n]) continue;
        const std::uint64_t end = std::min<std::uint64_t>(begin + g.bytesPerSector, size);
        // Neighbouring ranges merge: sectors 3 and 4 of 512 bytes become the single range 1536 to
        // 2560.
        if (!out.empty() && out.back().second == begin)
            out.back().second = end;
        else
            out.emplace_back(begin, end);
    }
    return out;
}

bool ImdDisk::isSource(const std::string& path) const {
    const auto other = FileIdentity::ofPath(path);
    // False when either identity is absent, as for an image built without a source.
    return m_source && other && other->sameAs(*m_source);
}

std::optional<std::uint64_t> ImdDisk::mediumSize(std::uint8_t drive) {
    (void)drive;
    // fromBytes() sets the geometry before handing out the object, so it can be dereferenced. The
    // size follows the file's own geometry, not the last read's: 80 * 2 * 9 * 512 is 737280.
    const ContainerGeometry& g = *m_info.geometry;
    return std::uint64_t{g.cylinders} * g.heads * g.sectorsPerTrack * g.bytesPerSector;
}

}  // namespace disk
