// The search against a plain one written from its rules, on random disks of small sectors where
// the texts are planted across sector boundaries, at the range's ends and beside unreadable
// sectors: the matcher alone, the window's search called again and again (F3), and the runs of
// readable sectors the search command scans.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "disk/SectorReader.h"
#include "interaction/MainState.h"
#include "search/TextSearch.h"
#include "tests/support/MemoryDisk.h"

using namespace std::string_literals;
using search::CodePage;
using search::TextMatcher;

namespace {

// Sectors are kept this small so that the planted sentence, 40 bytes in a code page and 42 in
// UTF-8, cannot fit in one: it covers at least two and, starting at offset 31, three (1 + 32 + 7).
constexpr std::size_t kSector = 32;
constexpr std::uint32_t kSectors = 160;   // 10 tracks of 2 x 8

const std::array<std::uint8_t, 256>& identity() {
    static const auto t = [] {
        std::array<std::uint8_t, 256> a{};
        for (std::size_t b = 0; b < 256; ++b) a[b] = static_cast<std::uint8_t>(b);
        return a;
    }();
    return t;
}

// Folds A to Z only and leaves every byte from 0x80 up as it is. A UTF-8 search that ignores case
// therefore still tells É (C3 89) from é (C3 A9), while T and t are equal.
const std::array<std::uint8_t, 256>& asciiOnly() {
    static const auto t = [] {
        std::array<std::uint8_t, 256> a = identity();
        for (std::size_t b = 'A'; b <= 'Z'; ++b) a[b] = static_cast<std::uint8_t>(b + 0x20);
        return a;
    }();
    return t;
}

bool isAscii(const std::string& s) {
    // The cast matters where char is signed: 0xE9 would be negative there and would pass as ASCII.
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// One byte form of the text. The fold table is applied to both sides of a comparison and is held
// by pointer, so it has to outlive the needle; the two tables built above are function statics.
struct Needle {
    std::string bytes;
    const std::array<std::uint8_t, 256>* fold;
    CodePage cp;
};

// What is looked for, in order: the two code pages (once when the text reads the same in both),
// then UTF-8 when the text goes past ASCII; or the bytes typed.
std::vector<Needle> needlesOf(const std::string& text, bool matchCase, bool hex) {
    std::vector<Needle> out;
    // Typed bytes give a single needle compared exactly, whatever matchCase says. The parse result
    // is dereferenced unchecked, so a hex case must hold valid hex text.
    if (hex) {
        const auto b = search::parseHexBytes(text);
        out.push_back({std::string(b->begin(), b->end()), &identity(), CodePage::Bytes});
        return out;
    }
    for (const CodePage cp : {CodePage::Cp850, CodePage::Cp1252}) {
        const auto e = search::encode(text, cp);
        // Skips a code page that cannot write the text, and the second copy of a plain ASCII text:
        // "ab" yields one needle, labelled Cp850. The order of the vector matters, since firstAt
        // gives a tie at the same byte to the earlier needle.
        if (!e || (isAscii(*e) && !out.empty() && isAscii(out.front().bytes))) continue;
        out.push_back({*e, matchCase ? &identity() : &search::caseFoldTable(cp), cp});
    }
    if (!isAscii(text)) out.push_back({text, matchCase ? &identity() : &asciiOnly(), CodePage::Utf8});
    return out;
}

bool matchesAt(const Needle& n, const std::vector<std::uint8_t>& bytes, std::size_t at, std::size_t end) {
    // The length test comes before any byte is read, so the loop stays inside the buffer as long
    // as end is not past its size.
    if (at + n.bytes.size() > end) return false;
    for (std::size_t k = 0; k < n.bytes.size(); ++k)
        if ((*n.fold)[bytes[at + k]] != (*n.fold)[static_cast<std::uint8_t>(n.bytes[k])]) return false;
    return true;
}

// The first needle that matches at this byte, within [.., end).
const Needle* firstAt(const std::vector<Needle>& needles, const std::vector<std::uint8_t>& bytes, std::size_t at,
                      std::size_t end) {
    for (const Needle& n : needles)
        if (matchesAt(n, bytes, at, end)) return &n;
    return nullptr;
}

// The length has two meanings: the window test stores only the bytes lying in the first sector,
// the run test the whole match.
struct Hit {
    std::size_t sector, offset, length;
    CodePage cp;
    bool operator==(const Hit&) const = default;
};

// Lets a failed comparison print the hits in readable form rather than as raw bytes.
std::ostream& operator<<(std::ostream& o, const Hit& h) {
    return o << "{sector " << h.sector << ", offset " << h.offset << ", length " << h.length << ", cp "
             << static_cast<int>(h.cp) << "}";
}

struct Case {
    const char* name;
    std::string text;
    bool matchCase;
    bool hex;
    std::vector<std::string> planted;   // the forms put on the disk
};

// Some planted forms are near misses that must not be reported, such as "AB" when case is kept, or
// C3 A9 without its 00. The s suffix keeps the zero bytes, at which a plain literal would be cut
// when turned into a string. The last form of that case holds two matches back to back.
const Case kCases[] = {
    {"accents, case kept", "été", true, false, {"\x82t\x82", "\xE9t\xE9", "\x90T\x90", "\xC3\xA9t\xC3\xA9"}},
    {"accents, case ignored", "ÉTÉ", false, false, {"\x82t\x82", "\xC9T\xC9", "\x90t\x82", "\xC3\xA9T\xC3\xA9"}},
    {"one letter, case ignored", "a", false, false, {"a", "A"}},
    {"plain, case kept", "ab", true, false, {"ab", "AB", "aB"}},
    {"longer than a sector, case ignored", "Le disque de Noël est illisible, hélas !", false, false,
     {"le DISQUE de no\x89l est illisible, h\x82las !", "Le disque de No\xEBl est illisible, h\xE9las !",
      "le disque de no\xC3\xABl est illisible, h\xC3\xA9las !"}},
    {"UTF-8 only", "日本", false, false, {"\xE6\x97\xA5\xE6\x9C\xAC"}},
    {"bytes", "C3 A9 00", false, true, {"\xC3\xA9", "\xC3\xA9\x00"s, "\xC3\xA9\x00\xC3\xA9\x00"s}},
    {"one byte", "E9", true, true, {"\xE9"}},
};

// A disk of random bytes drawn mostly from the forms' own, with the forms planted at sector
// boundaries, at the range's ends and anywhere.
std::vector<std::uint8_t> randomDisk(const Case& c, std::mt19937& rng, std::uint32_t from, std::uint32_t to) {
    std::string alphabet = "xX ";
    for (const std::string& p : c.planted) alphabet += p;
    std::vector<std::uint8_t> bytes(kSectors * kSector);
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1), any(0, 255), where(0, bytes.size() - 1);
    // About one byte in sixteen is fully random; the others come from the letters of the planted
    // forms, so that partial and accidental matches are frequent.
    for (auto& b : bytes) b = static_cast<std::uint8_t>(any(rng) < 16 ? any(rng) : static_cast<unsigned char>(alphabet[pick(rng)]));
    const auto plant = [&](std::size_t at) {
        const std::string& p = c.planted[pick(rng) % c.planted.size()];
        // A form that would run past the end of the disk is cut there.
        for (std::size_t k = 0; k < p.size() && at + k < bytes.size(); ++k) bytes[at + k] = static_cast<std::uint8_t>(p[k]);
    };
    for (int i = 0; i < 12; ++i) {
        const std::size_t boundary = (1 + pick(rng) % (kSectors - 1)) * kSector;
        // Starts one to four bytes before the boundary. With the boundary at 64 and a step of 2, a
        // three-byte form fills 62, 63 and 64, and so crosses into the next sector.
        plant(boundary - std::min<std::size_t>(boundary, 1 + any(rng) % 4));
        plant(where(rng));
    }
    // The range's ends are planted after the loop so that its random plantings cannot overwrite
    // them. When the range stops before the disk does, the tail of a cut form lies in sector to +
    // 1, so a search reading too far would report it.
    plant(from * kSector);
    plant((to + 1) * kSector - c.planted.front().size());
    plant((to + 1) * kSector - 1);   // cut by the range's end
    return bytes;
}

// Builds a state whose geometry agrees with the constants: 2 x 10 x 8 = 160 sectors. It keeps a
// plain pointer to the disk, which must outlive it.
interaction::tFenetrePrincipale stateOf(disk::DiskService& d) {
    interaction::tFenetrePrincipale f;
    f.Disque = &d;
    f.Lecteur = 0;
    f.NbEssais = 2;
    f.NumeroFormat = disk::kCustomRow;
    auto& row = f.Formats[disk::kCustomRow];
    row[disk::id_NbFaces] = 2;
    row[disk::id_NbPistesFace] = 10;
    row[disk::id_NbSecteursPiste] = 8;
    row[disk::id_NbOctetsSecteur] = kSector;
    f.NbSecteurs = static_cast<std::uint16_t>(kSectors);
    return f;
}

}  // namespace

TEST(ReferenceSearch, TheMatcherFindsTheFirstMatchFromAnyByte) {
    // The seed is fixed so that a failure can be repeated. One generator serves all the cases in
    // turn, so adding or reordering a case changes the disks of those after it.
    std::mt19937 rng(27);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const auto needles = needlesOf(c.text, c.matchCase, c.hex);
        const TextMatcher matcher = c.hex ? TextMatcher::bytes(*search::parseHexBytes(c.text)) : TextMatcher(c.text, c.matchCase);
        std::size_t found = 0;
        for (int round = 0; round < 20; ++round) {
            const auto bytes = randomDisk(c, rng, 0, kSectors - 1);
            // The buffer may end at any byte, not just at a sector's end, and may be empty.
            const std::size_t size = std::uniform_int_distribution<std::size_t>(0, bytes.size())(rng);
            const std::vector<std::uint8_t> buffer(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
            // The steps go 1, 2, 4 and round again (0, 1, 3, 7, 8, 10, 14...), and the start may
            // reach one past the buffer's end, where nothing may be found.
            for (std::size_t from = 0; from <= size + 1; from += 1 + from % 7) {
                std::optional<search::Match> expected;
                for (std::size_t at = from; at < size && !expected; ++at)
                    if (const Needle* n = firstAt(needles, buffer, at, size)) expected = search::Match{at, n->cp, n->bytes.size()};
                const auto got = matcher.find(buffer, from);
                // An assertion rather than an expectation, because the lines below dereference
                // both results once one is known to be present.
                ASSERT_EQ(got.has_value(), expected.has_value()) << "from " << from << " of " << size;
                if (!got) continue;
                ++found;
                EXPECT_EQ(got->offset, expected->offset) << "from " << from;
                EXPECT_EQ(got->codePage, expected->codePage) << "from " << from;
                EXPECT_EQ(got->length, expected->length) << "from " << from;
            }
        }
        // Without this, a matcher and a reference that both found nothing would pass. It counts
        // successful calls, so one match found from several starts counts several times.
        EXPECT_GT(found, 20u) << "the planted forms were hardly found";
    }
}

// F3 after F3 over a range, as the window does: each call reports the match that ends first, the
// leftmost of those ending in that sector, and the next call starts at the sector after it,
// never looking back before it.
TEST(ReferenceSearch, TheWindowsSearchCalledAgainAndAgain) {
    std::mt19937 rng(1995);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const auto needles = needlesOf(c.text, c.matchCase, c.hex);
        // The longest form bounds how far before a sector a match ending in it can begin.
        std::size_t longest = 0;
        for (const Needle& n : needles) longest = std::max(longest, n.bytes.size());
        for (int round = 0; round < 6; ++round) {
            // Round 0 takes the whole disk with no failing sector; each later round draws a range
            // and makes at most as many sectors fail as its number.
            const std::uint32_t from = round == 0 ? 0 : std::uniform_int_distribution<std::uint32_t>(0, 60)(rng);
            const std::uint32_t to = round == 0 ? kSectors - 1 : std::uniform_int_distribution<std::uint32_t>(from, kSectors - 1)(rng);
            testsupport::MemoryDisk d(randomDisk(c, rng, from, to));
            d.failedReadsDeliver = true;
            for (int k = 0; k < round; ++k) d.failing.insert(std::uniform_int_distribution<std::uint32_t>(from, to)(rng));
            const auto& bytes = d.bytes;

            std::vector<Hit> expected;
            for (std::uint32_t start = from; start <= to;) {
                std::optional<Hit> hit;
                for (std::uint32_t end = start; end <= to && !hit; ++end) {
                    if (d.failing.count(end) != 0) continue;
                    std::uint32_t first = end;   // the readable sectors a match ending here can cover
                    while (first > start && d.failing.count(first - 1) == 0) --first;
                    // A match ending in this sector has its last byte at end * 32 or later, so it
                    // starts no earlier than end * 32 + 1 - longest. For sector 2 and 42 bytes
                    // that is 65 - 42 = 23. The inner min keeps the unsigned subtraction from
                    // wrapping near the start of the disk.
                    const std::size_t lo = std::max<std::size_t>(first * kSector, end * kSector + 1 - std::min<std::size_t>(end * kSector + 1, longest));
                    for (std::size_t at = lo; at < (end + 1) * kSector && !hit; ++at)
                        for (const Needle& n : needles) {
                            const std::size_t stop = at + n.bytes.size();
                            // stop is one past the last byte, so for sector 2 it must lie in 65 to
                            // 96; 64 would mean the match ended in sector 1.
                            if (stop > end * kSector && stop <= (end + 1) * kSector && at >= first * kSector &&
                                matchesAt(n, bytes, at, stop)) {
                                // A three-byte match at byte 62 is expected as sector 1, offset
                                // 30, length 2, since only two of its bytes are in that sector.
                                const std::size_t inFirst = std::min(n.bytes.size(), kSector - at % kSector);
                                hit = Hit{at / kSector, at % kSector, inFirst, n.cp};
                                break;
                            }
                        }
                }
                if (!hit) break;
                expected.push_back(*hit);
                // Resumes after the sector where the match starts, not where it ends, so a second
                // match starting in the same sector is passed over. The start grows each time,
                // which ends the loop.
                start = static_cast<std::uint32_t>(hit->sector + 1);
            }

            interaction::tFenetrePrincipale f = stateOf(d);
            f.DonneesRecherche = {c.text, c.matchCase, static_cast<std::uint16_t>(from), static_cast<std::uint16_t>(to),
                                  static_cast<std::uint16_t>(from), c.hex};
            std::vector<Hit> got;
            // The same arguments are passed on each turn, so moving forward relies on what the
            // search leaves in the state. Any status but Found ends the loop.
            for (search::SearchOutcome r; (r = search::RECHERCHE(f, f.DonneesRecherche)).status == search::SearchStatus::Found;) {
                got.push_back({r.sector, r.offset, r.length, r.codePage});
                // Stops the test if the search keeps finding without moving on, which would
                // otherwise loop for ever.
                ASSERT_LE(got.size(), expected.size() + 1);
            }
            EXPECT_EQ(got, expected) << "range " << from << " to " << to;
            if (round == 0) {
                EXPECT_GE(expected.size(), 10u);
            }
        }
    }
}

// The search command's way: every match of each run of readable sectors, leftmost first, the
// next looked for after its end; a match never runs across an unreadable sector.
TEST(ReferenceSearch, EveryMatchOfTheRunsOfReadableSectors) {
    std::mt19937 rng(2027);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const auto needles = needlesOf(c.text, c.matchCase, c.hex);
        const TextMatcher matcher = c.hex ? TextMatcher::bytes(*search::parseHexBytes(c.text)) : TextMatcher(c.text, c.matchCase);
        for (int round = 0; round < 6; ++round) {
            // Ranges that start and end inside a track and cover tracks whole, or stay in one.
            const std::uint32_t from = std::uniform_int_distribution<std::uint32_t>(0, 40)(rng);
            // The end may be as high as 180, past the last sector, 159. It is handed to readRuns
            // as drawn, while the expected results stop at the disk's last sector.
            const std::uint32_t to = round == 1 ? from + 3 : std::uniform_int_distribution<std::uint32_t>(from, kSectors + 20)(rng);
            testsupport::MemoryDisk d(randomDisk(c, rng, from, std::min(to, kSectors - 1)));
            d.failedReadsDeliver = true;
            // A failing sector may fall after the range; it must then not be listed as unreadable.
            for (int k = 0; k < round; ++k) d.failing.insert(std::uniform_int_distribution<std::uint32_t>(from, kSectors - 1)(rng));
            const std::uint32_t last = std::min(to, kSectors - 1);

            std::vector<Hit> expected;
            std::vector<std::uint16_t> expectedUnreadable;
            for (std::uint32_t s = from; s <= last;) {
                if (d.failing.count(s) != 0) {
                    expectedUnreadable.push_back(static_cast<std::uint16_t>(s));
                    ++s;
                    continue;
                }
                std::uint32_t e = s;
                while (e + 1 <= last && d.failing.count(e + 1) == 0) ++e;
                // The end of the run is the limit for a match, so one that would need bytes of the
                // unreadable sector or of a sector past the range is refused.
                const std::size_t end = (e + 1) * kSector;
                for (std::size_t at = s * kSector; at < end;) {
                    const Needle* n = firstAt(needles, d.bytes, at, end);
                    if (n == nullptr) {
                        ++at;
                        continue;
                    }
                    expected.push_back({at / kSector, at % kSector, n->bytes.size(), n->cp});
                    // Jumps over the whole match, so matches never overlap: C3 A9 00 C3 A9 00
                    // gives two, three bytes apart.
                    at += n->bytes.size();
                }
                s = e + 1;
            }

            interaction::tFenetrePrincipale f = stateOf(d);
            // Puts a known sector on show, with its coordinates worked out after the number is set
            // and its contents filled with a marker, so that the checks at the end can tell
            // whether readRuns restored them.
            f.SecteurLogique = 7;
            disk::CALCUL_COORDONNEES_PHYSIQUES(f);
            f.ContenuSecteur.fill(0x5A);
            std::vector<Hit> got;
            std::vector<std::uint16_t> unreadable;
            search::readRuns(
                f, from, to,
                [&](std::uint16_t first, std::span<const std::uint8_t> run) {
                    std::size_t at = 0;
                    while (const auto m = matcher.find(run, at)) {
                        // Offsets count from the start of the run, not from at: with first = 5,
                        // offset 70 is sector 7, offset 6. A run handed over in two pieces would
                        // lose a match across the cut and fail the comparison.
                        got.push_back({first + m->offset / kSector, m->offset % kSector, m->length, m->codePage});
                        at = m->offset + m->length;
                    }
                },
                unreadable);
            EXPECT_EQ(got, expected) << "range " << from << " to " << to;
            EXPECT_EQ(unreadable, expectedUnreadable);
            if (round == 0) {
                EXPECT_GE(expected.size(), 2u);
            }
            // Sectors that failed must be marked in the log too, not just those that were read
            // well.
            for (std::uint32_t s = from; s <= last; ++s) EXPECT_TRUE(f.readLog.read.test(s)) << s;
            EXPECT_EQ(f.SecteurLogique, 7);   // the sector on show is put back
            EXPECT_EQ(f.ContenuSecteur[0], 0x5A);
        }
    }
}
