#include "disk/FillerDisk.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "disk/Formats.h"
#include "disk/ImageDisk.h"

namespace disk {

bool isFluxFiller(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < kFluxFiller.size()) return false;
    for (std::size_t i = 0; i < bytes.size(); ++i)
        if (bytes[i] != static_cast<std::uint8_t>(kFluxFiller[i % kFluxFiller.size()])) return false;
    return true;
}

FillerDisk::FillerDisk(std::unique_ptr<DiskService> inner, bool fillerUnreadable, ReadAt readAt)
    : ForwardingDisk(std::move(inner)), m_fillerUnreadable(fillerUnreadable), m_readAt(std::move(readAt)) {}

void FillerDisk::note(std::uint64_t offset, std::uint32_t sectorBytes, Seen what) const {
    if (sectorBytes == 0 || offset % sectorBytes != 0) return;
    if (m_seenBytes != sectorBytes) {
        forgetSeen();
        m_seenBytes = sectorBytes;
    }
    const std::uint64_t n = offset / sectorBytes;
    // A read far past any disk the program analyses is not worth a table that long.
    if (n >= std::max<std::uint64_t>(m_seen.size(), kMapRecords)) return;
    if (n >= m_seen.size()) m_seen.resize(static_cast<std::size_t>(n) + 1, Seen::Unknown);
    setSeen(static_cast<std::size_t>(n), what);
}

void FillerDisk::setSeen(std::size_t n, Seen what) const {
    if (m_seen[n] == Seen::Filler) --m_fillerSeen;
    if (what == Seen::Filler) ++m_fillerSeen;
    m_seen[n] = what;
}

void FillerDisk::forgetSeen() const {
    m_seen.clear();
    m_fillerSeen = 0;
}

bool FillerDisk::survey(std::uint32_t sectorBytes, std::uint64_t count) const {
    // Whole sectors per piece: every sector size of a floppy divides 64 KiB.
    if (!m_readAt || sectorBytes == 0 || sectorBytes > kSurveyPiece) return false;
    if (m_seenBytes != sectorBytes) {
        forgetSeen();
        m_seenBytes = sectorBytes;
    }
    if (m_seen.size() < count) m_seen.resize(static_cast<std::size_t>(count), Seen::Unknown);
    const std::size_t B = sectorBytes;
    const std::size_t perPiece = kSurveyPiece / B;
    // One buffer for every piece, never cleared: only the bytes readAt delivered are looked at.
    if (!m_piece) m_piece = std::make_unique_for_overwrite<std::uint8_t[]>(kSurveyPiece);
    Seen* const seen = m_seen.data();
    for (std::size_t i = 0; i < count;) {
        // The reads of the analysis left a few runs of sectors already looked at; memchr steps
        // over them (and finds where each run of unknown ones ends) far faster than a test a
        // sector would.
        if (seen[i] != Seen::Unknown) {
            const void* next = std::memchr(seen + i, static_cast<int>(Seen::Unknown), count - i);
            if (!next) break;
            i = static_cast<std::size_t>(static_cast<const Seen*>(next) - seen);
        }
        const std::size_t limit = std::min<std::size_t>(count, i + perPiece);
        // Unknown is 0: eight entries at a time while they are all unknown.
        static_assert(static_cast<int>(Seen::Unknown) == 0);
        std::size_t j = i + 1;
        for (std::uint64_t word = 0; j + sizeof word <= limit; j += sizeof word) {
            std::memcpy(&word, seen + j, sizeof word);
            if (word != 0) break;
        }
        while (j < limit && seen[j] == Seen::Unknown) ++j;
        const std::span<std::uint8_t> piece(m_piece.get(), (j - i) * B);
        const std::size_t got = std::min(m_readAt(static_cast<std::uint64_t>(i) * B, piece), piece.size());
        m_scannedBytes += got;
        const std::size_t whole = std::min(got / B, j - i);
        // Every sector of the run was unknown, so marking them all data changes no count of
        // filler; only a sector whose first byte can begin the filler is looked at whole.
        std::memset(seen + i, static_cast<int>(Seen::Data), whole);
        const auto first = static_cast<std::uint8_t>(kFluxFiller[0]);
        const std::uint8_t* bytes = piece.data();
        for (std::size_t s = 0; s < whole; ++s, bytes += B)
            if (*bytes == first && isFluxFiller({bytes, B})) setSeen(i + s, Seen::Filler);
        if (whole < j - i) {
            // The image ends (or stops reading) here: nothing past it is filler.
            for (std::size_t s = i + whole; s < count; ++s)
                if (seen[s] == Seen::Unknown) seen[s] = Seen::Data;
            break;
        }
        i = j;
    }
    return true;
}

std::size_t FillerDisk::countFiller(std::uint32_t bytesPerSector, std::uint64_t count) const {
    if (!survey(bytesPerSector, count)) return m_found.size();
    return static_cast<std::size_t>(
        std::count(m_seen.begin(), m_seen.begin() + static_cast<std::ptrdiff_t>(count), Seen::Filler));
}

std::vector<std::pair<std::uint64_t, std::uint64_t>> FillerDisk::knownUnreadable(std::uint8_t drive,
                                                                                 std::uint64_t size) {
    auto out = ForwardingDisk::knownUnreadable(drive, size);
    const std::uint64_t B = m_sectorBytes;
    if (!m_fillerUnreadable || B == 0 || !survey(m_sectorBytes, (size + B - 1) / B)) return out;
    // Most images hold no filler at all: nothing to add then.
    if (m_fillerSeen == 0) return out;
    for (std::uint64_t n = 0; n < (size + B - 1) / B; ++n) {
        if (m_seen[static_cast<std::size_t>(n)] != Seen::Filler) continue;
        const std::uint64_t begin = n * B, end = std::min(begin + B, size);
        if (!out.empty() && out.back().second == begin)
            out.back().second = end;
        else
            out.emplace_back(begin, end);
    }
    std::sort(out.begin(), out.end());
    std::vector<std::pair<std::uint64_t, std::uint64_t>> merged;
    for (const auto& r : out) {
        if (!merged.empty() && r.first <= merged.back().second)
            merged.back().second = std::max(merged.back().second, r.second);
        else
            merged.push_back(r);
    }
    return merged;
}

std::uint8_t FillerDisk::read(std::uint8_t drive, std::uint8_t head, std::uint8_t track, std::uint8_t sector,
                              const Geometry& geometry, std::span<std::uint8_t> out) {
    m_sectorBytes = geometry.bytesPerSector;
    // The read goes through the buffer, so that a refused filler sector leaves out untouched.
    // The buffer starts as out: a failed read changes only the bytes the source delivered (a cut
    // sector's bytes up to the image's end), as a read into out would. One read only: on a
    // failing medium each read costs a revolution and wear.
    m_buffer.assign(out.begin(), out.end());
    const std::uint8_t status = ForwardingDisk::read(drive, head, track, sector, geometry, m_buffer);
    const bool filler = status == kStatusOk && isFluxFiller(m_buffer);
    // A sector that does not read whole is no filler: the scans need not read it again.
    if (out.size() == geometry.bytesPerSector)
        note(geometry.offset(head, track, sector), geometry.bytesPerSector, filler ? Seen::Filler : Seen::Data);
    if (filler) {
        m_found.insert(geometry.offset(head, track, sector));
        if (m_fillerUnreadable) return kStatusCrcError;
    }
    std::copy(m_buffer.begin(), m_buffer.end(), out.begin());
    return status;
}

std::uint8_t FillerDisk::readTrack(std::uint8_t drive, std::uint8_t head, std::uint8_t track, const Geometry& geometry,
                                   std::span<std::uint8_t> out, std::span<std::uint8_t> statuses) {
    m_sectorBytes = geometry.bytesPerSector;
    std::uint8_t status = ForwardingDisk::readTrack(drive, head, track, geometry, out, statuses);
    if (statuses.size() < geometry.sectorsPerTrack || out.size() < trackBytes(geometry)) return status;
    for (std::size_t i = 0; i < geometry.sectorsPerTrack; ++i) {
        const auto sector = static_cast<std::uint8_t>(i + 1);
        const std::uint64_t offset = geometry.offset(head, track, sector);
        if (statuses[i] == kStatusUnknown) continue;
        const auto bytes = out.subspan(i * geometry.bytesPerSector, geometry.bytesPerSector);
        const bool filler = statuses[i] == kStatusOk && isFluxFiller(bytes);
        note(offset, geometry.bytesPerSector, filler ? Seen::Filler : Seen::Data);
        if (!filler) continue;
        m_found.insert(offset);
        if (!m_fillerUnreadable) continue;
        statuses[i] = kStatusUnknown;
        if (status == kStatusOk) status = kStatusCrcError;
    }
    return status;
}

}  // namespace disk
