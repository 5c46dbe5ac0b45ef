/*
 * Opens flux captures of three families behind one interface and turns a requested track into a
 * TrackFlux. For SCP and HFE the open function runs parse first, which checks the header and fills
 * the track table that readTrack then relies on; both read through a ByteSource they own. A
 * KryoFlux set holds file paths or streams in memory instead, and decodes a whole stream at each
 * readTrack. SCP tracks leave as undecoded 16-bit words, KryoFlux tracks as intervals, HFE tracks
 * as cells with their syncs searched. A cut file mostly yields what it still holds, so reads are
 * judged by the count they deliver.
 */
#include "disk/FluxCapture.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "base/Translate.h"
#include "disk/Bytes.h"
#include "disk/ImageDisk.h"

namespace disk {

namespace {

// A read that runs past the end is shortened, not refused: with 10 bytes held, asking for 8 at
// offset 6 delivers 4.
class MemoryBytes final : public ByteSource {
public:
    explicit MemoryBytes(std::vector<std::uint8_t> b) : m_bytes(std::move(b)) {}
    [[nodiscard]] std::uint64_t size() const override { return m_bytes.size(); }
    [[nodiscard]] std::size_t readAt(std::uint64_t offset, std::span<std::uint8_t> out) const override {
        if (offset >= m_bytes.size() || out.empty()) return 0;   // an empty span may hold no pointer at all
        // The test above keeps this subtraction from wrapping. The minimum is taken in 64 bits and
        // is no larger than out.size(), so the cast loses nothing.
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), m_bytes.size() - offset));
        std::memcpy(out.data(), m_bytes.data() + offset, n);
        return n;
    }

private:
    std::vector<std::uint8_t> m_bytes;
};

// Owns the descriptor for as long as the capture lives. The size is the one measured at opening
// and is not measured again.
class FileBytes final : public ByteSource {
public:
    FileBytes(FileHandle fd, std::uint64_t size) : m_fd(std::move(fd)), m_size(size) {}
    [[nodiscard]] std::uint64_t size() const override { return m_size; }
    [[nodiscard]] std::size_t readAt(std::uint64_t offset, std::span<std::uint8_t> out) const override {
        // Only the count goes back to the caller, so a failed read shows as a short one.
        std::size_t delivered = 0;
        (void)disk::readAt(m_fd.get(), offset, out, delivered);
        return delivered;
    }

private:
    FileHandle m_fd;
    std::uint64_t m_size;
};

// The result is cut to what was delivered, so callers must test its size before indexing. The room
// is allocated before reading: keep count bounded, as the callers here do (at most 65536 bytes,
// for an HFE track).
std::vector<std::uint8_t> readRange(const ByteSource& b, std::uint64_t offset, std::size_t count) {
    std::vector<std::uint8_t> out(count);
    out.resize(b.readAt(offset, out));
    return out;
}

// ---- SuperCard Pro --------------------------------------------------------------------------

class ScpCapture final : public FluxCapture {
public:
    ScpCapture(std::unique_ptr<ByteSource> bytes, std::string label) : m_bytes(std::move(bytes)), m_label(std::move(label)) {}

    // Must succeed before the other methods mean anything. On failure error holds the full
    // sentence for the user and openScp drops the object.
    bool parse(std::string& error) {
        const auto h = readRange(*m_bytes, 0, 16);
        const auto refused = [this](const std::string& why) {
            return base::format(base::tr("Le fichier %1 n'a pas pu être lu comme une capture SuperCard Pro (.SCP) : %2"),
                                {m_label, why});
        };
        // The size is tested first; it covers every header byte read below, up to h[11].
        if (h.size() < 16 || h[0] != 'S' || h[1] != 'C' || h[2] != 'P') {
            error = refused(base::tr("son en-tête est incomplet ou absent."));
            return false;
        }
        // This count sizes each track header in readTrack. It comes from one byte, so a track
        // header is at most 4 + 12 × 255 = 3064 bytes.
        m_revolutions = h[5];
        if (m_revolutions == 0) {
            error = refused(base::tr("il ne contient aucune révolution."));
            return false;
        }
        // Zero is accepted as 16 bits. Other widths are refused because readTrack steps through
        // the data two bytes at a time.
        if (h[9] != 0 && h[9] != 16) {
            error = refused(base::format(base::tr("ses intervalles de %1 bits ne sont pas pris en charge."), {std::to_string(h[9])}));
            return false;
        }
        // A resolution byte of 0 gives 25 ns, 1 gives 50 ns, 3 gives 100 ns.
        m_tickNs = 25.0 * (h[11] + 1);
        const std::uint8_t heads = h[10];
        const std::uint64_t tableAt = (h[8] & 0x40) ? 0x80 : 0x10;
        // At least 168 entries; a longer table is read as long as its offsets stay before the
        // first track header.
        auto table = readRange(*m_bytes, tableAt, 4 * 168);
        std::vector<std::uint32_t> offsets;
        // Starts at the file size, so that a table with no used entry still has an upper bound.
        std::uint64_t firstHeader = m_bytes->size();
        for (std::size_t i = 0; i + 4 <= table.size(); i += 4) {
            const std::uint32_t o = readLe32(table.data() + i);
            offsets.push_back(o);
            if (o != 0) firstHeader = std::min<std::uint64_t>(firstHeader, o);
        }
        // With the table at 0x10, 168 entries end at 0x2B0; a first header at that place stops the
        // loop at once. The cap of 1024 entries bounds the loop when the first header is far away.
        for (std::uint64_t at = tableAt + 4 * offsets.size(); at + 4 <= firstHeader && offsets.size() < 1024; at += 4) {
            const auto e = readRange(*m_bytes, at, 4);
            if (e.size() < 4) break;
            offsets.push_back(readLe32(e.data()));
        }
        // These tell the one-sided layouts apart. Entries 0, 2, 4 leave odd false and entries 1,
        // 3, 5 set evenMissing: both are every-other layouts. Entries 0, 1, 2 set odd alone, which
        // means one cylinder per entry.
        bool odd = false, evenMissing = false;
        for (std::size_t i = 0; i < offsets.size(); ++i) {
            if (offsets[i] == 0) {
                if (i % 2 == 0 && i + 1 < offsets.size() && offsets[i + 1] != 0) evenMissing = true;
                continue;
            }
            if (i % 2 == 1) odd = true;
        }
        // One side only: most tools leave every other entry empty, some write the side's tracks
        // one after the other.
        const bool sequential = heads != 0 && odd && !evenMissing;
        // A second pass, because the layout is known only once the whole table has been seen.
        for (std::size_t i = 0; i < offsets.size(); ++i) {
            // An offset past the end, as in a cut file, counts as no track, so hasTrack is false
            // for it.
            if (offsets[i] == 0 || offsets[i] >= m_bytes->size()) continue;
            unsigned cyl = 0, head = 0;
            if (heads == 0) {
                cyl = static_cast<unsigned>(i / 2);
                head = static_cast<unsigned>(i % 2);
            } else {
                // Entry 5 is cylinder 5 in the sequential layout and cylinder 2 in the other.
                cyl = static_cast<unsigned>(sequential ? i : i / 2);
                head = heads == 2 ? 1 : 0;
                // In the every-other layout, entries that belong to the side the header does not
                // name are dropped.
                if (!sequential && i % 2 != (heads == 2 ? 1u : 0u)) continue;
            }
            if (cyl > 255) continue;
            m_tracks[{cyl, head}] = offsets[i];
            // These are the highest numbers plus one, not counts of tracks: a capture of side 1
            // alone gives two heads, and hasTrack stays false for head 0.
            m_cylinders = std::max(m_cylinders, cyl + 1);
            m_heads = std::max(m_heads, head + 1);
        }
        if (m_tracks.empty()) {
            error = refused(base::tr("il ne contient aucune piste."));
            return false;
        }
        return true;
    }

    [[nodiscard]] ContainerKind kind() const override { return ContainerKind::Scp; }
    [[nodiscard]] unsigned cylinders() const override { return m_cylinders; }
    [[nodiscard]] unsigned heads() const override { return m_heads; }
    [[nodiscard]] bool hasTrack(unsigned c, unsigned h) const override { return m_tracks.count({c, h}) != 0; }
    [[nodiscard]] unsigned revolutions() const override { return m_revolutions; }
    [[nodiscard]] std::vector<std::string> files() const override { return {m_label}; }

    // Copies the words of all usable revolutions end to end into out.raw and notes where each
    // begins. The fields are reset one by one, since assigning a fresh TrackFlux would give up the
    // room of raw.
    base::Said readTrack(unsigned cylinder, unsigned head, TrackFlux& out) override {
        // The intervals' room is kept from track to track: only what grows is cleared.
        out.revolutionStarts.clear();
        out.intervals.clear();
        out.rawBytes = 0;
        // cells keeps whatever it held before; this flag marks it as not in use.
        out.cellsGiven = false;
        out.idLimit = SIZE_MAX;
        out.tickNs = m_tickNs;
        const auto it = m_tracks.find({cylinder, head});
        if (it == m_tracks.end()) return {};
        const std::uint64_t tdh = it->second;
        const auto header = readRange(*m_bytes, tdh, 4 + 12 * std::size_t{m_revolutions});
        if (header.size() < 4 || header[0] != 'T' || header[1] != 'R' || header[2] != 'K')
            return base::say(base::trNoop("l'en-tête de la piste est absent"), {});
        // Every track has the revolutions the file header says; a cut file keeps those it holds.
        // The words are read as they are stored, into one buffer, and decoded from there.
        const std::size_t revs = (header.size() - 4) / 12;
        // 64 bits are needed: 255 revolutions of 32-bit counts, doubled, do not fit in 32.
        std::uint64_t total = 0;
        for (std::size_t r = 0; r < revs; ++r) total += 2ull * readLe32(header.data() + 4 + 12 * r + 4);
        // Counts in a damaged header can be huge; the file size caps the memory they can ask for.
        total = std::min<std::uint64_t>(total, m_bytes->size());
        // raw grows but does not shrink here, so its size may exceed this track's data; rawBytes
        // marks the end.
        if (out.raw.size() < total) out.raw.resize(static_cast<std::size_t>(total));
        std::size_t written = 0;
        for (std::size_t r = 0; r < revs; ++r) {
            const std::uint8_t* e = header.data() + 4 + 12 * r;
            const std::uint32_t count = readLe32(e + 4);
            // The data offset counts from the track header, not from the file start: a header at
            // 0x2B0 with offset 0x40 puts the data at 0x2F0.
            const std::uint64_t at = tdh + readLe32(e + 8);
            // Stops instead of skipping, so that the revolutions kept follow one another without a
            // gap.
            if (count == 0 || at >= m_bytes->size()) break;
            // The least of what the revolution claims, what the file has left and what room
            // remains in raw; the last keeps subspan in range.
            const std::size_t bytes = static_cast<std::size_t>(
                std::min<std::uint64_t>({2ull * count, m_bytes->size() - at, total - written}));
            // An odd last byte is half a word and is dropped. This keeps written even, so written
            // / 2 is an exact word index.
            const std::size_t got = m_bytes->readAt(at, std::span(out.raw).subspan(written, bytes)) & ~std::size_t{1};
            out.revolutionStarts.push_back(written / 2);
            written += got;
            // A short revolution is kept, but nothing is appended after it, as the next one would
            // not join on.
            if (got < 2ull * count) break;
        }
        out.rawBytes = written;
        return {};
    }

private:
    std::unique_ptr<ByteSource> m_bytes;
    std::string m_label;
    // Offset of the track header from the file start, by (cylinder, head); parse stores no zero
    // offset and none past the end.
    std::map<std::pair<unsigned, unsigned>, std::uint64_t> m_tracks;
    unsigned m_cylinders = 0, m_heads = 0, m_revolutions = 0;
    double m_tickNs = 25.0;
};

// ---- HxC -------------------------------------------------------------------------------------

constexpr std::array<std::uint8_t, 256> makeReversed() {
    // Bit k of the index goes to bit 7 - k: 0x01 becomes 0x80 and 0x0F becomes 0xF0.
    std::array<std::uint8_t, 256> t{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned r = 0;
        for (unsigned k = 0; k < 8; ++k)
            if (i & (1u << k)) r |= 0x80u >> k;
        t[i] = static_cast<std::uint8_t>(r);
    }
    return t;
}
// Serves cells and version 3 opcodes alike, so the opcode values in readTrack are the reversed
// ones: 0xF1 is stored as 0x8F.
constexpr auto kReversed = makeReversed();

// One list entry serves both sides of a cylinder, which is why hasTrack needs no more than the two
// bounds.
class HfeCapture final : public FluxCapture {
public:
    HfeCapture(std::unique_ptr<ByteSource> bytes, std::string label) : m_bytes(std::move(bytes)), m_label(std::move(label)) {}

    bool parse(std::string& error) {
        const auto h = readRange(*m_bytes, 0, 512);
        const auto refused = [this](const std::string& why) {
            return base::format(base::tr("Le fichier %1 n'a pas pu être lu comme une image HxC (.HFE) : %2"), {m_label, why});
        };
        // The fields read below end at byte 19, and the eight signature bytes are covered too.
        if (h.size() < 26) {
            error = refused(base::tr("son en-tête est incomplet ou absent."));
            return false;
        }
        const std::string sig(h.begin(), h.begin() + 8);
        if (sig == "HXCHFEV3")
            m_v3 = true;
        else if (sig != "HXCPICFE") {
            error = refused(base::tr("son en-tête est incomplet ou absent."));
            return false;
        }
        m_cylinders = h[9];
        // Blocks interleave exactly two sides, so 0 is taken as 1 and anything above 2 as 2.
        m_heads = std::clamp<unsigned>(h[10], 1, 2);
        m_bitRate = readLe16(h.data() + 12);
        m_listAt = std::uint64_t{readLe16(h.data() + 18)} * 512;
        const auto list = readRange(*m_bytes, m_listAt, 4 * std::size_t{m_cylinders});
        // A list cut by the end of the file keeps its whole entries: 80 cylinders with 300 bytes
        // of list become 75. m_list then has one entry per cylinder, which readTrack relies on to
        // index it.
        m_cylinders = static_cast<unsigned>(std::min<std::size_t>(m_cylinders, list.size() / 4));
        for (unsigned c = 0; c < m_cylinders; ++c)
            m_list.emplace_back(std::uint64_t{readLe16(list.data() + 4 * c)} * 512, readLe16(list.data() + 4 * c + 2));
        if (m_cylinders == 0) {
            error = refused(base::tr("il ne contient aucune piste."));
            return false;
        }
        return true;
    }

    [[nodiscard]] ContainerKind kind() const override { return ContainerKind::Hfe; }
    [[nodiscard]] unsigned cylinders() const override { return m_cylinders; }
    [[nodiscard]] unsigned heads() const override { return m_heads; }
    [[nodiscard]] bool hasTrack(unsigned c, unsigned h) const override { return c < m_cylinders && h < m_heads; }
    [[nodiscard]] unsigned revolutions() const override { return 1; }
    [[nodiscard]] std::vector<std::string> files() const override { return {m_label}; }
    [[nodiscard]] std::string creator() const override { return m_v3 ? "HFE v3" : "HFE v1"; }

    // Works in order: picks one side out of the interleaved blocks, turns its bytes into cells,
    // rotates them to the index, appends the start again, then finds the syncs. Each step needs
    // the one before it finished.
    base::Said readTrack(unsigned cylinder, unsigned head, TrackFlux& out) override {
        out = TrackFlux{};
        out.cellsGiven = true;
        if (cylinder >= m_cylinders || head >= m_heads) return {};
        const auto [at, length] = m_list[cylinder];
        // Rounded up because side 1 lies in the upper half of each block: a length of 600 bytes
        // reads two blocks.
        const std::size_t blocks = (std::size_t{length} + 511) / 512;
        const auto raw = readRange(*m_bytes, at, blocks * 512);
        std::vector<std::uint8_t> side;
        side.reserve(length / 2);
        // length counts both sides, so one side has half of it.
        for (std::size_t k = 0; k < length / 2u; ++k) {
            // Byte 300 of side 1 is in block 1, after that block's 256 bytes of side 0, at 44: 512
            // + 256 + 44 = 812.
            const std::size_t i = (k / 256) * 512 + head * 256u + k % 256;
            if (i >= raw.size()) break;
            side.push_back(raw[i]);
        }
        // Cells in order, first in the high bit: a byte is read from its low bit up.
        CellStream& s = out.cells;
        std::size_t count = 0;
        auto pushCells = [&](std::uint8_t ordered, unsigned n) {   // the first n cells of ordered
            for (unsigned k = 0; k < n; ++k) {
                if ((count >> 6) >= s.words.size()) s.words.push_back(0);
                // Cell 70 is in word 1 at bit 57. Only ones are written; new words start at zero.
                if (ordered & (0x80u >> k)) s.words[count >> 6] |= std::uint64_t{1} << (63 - (count & 63));
                ++count;
            }
        };
        s.words.reserve(side.size() / 8 + 2);
        // The seed depends on cylinder and head alone, so reading a track twice gives the same
        // random cells. It cannot be zero, a state these shifts would never leave.
        std::uint32_t noise = 0x9E3779B9u ^ (cylinder << 8) ^ head;
        std::size_t index = 0;
        for (std::size_t i = 0; i < side.size(); ++i) {
            const std::uint8_t ordered = kReversed[side[i]];
            // Version 1 has no opcodes, so there a byte with a high nibble of F is plain cells.
            if (!m_v3 || (ordered & 0xF0) != 0xF0) {
                pushCells(ordered, 8);
                continue;
            }
            switch (ordered) {
            case 0xF0: break;                    // NOP
            // A position in cells, not bytes; if the opcode comes again, the last one holds.
            case 0xF1: index = count; break;     // SETINDEX
            // Steps over the rate byte, which would otherwise be read as cells or as an opcode.
            case 0xF2: ++i; break;               // SETBITRATE: cells are cells, whatever their rate
            case 0xF3: {                         // SKIPBITS n: the next byte's first n cells are not cells
                if (i + 2 >= side.size()) return {};
                const unsigned skip = std::min<unsigned>(side[i + 1], 8);
                const std::uint8_t next = kReversed[side[i + 2]];
                // With skip 3, cells 10110100 shift to 10100000 and the first five, 10100, are
                // kept. This byte is taken as cells even if it looks like an opcode.
                pushCells(static_cast<std::uint8_t>(next << skip), 8 - skip);
                i += 2;
                break;
            }
            case 0xF4: {                         // RAND: cells that read differently each time
                noise ^= noise << 13;
                noise ^= noise >> 17;
                noise ^= noise << 5;
                // The mask leaves every other cell empty, so no two set cells are neighbours.
                pushCells(static_cast<std::uint8_t>(noise & 0x55), 8);
                break;
            }
            default: {
                char hex[8];
                std::snprintf(hex, sizeof hex, "0x%02X", ordered);
                return base::say(base::trNoop("code d'opération HFE %1 inconnu"), {hex});
            }
            }
        }
        // The track is a loop: it is read from its index, and its start once more, so that a
        // sector over the index is whole; IDs in the second look are left out.
        const std::size_t length0 = count;
        // An index at 0 or right after the last cell already matches the start, so no turn is
        // needed.
        if (index > 0 && index < count) {
            CellStream rotated;
            rotated.words.assign(count / 64 + 2, 0);
            for (std::size_t i = 0; i < count; ++i) {
                // With 100 cells and the index at 30, new cell 0 is old cell 30 and new cell 70 is
                // old cell 0.
                const std::size_t from = (index + i) % count;
                if ((s.words[from >> 6] >> (63 - (from & 63))) & 1) rotated.words[i >> 6] |= std::uint64_t{1} << (63 - (i & 63));
            }
            s.words = std::move(rotated.words);
        }
        // An eighth of the track plus 16 cells, but no more than the track itself: 100000 cells
        // get 12516 more, and idLimit stays at 100000.
        const std::size_t extra = std::min<std::size_t>(length0, length0 / 8 + 16);
        s.words.resize((length0 + extra) / 64 + 2, 0);
        // The copy sets ones and clears nothing, so it needs all bits past length0 to be zero.
        // Sources stay below length0, so no copied cell is read back.
        for (std::size_t i = 0; i < extra; ++i) {
            const std::size_t to = length0 + i;
            if ((s.words[i >> 6] >> (63 - (i & 63))) & 1) s.words[to >> 6] |= std::uint64_t{1} << (63 - (to & 63));
        }
        s.cells = length0 + extra;
        s.revolutionStarts = {0};
        out.idLimit = length0;
        // Comes last, since rotating and extending change which cells sit where.
        findSyncs(s);
        return {};
    }

private:
    std::unique_ptr<ByteSource> m_bytes;
    std::string m_label;
    bool m_v3 = false;
    unsigned m_cylinders = 0, m_heads = 1, m_bitRate = 0;
    std::uint64_t m_listAt = 0;
    std::vector<std::pair<std::uint64_t, std::uint16_t>> m_list;
};

// ---- KryoFlux --------------------------------------------------------------------------------

struct StreamName {
    std::string prefix;
    unsigned cylinder = 0, head = 0;
};

// Reads the name from its right end: track07.1.raw gives prefix "track", cylinder 7, head 1. The
// prefix may be empty.
std::optional<StreamName> streamName(const std::string& file) {
    // PREFIX NN . H . raw
    if (file.size() < 8) return std::nullopt;
    // Lower case serves the extension test alone; the prefix keeps its case, so names that differ
    // in it belong to different sets.
    std::string lower = file;
    // The cast to unsigned char matters: tolower is undefined for negative values, which accented
    // bytes can be.
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (lower.compare(lower.size() - 4, 4, ".raw") != 0) return std::nullopt;
    const std::string stem = file.substr(0, file.size() - 4);
    if (stem.size() < 4 || stem[stem.size() - 2] != '.' || (stem.back() != '0' && stem.back() != '1')) return std::nullopt;
    const std::string left = stem.substr(0, stem.size() - 2);
    // Three digits at most, so stoul below can neither fail nor overflow.
    std::size_t digits = 0;
    while (digits < left.size() && digits < 3 && std::isdigit(static_cast<unsigned char>(left[left.size() - 1 - digits]))) ++digits;
    if (digits < 2) return std::nullopt;
    StreamName n;
    n.prefix = left.substr(0, left.size() - digits);
    n.cylinder = static_cast<unsigned>(std::stoul(left.substr(left.size() - digits)));
    n.head = static_cast<unsigned>(stem.back() - '0');
    return n;
}

// The open functions fill one of the two maps before handing the object out; nothing is decoded
// until readTrack.
class KryoFluxCapture final : public FluxCapture {
public:
    // Files by track, or streams held in memory.
    std::map<std::pair<unsigned, unsigned>, std::string> paths;
    std::map<std::pair<unsigned, unsigned>, std::vector<std::uint8_t>> streams;

    [[nodiscard]] ContainerKind kind() const override { return ContainerKind::KryoFlux; }
    [[nodiscard]] unsigned cylinders() const override {
        unsigned c = 0;
        for (const auto& [k, v] : paths) c = std::max(c, k.first + 1);
        for (const auto& [k, v] : streams) c = std::max(c, k.first + 1);
        return c;
    }
    [[nodiscard]] unsigned heads() const override {
        unsigned h = 0;
        for (const auto& [k, v] : paths) h = std::max(h, k.second + 1);
        for (const auto& [k, v] : streams) h = std::max(h, k.second + 1);
        return h;
    }
    [[nodiscard]] bool hasTrack(unsigned c, unsigned h) const override {
        return paths.count({c, h}) != 0 || streams.count({c, h}) != 0;
    }
    // Learned from the tracks as they are read: 0 before the first readTrack, then the highest
    // count seen so far.
    [[nodiscard]] unsigned revolutions() const override { return m_revolutions; }
    [[nodiscard]] std::vector<std::string> files() const override {
        std::vector<std::string> out;
        for (const auto& [k, v] : paths) out.push_back(v);
        return out;
    }
    [[nodiscard]] std::string creator() const override { return m_creator; }

    base::Said readTrack(unsigned cylinder, unsigned head, TrackFlux& out) override {
        out = TrackFlux{};
        // Streams in memory come first; a file is looked for when there is none for the track.
        if (const auto it = streams.find({cylinder, head}); it != streams.end())
            return base::Said{parse(it->second, out)};
        const auto it = paths.find({cylinder, head});
        if (it == paths.end()) return {};
        std::vector<std::uint8_t> bytes;
        if (base::Said why = readSourceFile(it->second, std::size_t{64} << 20, bytes); !why.empty()) return why;
        return base::Said{parse(bytes, out)};
    }

private:
    // Both sources pass through here so that m_revolutions is kept up to date.
    std::string parse(std::span<const std::uint8_t> bytes, TrackFlux& out) {
        std::string why = parseKryoFluxStream(bytes, out);
        m_revolutions = std::max<unsigned>(m_revolutions, static_cast<unsigned>(out.revolutionStarts.size()));
        return why;
    }
    unsigned m_revolutions = 0;
    std::string m_creator;
};

}  // namespace

std::unique_ptr<ByteSource> memoryBytes(std::vector<std::uint8_t> bytes) {
    return std::make_unique<MemoryBytes>(std::move(bytes));
}

std::unique_ptr<ByteSource> fileBytes(const std::string& path, std::string& error) {
    // O_NONBLOCK keeps the open from waiting on a FIFO without a writer, and O_NOCTTY keeps a
    // terminal from becoming the controlling one.
    FileHandle fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd.isOpen()) {
        error = openErrorText(path, errno);
        return nullptr;
    }
    const auto size = sizeOfFd(fd.get());
    if (!size) {
        error = openErrorText(path, errno);
        return nullptr;
    }
    return std::make_unique<FileBytes>(std::move(fd), *size);
}

// Takes over bytes even when the capture is refused; they are then released with it.
std::unique_ptr<FluxCapture> openScp(std::unique_ptr<ByteSource> bytes, const std::string& label, std::string& error) {
    auto c = std::make_unique<ScpCapture>(std::move(bytes), label);
    if (!c->parse(error)) return nullptr;
    return c;
}

std::unique_ptr<FluxCapture> openHfe(std::unique_ptr<ByteSource> bytes, const std::string& label, std::string& error) {
    auto c = std::make_unique<HfeCapture>(std::move(bytes), label);
    if (!c->parse(error)) return nullptr;
    return c;
}

// Two positions run side by side: p counts every byte of d, streamPos leaves out the out-of-band
// blocks, and index blocks name places in the latter. A stream cut in the middle of a code or
// block is no error: what was decoded before it stays.
std::string parseKryoFluxStream(std::span<const std::uint8_t> d, TrackFlux& out) {
    out = TrackFlux{};
    // Used unless a text block gives a plausible sck= value.
    double sampleHz = 24027428.5714285;
    struct Index {
        std::uint32_t streamPos;
    };
    std::vector<Index> indexes;
    std::vector<std::uint32_t> fluxPos;   // stream offset of each interval's first byte
    // Each interval takes at least one byte, so this room is enough for both vectors.
    fluxPos.reserve(d.size());
    out.intervals.reserve(d.size());
    std::size_t p = 0;
    std::uint32_t streamPos = 0, fluxStart = 0, overflow = 0;
    bool ended = false;
    // Keeps intervals and fluxPos the same length, entry for entry, and spends the pending
    // overflow.
    auto flux = [&](std::uint32_t v) {
        out.intervals.push_back(v + overflow);
        fluxPos.push_back(fluxStart);
        overflow = 0;
    };
    while (p < d.size() && !ended) {
        const std::uint8_t b = d[p];
        // While an overflow is pending the start stays at its first code: 0x0B at offset 100
        // followed by 0x20 gives one interval of 65568 starting at 100.
        if (overflow == 0 && b != 0x0D) fluxStart = streamPos;
        if (b <= 0x07) {
            if (p + 1 >= d.size()) break;
            // The low values of the first byte are the high bits: 0x01 0x2C gives 300.
            flux((std::uint32_t{b} << 8) | d[p + 1]);
            p += 2, streamPos += 2;
        } else if (b == 0x08) {
            // NOPs of one, two and three bytes yield no interval but do count in the stream
            // offset; leaving them out would shift every later index.
            p += 1, streamPos += 1;
        } else if (b == 0x09) {
            p += 2, streamPos += 2;
        } else if (b == 0x0A) {
            p += 3, streamPos += 3;
        } else if (b == 0x0B) {
            overflow += 0x10000;
            p += 1, streamPos += 1;
        } else if (b == 0x0C) {
            if (p + 2 >= d.size()) break;
            flux((std::uint32_t{d[p + 1]} << 8) | d[p + 2]);
            p += 3, streamPos += 3;
        } else if (b == 0x0D) {
            if (p + 4 > d.size()) break;
            const std::uint8_t type = d[p + 1];
            // Tested before the size is read, since the end mark has no payload to step over.
            if (type == 0x0D) break;   // end of file
            const std::size_t size = readLe16(d.data() + p + 2);
            if (p + 4 + size > d.size()) break;
            const std::uint8_t* payload = d.data() + p + 4;
            if (type == 0x02 && size >= 12) {
                indexes.push_back({readLe32(payload)});
            } else if (type == 0x03) {
                ended = true;
            } else if (type == 0x04) {
                const std::string text(reinterpret_cast<const char*>(payload), size);
                const std::size_t at = text.find("sck=");
                if (at != std::string::npos) {
                    const double v = std::strtod(text.c_str() + at + 4, nullptr);
                    // strtod gives 0 for text that is no number; the range keeps that out of the
                    // division for tickNs.
                    if (v > 1e6 && v < 1e9) sampleHz = v;
                }
            }
            // streamPos is left alone here, because blocks have no place in the offsets that index
            // blocks use.
            p += 4 + size;
        } else {
            flux(b);
            p += 1, streamPos += 1;
        }
    }
    out.tickNs = 1e9 / sampleHz;
    // An index block comes after the flux it names: it is put back where its stream offset says,
    // at the interval whose first byte is there (the pulse fell within it).
    std::vector<std::size_t> starts;
    for (const Index& ix : indexes) {
        // With intervals starting at 0, 1 and 4, an index at offset 2 gives interval 2. The search
        // needs fluxPos in rising order, which holds as streamPos never goes back.
        const auto at = static_cast<std::size_t>(std::lower_bound(fluxPos.begin(), fluxPos.end(), ix.streamPos) - fluxPos.begin());
        // Two indexes on the same interval would make an empty revolution, so the second is
        // dropped. A place right after the last interval is kept as an end mark.
        if (at <= out.intervals.size() && (starts.empty() || at > starts.back())) starts.push_back(at);
    }
    // The last pulse ends the last revolution; what follows it is read with that revolution, as
    // what comes before the first is read with the first.
    if (starts.size() >= 2) starts.pop_back();
    // With no usable index the whole stream is one revolution. Otherwise, indexes at intervals
    // 500, 50500 and 100500 end up as starts 0 and 50500.
    if (starts.empty() || starts.front() >= out.intervals.size()) starts.assign(1, 0);
    starts.front() = 0;
    out.revolutionStarts = std::move(starts);
    return {};
}

bool isKryoFluxName(const std::string& path) {
    return streamName(std::filesystem::path(path).filename().string()).has_value();
}

bool isKryoFluxFolder(const std::string& path) {
    // With an error code, an unreadable folder gives false instead of an exception; increment is
    // used because ++ would throw.
    std::error_code ec;
    if (!std::filesystem::is_directory(path, ec)) return false;
    for (std::filesystem::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file(ec) && isKryoFluxName(it->path().string())) return true;
    return false;
}

// Goes by file names alone; the contents are first looked at in readTrack.
std::unique_ptr<FluxCapture> openKryoFlux(const std::string& path, std::string& error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path folder = path;
    std::optional<std::string> prefix;
    if (!fs::is_directory(path, ec)) {
        const auto n = streamName(fs::path(path).filename().string());
        if (!n) {
            error = base::format(base::tr("Le fichier %1 n'est pas un flux KryoFlux (NN.F.raw)."), {path});
            return nullptr;
        }
        prefix = n->prefix;
        folder = fs::path(path).parent_path();
        // A bare file name has an empty parent path, which cannot be listed.
        if (folder.empty()) folder = ".";
    }
    std::map<std::string, std::map<std::pair<unsigned, unsigned>, std::string>> sets;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        const auto n = streamName(it->path().filename().string());
        // Names such as 07.0.raw and 007.0.raw give the same track; the one listed later stays.
        if (n && n->cylinder < 256) sets[n->prefix][{n->cylinder, n->head}] = it->path().string();
    }
    auto c = std::make_unique<KryoFluxCapture>();
    if (prefix) {
        // If no file was listed for this prefix, this gives an empty set, which the test below
        // turns into an error.
        c->paths = sets[*prefix];
    } else {
        // Between sets of equal size the first in prefix order wins, since a later one must be
        // larger.
        for (auto& [p, files] : sets)
            if (files.size() > c->paths.size()) c->paths = files;
    }
    if (c->paths.empty()) {
        error = base::format(base::tr("Le dossier %1 ne contient aucun flux KryoFlux (NN.F.raw)."), {folder.string()});
        return nullptr;
    }
    return c;
}

// Nothing is checked here, and files() stays empty because no path is involved.
std::unique_ptr<FluxCapture> kryoFluxFromStreams(std::map<std::pair<unsigned, unsigned>, std::vector<std::uint8_t>> streams) {
    auto c = std::make_unique<KryoFluxCapture>();
    c->streams = std::move(streams);
    return c;
}

}  // namespace disk
