#include "cli/Lost.h"

#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "analysis/Damage.h"
#include "analysis/Deleted.h"
#include "analysis/MergedCopy.h"
#include "base/Translate.h"
#include "cli/ExitCodes.h"
#include "cli/Session.h"
#include "cli/Trees.h"
#include "disk/CodePages.h"
#include "interaction/ConsoleInteraction.h"
#include "interaction/MainState.h"

namespace cli {
namespace {

std::string nameOf(const analysis::tDonneesFichier& d) {
    if (!d.longName.empty()) return d.longName;
    return disk::cp850ToUtf8(std::string_view(d.Nom.begin(), std::find(d.Nom.begin(), d.Nom.end(), '\0')));
}

std::string ranges(const std::vector<std::uint16_t>& sectors) {
    std::string out;
    for (std::size_t i = 0; i < sectors.size();) {
        std::size_t j = i;
        while (j + 1 < sectors.size() && sectors[j + 1] == sectors[j] + 1) ++j;
        if (!out.empty()) out += ',';
        out += std::to_string(sectors[i]);
        if (j > i) out += '-' + std::to_string(sectors[j]);
        i = j + 1;
    }
    return out.empty() ? "-" : out;
}

struct Entry {
    std::string path;
    const analysis::tDonneesFichier* node;
    bool directory;
};

// Depth is bounded by the tree builder, so plain recursion is safe here.
void entriesBelow(const analysis::tRepertoire& r, const std::string& prefix, std::vector<Entry>& out) {
    for (const auto& file : r.Fichiers) out.push_back({prefix + nameOf(file->Donnees), &file->Donnees, false});
    for (const auto& dir : r.SousRepertoires) {
        const std::string path = prefix + nameOf(dir->Donnees);
        out.push_back({path, &dir->Donnees, true});
        entriesBelow(*dir, path + "/", out);
    }
}

const analysis::tRepertoire* directoryOf(const analysis::DeletedAndLost& v, const analysis::LostChain& c) {
    for (const auto& dir : v.lostRoot->SousRepertoires)
        if (&dir->Donnees == c.node) return dir.get();
    return nullptr;
}

struct LostArguments : Source {
    int fat = kFatAdvised;
    bool json = false;
};

int lost(interaction::tFenetrePrincipale& f, LostArguments args) {
    args.fat = chosenFat(f, args.fat);
    const bool merged = args.fat == kFatMerged;
    if (merged) (void)analysis::ensureMerged(f.volume(), f.findings());
    const analysis::DeletedAndLost v = analysis::findDeletedAndLost(f.volume(), f.findings(), args.fat, {false, true});
    if (!v.tree || !v.lostRoot) {
        std::fprintf(stderr, "dravine-cli: %s\n", base::format(base::tr("%1 n'a pas d'arborescence"), {fatLabel(args.fat)}).c_str());
        return kExitUsage;
    }
    std::string out;
    nlohmann::json list = nlohmann::json::array();
    for (const analysis::LostChain& c : v.lost) {
        const analysis::tDonneesFichier& d = *c.node;
        std::vector<Entry> below;
        if (const analysis::tRepertoire* dir = c.directory ? directoryOf(v, c) : nullptr) entriesBelow(*dir, "", below);
        if (args.json) {
            nlohmann::json entries = nlohmann::json::array();
            for (const Entry& e : below)
                entries.push_back({{"path", e.path}, {"directory", e.directory}, {"size", e.node->Taille},
                                   {"first_sector", e.node->SecteurDepart}});
            list.push_back({{"name", nameOf(d)},
                            {"directory", c.directory},
                            {"first_cluster", c.firstCluster},
                            {"first_sector", d.SecteurDepart},
                            {"size", d.Taille},
                            {"parent", c.parentPath.empty() ? nlohmann::json(nullptr) : nlohmann::json(c.parentPath)},
                            {"sectors", c.sectors},
                            {"entries", entries}});
        } else {
            out += nameOf(d) + '\t' + (c.directory ? base::tr("répertoire") : base::trn("fichier", "fichiers", 1)) + '\t' + std::to_string(c.firstCluster) +
                   '\t' + std::to_string(d.Taille) + '\t' + (c.parentPath.empty() ? "-" : c.parentPath) + '\t' +
                   ranges(c.sectors) + '\n';
            for (const Entry& e : below) out += "  " + e.path + (e.directory ? "/" : "") + '\n';
        }
    }
    if (args.json) {
        const nlohmann::json j = {{"fat", merged ? nlohmann::json("merged") : nlohmann::json(args.fat)},
                                  {"fat_copy", fatCopyKey(args.fat)},
                                  {"lost", list},
                                  {"unreadable_sectors", analysis::knownUnreadableSectors(f)}};
        // Names come from the disk: anything that is not UTF-8 is replaced rather than refused.
        out = j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return kExitOk;
}

int run(const LostArguments& args) {
    Session s;
    s.f.reportDeletedAndLost = false;   // no report is printed: the chains are looked for once, below
    if (const std::string error = openAndAnalyse(args, s); !error.empty()) {
        std::fprintf(stderr, "dravine-cli: %s\n", interaction::ConsoleInteraction::oneLine(error).c_str());
        return kExitUsage;
    }
    return lost(s.f, args);
}

}  // namespace

void addLostCommand(CommandLine& line) {
    LostArguments& a = line.own<LostArguments>();
    CLI::App& command = line.addCommand("lost", "the chains of FAT N that no entry reaches", [&a] { return run(a); });
    addSourceOptions(line, command, a);
    line.addOption(command, "--fat", base::tr("--fat attend 1, 2 ou merged"), [&a](const std::string& v) {
        return parseFat(v, a.fat);
    });
    line.addFlag(command, "--json", a.json);
}

}  // namespace cli
