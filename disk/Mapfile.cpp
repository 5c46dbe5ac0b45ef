/*
 * Turns ddrescue mapfile text into a list of areas, edits that list, writes it back, and makes a
 * wrapped drive refuse sectors the map does not call finished. Loading reads the file into one
 * string and parses it line by line, stopping at the first line it cannot accept. The ordered,
 * non-overlapping area list is the main state, and a second list of merged finished spans is
 * derived from it. That derived list answers the range queries, so it has to be rebuilt after each
 * change to the areas. The drive wrapper asks those queries before it passes a read on to the
 * drive behind it.
 */
#include "disk/Mapfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <ctime>
#include <limits>
#include <utility>

#include "base/Translate.h"
#include "disk/ImageDisk.h"
#include "disk/Utf8.h"

namespace disk {
namespace {

// 2^63 - 1. With a position and a size both held to this limit, their unsigned 64-bit sum cannot
// wrap, which the interval arithmetic on areas relies on.
constexpr std::uint64_t kMaxValue = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
constexpr std::size_t kMaxMapfileBytes = 64u << 20;
constexpr std::string_view kAreaStatuses = "+-/*?";
constexpr std::string_view kCurrentStatuses = "?*/-FG+";

// '\r' counts as a blank, so a file with CRLF line ends parses like one with plain newlines. '\n'
// is absent because parse() has already cut the text at it.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// The fields of one line, comment removed: '#' opens a comment only at the start or after a blank.
std::vector<std::string_view> fields(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && isBlank(line[i])) ++i;
        // The '#' test runs only where a field would start. In "0x10 #x" the rest is a comment,
        // but "0x10#x" stays one field, which parseNumber() then refuses.
        if (i >= line.size() || line[i] == '#') break;
        const std::size_t start = i;
        while (i < line.size() && !isBlank(line[i])) ++i;
        // The fields are views into the caller's line, so they are valid only as long as the text
        // being parsed.
        out.push_back(line.substr(start, i - start));
    }
    return out;
}

// A field of the file as a message shows it. A damaged mapfile may hold any bytes: the message
// must stay one short line of UTF-8 that a terminal shows as it is, so bytes that are not UTF-8,
// control characters (C1 included: U+009B starts a terminal sequence) become '?' and a long field
// is cut.
std::string quoted(std::string_view s) {
    constexpr std::size_t kMaxShown = 40;
    std::string out;
    std::size_t i = 0;
    // The limit counts characters, not bytes: a two-byte letter moves i by 2 but shown by 1, so
    // the cut never falls inside a valid sequence.
    for (std::size_t shown = 0; i < s.size() && shown < kMaxShown; ++shown) {
        const auto c = static_cast<unsigned char>(s[i]);
        const std::size_t n = utf8Length(s, i);
        bool ok = n != 0;
        if (ok && n == 1 && (c < 0x20 || c == 0x7F)) ok = false;
        // U+0080 to U+009F are encoded as C2 80 to C2 9F, hence the test on the second byte. From
        // C2 A0 on, the characters are printable Latin-1 ones and are kept.
        if (ok && n == 2 && c == 0xC2 && static_cast<unsigned char>(s[i + 1]) < 0xA0) ok = false;
        if (!ok) {
            out += '?';
            ++i;
        } else {
            out.append(s.substr(i, n));
            i += n;
        }
    }
    if (i < s.size()) out += "…";
    return base::format(base::tr("« %1 »"), {out});
}

// A number as a C++ integer constant. Returns the reason when it is not a valid one.
std::optional<std::string> parseNumber(std::string_view t, std::uint64_t& value, bool decimalOnly = false) {
    // value is written only on success. "0x1F" gives 31 and "010" gives 8, or 10 with decimalOnly.
    // "0" has no second character, so it stays decimal, while "0x" has no digits after its prefix,
    // falls into the octal case and is refused at the 'x'.
    if (!t.empty() && t[0] == '-') return base::format(base::tr("nombre négatif %1"), {quoted(t)});
    unsigned base = 10;
    std::string_view digits = t;
    if (!decimalOnly && t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
        base = 16;
        digits = t.substr(2);
    } else if (!decimalOnly && t.size() > 1 && t[0] == '0') {
        base = 8;
        digits = t.substr(1);
    }
    if (digits.empty()) return base::format(base::tr("nombre invalide %1"), {quoted(t)});
    std::uint64_t v = 0;
    for (const char c : digits) {
        unsigned d = 0;
        if (c >= '0' && c <= '9') d = static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f') d = static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') d = static_cast<unsigned>(c - 'A' + 10);
        else return base::format(base::tr("nombre invalide %1"), {quoted(t)});
        // Hexadecimal letters are decoded whatever the base, so this test is what refuses "1A" in
        // decimal and "08" in octal.
        if (d >= base) return base::format(base::tr("nombre invalide %1"), {quoted(t)});
        // Tests before multiplying, so v * base + d can neither pass kMaxValue nor wrap. With v =
        // 922337203685477580 in base 10, a last digit 7 gives exactly 2^63 - 1 and passes; with 8
        // the quotient drops by one and the number is refused.
        if (v > (kMaxValue - d) / base) return base::format(base::tr("nombre trop grand %1"), {quoted(t)});
        v = v * base + d;
    }
    value = v;
    return std::nullopt;
}

MapfileResult refuse(std::size_t line, const std::string& why) {
    return {std::nullopt, base::format(base::tr("Fichier de correspondance illisible, ligne %1 : %2"), {std::to_string(line), why})};
}

bool isBlankOrTab(char c) { return c == ' ' || c == '\t'; }

// The "N=HEX" items of a track 0 comment into sums; an item of another shape is passed over.
void readTrackZero(std::string_view c, std::vector<std::string>& sums) {
    while (!c.empty() && isBlankOrTab(c.front())) c.remove_prefix(1);
    // The tag must come first in the comment, after blanks at most. A comment that merely mentions
    // it further on adds no sums.
    if (c.substr(0, kTrackZeroTag.size()) != kTrackZeroTag) return;
    c.remove_prefix(kTrackZeroTag.size());
    while (!c.empty()) {
        while (!c.empty() && isBlankOrTab(c.front())) c.remove_prefix(1);
        const std::size_t end = std::min(c.find_first_of(" \t"), c.size());
        const std::string_view item = c.substr(0, end);
        c.remove_prefix(end);
        const std::size_t eq = item.find('=');
        // eq is also the number of digits before '=', so a sector number has one to three digits
        // and the resize below never goes past 1000 entries. The 64 characters after it are a
        // SHA-256 in hexadecimal.
        if (eq == std::string_view::npos || eq == 0 || eq > 3 || item.size() - eq - 1 != 64) continue;
        std::size_t n = 0;
        bool ok = true;
        // n keeps accumulating after a character that is not a digit, but ok is then false and the
        // item is dropped before n is used as an index.
        for (const char d : item.substr(0, eq)) {
            ok = ok && d >= '0' && d <= '9';
            n = n * 10 + static_cast<std::size_t>(d - '0');
        }
        const std::string_view hash = item.substr(eq + 1);
        ok = ok && std::all_of(hash.begin(), hash.end(), [](char h) { return (h >= '0' && h <= '9') || (h >= 'a' && h <= 'f'); });
        if (!ok) continue;
        // Sectors skipped by the numbering get empty strings, which mean no sum: "0=..." followed
        // by "3=..." leaves 1 and 2 empty.
        if (sums.size() <= n) sums.resize(n + 1);
        sums[n] = std::string(hash);
    }
}

}  // namespace

std::string localTimeText() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
    return text;
}

MapfileResult Mapfile::parse(std::string_view text) {
    Mapfile map;
    bool haveStatusLine = false;
    std::uint64_t previousEnd = 0;
    std::size_t lineNumber = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t eol = text.find('\n', at);
        if (eol == std::string_view::npos) eol = text.size();
        const std::string_view line = text.substr(at, eol - at);
        // Steps over the newline. When the last line has none, eol is text.size() and this goes
        // one past it, which ends the loop.
        at = eol + 1;
        ++lineNumber;

        const auto f = fields(line);
        if (f.empty()) {
            // No fields means either a blank line, which is dropped, or a line that is wholly a
            // comment, which is kept. A comment that follows fields on its line is not recorded.
            const std::size_t start = line.find_first_not_of(" \t\r\v\f");
            if (start != std::string_view::npos && line[start] == '#') {
                std::string_view comment = line.substr(start + 1);
                while (!comment.empty() && isBlank(comment.back())) comment.remove_suffix(1);
                map.m_comments.emplace_back(comment);
            }
            continue;
        }

        if (!haveStatusLine) {
            // Older ddrescue versions wrote no pass number.
            if (f.size() < 2) return refuse(lineNumber, base::tr("ligne d'état incomplète : position, état et passe attendus"));
            if (f.size() > 3) return refuse(lineNumber, base::format(base::tr("champ en trop %1"), {quoted(f[3])}));
            if (f[1].size() != 1 || kCurrentStatuses.find(f[1][0]) == std::string_view::npos)
                return refuse(lineNumber, base::format(base::tr("état inconnu %1 dans la ligne d'état"), {quoted(f[1])}));
            if (auto why = parseNumber(f[0], map.m_currentPos)) return refuse(lineNumber, *why);
            if (f.size() == 3) {
                std::uint64_t pass = 0;
                if (auto why = parseNumber(f[2], pass, true))
                    return refuse(lineNumber, base::format(base::tr("numéro de passe : %1"), {*why}));
                if (pass > std::numeric_limits<unsigned>::max())
                    return refuse(lineNumber, base::format(base::tr("numéro de passe : nombre trop grand %1"), {quoted(f[2])}));
                map.m_currentPass = static_cast<unsigned>(pass);
            }
            map.m_currentStatus = f[1][0];
            haveStatusLine = true;
            continue;
        }

        if (f.size() < 3) return refuse(lineNumber, base::tr("champs manquants : position, taille et état attendus"));
        if (f.size() > 3) return refuse(lineNumber, base::format(base::tr("champ en trop %1"), {quoted(f[3])}));
        MapArea area;
        if (auto why = parseNumber(f[0], area.pos)) return refuse(lineNumber, *why);
        if (auto why = parseNumber(f[1], area.size)) return refuse(lineNumber, *why);
        if (f[2].size() != 1 || kAreaStatuses.find(f[2][0]) == std::string_view::npos)
            return refuse(lineNumber, base::format(base::tr("état inconnu %1"), {quoted(f[2])}));
        area.status = f[2][0];
        // parseNumber() has already held area.pos to kMaxValue, so this subtraction cannot wrap.
        if (area.size > kMaxValue - area.pos)
            return refuse(lineNumber, base::tr("la zone dépasse la plus grande position possible"));
        // Establishes the order that the binary searches of mark() and the single pass of
        // findFinished() depend on. An area may start exactly where the previous one ended.
        if (area.pos < previousEnd) return refuse(lineNumber, base::tr("la zone commence avant la fin de la précédente"));
        previousEnd = area.pos + area.size;
        map.m_areas.push_back(area);
    }
    if (!haveStatusLine) return {std::nullopt, base::tr("Fichier de correspondance illisible : il ne contient aucune ligne d'état.")};
    map.findFinished();
    // The comments are read in file order, so a later sum for the same sector replaces an earlier
    // one.
    for (const std::string& comment : map.m_comments) readTrackZero(comment, map.m_trackZero);
    return {std::move(map), {}};
}

// Rebuilds the spans from the whole area list. '+' areas [0, 0x200) and [0x200, 0x400) become the
// one span [0, 0x400), so a range crossing 0x200 is found in a single span. Skipping empty areas
// keeps one listed between two finished ones from splitting them.
void Mapfile::findFinished() {
    m_finished.clear();
    for (const MapArea& a : m_areas) {
        if (a.status != '+' || a.size == 0) continue;
        if (!m_finished.empty() && m_finished.back().end == a.pos)
            m_finished.back().end = a.pos + a.size;
        else
            m_finished.push_back({a.pos, a.pos + a.size});
    }
}

std::vector<std::string> Mapfile::trackZero(std::size_t sectors) const {
    std::vector<std::string> out(sectors);
    std::copy_n(m_trackZero.begin(), std::min(sectors, m_trackZero.size()), out.begin());
    return out;
}

bool Mapfile::mark(std::uint64_t pos, std::uint64_t size, char status) {
    // pos is compared first so that kMaxValue - pos cannot wrap. All the checks come before the
    // first change to m_areas.
    if (kAreaStatuses.find(status) == std::string_view::npos || pos > kMaxValue || size > kMaxValue - pos) return false;
    if (size == 0) return true;
    const std::uint64_t end = pos + size;
    // The areas [first, last) overlap the range; those cut by its ends keep their outer parts.
    const auto first = std::partition_point(m_areas.begin(), m_areas.end(),
                                            [pos](const MapArea& a) { return a.pos + a.size <= pos; });
    const auto last = std::partition_point(first, m_areas.end(), [end](const MapArea& a) { return a.pos < end; });
    // The pieces are copied out before the erase, which invalidates first and last. With one area
    // [0, 0x1000) '?', marking [0x200, 0x400) '+' gives three pieces: [0, 0x200) '?', [0x200,
    // 0x400) '+' and [0x400, 0x1000) '?'.
    std::vector<MapArea> pieces;
    if (first != last && first->pos < pos) pieces.push_back({first->pos, pos - first->pos, first->status});
    pieces.push_back({pos, size, status});
    if (first != last && std::prev(last)->pos + std::prev(last)->size > end) {
        const MapArea& l = *std::prev(last);
        pieces.push_back({end, l.pos + l.size - end, l.status});
    }
    const auto at = m_areas.erase(first, last);
    // Kept as an index because the insert may reallocate the vector and invalidate at.
    auto i = static_cast<std::size_t>(at - m_areas.begin());
    m_areas.insert(at, pieces.begin(), pieces.end());
    // Join the new area with touching neighbours of its status, on both sides.
    std::size_t from = i == 0 ? 0 : i - 1;
    // The window reaches from one area before the pieces to one after them, clipped to the list.
    // Areas outside it stay as they were listed, even if they touch and share a status.
    const std::size_t to = std::min(m_areas.size(), i + pieces.size() + 1);
    // Compacts the window in place: out is the last area kept, k the one examined. From [0, 0x200)
    // '?', [0x200, 0x400) '+', [0x400, 0x1000) '?', marking [0x400, 0x600) '+' makes four areas.
    // The two '+' join into [0x200, 0x600), the last '?' moves down one place, and one leftover
    // slot is erased below.
    std::size_t out = from;
    for (std::size_t k = from + 1; k < to; ++k) {
        MapArea& kept = m_areas[out];
        const MapArea& next = m_areas[k];
        if (kept.status == next.status && kept.pos + kept.size == next.pos)
            kept.size += next.size;
        else
            m_areas[++out] = next;
    }
    m_areas.erase(m_areas.begin() + static_cast<std::ptrdiff_t>(out + 1), m_areas.begin() + static_cast<std::ptrdiff_t>(to));
    // finished() and unfinished() read only m_finished, so without this they would answer from the
    // areas as they were before the mark.
    findFinished();
    return true;
}

// status should be one of kCurrentStatuses: text() writes it unchanged, and parse() refuses any
// other.
void Mapfile::setCurrent(std::uint64_t pos, char status, unsigned pass) {
    m_currentPos = pos;
    m_currentStatus = status;
    m_currentPass = pass;
}

std::string Mapfile::text(const MapfileHeader& header) const {
    const unsigned pass = m_currentPass.value_or(1);
    // The comments kept by parse() are not written back. The header is made afresh from the
    // argument, and only the track 0 sums and the added notes carry over as comments.
    std::string text = "# Mapfile. Created by " + header.creator + "\n";
    std::string line = header.commandLine;
    // A newline here would end the comment, and the rest of the command line would be read as the
    // status line.
    std::replace(line.begin(), line.end(), '\n', ' ');
    text += "# Command line: " + line + "\n";
    text += "# Start time:   " + header.startTime + "\n";
    text += "# Current time: " + localTimeText() + "\n";
    if (std::any_of(m_trackZero.begin(), m_trackZero.end(), [](const std::string& h) { return !h.empty(); })) {
        text += "# " + std::string(kTrackZeroTag);
        for (std::size_t i = 0; i < m_trackZero.size(); ++i)
            if (!m_trackZero[i].empty()) text += " " + std::to_string(i) + "=" + m_trackZero[i];
        text += "\n";
    }
    // The retry count is one less than the pass, so pass 3 prints "Retry 2"; pass 0 prints 0
    // rather than wrapping the unsigned value.
    text += m_currentStatus == '+'   ? "# Finished\n"
            : m_currentStatus == '?' ? "# Copying non-tried blocks... Pass " + std::to_string(pass) + "\n"
                                     : "# Retrying bad sectors... Retry " + std::to_string(pass > 0 ? pass - 1 : 0) + "\n";
    for (const std::string& note : m_notes) text += "# " + note + "\n";
    text += "# current_pos  current_status  current_pass\n";
    char row[96];
    // At least eight hexadecimal digits are written, so 0x200 becomes 0x00000200, and larger
    // values simply widen the column. Even with 16 digits and the largest pass the row fits the
    // buffer.
    std::snprintf(row, sizeof row, "0x%08" PRIX64 "     %c               %u\n", m_currentPos, m_currentStatus, pass);
    text += row;
    text += "#      pos        size  status\n";
    for (const MapArea& a : m_areas) {
        std::snprintf(row, sizeof row, "0x%08" PRIX64 "  0x%08" PRIX64 "  %c\n", a.pos, a.size, a.status);
        text += row;
    }
    return text;
}

MapfileResult Mapfile::load(const std::string& path) {
    const auto fail = [&](int err) -> MapfileResult {
        if (err == ENOENT || err == ENOTDIR) return {std::nullopt, base::format(base::tr("Fichier de correspondance introuvable : %1"), {path})};
        return {std::nullopt, openErrorText(path, err)};
    };
    // Checking the type before opening keeps a device or a FIFO named by mistake from being opened
    // at all.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return fail(errno);
    if (!S_ISREG(st.st_mode))
        return {std::nullopt, base::format(base::tr("Le fichier de correspondance %1 n'est pas un fichier ordinaire."), {path})};
    if (static_cast<std::uint64_t>(st.st_size) > kMaxMapfileBytes)
        return {std::nullopt, base::format(base::tr("Le fichier de correspondance %1 est trop volumineux."), {path})};

    // The path may name something else by now than when it was checked. O_NONBLOCK keeps the open
    // from waiting on a FIFO without a writer, and O_NOCTTY keeps a terminal from becoming the
    // controlling one.
    FileHandle fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd.isOpen()) return fail(errno);
    std::string text;
    char chunk[65536];
    for (;;) {
        const ssize_t got = ::read(fd.get(), chunk, sizeof chunk);
        if (got < 0) {
            if (errno == EINTR) continue;
            return fail(errno);
        }
        if (got == 0) break;
        text.append(chunk, static_cast<std::size_t>(got));
        // Checked again on the bytes actually read, since a file can grow after the size was
        // taken.
        if (text.size() > kMaxMapfileBytes)
            return {std::nullopt, base::format(base::tr("Le fichier de correspondance %1 est trop volumineux."), {path})};
    }
    MapfileResult result = parse(text);
    if (!result) result.error += " (" + path + ")";
    return result;
}

bool Mapfile::finished(std::uint64_t pos, std::uint64_t size) const {
    if (size == 0) return true;
    // Here pos and size come from a caller, not from a parsed area, so their sum could wrap; such
    // a range is reported as not finished.
    if (size > std::numeric_limits<std::uint64_t>::max() - pos) return false;
    const std::uint64_t end = pos + size;
    // The last finished span starting at or before pos is the only one that can hold the range,
    // since touching spans were merged.
    auto it = std::upper_bound(m_finished.begin(), m_finished.end(), pos,
                               [](std::uint64_t p, const Span& s) { return p < s.begin; });
    // Every span starts after pos, so the first byte of the range is already outside them.
    if (it == m_finished.begin()) return false;
    --it;
    // With spans [0, 0x400) and [0x600, 0x800), the range [0x200, 0x400) is finished, but [0x200,
    // 0x500) is not because it runs past the end of the first span.
    return it->end >= end;
}

// Collects the gaps between finished spans, with pos at the end of the part handled so far. For
// spans [0, 0x400) and [0x600, 0x800) and size 0x1000 it gives [0x400, 0x600) and [0x800, 0x1000).
// Spans beyond size are ignored and a gap that crosses it is cut there.
std::vector<std::pair<std::uint64_t, std::uint64_t>> Mapfile::unfinished(std::uint64_t size) const {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
    std::uint64_t pos = 0;
    for (const Span& s : m_finished) {
        if (pos >= size) break;
        if (s.begin > pos) out.emplace_back(pos, std::min(s.begin, size));
        pos = std::max(pos, s.end);
    }
    if (pos < size) out.emplace_back(pos, size);
    return out;
}

std::vector<std::pair<std::uint64_t, std::uint64_t>> MapfileDisk::knownUnreadable(std::uint8_t drive,
                                                                                  std::uint64_t size) {
    // What the map leaves unfinished, and what the source behind it knows besides.
    auto out = m_map.unfinished(size);
    auto behind = inner().knownUnreadable(drive, size);
    out.insert(out.end(), behind.begin(), behind.end());
    // Orders the two lists as one by start. Ranges known to both are not merged, so the result may
    // hold duplicates or overlaps.
    std::sort(out.begin(), out.end());
    return out;
}

MapfileDisk::MapfileDisk(std::unique_ptr<DiskService> inner, Mapfile map, std::string mapPath)
    : ForwardingDisk(std::move(inner)), m_map(std::move(map)), m_mapPath(std::move(mapPath)) {}

std::uint8_t MapfileDisk::read(std::uint8_t drive, std::uint8_t head, std::uint8_t track, std::uint8_t sector,
                               const Geometry& geometry, std::span<std::uint8_t> out) {
    // The position is checked before its offset is computed, so the map is only asked about a
    // sector the geometry has.
    if (!validPosition(geometry, head, sector)) return kStatusSectorNotFound;
    // The whole sector must be good, even when the caller asks for fewer bytes of it.
    const std::uint64_t length = std::max<std::uint64_t>(out.size(), geometry.bytesPerSector);
    if (!m_map.finished(geometry.offset(head, track, sector), length)) return kStatusCrcError;
    return ForwardingDisk::read(drive, head, track, sector, geometry, out);
}

std::uint8_t MapfileDisk::readTrack(std::uint8_t drive, std::uint8_t head, std::uint8_t track,
                                    const Geometry& geometry, std::span<std::uint8_t> out,
                                    std::span<std::uint8_t> statuses) {
    if (!validTrack(geometry, head, out, statuses)) return kStatusSectorNotFound;
    // Sector numbers start at 1, so the offset of sector 1 is where the track begins.
    if (m_map.finished(geometry.offset(head, track, 1), trackBytes(geometry)))
        return ForwardingDisk::readTrack(drive, head, track, geometry, out, statuses);
    // Passing *this sends each sector through the read() above, so the map is consulted sector by
    // sector and the finished ones of a partly bad track are still delivered.
    return readTrackBySector(*this, drive, head, track, geometry, out, statuses);
}

bool MapfileDisk::isSource(const std::string& path) const {
    // The map counts as a source too, so a caller that asks only isSource() also protects it.
    return inner().isSource(path) || isSourceMap(path);
}

bool MapfileDisk::isSourceMap(const std::string& path) const {
    if (ForwardingDisk::isSourceMap(path)) return true;
    if (m_mapPath.empty()) return false;
    // Compares the files' identities rather than the text of the paths, since one file can be
    // reached by several names. If either path yields no identity, the answer is false.
    const auto a = FileIdentity::ofPath(path);
    const auto b = FileIdentity::ofPath(m_mapPath);
    return a && b && a->sameAs(*b);
}

}  // namespace disk
