#include "settings/Settings.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "settings/ProfileFile.h"

namespace settings {

namespace {

constexpr const char* kOptions = "Options";
constexpr const char* kLayout = "Disposition";
constexpr const char* kContent = "Contenu de secteur";
constexpr const char* kSectors = "Secteurs";
constexpr const char* kFiles = "Fichiers";

// The colour keys and the entry of OptionsDlgRecup each one holds, in the file's order.
struct ColourKey {
    const char* section;
    const char* key;
    int entry;
};
constexpr ColourKey kColourKeys[] = {
    {kSectors, "Amorcage", 102}, {kSectors, "Reserve", 103},        {kSectors, "FAT", 104},
    {kSectors, "FATDefectueuse", 105}, {kSectors, "Racine", 106},   {kSectors, "Cache", 107},
    {kSectors, "Alloue", 108},   {kSectors, "FinChaine", 109},      {kSectors, "Libre", 110},
    {kSectors, "Endommage", 111}, {kFiles, "Repertoire", 122},    {kFiles, "Fichier", 123},
    {kFiles, "Efface", 124}, {kSectors, "Illisible", 125},
};
constexpr const char* kHideDeleted = "MasquerEffaces";

constexpr std::size_t kColourTextMax = 20;   // GetPrivateProfileString's buffer of 21, less the zero
constexpr std::size_t kFaceNameMax = 31;

std::uint8_t low8(std::int32_t v) { return static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) & 0xFFu); }
std::int16_t low16(std::int32_t v) { return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint32_t>(v) & 0xFFFFu)); }

// Reads the keys of one section the way GetPrivateProfileInt and GetPrivateProfileString do.
class Reader {
public:
    explicit Reader(const ProfileFile& file) : m_file(file) {}
    void section(const char* name) { m_section = name; }

    [[nodiscard]] std::int32_t number(const char* key, std::int32_t def) const {
        const auto text = m_file.get(m_section, key);
        if (!text) return def;
        return profileInt(*text).value_or(def);
    }
    [[nodiscard]] std::uint8_t u8(const char* key, std::int32_t def) const { return low8(number(key, def)); }
    [[nodiscard]] std::int16_t s16(const char* key, std::int32_t def) const { return low16(number(key, def)); }
    [[nodiscard]] bool flag(const char* key) const { return u8(key, 0) != 0; }
    [[nodiscard]] tCouleur colour(const char* key, tCouleur def) const {
        const auto text = m_file.get(m_section, key);
        if (!text) return def;
        const auto v = profileColour(*text);
        return v ? static_cast<tCouleur>(static_cast<std::uint32_t>(*v)) : def;
    }
    [[nodiscard]] std::optional<std::string> text(const char* key) const { return m_file.get(m_section, key); }

private:
    const ProfileFile& m_file;
    const char* m_section = "";
};

class Writer {
public:
    explicit Writer(ProfileFile& file) : m_file(file) {}
    void section(const char* name) { m_section = name; }
    void number(const char* key, long v) { m_file.set(m_section, key, std::to_string(v)); }
    void colour(const char* key, tCouleur c) { number(key, static_cast<std::int32_t>(c)); }
    // The reader trims blanks around a value and takes off one pair of matching quotes: a text
    // that would lose either is written inside quotes, so that it reads back as it was.
    void text(const char* key, std::string_view v) {
        const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; };
        const bool quote = !v.empty() && (blank(v.front()) || blank(v.back()) ||
                                          (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()));
        m_file.set(m_section, key, quote ? "\"" + std::string(v) + "\"" : std::string(v));
    }

private:
    ProfileFile& m_file;
    const char* m_section = "";
};

// Cuts a UTF-8 text to at most max bytes without splitting a character.
std::string cutUtf8(std::string_view s, std::size_t max) {
    if (s.size() <= max) return std::string(s);
    std::size_t n = max;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0u) == 0x80u) --n;
    return std::string(s.substr(0, n));
}

void readRect(const Reader& r, const char* prefix, TRect& rect, std::int32_t defTop) {
    const std::string p(prefix);
    rect.left = r.s16((p + ".Left").c_str(), 0);
    rect.top = r.s16((p + ".Top").c_str(), defTop);
    rect.right = r.s16((p + ".Right").c_str(), 0);
    rect.bottom = r.s16((p + ".Bottom").c_str(), 0);
}

void writeRect(Writer& w, const char* prefix, const TRect& rect) {
    const std::string p(prefix);
    w.number((p + ".Left").c_str(), rect.left);
    w.number((p + ".Top").c_str(), rect.top);
    w.number((p + ".Right").c_str(), rect.right);
    w.number((p + ".Bottom").c_str(), rect.bottom);
}

}  // namespace

std::optional<std::int32_t> profileInt(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    std::uint32_t v = 0;
    std::size_t digits = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits)
        v = v * 10u + static_cast<std::uint32_t>(text[i] - '0');
    if (digits == 0) return std::nullopt;
    if (negative) v = 0u - v;
    return static_cast<std::int32_t>(v);
}

std::optional<std::int32_t> profileColour(std::string_view text) {
    text = text.substr(0, kColourTextMax);
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i == text.size()) return std::nullopt;
    long long v = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        v = v * 10 + (text[i] - '0');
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

    r.section(kOptions);
    // A count outside the dialog's range would make every bad sector cost minutes.
    const std::int32_t attempts = r.number("Essais", 3);
    f.NbEssais = attempts >= kAttemptsMin && attempts <= kAttemptsMax ? static_cast<std::uint8_t>(attempts) : 3;
    f.EnregistrerDisposition = r.flag("Disposition");
    f.EnregistrerOptions = r.flag("Auto");
    f.trimRebuiltFile = r.number("TrimToEntry", 1) != 0;
    f.fluxFillerUnreadable = r.u8("FluxFillerUnreadable", 1) != 0;

    r.section(kLayout);
    TRect& main = f.CoordFenetrePrincipale;
    main.left = r.s16("Principale.Left", 0);
    main.top = r.s16("Principale.Top", 0);
    main.right = r.s16("Principale.Right", 470 + 2 * m.cxFrame);
    main.bottom = r.s16("Principale.Bottom", 96 + m.cyCaption + m.cyMenu + 2 * m.cyFrame);
    const std::int16_t height = low16(main.bottom - main.top);
    readRect(r, "Contenu", f.CoordFenetreContenu, height);
    readRect(r, "Recup", f.CoordDlgRecuperation, 0);

    r.section(kContent);
    const tOptionsContenu def{};
    tOptionsContenu& o = f.OptionsContenu;
    o.ModeAffichage = r.s16("Mode", def.ModeAffichage);
    o.CouleurFond = r.colour("CouleurFond", def.CouleurFond);
    o.CouleurTexte = r.colour("CouleurTexte", def.CouleurTexte);
    std::string face = cutUtf8(r.text("Fonte").value_or(""), kFaceNameMax);
    if (face.empty()) face = "System";
    o.Fonte.lfFaceName.fill('\0');
    face.copy(o.Fonte.lfFaceName.data(), kFaceNameMax);
    o.Fonte.lfPitchAndFamily = r.u8("Pitch", def.Fonte.lfPitchAndFamily);
    o.Fonte.lfHeight = r.s16("Hauteur", def.Fonte.lfHeight);
    o.Fonte.lfWidth = r.s16("Largeur", def.Fonte.lfWidth);
    o.Fonte.lfEscapement = r.s16("Echappement", def.Fonte.lfEscapement);
    o.Fonte.lfOrientation = r.s16("Orientation", def.Fonte.lfOrientation);
    o.Fonte.lfCharSet = r.u8("CharSet", def.Fonte.lfCharSet);
    o.Fonte.lfOutPrecision = r.u8("OutPrecision", def.Fonte.lfOutPrecision);
    o.Fonte.lfClipPrecision = r.u8("ClipPrecision", def.Fonte.lfClipPrecision);
    o.Fonte.lfQuality = r.u8("Qualite", def.Fonte.lfQuality);
    o.Fonte.lfWeight = r.s16("Gras", def.Fonte.lfWeight);
    o.Fonte.lfItalic = r.u8("Italique", def.Fonte.lfItalic);
    o.Fonte.lfUnderline = r.u8("Souligne", def.Fonte.lfUnderline);
    o.Fonte.lfStrikeOut = r.u8("Barre", def.Fonte.lfStrikeOut);
    // A size of 0 or below cannot make a font, and a huge one makes cells of thousands of pixels.
    const std::int32_t size = r.number("Taille", def.TailleFonte);
    o.TailleFonte = size >= kFontSizeMin && size <= kFontSizeMax ? static_cast<std::int16_t>(size) : def.TailleFonte;

    for (const ColourKey& k : kColourKeys) {
        r.section(k.section);
        f.OptionsDlgRecup[k.entry] = r.colour(k.key, kInitialColours[static_cast<std::size_t>(k.entry - 102)]);
    }
    r.section(kFiles);
    f.OptionsDlgRecup.hideDeleted = r.flag(kHideDeleted);
}

std::string SAUVEGARDE_OPTIONS(const OptionsState& f, const std::string& path) {
    ProfileFile file;
    const auto loaded = file.load(path);
    if (loaded != ProfileFile::LoadResult::Ok && loaded != ProfileFile::LoadResult::Missing)
        return "Les options n'ont pas été enregistrées, pour ne rien perdre du fichier existant :\n\r" + file.error();
    Writer w(file);

    w.section(kOptions);
    w.number("Essais", f.NbEssais);
    w.number("Disposition", f.EnregistrerDisposition ? 1 : 0);
    w.number("Auto", f.EnregistrerOptions ? 1 : 0);
    w.number("TrimToEntry", f.trimRebuiltFile ? 1 : 0);
    w.number("FluxFillerUnreadable", f.fluxFillerUnreadable ? 1 : 0);

    if (f.EnregistrerDisposition) {
        w.section(kLayout);
        writeRect(w, "Principale", f.CoordFenetrePrincipale);
        writeRect(w, "Contenu", f.CoordFenetreContenu);
        writeRect(w, "Recup", f.CoordDlgRecuperation);
    }

    w.section(kContent);
    const tOptionsContenu& o = f.OptionsContenu;
    w.number("Mode", o.ModeAffichage);
    w.colour("CouleurFond", o.CouleurFond);
    w.colour("CouleurTexte", o.CouleurTexte);
    const auto& faceName = o.Fonte.lfFaceName;
    std::string_view face(faceName.data(), faceName.size());
    w.text("Fonte", face.substr(0, face.find('\0')));
    w.number("Pitch", o.Fonte.lfPitchAndFamily);
    w.number("Hauteur", o.Fonte.lfHeight);
    w.number("Largeur", o.Fonte.lfWidth);
    w.number("Echappement", o.Fonte.lfEscapement);
    w.number("Orientation", o.Fonte.lfOrientation);
    w.number("CharSet", o.Fonte.lfCharSet);
    w.number("OutPrecision", o.Fonte.lfOutPrecision);
    w.number("ClipPrecision", o.Fonte.lfClipPrecision);
    w.number("Qualite", o.Fonte.lfQuality);
    w.number("Gras", o.Fonte.lfWeight);
    w.number("Italique", o.Fonte.lfItalic);
    w.number("Souligne", o.Fonte.lfUnderline);
    w.number("Barre", o.Fonte.lfStrikeOut);
    w.number("Taille", o.TailleFonte);

    for (const ColourKey& k : kColourKeys) {
        w.section(k.section);
        w.colour(k.key, f.OptionsDlgRecup[k.entry]);
    }
    w.section(kFiles);
    w.number(kHideDeleted, f.OptionsDlgRecup.hideDeleted ? 1 : 0);
    return file.save(path);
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
