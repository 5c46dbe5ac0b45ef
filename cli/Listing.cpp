#include "cli/Listing.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "analysis/Damage.h"
#include "analysis/Deleted.h"
#include "analysis/MergedCopy.h"
#include "analysis/Tree.h"
#include "base/Translate.h"
#include "cli/ExitCodes.h"
#include "cli/Session.h"
#include "cli/Trees.h"
#include "disk/Bytes.h"
#include "disk/SectorReader.h"
#include "recovery/TreeRecovery.h"
#include "search/TextSearch.h"

namespace cli {

namespace {

using analysis::tDonneesFichier;
using analysis::tRepertoire;
using base::tr;

void printError(const std::string& text) {
    std::fprintf(stderr, "dravine-cli: %s\n", interaction::ConsoleInteraction::oneLine(text).c_str());
}

bool parseSector(const std::string& v, std::uint16_t& out) {
    unsigned n = 0;
    const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
    if (v.empty() || ec != std::errc{} || end != v.data() + v.size() || n > 65535) return false;
    out = static_cast<std::uint16_t>(n);
    return true;
}

// IMAGE and one more argument, with --map, --format and --no-filler as every command that reads
// a disk has them (addSourceOptions takes the only positional argument a command may have).
void addImageAndOne(CommandLine& line, CLI::App& command, Source& source, std::vector<std::string>& positional,
                    const char* second) {
    for (const char* name : {"IMAGE", second})
        line.addPositional(command, name, [&positional](const std::string& v) {
            positional.push_back(v);
            return std::string();
        });
    line.addOption(command, "--map", tr("--map attend un fichier"), [&source](const std::string& v) {
        source.mapPath = v;
        return std::string();
    });
    const char* kBadFormat = tr("--format attend un numéro de format de 0 à 12");
    line.addOption(command, "--format", kBadFormat, [&source, kBadFormat](const std::string& v) {
        std::uint16_t row = 0;
        if (!parseSector(v, row) || row > 12) return std::string(kBadFormat);
        source.format = static_cast<std::uint8_t>(row);
        return std::string();
    });
    line.addFlag(command, "--no-filler", source.noFiller);
}

bool open(const Source& source, Session& s, bool analyse = true) {
    if (const std::string error = openAndAnalyse(source, s, nullptr, analyse); !error.empty()) {
        printError(error);
        return false;
    }
    return true;
}

std::string codePageName(search::CodePage cp) {
    switch (cp) {
    case search::CodePage::Cp850: return "cp850";
    case search::CodePage::Cp1252: return "cp1252";
    case search::CodePage::Utf8: return "utf8";
    case search::CodePage::Bytes: break;
    }
    return "bytes";
}

// ---- search ----------------------------------------------------------------------------------

struct SearchArguments {
    Source source;
    std::vector<std::string> positional;
    std::string text;
    std::string from, to;   // as the window's fields: empty for the bounds of the file area
    bool matchCase = false;
    bool json = false;
};

struct Hit {
    std::uint16_t sector = 0;
    std::uint16_t offset = 0;
    std::size_t length = 0;
    search::CodePage codePage = search::CodePage::Cp850;
};

// The matches in one stretch of readable sectors, first at sector `first`; a match may run on
// into the next sectors of the stretch, never across an unreadable one.
void findIn(const search::TextMatcher& matcher, std::span<const std::uint8_t> bytes, std::uint16_t first,
            std::size_t bytesPerSector, std::vector<Hit>& hits) {
    std::size_t from = 0;
    while (const auto m = matcher.find(bytes, from)) {
        hits.push_back({static_cast<std::uint16_t>(first + m->offset / bytesPerSector),
                        static_cast<std::uint16_t>(m->offset % bytesPerSector), m->length, m->codePage});
        from = m->offset + std::max<std::size_t>(m->length, 1);
    }
}

int runSearch(SearchArguments& a) {
    Session s;
    // Nothing of the analysis is needed: the range is the file area of the identification.
    if (!open(a.source, s, false)) return kExitUsage;
    interaction::tFenetrePrincipale& f = s.f;
    const search::SearchFieldCheck check = search::checkSearchFields(f, f.DonneesRecherche, a.text, a.matchCase, a.from, a.to);
    if (check.failedField == search::id_Texte) {
        printError(tr("le texte à chercher est vide"));
        return kExitUsage;
    }
    if (check.failedField != 0) {
        printError(check.failedField == search::id_Secteur1 ? tr("--from attend un numéro de secteur de 0 à 65535")
                                                            : tr("--to attend un numéro de secteur de 0 à 65535"));
        return kExitUsage;
    }
    const search::TextMatcher matcher(check.record.Texte, a.matchCase);
    if (!matcher.searchable()) {
        printError(tr("ce texte ne s'écrit ni en caractères MS-DOS, ni en caractères Windows, ni en UTF-8"));
        return kExitUsage;
    }
    const std::size_t B = f.F()[disk::id_NbOctetsSecteur];
    const std::uint16_t first = check.record.Secteur1;
    const std::uint16_t last = f.NbSecteurs == 0 ? 0 : std::min(check.record.Secteur2, static_cast<std::uint16_t>(f.NbSecteurs - 1u));
    std::vector<Hit> hits;
    std::vector<std::uint16_t> unreadable;
    if (B != 0)
        search::readRuns(
            f, first, last,
            [&](std::uint16_t start, std::span<const std::uint8_t> bytes) { findIn(matcher, bytes, start, B, hits); },
            unreadable);
    std::string out;
    if (a.json) {
        nlohmann::json list = nlohmann::json::array();
        for (const Hit& h : hits)
            list.push_back({{"sector", h.sector}, {"offset", h.offset}, {"length", h.length}, {"code_page", codePageName(h.codePage)}});
        const nlohmann::json doc = {{"text", check.record.Texte},      {"case", a.matchCase}, {"from", first},
                                    {"to", last},                      {"hits", list},
                                    {"unreadable_sectors", unreadable}};
        out = doc.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    } else {
        for (const Hit& h : hits)
            out += std::to_string(h.sector) + '\t' + std::to_string(h.offset) + '\t' + codePageName(h.codePage) + '\n';
        if (!unreadable.empty())
            std::fprintf(stderr, "dravine-cli: %s\n",
                         base::format(tr("note : %1, sans recherche à travers"),
                                      {base::count(unreadable.size(), "secteur illisible passé", "secteurs illisibles passés")})
                             .c_str());
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return kExitOk;
}

// ---- ls ----------------------------------------------------------------------------------------

struct LsArguments {
    Source source;
    std::vector<std::string> positional;
    std::string path;
    int fat = kFatAdvised;
    bool longForm = false;
    bool deleted = false;
};

const tRepertoire* directoryOf(const tRepertoire& r, const tDonneesFichier* d) {
    if (&r.Donnees == d) return &r;
    for (const auto& sub : r.SousRepertoires)
        if (const tRepertoire* found = directoryOf(*sub, d)) return found;
    return nullptr;
}

// The name recover writes an entry under: its long name, else its 8.3 name in the case the entry
// records; a deleted one by what is left of its long name, else its 8.3 name with the first
// character restored.
std::string shownName(const tDonneesFichier& d, const analysis::DeletedAndLost* extra) {
    if (const analysis::DeletedNode* n = extra != nullptr ? extra->deletedNode(d) : nullptr) {
        if (!n->longName.empty()) return n->longName;
        if (!n->restoredName.empty()) {
            tDonneesFichier restored = d;
            restored.Nom = {};
            std::copy_n(n->restoredName.begin(), std::min(n->restoredName.size(), restored.Nom.size() - 1), restored.Nom.begin());
            restored.longName.clear();
            return recovery::entryName(restored);
        }
    }
    return recovery::entryName(d);
}

// The 8.3 name in the case the entry records, as mdir shows it; a deleted one with its first
// character restored ('_' when nothing tells it), as fls shows it.
std::string diskShortName(const tDonneesFichier& d, bool deleted, const analysis::DeletedAndLost* extra) {
    tDonneesFichier shown = d;
    shown.longName.clear();
    if (deleted) {
        const analysis::DeletedNode* n = extra != nullptr ? extra->deletedNode(d) : nullptr;
        if (n != nullptr && !n->restoredName.empty()) {
            shown.Nom = {};
            std::copy_n(n->restoredName.begin(), std::min(n->restoredName.size(), shown.Nom.size() - 1), shown.Nom.begin());
        } else if (shown.Nom[0] == '\xE5') {
            shown.Nom[0] = analysis::kUnknownFirst;
        }
    }
    return recovery::entryName(shown);
}

std::string attributes(std::uint8_t a) {
    std::string out = "-----";
    if ((a & disk::kAttrDirectory) != 0) out[0] = 'D';
    if ((a & disk::kAttrReadOnly) != 0) out[1] = 'R';
    if ((a & disk::kAttrHidden) != 0) out[2] = 'H';
    if ((a & disk::kAttrSystem) != 0) out[3] = 'S';
    if ((a & disk::kAttrArchive) != 0) out[4] = 'A';
    return out;
}

// ls -l's states besides "intact" (which reads the same in English), as one text: "touché" alone
// is the report's count of affected files, which English writes otherwise.
enum class State : std::size_t { Deleted, Affected, Inconsistent };

const char* stateWord(State state) {
    static const std::vector<std::string> words = [] {
        // TRANSLATORS: ls -l's status column: deleted, affected, inconsistent, in this order, split at "|".
        const std::string_view all = tr("effacé|touché|incohérent");
        std::vector<std::string> out;
        for (std::size_t from = 0; from <= all.size();) {
            const std::size_t bar = std::min(all.find('|', from), all.size());
            out.emplace_back(all.substr(from, bar - from));
            from = bar + 1;
        }
        out.resize(3);
        return out;
    }();
    return words[static_cast<std::size_t>(state)].c_str();
}

std::string statusOf(const tDonneesFichier& d, bool deleted,
                     const std::unordered_map<const tDonneesFichier*, const analysis::DamagedEntry*>& damaged) {
    if (deleted) return stateWord(State::Deleted);
    const auto it = damaged.find(&d);
    if (it == damaged.end()) return "intact";
    const analysis::DamagedEntry& e = *it->second;
    // Unreadable sectors hit it, or its chain stops at an unreadable FAT sector: touched, not wrong.
    if (e.status == analysis::FileStatus::Damaged || e.cutByFat) return stateWord(State::Affected);
    if (e.status == analysis::FileStatus::Intact) return "intact";
    return stateWord(State::Inconsistent);
}

std::size_t characters(std::string_view text) {
    std::size_t chars = 0;
    for (const char c : text) chars += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    return chars;
}

// The status column as wide as the longest status of the language, so the names stay in line.
std::size_t statusWidth() {
    std::size_t width = characters("intact");
    for (const State state : {State::Deleted, State::Affected, State::Inconsistent}) width = std::max(width, characters(stateWord(state)));
    return width;
}

std::string longLine(const tDonneesFichier& d, const std::string& name, const std::string& status,
                     const std::string& shortForm) {
    char size[24];
    if ((d.Attribut & disk::kAttrDirectory) != 0)
        std::snprintf(size, sizeof size, "%10s", tr("<REP>"));
    else
        std::snprintf(size, sizeof size, "%10u", static_cast<std::uint32_t>(d.Taille));
    std::string when = isoDateTime(d.Date, d.Heure);
    when = when.empty() ? std::string("----------  --:--:--") : when.replace(10, 1, "  ");
    std::string shortName = shortForm;
    // Padded by characters, not bytes: an 8.3 name may hold accented letters.
    const std::size_t chars = characters(shortName);
    if (chars < 12) shortName.append(12 - chars, ' ');
    std::string statusField = status;
    static const std::size_t width = statusWidth();
    if (const std::size_t statusChars = characters(status); statusChars < width) statusField.append(width - statusChars, ' ');
    return shortName + ' ' + size + "  " + when + "  " + attributes(d.Attribut) + "  " + statusField + ' ' + name + '\n';
}

int runLs(LsArguments& a) {
    Session s;
    if (!open(a.source, s)) return kExitUsage;
    interaction::tFenetrePrincipale& f = s.f;
    a.fat = chosenFat(f, a.fat);
    if (a.fat == kFatMerged && !analysis::ensureMerged(f.volume(), f.findings())) {
        printError(tr("pas de FAT fusionnée : aucune des deux copies ne se lit"));
        return kExitUsage;
    }
    const tRepertoire* root = treeOf(f, a.fat);
    if (root == nullptr) {
        printError(base::format(tr("%1 n'a pas d'arborescence"), {fatLabel(a.fat)}));
        return kExitUsage;
    }
    std::optional<analysis::DeletedAndLost> extra;
    if (a.deleted) extra = analysis::findDeletedAndLost(f.volume(), f.findings(), a.fat, {.deleted = true, .lost = false});
    const analysis::DeletedAndLost* deletedInfo = extra ? &*extra : nullptr;

    // The folder to list, or the one entry PATH names; whether it lies below a deleted folder.
    std::vector<const tDonneesFichier*> entries;
    bool under = false;
    const tRepertoire* dir = root;
    if (!a.path.empty() && a.path.find_first_not_of("/\\") != std::string::npos) {
        const tDonneesFichier* d = findEntry(*root, a.path);
        if (d == nullptr || (!a.deleted && d->erased())) {
            printError(base::format(tr("introuvable sur la disquette : %1"), {a.path}));
            return kExitUsage;
        }
        under = d->erased();
        dir = directoryOf(*root, d);
        if (dir == nullptr) entries.push_back(d);
    }
    if (dir != nullptr) {
        for (const auto& sub : dir->SousRepertoires) entries.push_back(&sub->Donnees);
        for (const auto& file : dir->Fichiers) entries.push_back(&file->Donnees);
        // In the order of the directory's entries, as mdir and fls list them.
        std::stable_sort(entries.begin(), entries.end(), [](const tDonneesFichier* x, const tDonneesFichier* y) {
            return std::pair(x->entrySector, x->entryOffset) < std::pair(y->entrySector, y->entryOffset);
        });
    }
    std::unordered_map<const tDonneesFichier*, const analysis::DamagedEntry*> damaged;
    const analysis::CopyDamage damage =
        a.longForm ? analysis::copyDamage(f.volume(), f.findings(), copyOf(a.fat), analysis::knownUnreadableSectors(f)) : analysis::CopyDamage{};
    for (const auto& e : damage.entries) damaged.emplace(e.node, &e);

    std::string out;
    for (const tDonneesFichier* d : entries) {
        if ((d->Attribut & disk::kAttrVolume) != 0 || d->Nom[0] == '\0') continue;
        const bool deleted = analysis::deletedEntry(*d, under);
        if (deleted && !a.deleted) continue;
        const std::string name = shownName(*d, deletedInfo);
        out += a.longForm ? longLine(*d, name, statusOf(*d, deleted, damaged), diskShortName(*d, deleted, deletedInfo))
                          : name + '\n';
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return kExitOk;
}

}  // namespace

std::string isoDateTime(std::uint16_t date, std::uint16_t time) {
    return recovery::entryDateText(date, time).value_or(std::string());
}

void addSearchCommand(CommandLine& line) {
    SearchArguments& a = line.own<SearchArguments>();
    CLI::App& command = line.addCommand("search", "a text over a range of sectors, in both code pages", [&a] { return runSearch(a); });
    addImageAndOne(line, command, a.source, a.positional, "TEXTE");
    line.addOption(command, "--from", tr("--from attend un numéro de secteur de 0 à 65535"), [&a](const std::string& v) {
        std::uint16_t n = 0;
        if (!parseSector(v, n)) return std::string(tr("--from attend un numéro de secteur de 0 à 65535"));
        a.from = v;
        return std::string();
    });
    line.addOption(command, "--to", tr("--to attend un numéro de secteur de 0 à 65535"), [&a](const std::string& v) {
        std::uint16_t n = 0;
        if (!parseSector(v, n)) return std::string(tr("--to attend un numéro de secteur de 0 à 65535"));
        a.to = v;
        return std::string();
    });
    line.addFlag(command, "--case", a.matchCase);
    line.addFlag(command, "--json", a.json);
    line.addCheck(command, [&a] {
        if (a.positional.empty()) return std::string(tr("il manque l'image"));
        if (a.positional.size() < 2) return std::string(tr("il manque le texte à chercher"));
        if (a.positional.size() > 2) return base::format(tr("argument en trop : %1"), {a.positional[2]});
        a.source.image = a.positional[0];
        a.text = a.positional[1];
        return std::string();
    });
}

void addLsCommand(CommandLine& line) {
    LsArguments& a = line.own<LsArguments>();
    CLI::App& command = line.addCommand("ls", "the entries of a folder, one a line", [&a] { return runLs(a); });
    addImageAndOne(line, command, a.source, a.positional, "CHEMIN");
    line.addOption(command, "--fat", tr("--fat attend 1, 2 ou merged"), [&a](const std::string& v) { return parseFat(v, a.fat); });
    line.addFlag(command, "-l", a.longForm);
    line.addFlag(command, "--deleted", a.deleted);
    line.addCheck(command, [&a] {
        if (a.positional.empty()) return std::string(tr("il manque l'image"));
        if (a.positional.size() > 2) return base::format(tr("argument en trop : %1"), {a.positional[2]});
        a.source.image = a.positional[0];
        if (a.positional.size() == 2) a.path = a.positional[1];
        return std::string();
    });
}

}  // namespace cli
