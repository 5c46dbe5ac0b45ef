#include "tests/support/FluxEncoder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <stdexcept>

namespace testsupport {

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Shape {
    unsigned cylinders, heads, sectors, gap3, cellsPerRevolution;
    double cellNs;
    unsigned kbps;
    unsigned sectorSize = 512;
    bool fm = false;
};

Shape shapeOf(std::size_t size) {
    switch (size) {
    case 368640: return {40, 2, 9, 80, 100000, 2000, 250};
    case 737280: return {80, 2, 9, 80, 100000, 2000, 250};
    case 1228800: return {80, 2, 15, 84, 166666, 1000, 500};   // 360 rpm
    case 1474560: return {80, 2, 18, 84, 200000, 1000, 500};
    case 2949120: return {80, 2, 36, 83, 400000, 500, 1000};
    // IBM 3740, FM on an 8-inch drive: 77 cylinders, one side, 26 sectors of 128 bytes, 360 rpm.
    case 256256: return {77, 1, 26, 27, 83333, 2000, 250, 128, true};
    default: throw std::invalid_argument("no floppy of that size");
    }
}

// A byte of the track, and whether it is a sync byte with a clock bit missing.
struct TrackByte {
    std::uint8_t value;
    bool sync;
};

void put(std::vector<TrackByte>& t, std::uint8_t value, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) t.push_back({value, false});
}

const FluxFault* faultAt(const FluxOptions& o, unsigned c, unsigned h, unsigned s, FluxFault::Kind kind, unsigned rev) {
    for (const FluxFault& f : o.faults) {
        if (f.cylinder != c || f.head != h || f.sector != s || f.kind != kind) continue;
        if (f.revolutions.empty() ||
            std::find(f.revolutions.begin(), f.revolutions.end(), rev) != f.revolutions.end())
            return &f;
    }
    return nullptr;
}

// MFM: a data bit is a clock cell and a data cell; the clock is 1 only between two 0 bits. The
// sync bytes A1 and C2 leave out one clock (between bits 4 and 5, and 3 and 4).
void toCells(const std::vector<TrackByte>& bytes, Cells& cells) {
    int previous = 0;
    for (const TrackByte& b : bytes) {
        for (int bit = 7; bit >= 0; --bit) {
            const int d = (b.value >> bit) & 1;
            int clock = (previous == 0 && d == 0) ? 1 : 0;
            if (b.sync && b.value == 0xA1 && bit == 2) clock = 0;
            if (b.sync && b.value == 0xC2 && bit == 3) clock = 0;
            cells.push_back(static_cast<std::uint8_t>(clock));
            cells.push_back(static_cast<std::uint8_t>(d));
            previous = d;
        }
    }
}

// FM: every data bit follows a clock cell that is always 1, except in the address marks, whose
// clocks are C7 (ID FE, data FB, deleted F8) and D7 (index FC).
void toFmCells(const std::vector<TrackByte>& bytes, Cells& cells) {
    for (const TrackByte& b : bytes) {
        const std::uint8_t clock = !b.sync ? 0xFF : b.value == 0xFC ? 0xD7 : 0xC7;
        for (int bit = 7; bit >= 0; --bit) {
            cells.push_back(static_cast<std::uint8_t>((clock >> bit) & 1));
            cells.push_back(static_cast<std::uint8_t>((b.value >> bit) & 1));
        }
    }
}

}  // namespace

std::uint16_t ibmCrc(const std::vector<std::uint8_t>& bytes) {
    std::uint16_t crc = 0xFFFF;
    for (const std::uint8_t b : bytes) {
        for (int bit = 7; bit >= 0; --bit) {
            const bool in = ((b >> bit) & 1) != 0;
            const bool top = (crc & 0x8000) != 0;
            crc = static_cast<std::uint16_t>(crc << 1);
            if (in != top) crc ^= 0x1021;
        }
    }
    return crc;
}

EncodedDisk encodeFlux(const std::vector<std::uint8_t>& image, const FluxOptions& o) {
    const Shape shape = shapeOf(image.size());
    EncodedDisk disk;
    disk.cylinders = shape.cylinders;
    disk.heads = shape.heads;
    disk.sectors = shape.sectors;
    disk.cellNs = shape.cellNs;
    disk.bitRateKbps = shape.kbps;
    std::mt19937 rng(o.seed);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    for (unsigned c = 0; c < shape.cylinders; ++c) {
        for (unsigned h = 0; h < shape.heads; ++h) {
            EncodedTrack track;
            track.cylinder = static_cast<std::uint8_t>(c);
            track.head = static_cast<std::uint8_t>(h);
            track.cellNs = shape.cellNs;
            const unsigned trackNo = c * shape.heads + h;
            for (unsigned rev = 0; rev < o.revolutions; ++rev) {
                const std::uint8_t gapByte = shape.fm ? 0xFF : 0x4E;
                const std::size_t syncZeros = shape.fm ? 6 : 12;
                std::vector<TrackByte> t;
                put(t, gapByte, shape.fm ? 40 : 80);
                put(t, 0x00, syncZeros);
                if (shape.fm) {
                    t.push_back({0xFC, true});
                } else {
                    for (int i = 0; i < 3; ++i) t.push_back({0xC2, true});
                    put(t, 0xFC, 1);
                }
                put(t, gapByte, shape.fm ? 26 : 50);
                // Where each weak stretch lies, in cells, to put noise over after the encoding.
                std::vector<std::pair<std::size_t, std::size_t>> weak;
                const std::size_t size = shape.sectorSize;
                std::uint8_t sizeCode = 0;
                while ((128u << sizeCode) < size) ++sizeCode;
                // The bytes a CRC covers before the mark: the MFM syncs, nothing in FM.
                const std::vector<std::uint8_t> crcLead = shape.fm ? std::vector<std::uint8_t>{}
                                                                   : std::vector<std::uint8_t>{0xA1, 0xA1, 0xA1};
                auto mark = [&](std::uint8_t value, bool sync) {
                    if (shape.fm) {
                        t.push_back({value, sync});
                    } else {
                        for (int i = 0; i < 3; ++i) t.push_back({0xA1, sync});
                        put(t, value, 1);
                    }
                };
                for (unsigned k = 0; k < shape.sectors; ++k) {
                    const unsigned s = (o.skew ? (k + 2 * c + h) % shape.sectors : k) + 1;
                    const std::size_t lba = (std::size_t{c} * shape.heads + h) * shape.sectors + s - 1;
                    std::vector<std::uint8_t> data(image.begin() + static_cast<std::ptrdiff_t>(lba * size),
                                                   image.begin() + static_cast<std::ptrdiff_t>(lba * size + size));
                    put(t, 0x00, syncZeros);
                    const bool missing = faultAt(o, c, h, s, FluxFault::MissingId, rev) != nullptr;
                    mark(0xFE, !missing);
                    const std::uint8_t idCyl =
                        static_cast<std::uint8_t>(faultAt(o, c, h, s, FluxFault::ForeignId, rev) ? c + 1 : c);
                    std::vector<std::uint8_t> id = crcLead;
                    id.insert(id.end(), {0xFE, idCyl, static_cast<std::uint8_t>(h), static_cast<std::uint8_t>(s), sizeCode});
                    const std::uint16_t idCrc = ibmCrc(id);
                    for (std::size_t i = crcLead.size() + 1; i < id.size(); ++i) put(t, id[i], 1);
                    put(t, static_cast<std::uint8_t>(idCrc >> 8), 1);
                    put(t, static_cast<std::uint8_t>(idCrc & 0xFF), 1);
                    put(t, gapByte, shape.fm ? 11 : 22);
                    put(t, 0x00, syncZeros);
                    const std::uint8_t dataMark = faultAt(o, c, h, s, FluxFault::Deleted, rev) ? 0xF8 : 0xFB;
                    std::vector<std::uint8_t> field = crcLead;
                    field.push_back(dataMark);
                    field.insert(field.end(), data.begin(), data.end());
                    const std::uint16_t crc = ibmCrc(field);
                    if (const FluxFault* f = faultAt(o, c, h, s, FluxFault::BadData, rev))
                        for (std::size_t i = 0; i < f->length && f->offset + i < size; ++i) data[f->offset + i] ^= 0x5A;
                    mark(dataMark, true);
                    if (const FluxFault* f = faultAt(o, c, h, s, FluxFault::Weak, rev))
                        weak.emplace_back((t.size() + f->offset) * 16, f->length * 16);
                    for (const std::uint8_t b : data) put(t, b, 1);
                    put(t, static_cast<std::uint8_t>(crc >> 8), 1);
                    put(t, static_cast<std::uint8_t>(crc & 0xFF), 1);
                    put(t, gapByte, shape.gap3);
                }
                const auto encode = shape.fm ? toFmCells : toCells;
                Cells cells;
                encode(t, cells);
                if (cells.size() > shape.cellsPerRevolution) throw std::logic_error("track too long");
                // The gap up to the index, written as gap bytes cut at the revolution's length.
                std::vector<TrackByte> fill;
                put(fill, gapByte, (shape.cellsPerRevolution - cells.size()) / 16 + 1);
                Cells tail;
                encode(fill, tail);
                cells.insert(cells.end(), tail.begin(), tail.begin() + static_cast<std::ptrdiff_t>(shape.cellsPerRevolution - cells.size()));
                for (const auto& [at, count] : weak) {
                    // Noise: transitions at random, never two in adjacent cells.
                    for (std::size_t i = at; i < at + count; ++i)
                        cells[i] = (cells[i - 1] == 0 && (rng() & 3) == 0) ? 1 : 0;
                }
                track.revolutions.push_back(std::move(cells));
            }
            // The capture: a tenth of a revolution before the first index, then every revolution.
            const Cells& last = track.revolutions.back();
            Cells stream(last.end() - static_cast<std::ptrdiff_t>(last.size() / 10), last.end());
            const std::size_t preroll = stream.size();
            for (const Cells& r : track.revolutions) stream.insert(stream.end(), r.begin(), r.end());
            const double jitter =
                std::find(o.noisyTracks.begin(), o.noisyTracks.end(), trackNo) != o.noisyTracks.end() ? o.noisyJitter : o.jitter;
            const double phase = unit(rng) * kPi;
            double time = 0;
            for (std::size_t i = 0; i < stream.size(); ++i) {
                if (i >= preroll && (i - preroll) % shape.cellsPerRevolution == 0) track.indexes.push_back(time);
                // A drive a little fast or slow, its speed wandering once a revolution.
                const double x = static_cast<double>(i) / shape.cellsPerRevolution;
                const double speed = 1.0 + o.drift * std::sin(2 * kPi * x * 0.7 + phase);
                const double cell = shape.cellNs / speed;
                if (stream[i]) track.transitions.push_back(time + cell * (0.5 + 0.5 * jitter * unit(rng)));
                time += cell;
            }
            track.indexes.push_back(time);
            disk.tracks.push_back(std::move(track));
        }
    }
    if (o.doubleStep) {
        std::vector<EncodedTrack> physical;
        for (unsigned p = 0; p < 2 * shape.cylinders; ++p) {
            for (unsigned h = 0; h < shape.heads; ++h) {
                EncodedTrack t = disk.tracks[p / 2 * shape.heads + h];
                if (p % 2 == 1 && !o.ghosts) {
                    t.revolutions.assign(t.revolutions.size(), {});
                    t.transitions.clear();
                }
                t.cylinder = static_cast<std::uint8_t>(p);
                physical.push_back(std::move(t));
            }
        }
        disk.tracks = std::move(physical);
        disk.cylinders = 2 * shape.cylinders;
    }
    return disk;
}

namespace {

void le16(std::vector<std::uint8_t>& b, std::size_t at, unsigned v) {
    b[at] = static_cast<std::uint8_t>(v & 0xFF);
    b[at + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
}
void le32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    le16(b, at, v & 0xFFFF);
    le16(b, at + 2, v >> 16);
}

}  // namespace

std::vector<std::uint8_t> writeScp(const EncodedDisk& disk) {
    constexpr double kTick = 25.0;
    const unsigned revs = static_cast<unsigned>(disk.tracks.front().revolutions.size());
    std::vector<std::uint8_t> f(0x2B0, 0);
    f[0] = 'S', f[1] = 'C', f[2] = 'P', f[3] = 0x19;
    f[4] = 0x80;   // "other"
    f[5] = static_cast<std::uint8_t>(revs);
    f[6] = 0;
    // One side: its tracks at the even entries, as most tools write them.
    const std::size_t step = disk.heads == 1 ? 2 : 1;
    f[7] = static_cast<std::uint8_t>((disk.tracks.size() - 1) * step);
    f[8] = 0x01;   // index cued
    f[9] = 0;      // 16-bit cells
    f[10] = disk.heads == 1 ? 1 : 0;   // side 0 only, or both
    f[11] = 0;     // 25 ns
    for (std::size_t i = 0; i < disk.tracks.size(); ++i) {
        const EncodedTrack& t = disk.tracks[i];
        const std::size_t tdh = f.size();
        le32(f, 0x10 + 4 * i * step, static_cast<std::uint32_t>(tdh));
        f.push_back('T'), f.push_back('R'), f.push_back('K'), f.push_back(static_cast<std::uint8_t>(i * step));
        f.resize(tdh + 4 + 12 * revs);
        double previous = t.indexes[0];
        std::size_t next = static_cast<std::size_t>(std::lower_bound(t.transitions.begin(), t.transitions.end(), t.indexes[0]) -
                                                    t.transitions.begin());
        for (unsigned r = 0; r < revs; ++r) {
            const std::size_t start = f.size();
            std::uint32_t count = 0;
            double carry = 0;
            for (; next < t.transitions.size() && t.transitions[next] < t.indexes[r + 1]; ++next) {
                double ticks = (t.transitions[next] - previous) / kTick + carry;
                const double whole = std::floor(ticks + 0.5);
                carry = ticks - whole;
                auto v = static_cast<std::uint64_t>(whole);
                previous = t.transitions[next];
                while (v >= 65536) {   // a 0 adds 65536 ticks to the next interval
                    f.push_back(0), f.push_back(0);
                    ++count;
                    v -= 65536;
                }
                f.push_back(static_cast<std::uint8_t>(v >> 8));
                f.push_back(static_cast<std::uint8_t>(v & 0xFF));
                ++count;
            }
            const std::size_t at = tdh + 4 + 12 * r;
            le32(f, at, static_cast<std::uint32_t>(std::lround((t.indexes[r + 1] - t.indexes[r]) / kTick)));
            le32(f, at + 4, count);
            le32(f, at + 8, static_cast<std::uint32_t>(start - tdh));
        }
    }
    std::uint32_t sum = 0;
    for (std::size_t i = 0x10; i < f.size(); ++i) sum += f[i];
    le32(f, 0x0C, sum);
    return f;
}

void writeKryoFlux(const EncodedDisk& disk, const std::filesystem::path& folder) {
    constexpr double kSampleHz = 24027428.5714285;
    constexpr double kIndexHz = kSampleHz / 8;
    const double sampleNs = 1e9 / kSampleHz;
    std::filesystem::create_directories(folder);
    for (const EncodedTrack& t : disk.tracks) {
        std::vector<std::uint8_t> s;
        std::size_t streamPos = 0;   // bytes of flux so far (OOB blocks do not count)
        auto oob = [&s](std::uint8_t type, const std::vector<std::uint8_t>& payload) {
            s.push_back(0x0D), s.push_back(type);
            s.push_back(static_cast<std::uint8_t>(payload.size() & 0xFF));
            s.push_back(static_cast<std::uint8_t>(payload.size() >> 8));
            s.insert(s.end(), payload.begin(), payload.end());
        };
        const std::string info = "name=KryoFlux DiskSystem, version=3.00s, sck=24027428.5714285, ick=3003428.5714285625";
        std::vector<std::uint8_t> text(info.begin(), info.end());
        text.push_back(0);
        oob(0x04, text);
        struct Pending {
            std::size_t pos;
            std::uint32_t sampleCounter;
            std::uint32_t indexCounter;
        };
        std::vector<Pending> pending;
        double previous = 0;
        double carry = 0;
        std::size_t nextIndex = 0;
        std::size_t fluxCount = 0;
        for (const double tr : t.transitions) {
            double ticks = (tr - previous) / sampleNs + carry;
            const double whole = std::floor(ticks + 0.5);
            carry = ticks - whole;
            auto v = static_cast<std::uint64_t>(whole);
            // An index inside this interval: it names the interval's first byte and the samples
            // from the previous transition to the pulse.
            while (nextIndex < t.indexes.size() && t.indexes[nextIndex] < tr) {
                const auto samples = static_cast<std::uint32_t>((t.indexes[nextIndex] - previous) / sampleNs);
                pending.push_back({streamPos, samples, static_cast<std::uint32_t>(t.indexes[nextIndex] * 1e-9 * kIndexHz)});
                ++nextIndex;
            }
            previous = tr;
            const std::size_t before = s.size();
            while (v > 0xFFFF) {
                s.push_back(0x0B);
                v -= 0x10000;
            }
            if (v >= 0x0E && v <= 0xFF) {
                s.push_back(static_cast<std::uint8_t>(v));
            } else if (v < 0x800) {
                s.push_back(static_cast<std::uint8_t>(v >> 8));
                s.push_back(static_cast<std::uint8_t>(v & 0xFF));
            } else {
                s.push_back(0x0C);
                s.push_back(static_cast<std::uint8_t>(v >> 8));
                s.push_back(static_cast<std::uint8_t>(v & 0xFF));
            }
            streamPos += s.size() - before;
            // A NOP now and then, as the device pads its buffers.
            if (++fluxCount % 5000 == 0) {
                s.push_back(0x0A), s.push_back(0), s.push_back(0);   // Nop3: three bytes
                streamPos += 3;
            }
            // The device sends an index block some way after the flux it names.
            while (!pending.empty() && streamPos > pending.front().pos + 40) {
                std::vector<std::uint8_t> p(12);
                le32(p, 0, static_cast<std::uint32_t>(pending.front().pos));
                le32(p, 4, pending.front().sampleCounter);
                le32(p, 8, pending.front().indexCounter);
                oob(0x02, p);
                pending.erase(pending.begin());
            }
        }
        // The pulse that ends the last revolution, after the last transition.
        for (; nextIndex < t.indexes.size(); ++nextIndex)
            pending.push_back({streamPos, static_cast<std::uint32_t>((t.indexes[nextIndex] - previous) / sampleNs),
                               static_cast<std::uint32_t>(t.indexes[nextIndex] * 1e-9 * kIndexHz)});
        for (const Pending& p : pending) {
            std::vector<std::uint8_t> b(12);
            le32(b, 0, static_cast<std::uint32_t>(p.pos));
            le32(b, 4, p.sampleCounter);
            le32(b, 8, p.indexCounter);
            oob(0x02, b);
        }
        std::vector<std::uint8_t> end(8);
        le32(end, 0, static_cast<std::uint32_t>(streamPos));
        oob(0x03, end);
        s.push_back(0x0D), s.push_back(0x0D), s.push_back(0x0D), s.push_back(0x0D);
        char name[32];
        std::snprintf(name, sizeof name, "track%02u.%u.raw", unsigned{t.cylinder}, unsigned{t.head});
        std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(s.data()), static_cast<std::streamsize>(s.size()));
    }
}

namespace {

std::uint8_t reverseBits(std::uint8_t b) {
    std::uint8_t r = 0;
    for (int i = 0; i < 8; ++i)
        if (b & (1u << i)) r = static_cast<std::uint8_t>(r | (0x80u >> i));
    return r;
}

// One side's bytes: cells LSB first; version 3 adds its opcodes (read in cell order, they
// are 0xF0 to 0xF4: four transitions in a row, which MFM never has).
std::vector<std::uint8_t> hfeSide(const Cells& cells, bool v3, unsigned kbps) {
    std::vector<std::uint8_t> out;
    auto op = [&out](std::uint8_t code) { out.push_back(reverseBits(code)); };
    std::size_t i = 0;
    if (v3) {
        op(0xF1);   // SETINDEX
        op(0xF2);   // SETBITRATE
        out.push_back(static_cast<std::uint8_t>(std::min(255u, 72000u / (kbps * 2))));
    }
    std::size_t bytes = 0;
    const std::size_t whole = cells.size() / 8 * 8;
    while (i < whole) {
        if (v3 && i + 16 == whole) {   // the last whole byte, in the gap before the index
            op(0xF4);                  // RAND
            i += 8;
            continue;
        }
        std::uint8_t b = 0;
        for (int k = 0; k < 8; ++k)
            if (cells[i + static_cast<std::size_t>(k)]) b = static_cast<std::uint8_t>(b | (1u << k));
        out.push_back(b);
        i += 8;
        if (v3 && ++bytes % 700 == 0) op(0xF0);   // NOP
    }
    if (i < cells.size()) {
        const auto left = static_cast<unsigned>(cells.size() - i);
        if (v3) {
            op(0xF3);   // SKIPBITS: the next byte's first 8 - left cells are not cells
            out.push_back(static_cast<std::uint8_t>(8 - left));
            std::uint8_t b = 0;
            for (unsigned k = 0; k < left; ++k)
                if (cells[i + k]) b = static_cast<std::uint8_t>(b | (1u << (8 - left + k)));
            out.push_back(b);
        } else {
            std::uint8_t b = 0;
            for (unsigned k = 0; k < left; ++k)
                if (cells[i + k]) b = static_cast<std::uint8_t>(b | (1u << k));
            out.push_back(b);
        }
    }
    return out;
}

}  // namespace

std::vector<std::uint8_t> writeHfe(const EncodedDisk& disk, bool version3) {
    std::vector<std::uint8_t> f(1024, 0xFF);
    const std::string sig = version3 ? "HXCHFEV3" : "HXCPICFE";
    std::copy(sig.begin(), sig.end(), f.begin());
    f[8] = 0;
    f[9] = static_cast<std::uint8_t>(disk.cylinders);
    f[10] = static_cast<std::uint8_t>(disk.heads);
    f[11] = 0;   // ISO IBM MFM
    le16(f, 12, disk.bitRateKbps);
    le16(f, 14, 300);
    f[16] = 7;   // generic shugart
    f[17] = 1;
    le16(f, 18, 1);   // the track list in block 1
    f[20] = 0xFF;
    f[21] = 0xFF;
    for (unsigned c = 0; c < disk.cylinders; ++c) {
        std::vector<std::vector<std::uint8_t>> sides;
        for (unsigned h = 0; h < disk.heads; ++h) {
            const EncodedTrack& t = disk.tracks[c * disk.heads + h];
            Cells cells = t.revolutions.front();
            std::vector<std::uint8_t> side = hfeSide(cells, version3, disk.bitRateKbps);
            sides.push_back(std::move(side));
        }
        std::size_t len = 0;
        for (const auto& s : sides) len = std::max(len, s.size());
        for (auto& s : sides) s.resize(len, version3 ? reverseBits(0xF0) : 0x00);
        const std::size_t start = f.size();
        const std::size_t blocks = (len + 255) / 256;
        f.resize(start + blocks * 512, 0);
        for (std::size_t h = 0; h < sides.size(); ++h)
            for (std::size_t k = 0; k < len; ++k) f[start + (k / 256) * 512 + h * 256 + k % 256] = sides[h][k];
        le16(f, 512 + 4 * c, static_cast<unsigned>(start / 512));
        le16(f, 512 + 4 * c + 2, static_cast<unsigned>(len * 2));
    }
    return f;
}

}  // namespace testsupport
