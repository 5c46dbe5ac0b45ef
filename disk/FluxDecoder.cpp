#include "disk/FluxDecoder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace disk {

namespace {

constexpr std::array<std::uint16_t, 256> makeCrcTable() {
    std::array<std::uint16_t, 256> t{};
    for (unsigned i = 0; i < 256; ++i) {
        auto c = static_cast<std::uint16_t>(i << 8);
        for (int k = 0; k < 8; ++k)
            c = static_cast<std::uint16_t>((c & 0x8000) ? (c << 1) ^ 0x1021 : c << 1);
        t[i] = c;
    }
    return t;
}
constexpr auto kCrcTable = makeCrcTable();

[[nodiscard]] constexpr std::uint16_t crcStep(std::uint16_t crc, std::uint8_t b) {
    return static_cast<std::uint16_t>((crc << 8) ^ kCrcTable[((crc >> 8) ^ b) & 0xFF]);
}

// The data bits of eight cells: every second cell, from the second (the first is a clock).
constexpr std::array<std::uint8_t, 256> makeOddCells() {
    std::array<std::uint8_t, 256> t{};
    for (unsigned i = 0; i < 256; ++i)
        t[i] = static_cast<std::uint8_t>(((i >> 3) & 8) | ((i >> 2) & 4) | ((i >> 1) & 2) | (i & 1));
    return t;
}
constexpr auto kOddCells = makeOddCells();

constexpr std::uint64_t kSyncCells = 0x448944894489ull;   // A1 A1 A1 with their missing clock bit

// An FM address mark as the loop sees it, each FM cell doubled (a transition, then none): the
// last four bits of a 00 byte (clock 1, data 0), then the mark's first eleven cells, clock C7
// against data F8 to FE, up to the clock cell that follows the mark's three missing clocks.
constexpr std::uint64_t fmCells(std::uint32_t cells, unsigned count) {
    std::uint64_t v = 0;
    for (unsigned i = count; i-- > 0;) v = (v << 2) | (((cells >> i) & 1u) << 1);
    return v >> 1;   // the pattern ends on the transition of its last cell
}
constexpr unsigned kFmMarkCells = 19;
constexpr std::uint64_t kFmMark = fmCells(0b10101010'11110101011u, kFmMarkCells);
constexpr std::uint64_t kFmMarkMask = (std::uint64_t{1} << (2 * kFmMarkCells - 1)) - 1;
constexpr std::size_t kFmMarkLead = 2 * 10 + 1;   // from the mark's first cell to just after the pattern

// The data bits of eight doubled FM cells (clock, none, data, none, twice): the third and the seventh.
constexpr std::array<std::uint8_t, 256> makeFmData() {
    std::array<std::uint8_t, 256> t{};
    for (unsigned i = 0; i < 256; ++i) t[i] = static_cast<std::uint8_t>(((i >> 4) & 2) | ((i >> 1) & 1));
    return t;
}
constexpr auto kFmData = makeFmData();
constexpr std::uint16_t kCrcAfterSync = 0xCDB4;           // the CRC of A1 A1 A1

// The longest run of cells one interval may stand for. A longer gap in the flux (an unformatted
// stretch, a dropout) gives no data anyway, and the loop starts again from its nominal cell.
constexpr unsigned kMaxRun = 24;

[[nodiscard]] std::uint16_t cells16(const CellStream& s, std::size_t at) {
    const std::size_t w = at >> 6;
    const unsigned b = static_cast<unsigned>(at & 63);
    std::uint64_t v = s.words[w] << b;
    if (b > 48 && w + 1 < s.words.size()) v |= s.words[w + 1] >> (64 - b);
    return static_cast<std::uint16_t>(v >> 48);
}

[[nodiscard]] std::uint8_t byteAt(const CellStream& s, std::size_t at) {
    const std::uint16_t c = cells16(s, at);
    return static_cast<std::uint8_t>((kOddCells[c >> 8] << 4) | kOddCells[c & 0xFF]);
}

// To the nearest integer, in one instruction where there is one for it.
[[nodiscard]] inline std::int64_t roundToInt(double x) {
#if defined(__SSE2__)
    return _mm_cvtsd_si64(_mm_set_sd(x));
#else
    return std::llround(x);
#endif
}

// Intervals as 32-bit values, or as the 16-bit big-endian words of an SCP file (0: 65536
// ticks more for the next one).
struct Wide {
    const std::uint32_t* p;
    std::size_t n;
    [[nodiscard]] std::size_t size() const { return n; }
    [[nodiscard]] std::uint32_t at(std::size_t i) const { return p[i]; }
};
struct BigEndian16 {
    const std::uint8_t* p;
    std::size_t n;
    [[nodiscard]] std::size_t size() const { return n; }
    [[nodiscard]] std::uint32_t at(std::size_t i) const {
        std::uint16_t raw;
        std::memcpy(&raw, p + 2 * i, 2);
        return static_cast<std::uint16_t>((raw >> 8) | (raw << 8));
    }
};

// The cell length the intervals suggest, in ns: MFM's most frequent interval is two cells. The
// mode is taken in bins of 50 ns, then refined by the mean of the intervals near it.
template <class Source>
double nominalCell(const Source& intervals, double tickNs) {
    constexpr std::size_t kBins = 400;   // up to 20 µs
    constexpr double kBinNs = 50.0;
    std::array<std::uint32_t, kBins> histogram{};
    const std::size_t n = std::min<std::size_t>(intervals.size(), 5000);
    for (std::size_t i = 0; i < n; ++i) {
        const double ns = intervals.at(i) * tickNs;
        const auto bin = static_cast<std::size_t>(ns / kBinNs);
        if (bin < kBins) ++histogram[bin];
    }
    // The shortest strong peak: in the gaps (4E bytes) three-cell intervals are the most frequent,
    // and a capture that starts before the index may begin with a long stretch of gap.
    std::array<std::uint64_t, kBins> smooth{};
    std::uint64_t top = 0;
    for (std::size_t b = 4; b + 1 < kBins; ++b) {   // nothing shorter than 200 ns is a cell pair
        smooth[b] = std::uint64_t{histogram[b - 1]} + histogram[b] + histogram[b + 1];
        top = std::max(top, smooth[b]);
    }
    std::size_t best = 0;
    std::uint64_t bestCount = 0;
    for (std::size_t b = 5; b + 2 < kBins; ++b) {
        if (smooth[b] * 5 < top || smooth[b] < smooth[b - 1] || smooth[b] < smooth[b + 1]) continue;
        best = b;
        bestCount = smooth[b];
        break;
    }
    if (bestCount == 0) return 2000.0;
    const double mode = (static_cast<double>(best) + 0.5) * kBinNs;
    double sum = 0;
    std::size_t count = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double ns = intervals.at(i) * tickNs;
        if (ns > mode * 0.85 && ns < mode * 1.15) {
            sum += ns;
            ++count;
        }
    }
    return (count ? sum / static_cast<double>(count) : mode) / 2.0;
}

// The phase-locked loop, in ticks. The phase follows each transition by most of its error, the
// cell length by a small part of it: the speed of a drive drifts slowly, the jitter of a cell
// does not last. The loop runs in blocks of 32 intervals, between which the room for the cells
// is checked.
template <class Source>
void runLoop(const Source& iv, std::span<const std::size_t> revolutionStarts, double tickNs, CellStream& out) {
    out.cells = 0;
    out.revolutionStarts.clear();
    out.syncs.clear();
    constexpr std::size_t kBlock = 32;
    constexpr std::size_t kBlockWords = kBlock * kMaxRun / 64 + 2;
    // MFM intervals are two to four cells: room for four each, grown if noise asks for more.
    // Each word is written whole once its 64 cells are known, so none needs clearing first.
    out.words.resize(iv.size() / 16 + kBlockWords);
    if (iv.size() == 0 || !(tickNs > 0)) return;
    const double nominal = nominalCell(iv, tickNs) / tickNs;
    const double low = nominal * 0.75, high = nominal * 1.25;
    constexpr double kPhaseKeep = 0.35;
    constexpr double kFrequencyGain = 0.03;
    double cell = nominal;
    double inverse = 1.0 / cell;
    double phase = 0;
    std::uint64_t shift = 0;    // the last 64 cells
    unsigned fill = 0;          // cells of the word being made, the low ones of shift
    std::size_t w = 0;          // words made
    std::uint64_t* words = out.words.data();
    const std::size_t size = iv.size();
    std::size_t next = 0;
    for (std::size_t r = 0; r <= revolutionStarts.size(); ++r) {
        const std::size_t end = r < revolutionStarts.size() ? std::min(revolutionStarts[r], size) : size;
        while (next < end) {
            if (w + kBlockWords > out.words.size()) {
                out.words.resize(out.words.size() * 2);
                words = out.words.data();
            }
            // The cell length is kept in bounds between blocks: within one it moves by 1.5 % at
            // most per interval, and a block of noise only costs the block.
            cell = std::clamp(cell, low, high);
            inverse = 1.0 / cell;
            const std::size_t stop = std::min(end, next + kBlock);
            for (; next < stop; ++next) {
                std::uint32_t v = iv.at(next);
                double t = static_cast<double>(v) + phase;
                auto n = static_cast<unsigned>(roundToInt(t * inverse));
                if (n - 1 >= kMaxRun) [[unlikely]] {
                    // An overflow word (0: 65536 ticks more), a long gap, or a spike.
                    while (v == 0 && next + 1 < stop) {
                        v = iv.at(++next);
                        t += 65536.0 + v;
                    }
                    n = static_cast<unsigned>(std::clamp(t * inverse + 0.5, 1.0, kMaxRun + 1.0));
                    if (n > kMaxRun) {
                        n = kMaxRun;
                        t = kMaxRun * cell;
                        cell = nominal;
                    }
                }
                const double err = t - n * cell;
                phase = err * kPhaseKeep;
                cell += err * kFrequencyGain;
                inverse = 1.0 / cell;
                // n cells: n - 1 without a transition, then one with.
                const std::uint64_t before = shift;
                shift = (shift << n) | 1;
                fill += n;
                if (fill >= 64) [[unlikely]] {
                    const unsigned pending = fill - n;   // 40 or more: n is at most 24
                    fill -= 64;
                    words[w++] = (before << (64 - pending)) | (fill == 0 ? 1u : 0u);
                }
                // The 48 cells of the sync at the top, so that no mask is needed.
                if ((shift << 16) == (kSyncCells << 16)) [[unlikely]] out.syncs.push_back(w * 64 + fill);
            }
        }
        if (r < revolutionStarts.size()) out.revolutionStarts.push_back(w * 64 + fill);
    }
    if (fill > 0) words[w++] = shift << (64 - fill);
    out.cells = (fill > 0 ? (w - 1) * 64 : w * 64) + fill;
    out.words.resize(w + 2);
    out.words[w] = out.words[w + 1] = 0;
}

}  // namespace

std::uint16_t crc16Ccitt(std::span<const std::uint8_t> bytes, std::uint16_t crc) {
    for (const std::uint8_t b : bytes) crc = crcStep(crc, b);
    return crc;
}

void fluxToCells(std::span<const std::uint32_t> intervals, std::span<const std::size_t> revolutionStarts,
                 double tickNs, CellStream& out) {
    runLoop(Wide{intervals.data(), intervals.size()}, revolutionStarts, tickNs, out);
}

void fluxToCellsBe16(std::span<const std::uint8_t> words, std::span<const std::size_t> revolutionStarts, double tickNs,
                     CellStream& out) {
    runLoop(BigEndian16{words.data(), words.size() / 2}, revolutionStarts, tickNs, out);
}

void findSyncs(CellStream& stream) {
    stream.syncs.clear();
    std::uint64_t shift = 0;
    for (std::size_t i = 0; i < stream.cells; ++i) {
        shift = (shift << 1) | ((stream.words[i >> 6] >> (63 - (i & 63))) & 1);
        if ((shift << 16) == (kSyncCells << 16)) stream.syncs.push_back(i + 1);
    }
}

namespace {

[[nodiscard]] std::uint8_t fmByteAt(const CellStream& s, std::size_t at) {
    const std::uint16_t hi = cells16(s, at), lo = cells16(s, at + 16);
    return static_cast<std::uint8_t>((kFmData[hi >> 8] << 6) | (kFmData[hi & 0xFF] << 4) | (kFmData[lo >> 8] << 2) |
                                     kFmData[lo & 0xFF]);
}

// The first cell of every FM address mark with the clock C7, in order. Looked for only on the
// tracks where no MFM ID reads, so that the loop that makes the cells of every track pays nothing.
std::vector<std::size_t> findFmMarks(const CellStream& stream) {
    std::vector<std::size_t> marks;
    std::uint64_t shift = 0;
    const std::size_t words = std::min(stream.words.size(), (stream.cells + 63) / 64);
    for (std::size_t w = 0; w < words; ++w) {
        const std::uint64_t word = stream.words[w];
        if (word == 0) {   // no transition: no pattern can end in it
            shift = 0;
            continue;
        }
        for (unsigned b = 0; b < 64; ++b) {
            shift = (shift << 1) | ((word >> (63 - b)) & 1);
            if (((shift ^ kFmMark) & kFmMarkMask) == 0) {
                const std::size_t end = w * 64 + b + 1;
                if (end <= stream.cells) marks.push_back(end - kFmMarkLead);
            }
        }
    }
    return marks;
}

// The IDs and data fields after the marks of one encoding; the number of good IDs read.
template <bool Fm>
std::size_t decodeMarks(const CellStream& stream, std::span<const std::size_t> marks, std::uint8_t cylinder,
                        std::uint8_t head, DecodedTrack& out, std::array<std::int16_t, 256>& index,
                        std::uint16_t firstRevolution, std::size_t idLimit) {
    // A byte is 16 cells in MFM, 32 in FM (its cells doubled); FM's CRC has no sync before the mark.
    constexpr std::size_t kByte = Fm ? 32 : 16;
    constexpr std::uint16_t kCrcStart = Fm ? 0xFFFF : kCrcAfterSync;
    const auto byteOf = [&stream](std::size_t at) { return Fm ? fmByteAt(stream, at) : byteAt(stream, at); };
    // The ID a data field belongs to: the last good one, if it ended close enough before.
    struct Id {
        std::uint8_t c, h, r, n;
        std::size_t end;
        std::uint16_t revolution;
    };
    bool haveId = false;
    Id id{};
    constexpr std::size_t kMaxIdToData = 80 * kByte;   // gap 2, sync and marks, with room to spare
    std::size_t rev = 0;
    std::size_t goodIds = 0;
    const auto& starts = stream.revolutionStarts;
    for (const std::size_t s : marks) {
        while (rev + 1 < starts.size() && s >= starts[rev + 1]) ++rev;
        if (s + kByte > stream.cells) break;
        const auto revolution = static_cast<std::uint16_t>(firstRevolution + rev);
        const std::uint8_t mark = byteOf(s);
        if (mark == 0xFE) {
            haveId = false;
            if (s >= idLimit || s + 7 * kByte > stream.cells) continue;
            std::array<std::uint8_t, 7> f{};
            std::uint16_t crc = kCrcStart;
            for (std::size_t k = 0; k < 7; ++k) {
                f[k] = byteOf(s + kByte * k);
                crc = crcStep(crc, f[k]);
            }
            if (crc != 0) continue;
            ++goodIds;
            id = {f[1], f[2], f[3], f[4], s + 7 * kByte, revolution};
            haveId = true;
            if (index[id.r] < 0) {
                index[id.r] = static_cast<std::int16_t>(out.sectors.size());
                SectorCopies fresh;
                fresh.sector = id.r;
                fresh.sizeCode = id.n;
                fresh.idCylinder = id.c;
                fresh.idHead = id.h;
                out.sectors.push_back(std::move(fresh));
            }
            SectorCopies& sc = out.sectors[static_cast<std::size_t>(index[id.r])];
            if (sc.idRevolutions.empty() || sc.idRevolutions.back() != revolution) sc.idRevolutions.push_back(revolution);
            if (id.c != cylinder || id.h != head) {
                const IdMismatch m{cylinder, head, id.c, id.h, id.r};
                if (std::find(out.mismatches.begin(), out.mismatches.end(), m) == out.mismatches.end())
                    out.mismatches.push_back(m);
            }
        } else if (mark >= 0xF8 && mark <= 0xFB) {
            if (!haveId || s < id.end || s - id.end > kMaxIdToData) continue;
            haveId = false;
            SectorCopies& sc = out.sectors[static_cast<std::size_t>(index[id.r])];
            if (id.n != sc.sizeCode) continue;   // another size than the sector's first ID: not a copy of it
            const std::size_t size = std::size_t{128} << std::min<unsigned>(id.n, 6);
            if (s + (size + 3) * kByte > stream.cells) continue;
            SectorCopy copy;
            copy.revolution = id.revolution;
            copy.mark = mark;
            copy.deleted = mark <= 0xF9;
            copy.fm = Fm;
            copy.bytes.resize(size + 2);
            std::uint16_t crc = crcStep(kCrcStart, mark);
            std::size_t at = s + kByte;
            std::uint8_t* b = copy.bytes.data();
            const std::size_t count = copy.bytes.size();
            if constexpr (Fm) {
                for (std::size_t k = 0; k < count; ++k, at += kByte) {
                    b[k] = fmByteAt(stream, at);
                    crc = crcStep(crc, b[k]);
                }
            } else {
                // Four bytes from each 64 cells; the stream has a spare word at its end.
                const std::uint64_t* words = stream.words.data();
                for (std::size_t k = 0; k < count; k += 4, at += 64) {
                    const unsigned bit = static_cast<unsigned>(at & 63);
                    std::uint64_t v = words[at >> 6] << bit;
                    if (bit) v |= words[(at >> 6) + 1] >> (64 - bit);
                    for (std::size_t j = 0; j < 4 && k + j < count; ++j) {
                        const auto c = static_cast<unsigned>(v >> (56 - 16 * j));
                        const auto d =
                            static_cast<std::uint8_t>((kOddCells[c & 0xFF] << 4) | kOddCells[(v >> (48 - 16 * j)) & 0xFF]);
                        b[k + j] = d;
                        crc = crcStep(crc, d);
                    }
                }
            }
            copy.crcOk = crc == 0;
            sc.copies.push_back(std::move(copy));
        }
    }
    return goodIds;
}

}  // namespace

void decodeMfm(const CellStream& stream, std::uint8_t cylinder, std::uint8_t head, DecodedTrack& out,
               std::uint16_t firstRevolution, std::size_t idLimit) {
    std::array<std::int16_t, 256> index{};
    index.fill(-1);
    for (std::size_t i = 0; i < out.sectors.size(); ++i) index[out.sectors[i].sector] = static_cast<std::int16_t>(i);
    const auto revs = static_cast<std::uint16_t>(std::max<std::size_t>(stream.revolutionStarts.size(), 1));
    out.revolutions = static_cast<std::uint16_t>(std::max<unsigned>(out.revolutions, firstRevolution + revs));
    // A track is one encoding or the other: FM marks are looked at only where no MFM ID reads,
    // so that MFM data that happens to look like an FM mark can add nothing.
    if (decodeMarks<false>(stream, stream.syncs, cylinder, head, out, index, firstRevolution, idLimit) == 0) {
        const std::vector<std::size_t> marks = findFmMarks(stream);
        decodeMarks<true>(stream, marks, cylinder, head, out, index, firstRevolution, idLimit);
    }
}

void poolTracks(DecodedTrack& out, const DecodedTrack& more) {
    const std::uint16_t offset = out.revolutions;
    for (const SectorCopies& m : more.sectors) {
        auto it = std::find_if(out.sectors.begin(), out.sectors.end(),
                               [&](const SectorCopies& s) { return s.sector == m.sector; });
        if (it == out.sectors.end()) {
            out.sectors.push_back(SectorCopies{m.sector, m.sizeCode, m.idCylinder, m.idHead, {}, {}});
            it = std::prev(out.sectors.end());
        }
        for (const std::uint16_t r : m.idRevolutions) it->idRevolutions.push_back(static_cast<std::uint16_t>(r + offset));
        for (const SectorCopy& c : m.copies) {
            if (c.bytes.size() != (std::size_t{128} << std::min<unsigned>(it->sizeCode, 6)) + 2) continue;
            SectorCopy copy = c;
            copy.revolution = static_cast<std::uint16_t>(c.revolution + offset);
            it->copies.push_back(std::move(copy));
        }
    }
    for (const IdMismatch& m : more.mismatches)
        if (std::find(out.mismatches.begin(), out.mismatches.end(), m) == out.mismatches.end()) out.mismatches.push_back(m);
    out.revolutions = static_cast<std::uint16_t>(out.revolutions + more.revolutions);
}

SectorVerdict chooseSector(const SectorCopies& sector) {
    SectorVerdict v;
    v.revolutionsHeld = static_cast<std::uint16_t>(sector.idRevolutions.size());
    if (sector.idRevolutions.empty()) return v;
    const std::size_t size = std::size_t{128} << std::min<unsigned>(sector.sizeCode, 6);
    std::vector<const SectorCopy*> failed;
    const SectorCopy* good = nullptr;
    for (const SectorCopy& c : sector.copies) {
        if (c.bytes.size() != size + 2) continue;
        if (c.crcOk) {
            ++v.goodCopies;
            if (!good) good = &c;
        } else {
            failed.push_back(&c);
        }
    }
    for (std::size_t i = 1; i < failed.size() && !v.weak; ++i) v.weak = failed[i]->bytes != failed[0]->bytes;
    if (good) {
        v.status = 0;
        v.bytes.assign(good->bytes.begin(), good->bytes.end() - 2);
        v.firstGood = good->revolution;
        v.deleted = good->deleted;
        return v;
    }
    if (failed.empty()) {
        v.noData = true;
        return v;
    }
    v.status = 0x10;
    v.deleted = failed[0]->deleted;
    std::vector<std::uint8_t> best = failed[0]->bytes;
    if (failed.size() >= 3) {
        // Per byte, the value most copies hold; a tie keeps the earliest copy's.
        for (std::size_t k = 0; k < best.size(); ++k) {
            unsigned bestVotes = 0;
            for (std::size_t i = 0; i < failed.size(); ++i) {
                const std::uint8_t b = failed[i]->bytes[k];
                unsigned votes = 0;
                for (const SectorCopy* c : failed) votes += c->bytes[k] == b;
                if (votes > bestVotes) {
                    bestVotes = votes;
                    best[k] = b;
                }
            }
        }
        if (crc16Ccitt(best, crcStep(failed[0]->fm ? 0xFFFF : kCrcAfterSync, failed[0]->mark)) == 0) {
            v.status = 0;
            v.vote = true;
        }
    }
    v.bytes.assign(best.begin(), best.end() - 2);
    return v;
}

}  // namespace disk
