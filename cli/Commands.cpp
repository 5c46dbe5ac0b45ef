#include "cli/Commands.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <map>
#include <string_view>
#include <unordered_map>

#include "analysis/Driver.h"
#include "analysis/Tree.h"
#include "analysis/UsageMap.h"
#include "disk/CodePages.h"
#include "disk/DriveTable.h"
#include "disk/Formats.h"
#include "disk/Identification.h"
#include "disk/SectorReader.h"
#include "interaction/ConsoleInteraction.h"
#include "interaction/MainState.h"
#include "recovery/Rebuild.h"
#include "cli/Recover.h"

namespace cli {
namespace {

using analysis::tDonneesFichier;
using analysis::tRepertoire;
using analysis::tTabSecteurs;
using interaction::tFenetrePrincipale;

bool parseNumber(std::string_view text, unsigned long max, unsigned long& out) {
    if (text.empty()) return false;
    const auto* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, out);
    return ec == std::errc{} && ptr == end && out <= max;
}

// ---- JSON ----------------------------------------------------------------------------------

void appendJsonString(std::string& out, std::string_view utf8) {
    out += '"';
    for (const char ch : utf8) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += ch;
            }
        }
    }
    out += '"';
}

std::string nodeName(const tDonneesFichier& d) {
    return disk::cp850ToUtf8(std::string_view(d.Nom.data(), std::find(d.Nom.begin(), d.Nom.end(), '\0') - d.Nom.begin()));
}

void appendNodeFields(std::string& out, const tDonneesFichier& d) {
    out += "{\"name\":";
    appendJsonString(out, nodeName(d));
    out += ",\"long_name\":";
    if (d.longName.empty())
        out += "null";
    else
        appendJsonString(out, d.longName);
    out += ",\"attr\":" + std::to_string(d.Attribut);
    out += ",\"time\":" + std::to_string(d.Heure);
    out += ",\"date\":" + std::to_string(d.Date);
    out += ",\"first_sector\":" + std::to_string(d.SecteurDepart);
    out += ",\"size\":" + std::to_string(d.Taille);
    out += ",\"level\":" + std::to_string(d.Niveau);
}

// Depth is bounded by the tree builder, so plain recursion is safe here.
void appendDirectory(std::string& out, const tRepertoire& r) {
    appendNodeFields(out, r.Donnees);
    out += ",\"dirs\":[";
    for (std::size_t i = 0; i < r.SousRepertoires.size(); ++i) {
        if (i) out += ',';
        appendDirectory(out, *r.SousRepertoires[i]);
    }
    out += "],\"files\":[";
    for (std::size_t i = 0; i < r.Fichiers.size(); ++i) {
        if (i) out += ',';
        appendNodeFields(out, r.Fichiers[i]->Donnees);
        out += ",\"dirs\":[],\"files\":[]}";
    }
    out += "]}";
}

// ---- Opening and identifying the disk ------------------------------------------------------

struct Session {
    disk::DriveTable drives;
    interaction::ConsoleInteraction console;
    tFenetrePrincipale f;
};

// Opens the image, identifies it without questions and runs the whole analysis. Returns an
// error text when the image cannot be used.
std::string openAndAnalyse(const Arguments& args, Session& s) {
    std::vector<std::string> diskArgs{args.image};
    if (!args.mapPath.empty()) {
        diskArgs.push_back("--map");
        diskArgs.push_back(args.mapPath);
    }
    const disk::DiskArguments parsed = disk::parseDiskArguments(diskArgs);
    if (!parsed.error.empty()) return parsed.error;
    if (disk::pathKind(args.image) == disk::PathKind::Missing) return "image introuvable : " + args.image;
    if (parsed.drive != 0 || parsed.a.path.empty()) return "ce n'est pas une image ni un périphérique : " + args.image;
    s.drives.setSource(0, parsed.a);
    if (const auto error = s.drives.validate(0)) return *error;

    tFenetrePrincipale& f = s.f;
    f.Disque = &s.drives;
    f.Dialogue = &s.console;
    analysis::INITIALISATION_CHAMPS_ANALYSE(f);
    f.Lecteur = 0;

    const std::uint8_t status = disk::lireSecteurLogique(f, 0);
    if (status == disk::kStatusNoMedium) return "aucune disquette dans " + args.image;
    // The same proposal as the window's disk type dialog opens on; where the window would leave
    // the choice to the user, --format, else the row of the image's size, else row 10.
    const disk::Proposal proposal = disk::proposeFormat(f, status);
    f.NumeroFormat = proposal.numeroFormat;
    const bool fallback = proposal.basis == disk::Basis::MediumSize || proposal.basis == disk::Basis::Nothing ||
                          (proposal.basis == disk::Basis::ValuesRead && args.format);
    const char* why = status == disk::kStatusOk ? "les données du secteur d'amorçage semblent absurdes"
                                                : "le secteur d'amorçage est illisible";
    if (proposal.basis == disk::Basis::ValuesRead && !args.format) {
        const disk::tFormatDisquette& F = f.F();
        std::fprintf(stderr,
                     "dravine-cli: note : les données du secteur d'amorçage ne correspondent à aucun format connu "
                     "mais décrivent une disquette qui tient dans l'image ; elles sont utilisées (faces : %u, pistes : %u, "
                     "secteurs par piste : %u, secteurs par cluster : %u)\n",
                     static_cast<unsigned>(F[disk::id_NbFaces]), static_cast<unsigned>(F[disk::id_NbPistesFace]),
                     static_cast<unsigned>(F[disk::id_NbSecteursPiste]),
                     static_cast<unsigned>(F[disk::id_NbSecteursCluster]));
    }
    if (fallback) {
        f.NumeroFormat = args.format.value_or(proposal.basis == disk::Basis::MediumSize ? proposal.numeroFormat : 10);
        std::string label(disk::libelleFormat(f.NumeroFormat));
        std::replace(label.begin(), label.end(), '\t', '/');
        std::fprintf(stderr, "dravine-cli: attention : %s ; format n° %u utilisé (%s)\n", why,
                     static_cast<unsigned>(f.NumeroFormat), label.c_str());
    }
    if (const std::string_view refusal = disk::formatHorsLimites(f.F()); !refusal.empty()) return std::string(refusal);

    f.NbSecteurs = disk::nbSecteurs(f.F());
    f.ZoneFichiers = disk::zoneFichiers(f.F());
    s.console.keepTitle = "Dravine 2.00 - Résultat de l'analyse";
    {
        interaction::PositionGardee keep(f);
        analysis::ANALYSE_DISQUETTE(f);
    }
    return {};
}

const tTabSecteurs* mapOf(const tFenetrePrincipale& f, int fat) {
    return (fat == 2 ? f.TabSecteurs2 : f.TabSecteurs1).get();
}
const tRepertoire* treeOf(const tFenetrePrincipale& f, int fat) {
    return (fat == 2 ? f.pTeteArbreFAT2 : f.pTeteArbreFAT1).get();
}

// Path of every node of a tree, "/DOCS/notes.txt", for the owners of the map.
void collectPaths(const tRepertoire& r, const std::string& prefix,
                  std::unordered_map<const tDonneesFichier*, std::string>& out) {
    out.emplace(&r.Donnees, prefix.empty() ? "/" : prefix);
    for (const auto& d : r.SousRepertoires) collectPaths(*d, prefix + "/" + nodeName(d->Donnees), out);
    for (const auto& file : r.Fichiers) out.emplace(&file->Donnees, prefix + "/" + nodeName(file->Donnees));
}

std::string_view usageName(std::uint8_t u) {
    switch (u) {
    case analysis::us_Libre: return "Libre";
    case analysis::us_Reserve: return "Reserve";
    case analysis::us_Cache: return "Cache";
    case analysis::us_Racine: return "Racine";
    case analysis::us_FinDeChaine: return "FinChaine";
    case analysis::us_Endommage: return "Endommage";
    case analysis::us_Alloue: return "Alloue";
    case analysis::us_FATDefectueuse: return "FATDefectueuse";
    case analysis::us_Amorcage: return "Amorcage";
    default: return u >= analysis::us_FAT1 ? "FAT" : "?";
    }
}

bool sameNameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// A path part names a node by its short or its long name, without ASCII case.
bool namesNode(const tDonneesFichier& d, std::string_view part) {
    return sameNameIgnoringCase(nodeName(d), part) || (!d.longName.empty() && sameNameIgnoringCase(d.longName, part));
}

// The node at DIR/SUB/name.ext ('/' or '\' between parts), each part a short or a long name.
// Live entries win over erased ones of the same name.
const tDonneesFichier* findEntry(const tRepertoire& root, const std::string& path) {
    std::vector<std::string> parts;
    std::string part;
    for (const char c : path) {
        if (c == '/' || c == '\\') {
            if (!part.empty()) parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty()) parts.push_back(part);
    if (parts.empty()) return nullptr;
    const tRepertoire* dir = &root;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        const tRepertoire* next = nullptr;
        for (const auto& d : dir->SousRepertoires)
            if (namesNode(d->Donnees, parts[i]) && (next == nullptr || next->Donnees.efface()))
                next = d.get();
        if (next == nullptr) return nullptr;
        dir = next;
    }
    const tDonneesFichier* found = nullptr;
    auto consider = [&](const tDonneesFichier& d) {
        if (namesNode(d, parts.back()) && (found == nullptr || found->efface())) found = &d;
    };
    for (const auto& file : dir->Fichiers) consider(file->Donnees);
    for (const auto& d : dir->SousRepertoires) consider(d->Donnees);
    return found;
}

int writeOut(tFenetrePrincipale& f, const std::vector<std::uint16_t>& sectors, const Arguments& args,
             std::optional<std::uint64_t> limit) {
    recovery::WriteOptions options;
    options.policy = args.keepBad ? recovery::BadSectorPolicy::Keep : recovery::BadSectorPolicy::Stop;
    options.tailleMax = limit;
    options.output.force = true;
    const recovery::WriteResult r = recovery::writeSectors(f, sectors, args.output, options);
    if (!r.refusal.empty()) {
        std::fprintf(stderr, "dravine-cli: %s\n", interaction::ConsoleInteraction::oneLine(r.refusal).c_str());
        return kExitUsage;
    }
    if (r.error == analysis::er_LectureSecteur) {
        std::fprintf(stderr, "dravine-cli: %s\n", interaction::ConsoleInteraction::oneLine(recovery::resultText(r.error, r.badSectorsKept, args.output, r.reason)).c_str());
        return kExitBadSector;
    }
    if (r.error != analysis::er_Aucune) {
        std::fprintf(stderr, "dravine-cli: %s\n", interaction::ConsoleInteraction::oneLine(recovery::resultText(r.error, r.badSectorsKept, args.output, r.reason)).c_str());
        return kExitUsage;
    }
    if (r.badSectorsKept)
        std::fprintf(stderr, "dravine-cli: %s\n", interaction::ConsoleInteraction::oneLine(recovery::resultText(r.error, r.badSectorsKept, args.output, r.reason)).c_str());
    return kExitOk;
}

// ---- Verbs ---------------------------------------------------------------------------------

int report(Session& s) {
    for (std::size_t i = 0; i < s.console.progressCaptions.size(); ++i)
        std::printf("%s : %s\n", s.console.progressCaptions[i].c_str(), s.console.progressResults[i].c_str());
    std::printf("\n%s\n", s.console.keptText.c_str());
    return kExitOk;
}

int tree(Session& s, int fat) {
    const tRepertoire* root = treeOf(s.f, fat);
    const bool damaged = fat == 2 ? s.f.ErreurArborescence2 : s.f.ErreurArborescence1;
    std::string out = "{\"fat\":" + std::to_string(fat) + ",\"error\":" + std::to_string(damaged ? 1 : 0) + ",\"root\":";
    if (root != nullptr)
        appendDirectory(out, *root);
    else
        out += "null";
    out += "}\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
    return kExitOk;
}

int map(Session& s, int fat, bool json) {
    const tTabSecteurs* m = mapOf(s.f, fat);
    if (m == nullptr) {
        std::fprintf(stderr, "dravine-cli: la FAT %d n'a pas de carte des secteurs\n", fat);
        return kExitUsage;
    }
    std::unordered_map<const tDonneesFichier*, std::string> paths;
    if (const tRepertoire* root = treeOf(s.f, fat)) collectPaths(*root, "", paths);
    std::string out;
    const std::size_t count = std::min<std::size_t>(s.f.NbSecteurs, m->size());
    for (std::size_t n = 0; n < count; ++n) {
        const auto& rec = (*m)[n];
        const auto it = rec.FichierHote ? paths.find(rec.FichierHote) : paths.end();
        if (json) {
            out += "{\"sector\":" + std::to_string(n) + ",\"usage\":" + std::to_string(rec.Utilisation) +
                   ",\"usage_name\":\"" + std::string(usageName(rec.Utilisation)) + "\",\"next\":" +
                   std::to_string(rec.SectSuiv) + ",\"owner\":";
            if (it != paths.end())
                appendJsonString(out, it->second);
            else
                out += "null";
            out += "}\n";
        } else {
            out += std::to_string(n) + '\t' + std::string(usageName(rec.Utilisation)) + '\t' +
                   std::to_string(rec.SectSuiv) + '\t' + (it != paths.end() ? it->second : "-") + '\n';
        }
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return kExitOk;
}

int extract(Session& s, const Arguments& args) {
    const tTabSecteurs* m = mapOf(s.f, args.fat);
    const tRepertoire* root = treeOf(s.f, args.fat);
    if (m == nullptr || root == nullptr) {
        std::fprintf(stderr, "dravine-cli: la FAT %d n'a pas d'arborescence\n", args.fat);
        return kExitUsage;
    }
    const tDonneesFichier* entry = findEntry(*root, args.path);
    if (entry == nullptr) {
        std::fprintf(stderr, "dravine-cli: %s introuvable dans l'arborescence de la FAT %d\n", args.path.c_str(), args.fat);
        return kExitUsage;
    }
    const std::vector<std::uint16_t> chain = analysis::chaineFichier(*m, *entry, s.f.NbSecteurs);
    std::optional<std::uint64_t> limit;
    if (args.trim) limit = static_cast<std::uint64_t>(std::max<std::int32_t>(entry->Taille, 0));
    return writeOut(s.f, chain, args, limit);
}

int sectors(Session& s, const Arguments& args) {
    for (const std::uint16_t n : args.list)
        if (n >= s.f.NbSecteurs) {
            std::fprintf(stderr, "dravine-cli: le secteur %u n'existe pas (la disquette en compte %u)\n",
                         static_cast<unsigned>(n), static_cast<unsigned>(s.f.NbSecteurs));
            return kExitUsage;
        }
    return writeOut(s.f, args.list, args, std::nullopt);
}

}  // namespace

std::string parseSectorList(const std::string& text, std::vector<std::uint16_t>& out) {
    out.clear();
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t comma = std::min(text.find(',', start), text.size());
        const std::string_view item(text.data() + start, comma - start);
        const std::size_t dash = item.find('-');
        unsigned long a = 0, b = 0;
        if (dash == std::string_view::npos) {
            if (!parseNumber(item, 65535, a)) return "liste de secteurs incorrecte : " + std::string(item);
            b = a;
        } else if (!parseNumber(item.substr(0, dash), 65535, a) || !parseNumber(item.substr(dash + 1), 65535, b) || b < a) {
            return "intervalle de secteurs incorrect : " + std::string(item);
        }
        if (out.size() + (b - a + 1) > 1'000'000) return "liste de secteurs trop longue";
        for (unsigned long n = a; n <= b; ++n) out.push_back(static_cast<std::uint16_t>(n));
        start = comma + 1;
    }
    return {};
}

std::string parseArguments(const std::vector<std::string>& args, Arguments& out) {
    if (args.empty()) return "aucune commande";
    out = Arguments{};
    out.command = args[0];
    static const std::vector<std::string> kCommands{"report", "tree", "map", "extract", "sectors", "recover"};
    if (std::find(kCommands.begin(), kCommands.end(), out.command) == kCommands.end())
        return "commande inconnue : " + out.command;
    bool haveList = false, haveFat = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](std::string& into) -> bool {
            if (i + 1 >= args.size()) return false;
            into = args[++i];
            return true;
        };
        std::string v;
        if (a == "--map") {
            if (!value(out.mapPath)) return "--map attend un fichier";
        } else if (a == "--format") {
            unsigned long row = 0;
            if (!value(v) || !parseNumber(v, 12, row)) return "--format attend un numéro de format de 0 à 12";
            out.format = static_cast<std::uint8_t>(row);
        } else if (a == "--fat") {
            if (!value(v) || (v != "1" && v != "2")) return "--fat attend 1 ou 2";
            out.fat = v == "1" ? 1 : 2;
            haveFat = true;
        } else if (a == "--json") {
            out.json = true;
        } else if (a == "--path") {
            if (!value(out.path) || out.path.empty()) return "--path attend un chemin";
        } else if (a == "-o" || a == "--output") {
            if (!value(out.output) || out.output.empty())
                return out.command == "recover" ? "-o attend un dossier" : "-o attend un fichier";
        } else if (a == "--trim") {
            out.trim = true;
        } else if (a == "--on-bad" && out.command == "recover") {
            if (!value(v) || (v != "keep" && v != "skip" && v != "mark"))
                return v == "stop" ? "recover ne propose pas --on-bad stop : un fichier illisible n'arrête pas toute la récupération"
                                   : "--on-bad attend keep, skip ou mark";
            out.onBad = v;
        } else if (a == "--force" && out.command == "recover") {
            out.force = true;
        } else if (a == "--on-bad") {
            if (!value(v) || (v != "stop" && v != "keep")) return "--on-bad attend stop ou keep";
            out.keepBad = v == "keep";
        } else if (a == "--list") {
            if (!value(v)) return "--list attend une liste de secteurs";
            if (std::string e = parseSectorList(v, out.list); !e.empty()) return e;
            haveList = true;
        } else if (!a.empty() && a[0] == '-' && a != "-") {
            return "option inconnue : " + a;
        } else if (out.image.empty()) {
            out.image = a;
        } else {
            return "argument en trop : " + a;
        }
    }
    out.fatGiven = haveFat;
    if (out.image.empty()) return "il manque l'image";
    if (out.command == "extract") {
        if (!haveFat) return "extract demande --fat 1 ou 2";
        if (out.path.empty()) return "extract demande --path";
        if (out.output.empty()) return "extract demande -o FICHIER";
    }
    if (out.command == "recover" && out.output.empty()) return "recover demande -o DOSSIER";
    if (out.command == "sectors") {
        if (!haveList) return "sectors demande --list";
        if (out.output.empty()) return "sectors demande -o FICHIER";
    }
    return {};
}

int run(const Arguments& args) {
    Session s;
    if (const std::string error = openAndAnalyse(args, s); !error.empty()) {
        std::fprintf(stderr, "dravine-cli: %s\n", interaction::ConsoleInteraction::oneLine(error).c_str());
        return kExitUsage;
    }
    if (args.command == "report") return report(s);
    if (args.command == "tree") return tree(s, args.fat);
    if (args.command == "map") return map(s, args.fat, args.json);
    if (args.command == "extract") return extract(s, args);
    if (args.command == "recover") return recover(s.f, args);
    return sectors(s, args);
}

}  // namespace cli
