#include "settings/Settings.h"

#include <algorithm>

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "base/Translate.h"
#include "settings/ProfileFile.h"

namespace settings {

namespace {

constexpr std::size_t kColourTextMax = 20;   // GetPrivateProfileString's buffer of 21, less the zero
// One less than the 32 bytes of lfFaceName, which leaves room for the closing zero.
constexpr std::size_t kFaceNameMax = 31;

// Keeps the low byte, so 256 becomes 0 and -1 becomes 255.
std::uint8_t low8(std::int32_t v) { return static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) & 0xFFu); }
// Wraps in the same way: 65535 becomes -1 and 40000 becomes -25536. Values that need a real range
// check are tested before they are narrowed.
std::int16_t low16(std::int32_t v) { return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint32_t>(v) & 0xFFFFu)); }

// Cuts a UTF-8 text to at most max bytes without splitting a character.
std::string cutUtf8(std::string_view s, std::size_t max) {
    if (s.size() <= max) return std::string(s);
    // s[n] is the first byte to be dropped. While it is a continuation byte, the cut moves back to
    // the character's first byte. With 30 ASCII bytes followed by a two-byte "é" and max 31, s[31]
    // is a continuation byte, so n becomes 30 and the whole "é" goes.
    std::size_t n = max;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0u) == 0x80u) --n;
    return std::string(s.substr(0, n));
}

// The two passes over eachKey(). Each kind of key is one method of both, so that a key is
// read and written under the one spelling, section and default its line in eachKey() gives.
// The reader takes values the way GetPrivateProfileInt and GetPrivateProfileString do.
class Reader {
public:
    static constexpr bool kReads = true;
    explicit Reader(const ProfileFile& file) : m_file(file) {}
    void section(const char* name) { m_section = name; }

    void s16(const char* key, std::int16_t& field, std::int32_t def) const { field = low16(number(key, def)); }
    void u8(const char* key, std::uint8_t& field, std::int32_t def) const { field = low8(number(key, def)); }
    // A BYTE-sized switch: only the low 8 bits count, so 256 reads as off.
    void flag(const char* key, bool& field, bool def) const { field = low8(number(key, def ? 1 : 0)) != 0; }
    // A switch of our own, read as a whole number: any value but 0 turns it on.
    void wideFlag(const char* key, bool& field, bool def) const { field = number(key, def ? 1 : 0) != 0; }
    // A number outside min..max gives the default, as the option dialogs would refuse it.
    template <class T>
    void ranged(const char* key, T& field, T def, std::int32_t min, std::int32_t max) const {
        const std::int32_t v = number(key, def);
        field = v >= min && v <= max ? static_cast<T>(v) : def;
    }
    void colour(const char* key, tCouleur& field, tCouleur def) const {
        field = def;
        if (const auto text = m_file.get(m_section, key))
            if (const auto v = profileColour(*text)) field = static_cast<tCouleur>(static_cast<std::uint32_t>(*v));
    }
    // A text of our own (a path), as the file has it; missing: empty.
    void text(const char* key, std::string& field) const { field = m_file.get(m_section, key).value_or(""); }
    // A language's name ("fr", "en"); anything else, the locale's (empty).
    void language(const char* key, std::string& field) const {
        text(key, field);
        if (!base::languageNamed(field)) field.clear();
    }
    // The face name of the font; empty or missing, the system font.
    void faceName(const char* key, std::array<char, 32>& field) const {
        std::string face = cutUtf8(m_file.get(m_section, key).value_or(""), kFaceNameMax);
        if (face.empty()) face = "System";
        field.fill('\0');
        face.copy(field.data(), kFaceNameMax);
    }

private:
    [[nodiscard]] std::int32_t number(const char* key, std::int32_t def) const {
        const auto text = m_file.get(m_section, key);
        if (!text) return def;
        return profileInt(*text).value_or(def);
    }

    // Held by reference: the ProfileFile must outlive the Reader.
    const ProfileFile& m_file;
    const char* m_section = "";
};

class Writer {
public:
    static constexpr bool kReads = false;
    explicit Writer(ProfileFile& file) : m_file(file) {}
    void section(const char* name) { m_section = name; }

    void s16(const char* key, std::int16_t v, std::int32_t) { number(key, v); }
    void u8(const char* key, std::uint8_t v, std::int32_t) { number(key, v); }
    void flag(const char* key, bool v, bool) { number(key, v ? 1 : 0); }
    void wideFlag(const char* key, bool v, bool) { number(key, v ? 1 : 0); }
    template <class T>
    void ranged(const char* key, T v, T, std::int32_t, std::int32_t) { number(key, v); }
    // Written as the signed 32-bit number Windows stores a COLORREF as.
    void colour(const char* key, tCouleur c, tCouleur) { number(key, static_cast<std::int32_t>(c)); }
    // The reader trims blanks around a value and takes off one pair of matching quotes: a name
    // that would lose either is written inside quotes, so that it reads back as it was.
    void faceName(const char* key, const std::array<char, 32>& field) {
        std::string_view v(field.data(), field.size());
        text(key, v.substr(0, v.find('\0')));
    }
    // Absent from a file that never had a language chosen, so that such a file keeps its bytes
    // (and the older program reads it as before); once there, it follows the choice.
    void language(const char* key, std::string_view v) {
        if (v.empty() && !m_file.get(m_section, key)) return;
        text(key, v);
    }
    void text(const char* key, std::string_view v) {
        const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; };
        const bool quote = !v.empty() && (blank(v.front()) || blank(v.back()) ||
                                          (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()));
        m_file.set(m_section, key, quote ? "\"" + std::string(v) + "\"" : std::string(v));
    }

private:
    void number(const char* key, long v) { m_file.set(m_section, key, std::to_string(v)); }

    ProfileFile& m_file;
    const char* m_section = "";
};

// A window rectangle: four keys "<prefix>.Left", ".Top", ".Right", ".Bottom".
template <class Rect, class Io>
void rect(Io& io, const char* prefix, Rect& r, const TRect& def) {
    const std::string p(prefix);
    io.s16((p + ".Left").c_str(), r.left, def.left);
    io.s16((p + ".Top").c_str(), r.top, def.top);
    io.s16((p + ".Right").c_str(), r.right, def.right);
    io.s16((p + ".Bottom").c_str(), r.bottom, def.bottom);
}

// The "Recents" section: the images opened last and the folder of the file dialogs.
template <class State, class Io>
void recentKeys(State& f, Io& io) {
    io.section("Recents");
    for (std::size_t i = 0; i < f.recentImages.size(); ++i)
        io.text(("Image" + std::to_string(i + 1)).c_str(), f.recentImages[i]);
    io.text("Dossier", f.lastFolder);
}

// Every key of the file, with its section, field, default and kind, in the order a new file
// lists them. State is OptionsState for the reader, const OptionsState for the writer.
template <class State, class Io>
void eachKey(State& f, Io& io, const SystemMetrics& m) {
    io.section("Options");
    // A count outside the dialog's range would make every bad sector cost minutes.
    io.ranged("Essais", f.NbEssais, std::uint8_t{3}, kAttemptsMin, kAttemptsMax);
    io.flag("Disposition", f.EnregistrerDisposition, false);
    io.flag("Auto", f.EnregistrerOptions, false);
    io.wideFlag("TrimToEntry", f.trimRebuiltFile, true);
    io.flag("FluxFillerUnreadable", f.fluxFillerUnreadable, true);
    io.language("Language", f.language);

    // Read always, written only when the user keeps the layout: a save without it leaves the
    // rectangles of an earlier one in the file.
    if (Io::kReads || f.EnregistrerDisposition) {
        io.section("Disposition");
        auto& main = f.CoordFenetrePrincipale;
        rect(io, "Principale", main,
             {0, 0, static_cast<std::int16_t>(470 + 2 * m.cxFrame),
              static_cast<std::int16_t>(96 + m.cyCaption + m.cyMenu + 2 * m.cyFrame)});
        // The content window opens below the main one: its default top is the main window's
        // height, as read just above.
        rect(io, "Contenu", f.CoordFenetreContenu, {0, low16(main.bottom - main.top), 0, 0});
        rect(io, "Recup", f.CoordDlgRecuperation, {});
    }

    io.section("Contenu de secteur");
    const tOptionsContenu def{};
    auto& o = f.OptionsContenu;
    io.s16("Mode", o.ModeAffichage, def.ModeAffichage);
    io.colour("CouleurFond", o.CouleurFond, def.CouleurFond);
    io.colour("CouleurTexte", o.CouleurTexte, def.CouleurTexte);
    io.faceName("Fonte", o.Fonte.lfFaceName);
    io.u8("Pitch", o.Fonte.lfPitchAndFamily, def.Fonte.lfPitchAndFamily);
    io.s16("Hauteur", o.Fonte.lfHeight, def.Fonte.lfHeight);
    io.s16("Largeur", o.Fonte.lfWidth, def.Fonte.lfWidth);
    io.s16("Echappement", o.Fonte.lfEscapement, def.Fonte.lfEscapement);
    io.s16("Orientation", o.Fonte.lfOrientation, def.Fonte.lfOrientation);
    io.u8("CharSet", o.Fonte.lfCharSet, def.Fonte.lfCharSet);
    io.u8("OutPrecision", o.Fonte.lfOutPrecision, def.Fonte.lfOutPrecision);
    io.u8("ClipPrecision", o.Fonte.lfClipPrecision, def.Fonte.lfClipPrecision);
    io.u8("Qualite", o.Fonte.lfQuality, def.Fonte.lfQuality);
    io.s16("Gras", o.Fonte.lfWeight, def.Fonte.lfWeight);
    io.u8("Italique", o.Fonte.lfItalic, def.Fonte.lfItalic);
    io.u8("Souligne", o.Fonte.lfUnderline, def.Fonte.lfUnderline);
    io.u8("Barre", o.Fonte.lfStrikeOut, def.Fonte.lfStrikeOut);
    // A size of 0 or below cannot make a font, and a huge one makes cells of thousands of pixels.
    io.ranged("Taille", o.TailleFonte, def.TailleFonte, kFontSizeMin, kFontSizeMax);

    // The colours of the recovery lists, by entry of OptionsDlgRecup. A key set after its
    // section's last one still joins that section, so "Illisible" lands at the end of "Secteurs".
    struct ColourKey {
        const char* section;
        const char* key;
        int entry;
    };
    static constexpr ColourKey kColourKeys[] = {
        {"Secteurs", "Amorcage", 102},   {"Secteurs", "Reserve", 103},   {"Secteurs", "FAT", 104},
        {"Secteurs", "FATDefectueuse", 105}, {"Secteurs", "Racine", 106}, {"Secteurs", "Cache", 107},
        {"Secteurs", "Alloue", 108},     {"Secteurs", "FinChaine", 109}, {"Secteurs", "Libre", 110},
        {"Secteurs", "Endommage", 111},  {"Fichiers", "Repertoire", 122}, {"Fichiers", "Fichier", 123},
        {"Fichiers", "Efface", 124},     {"Secteurs", "Illisible", 125},
    };
    auto& colours = f.OptionsDlgRecup;
    for (const ColourKey& k : kColourKeys) {
        io.section(k.section);
        io.colour(k.key, colours[k.entry], kInitialColours[static_cast<std::size_t>(k.entry - 102)]);
    }
    io.section("Fichiers");
    io.flag("MasquerEffaces", colours.hideDeleted, false);
}

}  // namespace

// Reads the leading number and ignores the rest: "12abc" gives 12, "0x10" gives 0 and " -5" gives
// -5.
std::optional<std::int32_t> profileInt(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // Unsigned, so that too many digits wrap instead of overflowing a signed type: 4294967297
    // gives 1. The negation below relies on this too.
    std::uint32_t v = 0;
    std::size_t digits = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits)
        v = v * 10u + static_cast<std::uint32_t>(text[i] - '0');
    // Tells "no number" from the value 0, so the caller can use its default.
    if (digits == 0) return std::nullopt;
    if (negative) v = 0u - v;
    return static_cast<std::int32_t>(v);
}

// Unlike profileInt, it refuses leading blanks, trailing characters and values outside 32 bits
// rather than skipping or wrapping them.
std::optional<std::int32_t> profileColour(std::string_view text) {
    // The cut comes before the check, so whatever stands after the twentieth character cannot make
    // the text invalid.
    text = text.substr(0, kColourTextMax);
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i == text.size()) return std::nullopt;
    long long v = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        v = v * 10 + (text[i] - '0');
        // Testing at each digit keeps v far from overflow. 2147483648 is let through because it is
        // valid after a minus sign; the test after the loop refuses it without one.
        if (v > 2147483648LL) return std::nullopt;
    }
    if (negative) v = -v;
    if (v > 2147483647LL) return std::nullopt;
    return static_cast<std::int32_t>(v);
}

void CHARGEMENT_OPTIONS(OptionsState& f, const std::string& path, const SystemMetrics& m) {
    ProfileFile file;
    (void)file.load(path);   // whatever cannot be read leaves the file empty: every key at its default
    Reader r(file);
    eachKey(f, r, m);
    // Written on their own, whenever they change (SAUVEGARDE_RECENTS); an options save leaves
    // them as the file has them.
    recentKeys(f, r);
}

std::string SAUVEGARDE_OPTIONS(const OptionsState& f, const std::string& path) {
    ProfileFile file;
    const auto loaded = file.load(path);
    if (loaded != ProfileFile::LoadResult::Ok && loaded != ProfileFile::LoadResult::Missing)
        return std::string(base::tr("Les options n'ont pas été enregistrées, pour ne rien perdre du fichier existant :")) + "\n\r" +
               file.error();
    Writer w(file);
    eachKey(f, w, SystemMetrics{});   // the metrics only make defaults, which a writer does not use
    return file.save(path);
}

std::string SAUVEGARDE_RECENTS(const OptionsState& f, const std::string& path) {
    ProfileFile file;
    const auto loaded = file.load(path);
    if (loaded != ProfileFile::LoadResult::Ok && loaded != ProfileFile::LoadResult::Missing)
        return std::string(base::tr("Les images récentes n'ont pas été enregistrées, pour ne rien perdre du fichier existant :")) +
               "\n\r" + file.error();
    Writer w(file);
    recentKeys(f, w);
    return file.save(path);
}

void rememberImage(OptionsState& f, const std::string& path) {
    if (path.empty()) return;
    auto& list = f.recentImages;
    auto at = std::find(list.begin(), list.end(), path);
    if (at == list.end()) at = list.end() - 1;   // the oldest goes
    std::rotate(list.begin(), at, at + 1);
    list.front() = path;
    // No gap before a filled slot: a file edited by hand may have left one.
    std::stable_partition(list.begin(), list.end(), [](const std::string& s) { return !s.empty(); });
}

std::string defaultPath() {
    std::string base;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') {
        base = xdg;
    } else {
        std::string home;
        if (const char* h = std::getenv("HOME"); h != nullptr && h[0] != '\0') {
            home = h;
        } else if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr) {
            home = pw->pw_dir;
        }
        base = home.empty() ? std::string(".config") : home + "/.config";
    }
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    return base + "/dravine/DRAVINE.INI";
}

}  // namespace settings
