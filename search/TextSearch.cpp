#include "search/TextSearch.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>

#include "disk/CodePages.h"
#include "disk/SectorReader.h"

namespace search {

namespace {

const std::array<char16_t, 256>& unicodeOf(CodePage cp) { return cp == CodePage::Cp850 ? disk::kCp850 : disk::kCp1252; }

// Searches the upper half of the table backwards, from character to byte: é (U+00E9) is 0x82 in
// code page 850 and 0xE9 in 1252. A character in neither half gives nothing.
std::optional<std::uint8_t> byteOf(char32_t u, CodePage cp) {
    if (u < 0x80) return static_cast<std::uint8_t>(u);   // both code pages are ASCII below 0x80
    const auto& table = unicodeOf(cp);
    for (std::size_t b = 0x80; b < 256; ++b)
        if (table[b] == u) return static_cast<std::uint8_t>(b);
    return std::nullopt;
}

// Lower case of the letters the two code pages hold in both cases.
char32_t lowerLatin(char32_t u) {
    if (u >= U'A' && u <= U'Z') return u + 0x20;
    // The multiplication sign sits among the capitals; adding 0x20 would turn it into the division
    // sign.
    if (u >= 0xC0 && u <= 0xDE && u != 0xD7) return u + 0x20;   // À..Þ, less ×
    // These pairs do not lie 0x20 apart, so each is listed.
    switch (u) {
    case 0x152: return 0x153;   // Œ
    case 0x160: return 0x161;   // Š
    case 0x17D: return 0x17E;   // Ž
    case 0x178: return 0xFF;    // Ÿ
    default: return u;
    }
}

// Goes from byte to Unicode, to lower case, and back to a byte of the same page. In code page 850,
// É (0x90) becomes U+00C9, then U+00E9, then 0x82. A letter whose lower case the page lacks keeps
// its own byte.
std::array<std::uint8_t, 256> makeFold(CodePage cp) {
    std::array<std::uint8_t, 256> fold{};
    const auto& table = unicodeOf(cp);
    for (std::size_t b = 0; b < 256; ++b)
        fold[b] = byteOf(lowerLatin(table[b]), cp).value_or(static_cast<std::uint8_t>(b));
    return fold;
}

// Stands in for the fold table when case counts, so that findOne needs no separate path. It is
// static because needles keep a pointer to it.
const std::array<std::uint8_t, 256>& identity() {
    static const auto table = [] {
        std::array<std::uint8_t, 256> t{};
        for (std::size_t b = 0; b < 256; ++b) t[b] = static_cast<std::uint8_t>(b);
        return t;
    }();
    return table;
}

// Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
std::optional<std::u32string> decodeUtf8(std::string_view s) {
    std::u32string out;
    for (std::size_t i = 0; i < s.size();) {
        const auto b0 = static_cast<unsigned char>(s[i]);
        std::size_t n = 0;
        // min is the smallest value that needs this many bytes; anything below it is an overlong
        // form. C0 AF decodes to 0x2F, under 0x80, and is refused.
        char32_t u = 0, min = 0;
        if (b0 < 0x80) { u = b0; n = 1; }
        else if ((b0 & 0xE0) == 0xC0) { u = b0 & 0x1Fu; n = 2; min = 0x80; }
        else if ((b0 & 0xF0) == 0xE0) { u = b0 & 0x0Fu; n = 3; min = 0x800; }
        else if ((b0 & 0xF8) == 0xF0) { u = b0 & 0x07u; n = 4; min = 0x10000; }
        else return std::nullopt;
        // A sequence cut off by the end of the text is refused before its missing bytes are read.
        if (i + n > s.size()) return std::nullopt;
        for (std::size_t k = 1; k < n; ++k) {
            const auto b = static_cast<unsigned char>(s[i + k]);
            if ((b & 0xC0) != 0x80) return std::nullopt;
            // Each continuation byte adds six bits: C3 A9 starts with 3, then 3 * 64 + 0x29 gives
            // 0xE9, é.
            u = (u << 6) | (b & 0x3Fu);
        }
        if (n > 1 && (u < min || u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF))) return std::nullopt;
        out += u;
        i += n;
    }
    return out;
}

// A sector number typed in the dialog: blanks around it allowed, digits only, at most 65535.
std::optional<std::uint16_t> sectorNumber(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    if (s.empty()) return std::nullopt;
    unsigned long v = 0;
    for (const char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<unsigned long>(c - '0');
        // Tested at each digit, so v never exceeds 655359 and a very long number cannot overflow.
        if (v > 65535) return std::nullopt;
    }
    return static_cast<std::uint16_t>(v);
}

// An empty field counts as blank too.
bool isBlankField(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c == ' ' || c == '\t'; });
}

}  // namespace

// All or nothing: one character missing from the page fails the whole text. Empty text gives an
// empty string, which the caller must tell from a failure.
std::optional<std::string> encode(std::string_view utf8, CodePage cp) {
    const auto text = decodeUtf8(utf8);
    if (!text) return std::nullopt;
    std::string out;
    out.reserve(text->size());
    for (const char32_t u : *text) {
        const auto b = byteOf(u, cp);
        if (!b) return std::nullopt;
        out += static_cast<char>(*b);
    }
    return out;
}

// Built once and kept for the life of the program, since each needle holds a pointer to its table.
const std::array<std::uint8_t, 256>& caseFoldTable(CodePage cp) {
    static const auto cp850 = makeFold(CodePage::Cp850);
    static const auto cp1252 = makeFold(CodePage::Cp1252);
    return cp == CodePage::Cp850 ? cp850 : cp1252;
}

namespace {

// ASCII letters only: in UTF-8 a byte above 0x7F is part of a longer character.
const std::array<std::uint8_t, 256>& asciiFold() {
    static const auto table = [] {
        std::array<std::uint8_t, 256> t{};
        for (std::size_t b = 0; b < 256; ++b) t[b] = static_cast<std::uint8_t>(b >= 'A' && b <= 'Z' ? b + 0x20 : b);
        return t;
    }();
    return table;
}

}  // namespace

void TextMatcher::addNeedle(CodePage cp, std::string_view bytes, const std::array<std::uint8_t, 256>& fold) {
    Needle n{cp, {}, &fold, &fold == &identity()};
    for (const char c : bytes) n.bytes.push_back(fold[static_cast<std::uint8_t>(c)]);
    m_length = std::max(m_length, n.bytes.size());
    m_needles.push_back(std::move(n));
}

void TextMatcher::makeSkips() {
    if (m_needles.empty()) return;
    std::size_t m = m_needles.front().bytes.size();
    for (const Needle& n : m_needles) m = std::min(m, n.bytes.size());
    m_shortest = m;
    m_skip.fill(m);
    m_shift.fill(m);
    std::array<bool, 256> ends{};
    for (const Needle& n : m_needles) {
        // Horspool's shifts over this needle's folded bytes, on its first m.
        std::array<std::size_t, 256> shift;
        shift.fill(m);
        for (std::size_t j = 0; j + 1 < m; ++j) shift[n.bytes[j]] = m - 1 - j;
        for (std::size_t c = 0; c < 256; ++c) {
            const std::uint8_t folded = (*n.fold)[c];
            m_shift[c] = std::min(m_shift[c], shift[folded]);
            if (folded == n.bytes[m - 1]) ends[c] = true;
        }
    }
    for (std::size_t c = 0; c < 256; ++c) m_skip[c] = ends[c] ? 0 : m_shift[c];
}

TextMatcher::TextMatcher(std::string_view utf8Text, bool matchCase) {
    const auto ascii = [](std::string_view s) {
        return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    };
    bool asciiDone = false;
    for (const CodePage cp : {CodePage::Cp850, CodePage::Cp1252}) {
        const auto bytes = encode(utf8Text, cp);
        if (!bytes || bytes->empty()) continue;
        m_encodable[cp == CodePage::Cp850 ? 0 : 1] = true;
        // Plain ASCII reads the same in both code pages, and so do its folded bytes.
        if (ascii(*bytes)) {
            if (asciiDone) continue;
            asciiDone = true;
        }
        addNeedle(cp, *bytes, matchCase ? identity() : caseFoldTable(cp));
    }
    // UTF-8 as typed, when it is something else than ASCII (which the code pages cover).
    if (!utf8Text.empty() && !ascii(utf8Text) && decodeUtf8(utf8Text))
        addNeedle(CodePage::Utf8, utf8Text, matchCase ? identity() : asciiFold());
    makeSkips();
}

TextMatcher TextMatcher::bytes(std::span<const std::uint8_t> pattern) {
    TextMatcher m;
    if (!pattern.empty())
        m.addNeedle(CodePage::Bytes, std::string_view(reinterpret_cast<const char*>(pattern.data()), pattern.size()), identity());
    m.makeSkips();
    return m;
}

std::optional<std::vector<std::uint8_t>> parseHexBytes(std::string_view text) {
    std::vector<std::uint8_t> out;
    int high = -1;
    for (const char c : text) {
        if (c == ' ' || c == '\t') {
            if (high >= 0) return std::nullopt;   // a digit alone before a blank
            continue;
        }
        int v;
        if (c >= '0' && c <= '9') v = c - '0';
        else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
        else return std::nullopt;
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<std::uint8_t>(high << 4 | v));
            high = -1;
        }
    }
    if (high >= 0 || out.empty()) return std::nullopt;
    return out;
}

bool TextMatcher::encodable(CodePage cp) const { return m_encodable[cp == CodePage::Cp850 ? 0 : 1]; }

bool TextMatcher::matchesAt(const Needle& n, const std::uint8_t* at) {
    if (n.exact) return std::memcmp(at, n.bytes.data(), n.bytes.size()) == 0;
    const auto& fold = *n.fold;
    for (std::size_t k = 0; k < n.bytes.size(); ++k)
        if (fold[at[k]] != n.bytes[k]) return false;
    return true;
}

// Every needle is looked for in the same pass: at each place the skips stop, the needles are
// tried in their order, so the first match to start wins and, starting at the same byte, the
// first needle.
std::optional<Match> TextMatcher::find(std::span<const std::uint8_t> bytes, std::size_t from) const {
    const std::size_t m = m_shortest;
    const std::size_t size = bytes.size();
    if (m_needles.empty() || size < m || from > size - m) return std::nullopt;
    const std::uint8_t* const p = bytes.data();
    const std::uint8_t* const last = p + (m - 1);   // last[i]: the final byte of the prefix at i
    const std::size_t end = size - m;
    std::size_t i = from;
    for (;;) {
        for (std::size_t s; (s = m_skip[last[i]]) != 0;) {
            i += s;
            if (i > end) return std::nullopt;
        }
        for (const Needle& n : m_needles)
            if (n.bytes.size() <= size - i && matchesAt(n, p + i)) return Match{i, n.codePage, n.bytes.size()};
        i += m_shift[last[i]];
        if (i > end) return std::nullopt;
    }
}

std::string cutText(std::string_view utf8) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        if ((static_cast<unsigned char>(utf8[i]) & 0xC0) == 0x80) continue;   // continuation byte
        if (chars == kMaxTextChars) return std::string(utf8.substr(0, i));
        ++chars;
    }
    return std::string(utf8);
}

SearchFieldCheck checkSearchFields(const analysis::Volume& f,
                                   const tDonneesRecherche& DonneesRecherche, std::string_view textField,
                                   bool matchCase, std::string_view sector1Field, std::string_view sector2Field,
                                   bool hexadecimal) {
    SearchFieldCheck r;
    r.record = DonneesRecherche;
    auto& d = r.record;
    d.Texte = cutText(textField);
    if (d.Texte.empty() || (hexadecimal && !parseHexBytes(d.Texte))) {
        r.failedField = id_Texte;
        return r;
    }
    d.Hexadecimal = hexadecimal;
    if (isBlankField(sector2Field)) {
        d.Secteur2 = static_cast<std::uint16_t>(f.NbSecteurs - 1u);
    } else if (const auto v = sectorNumber(sector2Field)) {
        d.Secteur2 = *v;
    } else {
        r.failedField = id_Secteur2;
        return r;
    }
    if (isBlankField(sector1Field)) {
        d.Secteur1 = f.ZoneFichiers;
    } else if (const auto v = sectorNumber(sector1Field)) {
        d.Secteur1 = *v;
    } else {
        r.failedField = id_Secteur1;
        return r;
    }
    d.RespecterCasse = matchCase;
    if (d.Secteur2 < d.Secteur1) std::swap(d.Secteur1, d.Secteur2);
    d.SecteurActuel = d.Secteur1;
    return r;
}

namespace {

// A sector a track read gave, recorded as the sector reader records one.
inline void noteRead(disk::DiskState& f, std::uint32_t n, const std::uint8_t* bytes, std::size_t size) {
    if (n < f.readLog.read.size()) {   // checked once: the unchecked forms then
        f.readLog.read[n] = true;
        f.readLog.failed[n] = false;
    }
    if (n == 0) f.readLog.boot.assign(bytes, bytes + size);
}

// A sector a track read did not give, read on its own through the sector reader. When the track
// read failed it for certain (a status, not "unknown" or "no medium"), that was its first attempt
// and the reader makes the others: a bad sector costs the attempts it always did.
std::uint8_t readAfterTrack(disk::DiskState& f, std::uint32_t n, std::uint8_t trackStatus) {
    const auto sector = static_cast<std::uint16_t>(n);
    if (trackStatus == disk::kStatusUnknown || trackStatus == disk::kStatusNoMedium) return disk::readLogicalSector(f, sector);
    f.Disque->reset(f.Lecteur);
    if (f.NbEssais <= 1) {
        f.SecteurLogique = sector;
        disk::CALCUL_COORDONNEES_PHYSIQUES(f);
        if (n < f.readLog.read.size()) {
            f.readLog.read.set(n);
            f.readLog.failed.set(n);
        }
        return trackStatus;
    }
    const std::uint8_t attempts = f.NbEssais;
    f.NbEssais = static_cast<std::uint8_t>(attempts - 1u);
    const std::uint8_t status = disk::readLogicalSector(f, sector);
    f.NbEssais = attempts;
    return status;
}

// The sectors of a range one by one, as readLogicalSector leaves them, each track the range holds
// whole read in one request when its first sector is asked for.
class TrackSectors {
public:
    TrackSectors(disk::DiskState& f, std::uint32_t first, std::uint32_t last)
        : m_f(f), m_first(first), m_last(last), m_g(f.geometry()),
          m_size(std::min<std::size_t>(f.F()[disk::id_NbOctetsSecteur], f.ContenuSecteur.size())) {
        m_byTrack = f.Disque != nullptr && m_g.sectorsPerTrack != 0 && m_g.bytesPerSector == m_size;
    }

    std::uint8_t read(std::uint32_t n) {
        if (!m_byTrack) return disk::readLogicalSector(m_f, static_cast<std::uint16_t>(n));
        const std::uint32_t perTrack = m_g.sectorsPerTrack;
        const std::uint32_t start = n - n % perTrack;
        if (start != m_track && n == start && start >= m_first && m_last - start + 1 >= perTrack) {
            m_f.SecteurLogique = static_cast<std::uint16_t>(n);
            disk::CALCUL_COORDONNEES_PHYSIQUES(m_f);
            if (m_f.Secteur == 1) {
                m_bytes.resize(perTrack * m_size);
                m_statuses.assign(perTrack, disk::kStatusUnknown);
                const disk::BusyRead busy(m_f);
                (void)m_f.Disque->readTrack(m_f.Lecteur, m_f.Face, m_f.Piste, m_g, m_bytes, m_statuses);
                m_track = start;
            }
        }
        if (start != m_track) return disk::readLogicalSector(m_f, static_cast<std::uint16_t>(n));
        const std::size_t k = n - start;
        if (m_statuses[k] != disk::kStatusOk) return readAfterTrack(m_f, n, m_statuses[k]);
        m_f.SecteurLogique = static_cast<std::uint16_t>(n);
        disk::CALCUL_COORDONNEES_PHYSIQUES(m_f);
        const std::uint8_t* bytes = m_bytes.data() + k * m_size;
        std::memcpy(m_f.ContenuSecteur.data(), bytes, m_size);
        noteRead(m_f, n, bytes, m_size);
        return disk::kStatusOk;
    }

private:
    disk::DiskState& m_f;
    std::uint32_t m_first, m_last;
    disk::Geometry m_g;
    std::size_t m_size;
    bool m_byTrack = false;
    std::uint32_t m_track = UINT32_MAX;   // the first sector of the track held
    std::vector<std::uint8_t> m_bytes;
    std::vector<std::uint8_t> m_statuses;
};

}  // namespace

void readRuns(disk::DiskState& f, std::uint32_t first, std::uint32_t last, const RunFn& onRun,
              std::vector<std::uint16_t>& unreadable) {
    if (f.NbSecteurs == 0) return;
    last = std::min<std::uint32_t>(last, f.NbSecteurs - 1u);
    const std::size_t size = std::min<std::size_t>(f.F()[disk::id_NbOctetsSecteur], f.ContenuSecteur.size());
    if (first > last || size == 0) return;
    const disk::Geometry g = f.geometry();
    const std::uint32_t perTrack = g.sectorsPerTrack;
    const bool byTrack = f.Disque != nullptr && perTrack != 0 && g.bytesPerSector == size;
    // Each sector at its place, so that a track read lands where it belongs and a run is one span.
    const std::size_t count = last - first + 1;
    const auto bytes = std::make_unique_for_overwrite<std::uint8_t[]>(count * size);
    const auto at = [&](std::uint32_t n) { return bytes.get() + (n - first) * size; };
    std::vector<std::uint8_t> statuses(perTrack);
    std::uint32_t runStart = first;
    const auto endRun = [&](std::uint32_t n) {
        if (n > runStart) onRun(static_cast<std::uint16_t>(runStart), {at(runStart), (n - runStart) * size});
        runStart = n + 1;
    };
    // One sector through the sector reader, into its place; false when it could not be read.
    const auto readOne = [&](std::uint32_t n) {
        if (disk::readLogicalSector(f, static_cast<std::uint16_t>(n)) != disk::kStatusOk) return false;
        std::memcpy(at(n), f.ContenuSecteur.data(), size);
        return true;
    };
    const disk::PositionGuard keep(f);
    for (std::uint32_t n = first; n <= last;) {
        bool whole = byTrack && n % perTrack == 0 && last - n + 1 >= perTrack;
        if (whole) {
            f.SecteurLogique = static_cast<std::uint16_t>(n);
            disk::CALCUL_COORDONNEES_PHYSIQUES(f);
            whole = f.Secteur == 1;
        }
        if (!whole) {
            if (!readOne(n)) {
                unreadable.push_back(static_cast<std::uint16_t>(n));
                endRun(n);
            }
            ++n;
            continue;
        }
        std::fill(statuses.begin(), statuses.end(), disk::kStatusUnknown);
        {
            const disk::BusyRead busy(f);
            (void)f.Disque->readTrack(f.Lecteur, f.Face, f.Piste, g, {at(n), perTrack * size}, statuses);
        }
        for (std::uint32_t k = 0; k < perTrack; ++k, ++n) {
            if (statuses[k] == disk::kStatusOk) {
                noteRead(f, n, at(n), size);
                continue;
            }
            if (readAfterTrack(f, n, statuses[k]) == disk::kStatusOk) {
                std::memcpy(at(n), f.ContenuSecteur.data(), size);
            } else {
                unreadable.push_back(static_cast<std::uint16_t>(n));
                endRun(n);
            }
        }
    }
    endRun(last + 1);
}

SearchOutcome RECHERCHE(analysis::Volume& f, tDonneesRecherche& DonneesRecherche, const ProgressFn& progress) {
    SearchOutcome out;
    auto& d = DonneesRecherche;
    const std::optional<std::vector<std::uint8_t>> pattern = d.Hexadecimal ? parseHexBytes(d.Texte) : std::nullopt;
    const TextMatcher matcher = d.Hexadecimal ? TextMatcher::bytes(pattern.value_or(std::vector<std::uint8_t>{}))
                                              : TextMatcher(cutText(d.Texte), d.RespecterCasse);
    if (!matcher.searchable()) {
        out.status = SearchStatus::Unsearchable;
        return out;
    }
    // 32-bit bounds: a range ending at 65535 must end, and sectors past the disk are not read.
    const std::uint32_t first = d.SecteurActuel;
    const std::uint32_t last = f.NbSecteurs == 0 ? 0 : std::min<std::uint32_t>(d.Secteur2, f.NbSecteurs - 1u);
    const std::uint32_t total = (f.NbSecteurs != 0 && first <= last) ? last - first + 1 : 0;
    const std::size_t sectorSize = std::min<std::size_t>(f.F()[disk::id_NbOctetsSecteur], f.ContenuSecteur.size());
    const std::size_t keep = matcher.length() - 1;   // bytes of a match that can lie in earlier sectors

    // The readable sectors just before the current one, as far back as a match can start.
    struct Piece {
        std::uint16_t sector;
        std::vector<std::uint8_t> bytes;
        std::size_t from;   // the first byte still in the window
    };
    std::deque<Piece> pieces;
    std::vector<std::uint8_t> window;
    std::vector<std::uint8_t> foundBytes;
    std::uint32_t n = first;
    bool cancelled = false;
    {
        disk::PositionGuard guard(f);
        TrackSectors sectors(f, first, last);
        for (; total != 0 && n <= last; ++n) {
            if (progress && !progress(n - first, total)) {
                cancelled = true;
                break;
            }
            if (sectors.read(n) != disk::kStatusOk) {
                ++out.unreadable;
                pieces.clear();   // a match never runs across a sector that could not be read
                continue;
            }
            pieces.push_back({static_cast<std::uint16_t>(n),
                              std::vector<std::uint8_t>(f.ContenuSecteur.begin(),
                                                        f.ContenuSecteur.begin() + static_cast<std::ptrdiff_t>(sectorSize)),
                              0});
            window.clear();
            for (const Piece& p : pieces) window.insert(window.end(), p.bytes.begin() + static_cast<std::ptrdiff_t>(p.from), p.bytes.end());

            // The window holds fewer than length() bytes before this sector, so any match in it
            // ends here: those that ended earlier were found when their last sector was read.
            if (const auto m = matcher.find(window)) {
                std::size_t pos = m->offset;
                for (const Piece& p : pieces) {
                    const std::size_t len = p.bytes.size() - p.from;
                    if (pos < len) {
                        out.status = SearchStatus::Found;
                        out.sector = p.sector;
                        out.offset = static_cast<std::uint16_t>(p.from + pos);
                        out.length = static_cast<std::uint16_t>(std::min(m->length, len - pos));
                        out.continuation = static_cast<std::uint16_t>(m->length - out.length);
                        out.codePage = m->codePage;
                        foundBytes = p.bytes;
                        break;
                    }
                    pos -= len;
                }
                break;
            }
            std::size_t excess = window.size() > keep ? window.size() - keep : 0;
            while (excess > 0 && !pieces.empty()) {
                Piece& p = pieces.front();
                const std::size_t len = p.bytes.size() - p.from;
                if (len <= excess) {
                    excess -= len;
                    pieces.pop_front();
                } else {
                    p.from += excess;
                    excess = 0;
                }
            }
        }
    }   // the sector on show and its bytes are back

    if (out.status == SearchStatus::Found) {
        f.SecteurLogique = out.sector;
        disk::CALCUL_COORDONNEES_PHYSIQUES(f);
        std::copy(foundBytes.begin(), foundBytes.end(), f.ContenuSecteur.begin());
        d.SecteurActuel = static_cast<std::uint16_t>(out.sector + 1u);   // sector <= NbSecteurs - 1 <= 65534
        return out;
    }
    if (cancelled) {
        out.status = SearchStatus::Cancelled;
        d.SecteurActuel = static_cast<std::uint16_t>(n);
        return out;
    }
    out.status = SearchStatus::NotFound;
    if (total != 0) d.SecteurActuel = static_cast<std::uint16_t>(last + 1u);   // last <= NbSecteurs - 1 <= 65534
    return out;
}

}  // namespace search
