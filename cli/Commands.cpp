#include "cli/Commands.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <ctime>
#include <cstdio>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>

#include "analysis/Copies.h"
#include "analysis/Damage.h"
#include "analysis/DiskMap.h"
#include "analysis/Driver.h"
#include "analysis/MergedCopy.h"
#include "analysis/Deleted.h"
#include "analysis/Tree.h"
#include "analysis/UsageMap.h"
#include "base/Translate.h"
#include "cli/Info.h"
#include "cli/DamageCommands.h"
#include "cli/Recover.h"
#include "cli/Trees.h"
#include "interaction/ConsoleInteraction.h"
#include "recovery/Rebuild.h"
#include "recovery/SectorList.h"
#include "recovery/TreeRecovery.h"

namespace cli {
namespace {

using analysis::tDonneesFichier;
using analysis::tRepertoire;
using analysis::tTabSecteurs;

bool parseNumber(std::string_view text, unsigned long max, unsigned long& out) {
    if (text.empty()) return false;
    const auto* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, out);
    return ec == std::errc{} && ptr == end && out <= max;
}

// The sectors become the controller's list, as the window's would, and are written from it. The
// list id (which map describes them) does not change what is written.
int writeOut(Session& s, const std::vector<std::uint16_t>& sectors, int listId, const Arguments& args,
             std::optional<std::uint64_t> limit, std::optional<std::time_t> mtime = std::nullopt) {
    std::vector<std::int32_t> items;
    items.reserve(sectors.size());
    for (const std::uint16_t n : sectors) items.push_back(recovery::valeurSecteur(n, listId));
    recovery::SectorList& list = s.controller.sectorList();
    list.clear();
    list.add(items);
    recovery::WriteOptions options;
    options.policy = args.keepBad ? recovery::BadSectorPolicy::Keep : recovery::BadSectorPolicy::Stop;
    options.maxBytes = limit;
    options.mtime = mtime;
    options.output.force = args.force;
    options.output.allowStdout = true;   // "-o -": the bytes go down a pipe, never to a terminal
    const recovery::WriteResult r = s.controller.writeList(args.output, options);
    const auto say = [](const std::string& text) {
        std::fprintf(stderr, "dravine-cli: %s\n", interaction::ConsoleInteraction::oneLine(text).c_str());
    };
    if (!r.refusal.empty()) {
        say(r.refusalKind == base::Refusal::Exists ? base::format(base::tr("%1 --force le remplace."), {r.refusal}) : r.refusal);
        return kExitUsage;
    }
    // A reader that went away (| head) ends the command as a failed write, without a message.
    if (r.errorNumber == EPIPE && (r.error == analysis::er_EcritureFichier || r.error == analysis::er_FermetureFichier))
        return kExitUsage;
    const std::string shown = args.output == "-" ? std::string(base::tr("(sortie standard)")) : args.output;
    if (r.error != analysis::er_Aucune || r.badSectorsKept) say(recovery::resultText(r.error, r.badSectorsKept, shown, r.reason));
    if (r.error == analysis::er_LectureSecteur) return kExitBadSector;
    if (r.error != analysis::er_Aucune) return kExitUsage;
    return r.badSectorsKept ? kExitIncomplete : kExitOk;
}

// ---- Verbs ---------------------------------------------------------------------------------

int report(Session& s) {
    const analysis::AnalysisOutcome& outcome = s.f.lastAnalysis;
    for (std::uint8_t n = 0; n < outcome.results.size(); ++n) {
        const std::string row = base::format(base::tr("%1 : %2"), {analysis::operationLabel(n), analysis::resultLabel(outcome.results[n])});
        std::printf("%s\n", row.c_str());
    }
    std::printf("\n%s\n", interaction::ConsoleInteraction::plainText(outcome.report).c_str());
    return kExitOk;
}

int tree(Session& s, const Arguments& args) {
    const int fat = args.fat;
    const tRepertoire* root = treeOf(s.f, fat);
    // Computed only when asked: a plain tree keeps its cost.
    analysis::DeletedAndLost extra;
    TreeExtras x{nullptr, args.deleted, args.lost};
    if (args.deleted || args.lost) {
        extra = analysis::findDeletedAndLost(s.f.volume(), s.f.findings(), fat, {args.deleted, args.lost});
        x.extra = &extra;
    }
    const bool damaged = analysis::treeDamaged(s.f, copyOf(fat));
    std::string out;
    out.reserve(std::size_t{64} * 1024);   // a full floppy's tree; grows past it if need be
    JsonWriter json(out);
    json.beginObject().key("fat");
    if (fat == kFatMerged)
        json.value(std::string_view("merged"));
    else
        json.value(fat);
    json.field("fat_copy", fatCopyKey(fat));
    json.field("error", damaged ? 1 : 0).key("unreadable_sectors").beginArray();
    for (const std::uint16_t n : analysis::knownUnreadableSectors(s.f)) json.value(unsigned{n});
    json.endArray().key("root");
    if (root != nullptr)
        writeDirectory(json, *root, x);
    else
        json.null();
    json.endObject().lineBreak().flush();
    std::fwrite(out.data(), 1, out.size(), stdout);
    return kExitOk;
}

// The sectors known to be unreadable (the mapfile's, the container's, the reads that failed),
// each with the status one more read of it gives, without retries.
std::unordered_map<std::uint16_t, std::uint8_t> unreadableStatuses(Session& s) {
    std::unordered_map<std::uint16_t, std::uint8_t> out;
    const disk::Geometry g = s.f.geometry();
    const unsigned perCylinder = unsigned{g.heads} * g.sectorsPerTrack;
    if (s.f.Disque == nullptr || perCylinder == 0 || g.bytesPerSector == 0 || g.bytesPerSector > disk::kBufferBytes)
        return out;
    std::array<std::uint8_t, disk::kBufferBytes> buffer{};
    for (const std::uint16_t n : analysis::knownUnreadableSectors(s.f)) {
        const auto track = static_cast<std::uint8_t>(n / perCylinder);
        const auto head = static_cast<std::uint8_t>(n % perCylinder / g.sectorsPerTrack);
        const auto sector = static_cast<std::uint8_t>(n % g.sectorsPerTrack + 1);
        const std::uint8_t status =
            s.f.Disque->read(s.f.Lecteur, head, track, sector, g, std::span<std::uint8_t>(buffer.data(), g.bytesPerSector));
        // A read that failed once and succeeds now is still the sector the analysis could not use.
        out.emplace(n, status != disk::kStatusOk ? status : std::uint8_t{disk::kStatusCrcError});
    }
    return out;
}

int map(Session& s, int fat, bool asJson, bool svg) {
    const tTabSecteurs* m = mapOf(s.f, fat);
    if (m == nullptr) {
        std::fprintf(stderr, "dravine-cli: %s\n", base::format(base::tr("%1 n'a pas de carte des secteurs"), {fatLabel(fat)}).c_str());
        return kExitUsage;
    }
    if (svg) {
        // The colours a program without a settings file starts with: a report reads the same
        // on every machine.
        const std::string out = analysis::diskMapSvg(analysis::diskMap(s.f.volume(), s.f.findings(), copyOf(fat)), settings::initialColours());
        std::fwrite(out.data(), 1, out.size(), stdout);
        return kExitOk;
    }
    std::unordered_map<const tDonneesFichier*, std::string> paths;
    if (const tRepertoire* root = treeOf(s.f, fat)) collectPaths(*root, "", paths);
    const std::unordered_map<std::uint16_t, std::uint8_t> bad = unreadableStatuses(s);
    std::string out;
    JsonWriter json(out);
    const std::size_t count = std::min<std::size_t>(s.f.NbSecteurs, m->size());
    for (std::size_t n = 0; n < count; ++n) {
        const auto& rec = (*m)[n];
        const auto it = rec.FichierHote ? paths.find(rec.FichierHote) : paths.end();
        const auto unreadable = bad.find(static_cast<std::uint16_t>(n));
        if (asJson) {
            // One object a line: each line is a document of its own.
            json.beginObject()
                .field("sector", std::uint64_t{n})
                .field("usage", unsigned{rec.Utilisation})
                .field("usage_name", usageName(rec.Utilisation))
                .field("next", unsigned{rec.SectSuiv});
            if (it != paths.end())
                json.field("owner", std::string_view(it->second));
            else
                json.key("owner").null();
            if (unreadable != bad.end())
                json.field("unreadable_status", unsigned{unreadable->second});
            else
                json.key("unreadable_status").null();
            json.endObject().lineBreak();
        } else {
            // The fifth column only where a sector is unreadable: the four before it never change.
            out += std::to_string(n) + '\t' + std::string(usageName(rec.Utilisation)) + '\t' +
                   std::to_string(rec.SectSuiv) + '\t' + (it != paths.end() ? it->second : "-") +
                   (unreadable != bad.end() ? "\tillisible\n" : "\n");
        }
    }
    json.flush();   // the text lines went to out directly; the JSON lines are in the writer
    std::fwrite(out.data(), 1, out.size(), stdout);
    return kExitOk;
}

int extract(Session& s, const Arguments& args) {
    const tTabSecteurs* m = mapOf(s.f, args.fat);
    const tRepertoire* root = treeOf(s.f, args.fat);
    if (m == nullptr || root == nullptr) {
        std::fprintf(stderr, "dravine-cli: %s\n", base::format(base::tr("%1 n'a pas d'arborescence"), {fatLabel(args.fat)}).c_str());
        return kExitUsage;
    }
    const tDonneesFichier* entry = findEntry(*root, args.path);
    if (entry == nullptr) {
        std::fprintf(stderr, "dravine-cli: %s\n",
                     base::format(base::tr("%1 introuvable dans l'arborescence de %2"),
                                  {interaction::ConsoleInteraction::oneLine(args.path), fatLabel(args.fat)})
                         .c_str());
        return kExitUsage;
    }
    const std::vector<std::uint16_t> chain = analysis::fileChain(*m, *entry, s.f.NbSecteurs);
    std::optional<std::uint64_t> limit;
    if (args.trim) limit = static_cast<std::uint64_t>(std::max<std::int32_t>(entry->Taille, 0));
    const int listId = args.fat == 1 ? recovery::kListFat1 : args.fat == 2 ? recovery::kListFat2 : recovery::kListMerged;
    // Dated as recover dates its files, so the two give the same file.
    const int rc = writeOut(s, chain, listId, args, limit, recovery::entryTime(entry->Date, entry->Heure));
    // The exit code stays that of the write: a short chain is the copy's damage, said here.
    const std::uint64_t reach = std::uint64_t{chain.size()} * s.f.F()[disk::id_NbOctetsSecteur];
    if (limit && rc != kExitUsage && reach < *limit)
        std::fprintf(stderr, "dravine-cli: %s\n",
                     base::format(base::tr("note : la chaîne de %1 s'arrête avant la fin du fichier : %2 des %3 octets "
                                           "de sa taille n'ont pas pu être recréés"),
                                  {interaction::ConsoleInteraction::oneLine(args.path), std::to_string(*limit - reach),
                                   std::to_string(*limit)})
                         .c_str());
    return rc;
}

int sectors(Session& s, const Arguments& args) {
    for (const std::uint16_t n : args.list)
        if (n >= s.f.NbSecteurs) {
            std::fprintf(stderr, "dravine-cli: %s\n",
                         base::format(base::tr("le secteur %1 n'existe pas (la disquette en compte %2)"),
                                      {std::to_string(n), std::to_string(s.f.NbSecteurs)})
                             .c_str());
            return kExitUsage;
        }
    // A list of sectors is no file: --on-bad keep ends it as before, with 0.
    const int rc = writeOut(s, args.list, recovery::kListFat1, args, std::nullopt);
    return rc == kExitIncomplete ? kExitOk : rc;
}

// ---- The command line ----------------------------------------------------------------------

// The options of the six commands, each command its own: an option another command takes is
// still unknown here (report -o used to be taken and left unused, writing nothing).
void addSharedOptions(CommandLine& line, CLI::App& command, Arguments& a) {
    addSourceOptions(line, command, a);
    const std::string& c = a.command;
    const bool recover = c == "recover";
    if (c == "tree" || c == "map" || c == "extract" || recover)
        line.addOption(command, "--fat", base::tr("--fat attend 1, 2 ou merged"), [&a](const std::string& v) {
            if (std::string e = parseFat(v, a.fat); !e.empty()) return e;
            a.fatGiven = true;
            return std::string();
        });
    if (c == "map") {
        line.addFlag(command, "--json", a.json);
        line.addFlag(command, "--svg", a.svg);
    }
    if (c == "extract" || recover)
        line.addOption(command, "--path", base::tr("--path attend un chemin"), [&a](const std::string& v) {
            if (v.empty()) return std::string(base::tr("--path attend un chemin"));
            a.path = v;
            return std::string();
        });
    // The commands that write a file or a folder, and replace nothing already there without --force.
    if (c == "extract" || c == "sectors" || recover) {
        // recover writes into a folder, and an unreadable file never stops it.
        const char* badOutput = recover ? base::tr("-o attend un dossier") : base::tr("-o attend un fichier");
        line.addOption(command, "-o,--output", badOutput, [&a, badOutput](const std::string& v) {
            if (v.empty()) return std::string(badOutput);
            a.output = v;
            return std::string();
        });
        line.addFlag(command, "--force", a.force);
    }
    if (c == "extract") line.addFlag(command, "--trim", a.trim);
    if (recover || c == "tree") {
        line.addFlag(command, "--deleted", a.deleted);
        line.addFlag(command, "--lost", a.lost);
    }
    if (recover) {
        line.addOption(command, "--on-bad", base::tr("--on-bad attend keep, skip ou mark"), [&a](const std::string& v) {
            if (v == "stop")
                return std::string(
                    base::tr("recover ne propose pas --on-bad stop : un fichier illisible n'arrête pas toute la récupération"));
            if (v != "keep" && v != "skip" && v != "mark") return std::string(base::tr("--on-bad attend keep, skip ou mark"));
            a.onBad = v;
            return std::string();
        });
    } else if (c == "extract" || c == "sectors") {
        line.addOption(command, "--on-bad", base::tr("--on-bad attend stop ou keep"), [&a](const std::string& v) {
            if (v != "stop" && v != "keep") return std::string(base::tr("--on-bad attend stop ou keep"));
            a.keepBad = v == "keep";
            return std::string();
        });
    }
    if (c == "sectors")
        line.addOption(command, "--list", base::tr("--list attend une liste de secteurs"), [&a](const std::string& v) {
            if (std::string e = parseSectorList(v, a.list); !e.empty()) return e;
            a.listGiven = true;
            return std::string();
        });
}

void addSharedCommand(CommandLine& line, const char* name, const char* description, Arguments& a) {
    a.command = name;
    CLI::App& command = line.addCommand(name, description, [&a] { return run(a); });
    addSharedOptions(line, command, a);
    if (a.command == "extract") {
        line.addCheck(command, [&a] { return a.path.empty() ? std::string(base::tr("extract demande --path")) : std::string(); });
        line.addCheck(command, [&a] { return a.output.empty() ? std::string(base::tr("extract demande -o FICHIER")) : std::string(); });
    }
    if (a.command == "map")
        line.addCheck(command, [&a] { return a.svg && a.json ? std::string(base::tr("--svg et --json s'excluent")) : std::string(); });
    if (a.command == "recover")
        line.addCheck(command, [&a] { return a.output.empty() ? std::string(base::tr("recover demande -o DOSSIER")) : std::string(); });
    if (a.command == "sectors") {
        line.addCheck(command, [&a] { return a.listGiven ? std::string() : std::string(base::tr("sectors demande --list")); });
        line.addCheck(command, [&a] { return a.output.empty() ? std::string(base::tr("sectors demande -o FICHIER")) : std::string(); });
    }
}

constexpr const char* kReport = "the five steps of the analysis and the report with its advice";
constexpr const char* kTree = "the directory tree rebuilt with FAT 1, 2 or the merged copy, as JSON";
constexpr const char* kMap = "one line per sector: number, usage, next sector, owner";
constexpr const char* kExtract = "the sectors of an entry's chain in FAT N's map, written to OUT";
constexpr const char* kSectors = "the listed sectors, in order, written to OUT";
constexpr const char* kRecover = "every file and folder below a folder, written into DIR";

}  // namespace

void addReportCommand(CommandLine& line) { addSharedCommand(line, "report", kReport, line.own<Arguments>()); }
void addTreeCommand(CommandLine& line) { addSharedCommand(line, "tree", kTree, line.own<Arguments>()); }
void addMapCommand(CommandLine& line) { addSharedCommand(line, "map", kMap, line.own<Arguments>()); }
void addExtractCommand(CommandLine& line) { addSharedCommand(line, "extract", kExtract, line.own<Arguments>()); }
void addSectorsCommand(CommandLine& line) { addSharedCommand(line, "sectors", kSectors, line.own<Arguments>()); }
void addRecoverCommand(CommandLine& line) { addSharedCommand(line, "recover", kRecover, line.own<Arguments>()); }

std::string parseSectorList(const std::string& text, std::vector<std::uint16_t>& out) {
    out.clear();
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t comma = std::min(text.find(',', start), text.size());
        const std::string_view item(text.data() + start, comma - start);
        const std::size_t dash = item.find('-');
        unsigned long a = 0, b = 0;
        if (dash == std::string_view::npos) {
            if (!parseNumber(item, 65535, a)) return base::format(base::tr("liste de secteurs incorrecte : %1"), {item});
            b = a;
        } else if (!parseNumber(item.substr(0, dash), 65535, a) || !parseNumber(item.substr(dash + 1), 65535, b) || b < a) {
            return base::format(base::tr("intervalle de secteurs incorrect : %1"), {item});
        }
        if (out.size() + (b - a + 1) > 1'000'000) return base::tr("liste de secteurs trop longue");
        for (unsigned long n = a; n <= b; ++n) out.push_back(static_cast<std::uint16_t>(n));
        start = comma + 1;
    }
    return {};
}

int run(const Arguments& given) {
    Arguments args = given;
    // map keeps FAT 1 as before; the commands that read files take the advised copy.
    const bool advised = !args.fatGiven && (args.command == "tree" || args.command == "extract" || args.command == "recover");
    if (advised) args.fat = kFatAdvised;
    Session s;
    // Only the report shows the lines on the damage, which need the merged copy.
    s.f.reportDamage = args.command == "report";
    // Only report prints the report: the others keep the analysis's own cost.
    s.f.reportDeletedAndLost = args.command == "report";
    if (const std::string error = openAndAnalyse(args, s); !error.empty()) {
        std::fprintf(stderr, "dravine-cli: %s\n", interaction::ConsoleInteraction::oneLine(error).c_str());
        return kExitUsage;
    }
    args.fat = chosenFat(s.f, args.fat);
    if (args.fat == kFatMerged && !analysis::ensureMerged(s.f.volume(), s.f.findings())) {
        std::fprintf(stderr, "dravine-cli: %s\n", base::tr(kNoMergedCopy));
        return kExitUsage;
    }
    if (args.command == "report") {
        const int code = report(s);
        if (const std::string line = fillerLine(s.drives, s.f); !line.empty()) std::printf("\n%s\n", line.c_str());
        return code;
    }
    if (args.command == "tree") return tree(s, args);
    if (args.command == "map") return map(s, args.fat, args.json, args.svg);
    if (args.command == "extract") return extract(s, args);
    if (args.command == "recover") return recover(s.f, args);
    return sectors(s, args);
}

}  // namespace cli
