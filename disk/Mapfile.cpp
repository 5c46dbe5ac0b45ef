#include "disk/Mapfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <utility>

#include "disk/ImageDisk.h"

namespace disk {
namespace {

constexpr std::uint64_t kMaxValue = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
constexpr std::size_t kMaxMapfileBytes = 64u << 20;
constexpr std::string_view kAreaStatuses = "+-/*?";
constexpr std::string_view kCurrentStatuses = "?*/-FG+";

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// The fields of one line, comment removed: '#' opens a comment only at the start or after a blank.
std::vector<std::string_view> fields(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && isBlank(line[i])) ++i;
        if (i >= line.size() || line[i] == '#') break;
        const std::size_t start = i;
        while (i < line.size() && !isBlank(line[i])) ++i;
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
    for (std::size_t shown = 0; i < s.size() && shown < kMaxShown; ++shown) {
        const auto c = static_cast<unsigned char>(s[i]);
        const std::size_t n = c < 0x80                  ? 1
                              : (c >= 0xC2 && c <= 0xDF) ? 2
                              : (c >= 0xE0 && c <= 0xEF) ? 3
                              : (c >= 0xF0 && c <= 0xF4) ? 4
                                                         : 0;
        bool ok = n != 0 && n <= s.size() - i;
        for (std::size_t k = 1; ok && k < n; ++k) ok = (static_cast<unsigned char>(s[i + k]) & 0xC0u) == 0x80u;
        if (ok && n == 1 && (c < 0x20 || c == 0x7F)) ok = false;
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
    return "« " + out + " »";
}

// A number as a C++ integer constant. Returns the reason when it is not a valid one.
std::optional<std::string> parseNumber(std::string_view t, std::uint64_t& value, bool decimalOnly = false) {
    if (!t.empty() && t[0] == '-') return "nombre négatif " + quoted(t);
    unsigned base = 10;
    std::string_view digits = t;
    if (!decimalOnly && t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
        base = 16;
        digits = t.substr(2);
    } else if (!decimalOnly && t.size() > 1 && t[0] == '0') {
        base = 8;
        digits = t.substr(1);
    }
    if (digits.empty()) return "nombre invalide " + quoted(t);
    std::uint64_t v = 0;
    for (const char c : digits) {
        unsigned d = 0;
        if (c >= '0' && c <= '9') d = static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f') d = static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') d = static_cast<unsigned>(c - 'A' + 10);
        else return "nombre invalide " + quoted(t);
        if (d >= base) return "nombre invalide " + quoted(t);
        if (v > (kMaxValue - d) / base) return "nombre trop grand " + quoted(t);
        v = v * base + d;
    }
    value = v;
    return std::nullopt;
}

MapfileResult refuse(std::size_t line, const std::string& why) {
    return {std::nullopt, "Fichier de correspondance illisible, ligne " + std::to_string(line) + " : " + why};
}

}  // namespace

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
        at = eol + 1;
        ++lineNumber;

        const auto f = fields(line);
        if (f.empty()) {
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
            if (f.size() < 2) return refuse(lineNumber, "ligne d'état incomplète : position, état et passe attendus");
            if (f.size() > 3) return refuse(lineNumber, "champ en trop " + quoted(f[3]));
            if (f[1].size() != 1 || kCurrentStatuses.find(f[1][0]) == std::string_view::npos)
                return refuse(lineNumber, "état inconnu " + quoted(f[1]) + " dans la ligne d'état");
            if (auto why = parseNumber(f[0], map.m_currentPos)) return refuse(lineNumber, *why);
            if (f.size() == 3) {
                std::uint64_t pass = 0;
                if (auto why = parseNumber(f[2], pass, true)) return refuse(lineNumber, "numéro de passe : " + *why);
                if (pass > std::numeric_limits<unsigned>::max())
                    return refuse(lineNumber, "numéro de passe : nombre trop grand " + quoted(f[2]));
                map.m_currentPass = static_cast<unsigned>(pass);
            }
            map.m_currentStatus = f[1][0];
            haveStatusLine = true;
            continue;
        }

        if (f.size() < 3) return refuse(lineNumber, "champs manquants : position, taille et état attendus");
        if (f.size() > 3) return refuse(lineNumber, "champ en trop " + quoted(f[3]));
        MapArea area;
        if (auto why = parseNumber(f[0], area.pos)) return refuse(lineNumber, *why);
        if (auto why = parseNumber(f[1], area.size)) return refuse(lineNumber, *why);
        if (f[2].size() != 1 || kAreaStatuses.find(f[2][0]) == std::string_view::npos)
            return refuse(lineNumber, "état inconnu " + quoted(f[2]));
        area.status = f[2][0];
        if (area.size > kMaxValue - area.pos)
            return refuse(lineNumber, "la zone dépasse la plus grande position possible");
        if (area.pos < previousEnd) return refuse(lineNumber, "la zone commence avant la fin de la précédente");
        previousEnd = area.pos + area.size;

        if (area.status == '+' && area.size > 0) {
            if (!map.m_finished.empty() && map.m_finished.back().end == area.pos)
                map.m_finished.back().end = previousEnd;
            else
                map.m_finished.push_back({area.pos, previousEnd});
        }
        map.m_areas.push_back(area);
    }
    if (!haveStatusLine) return {std::nullopt, "Fichier de correspondance illisible : il ne contient aucune ligne d'état."};
    return {std::move(map), {}};
}

MapfileResult Mapfile::load(const std::string& path) {
    const auto fail = [&](int err) -> MapfileResult {
        if (err == ENOENT || err == ENOTDIR) return {std::nullopt, "Fichier de correspondance introuvable : " + path};
        return {std::nullopt, openErrorText(path, err)};
    };
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return fail(errno);
    if (!S_ISREG(st.st_mode))
        return {std::nullopt, "Le fichier de correspondance " + path + " n'est pas un fichier ordinaire."};
    if (static_cast<std::uint64_t>(st.st_size) > kMaxMapfileBytes)
        return {std::nullopt, "Le fichier de correspondance " + path + " est trop volumineux."};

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
        if (text.size() > kMaxMapfileBytes)
            return {std::nullopt, "Le fichier de correspondance " + path + " est trop volumineux."};
    }
    MapfileResult result = parse(text);
    if (!result) result.error += " (" + path + ")";
    return result;
}

bool Mapfile::finished(std::uint64_t pos, std::uint64_t size) const {
    if (size == 0) return true;
    if (size > std::numeric_limits<std::uint64_t>::max() - pos) return false;
    const std::uint64_t end = pos + size;
    // The last finished span starting at or before pos is the only one that can hold the range,
    // since touching spans were merged.
    auto it = std::upper_bound(m_finished.begin(), m_finished.end(), pos,
                               [](std::uint64_t p, const Span& s) { return p < s.begin; });
    if (it == m_finished.begin()) return false;
    --it;
    return it->end >= end;
}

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
    auto inner = m_inner->knownUnreadable(drive, size);
    out.insert(out.end(), inner.begin(), inner.end());
    std::sort(out.begin(), out.end());
    return out;
}

MapfileDisk::MapfileDisk(std::unique_ptr<DiskService> inner, Mapfile map, std::string mapPath)
    : m_inner(std::move(inner)), m_map(std::move(map)), m_mapPath(std::move(mapPath)) {}

std::uint8_t MapfileDisk::read(std::uint8_t drive, std::uint8_t head, std::uint8_t track, std::uint8_t sector,
                               const Geometry& geometry, std::span<std::uint8_t> out) {
    if (!validPosition(geometry, head, sector)) return kStatusSectorNotFound;
    // The whole sector must be good, even when the caller asks for fewer bytes of it.
    const std::uint64_t length = std::max<std::uint64_t>(out.size(), geometry.bytesPerSector);
    if (!m_map.finished(geometry.offset(head, track, sector), length)) return kStatusCrcError;
    return m_inner->read(drive, head, track, sector, geometry, out);
}

std::uint8_t MapfileDisk::readTrack(std::uint8_t drive, std::uint8_t head, std::uint8_t track,
                                    const Geometry& geometry, std::span<std::uint8_t> out,
                                    std::span<std::uint8_t> statuses) {
    if (!validTrack(geometry, head, out, statuses)) return kStatusSectorNotFound;
    if (m_map.finished(geometry.offset(head, track, 1), trackBytes(geometry)))
        return m_inner->readTrack(drive, head, track, geometry, out, statuses);
    return readTrackBySector(*this, drive, head, track, geometry, out, statuses);
}

bool MapfileDisk::isSource(const std::string& path) const {
    return m_inner->isSource(path) || isSourceMap(path);
}

bool MapfileDisk::isSourceMap(const std::string& path) const {
    if (m_mapPath.empty()) return false;
    const auto a = FileIdentity::ofPath(path);
    const auto b = FileIdentity::ofPath(m_mapPath);
    return a && b && a->sameAs(*b);
}

}  // namespace disk
