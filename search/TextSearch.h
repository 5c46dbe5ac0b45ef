#pragma once
// Text search through a range of logical sectors. The text the user types (UTF-8) is looked for
// in the sector bytes read as MS-DOS characters (code page 850), as Windows characters (code page
// 1252) and as UTF-8, so that accented French text is found whichever system wrote it; or a
// pattern of bytes typed in hexadecimal.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/Volume.h"

namespace search {

// The search dialog's record, kept between two searches (the next one goes on from SecteurActuel).
struct tDonneesRecherche {
    std::string Texte;              // at most 255 characters
    bool RespecterCasse = false;
    std::uint16_t Secteur1 = 0;
    std::uint16_t Secteur2 = 0;
    std::uint16_t SecteurActuel = 0;
    bool Hexadecimal = false;       // Texte is a pattern of bytes in hexadecimal
};

// How the bytes found stand for the text: one of the two code pages, UTF-8, or the bytes typed.
enum class CodePage : std::uint8_t { Cp850, Cp1252, Utf8, Bytes };

// The text in the code page's bytes, or nothing when a character of it does not exist there (or
// the text is not valid UTF-8).
[[nodiscard]] std::optional<std::string> encode(std::string_view utf8, CodePage cp);

// For each byte, the byte of its lower-case letter in the same code page (itself for anything
// that is not an upper-case letter with a lower-case partner there): A-Z, À-Þ, Œ, Š, Ž, Ÿ.
[[nodiscard]] const std::array<std::uint8_t, 256>& caseFoldTable(CodePage cp);

struct Match {
    std::size_t offset = 0;   // in the bytes searched
    CodePage codePage = CodePage::Cp850;
    std::size_t length = 0;   // its bytes: UTF-8 takes more than one for a letter above ASCII
};

// "EB 3C 90", "eb3c90": hexadecimal digits in pairs, blanks anywhere between the pairs. Nothing
// when anything else is there, a digit is left alone, or no byte is given.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> parseHexBytes(std::string_view text);

// The text compiled for both code pages and for UTF-8. In a code page a match is one byte per
// character; in UTF-8 (looked for when the text goes past ASCII) it may be longer, and only the
// ASCII letters are taken in either case there.
class TextMatcher {
public:
    TextMatcher(std::string_view utf8Text, bool matchCase);
    // These bytes exactly.
    [[nodiscard]] static TextMatcher bytes(std::span<const std::uint8_t> pattern);

    // False when the text is empty or cannot be written in either code page: nothing can match.
    [[nodiscard]] bool searchable() const { return !m_needles.empty(); }
    [[nodiscard]] bool encodable(CodePage cp) const;
    // The longest match, in bytes.
    [[nodiscard]] std::size_t length() const { return m_length; }

    // The first match starting at or after from, whichever code page gives it.
    [[nodiscard]] std::optional<Match> find(std::span<const std::uint8_t> bytes, std::size_t from = 0) const;

private:
    TextMatcher() = default;
    struct Needle {
        CodePage codePage;
        std::vector<std::uint8_t> bytes;     // folded when case does not count
        const std::array<std::uint8_t, 256>* fold;
        bool exact;                          // no folding: the bytes as they are
    };
    [[nodiscard]] static bool matchesAt(const Needle& n, const std::uint8_t* at);

    void addNeedle(CodePage cp, std::string_view bytes, const std::array<std::uint8_t, 256>& fold);
    void makeSkips();

    std::vector<Needle> m_needles;   // one per code page the text exists in, UTF-8's; one if all agree
    std::size_t m_length = 0;
    // One Horspool scan for every needle at once, over the raw bytes, on the first m_shortest
    // bytes of each: m_skip is 0 for a byte that can end such a prefix, m_shift how far to go on
    // after a candidate that matched no needle.
    std::size_t m_shortest = 0;
    std::array<std::size_t, 256> m_skip{};
    std::array<std::size_t, 256> m_shift{};
    std::array<bool, 2> m_encodable{};   // Cp850, Cp1252
};

inline constexpr std::size_t kMaxTextChars = 255;   // characters

// The dialog's text cut to its 255 characters (UTF-8 characters, not bytes).
[[nodiscard]] std::string cutText(std::string_view utf8);

// Ids of the search dialog's fields.
enum : std::uint16_t { id_Texte = 101, id_Casse = 102, id_Secteur1 = 103, id_Secteur2 = 104, id_Hexa = 105 };

struct SearchFieldCheck {
    std::uint16_t failedField = 0;        // 0, or the id of the first faulty field (101, 104, 103)
    tDonneesRecherche record;    // on success: the record to store, range ordered
};

// The OK checks of the search dialog, in its order: the text must not be empty (with hexadecimal,
// it must be bytes in hexadecimal, parseHexBytes); the end, then
// the start field, empty for the bounds of the file area (NbSecteurs - 1 and ZoneFichiers), must
// otherwise be a whole decimal number from 0 to 65535 (blanks around it allowed). On success the
// range is put in order and SecteurActuel set to its start.
[[nodiscard]] SearchFieldCheck checkSearchFields(const analysis::Volume& f,
                                                 const tDonneesRecherche& DonneesRecherche, std::string_view textField,
                                                 bool matchCase, std::string_view sector1Field,
                                                 std::string_view sector2Field, bool hexadecimal = false);

enum class SearchStatus : std::uint8_t {
    Found,
    NotFound,      // the range ended without a match
    Cancelled,     // the progress callback asked to stop
    Unsearchable,  // empty text, or a text that exists in neither code page; nothing was read
};

struct SearchOutcome {
    SearchStatus status = SearchStatus::NotFound;
    std::uint16_t sector = 0;         // where the match starts
    std::uint16_t offset = 0;         // its first byte in that sector
    std::uint16_t length = 0;         // its bytes in that sector
    std::uint16_t continuation = 0;   // its bytes in the sectors after it
    CodePage codePage = CodePage::Cp850;
    std::uint32_t unreadable = 0;     // sectors passed over because they could not be read
};

// Reads logical sectors first..last, never past NbSecteurs - 1, in order: each track the range
// holds whole in one request, the sectors of a track it holds in part and those a track read did
// not give through the sector reader, with every attempt it allows. Hands each run of readable
// sectors between unreadable ones to onRun, whole, with its first sector, and lists the
// unreadable ones. The sector on show and its bytes are put back.
using RunFn = std::function<void(std::uint16_t firstSector, std::span<const std::uint8_t> bytes)>;
void readRuns(disk::DiskState& f, std::uint32_t first, std::uint32_t last, const RunFn& onRun,
              std::vector<std::uint16_t>& unreadable);

// Called before each sector is read with the sectors done so far and the number to scan; returns
// false to stop. The first call comes before any read (done = 0).
using ProgressFn = std::function<bool(std::uint32_t done, std::uint32_t total)>;

// Scans the sectors from DonneesRecherche.SecteurActuel to Secteur2, never past the disk's last
// sector (NbSecteurs - 1), each read with the retry count; an unreadable sector is passed over
// and no match runs across it. A match may run from one sector into the next ones of the range.
// - Found: the sector where the match starts becomes the current one (SecteurLogique, the
//   physical position and ContenuSecteur with its bytes as read), and SecteurActuel is the sector
//   after it, so that the next call goes on with the next sector.
// - NotFound: SecteurActuel is the sector after the last one scanned; the current sector and its
//   bytes are those from before the call. Cancelled: the same, SecteurActuel being the first
//   sector not scanned. Unsearchable: nothing changes.
[[nodiscard]] SearchOutcome RECHERCHE(analysis::Volume& f, tDonneesRecherche& DonneesRecherche,
                                       const ProgressFn& progress = {});

}  // namespace search
