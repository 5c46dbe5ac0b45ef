#include "cli/DamageCommands.h"
#include "recovery/TreeRecovery.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <unordered_map>

#include "analysis/Damage.h"
#include "cli/ExitCodes.h"
#include "cli/Session.h"
#include "cli/Trees.h"
#include "interaction/ConsoleInteraction.h"
#include "analysis/FatAnalysis.h"
#include "analysis/MergedCopy.h"
#include "interaction/MainState.h"

namespace cli {
namespace {

using analysis::Copy;

std::string_view faultName(analysis::Fault fault) {
    switch (fault) {
    case analysis::Fault::None: return {};
    case analysis::Fault::OutsideDisk: return "outside_disk";
    case analysis::Fault::StartNotAllocated: return "start_not_allocated";
    case analysis::Fault::DirectoryTwice: return "directory_twice";
    case analysis::Fault::Loop: return "loop";
    case analysis::Fault::Cut: return "cut";
    case analysis::Fault::TooLong: return "too_long";
    case analysis::Fault::CrossLinked: return "cross_linked";
    case analysis::Fault::InvalidName: return "invalid_name";
    case analysis::Fault::BadDotEntry: return "bad_dot_entry";
    case analysis::Fault::DuplicateName: return "duplicate_name";
    }
    return {};
}

nlohmann::ordered_json copyValue(Copy copy) {
    if (copy == Copy::Merged) return "merged";
    return copy == Copy::Fat1 ? 1 : 2;
}

// "-" holds the column of a file with no unreadable sector.
std::string sectorList(const std::vector<std::uint16_t>& sectors) {
    return sectors.empty() ? std::string("-") : analysis::sectorList(sectors);
}

// Text that must stay on its line: a tab or a line break inside a name would split it.
std::string oneField(std::string text) {
    for (char& c : text)
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    return text;
}

std::string hexEntry(std::uint32_t v, bool fat16) {
    char buf[16];
    std::snprintf(buf, sizeof buf, fat16 ? "0x%04X" : "0x%03X", v);
    return buf;
}

}  // namespace

std::string damagedOutput(const interaction::tFenetrePrincipale& f, Copy copy, bool json) {
    const std::vector<std::uint16_t> unreadable = analysis::knownUnreadableSectors(f);
    const analysis::CopyDamage d = analysis::copyDamage(f.volume(), f.findings(), copy, unreadable);
    const analysis::tRepertoire* root = analysis::treeOf(f, copy);
    std::unordered_map<const analysis::tDonneesFichier*, std::string> paths, written;
    if (root != nullptr) {
        paths = analysis::nodePaths(*root);
        recovery::TreeSource whole;
        whole.root = root;
        whole.node = root;
        written = recovery::recoveredPaths(whole);
    }
    // The path recover writes the entry under, the one spelling of its name.
    auto recoveredPath = [&](const analysis::DamagedEntry& e) {
        const auto it = written.find(e.node);
        return it != written.end() ? "/" + it->second : e.path;
    };
    auto pathOf = [&](const analysis::tDonneesFichier* n) -> nlohmann::ordered_json {
        const auto it = n != nullptr ? paths.find(n) : paths.end();
        return it != paths.end() ? nlohmann::ordered_json(it->second) : nlohmann::ordered_json(nullptr);
    };
    if (!json) {
        std::string out;
        for (const analysis::DamagedEntry& e : d.entries) {
            // The entry's own faults after its status: "intact, nom invalide".
            std::string status(analysis::statusLabel(e.status));
            for (const analysis::Fault fault : e.entryFaults) status += ", " + std::string(analysis::faultLabel(fault));
            out += oneField(recoveredPath(e)) + '\t' + status + '\t' + sectorList(e.unreadable) + '\t' +
                   oneField(e.node->longName) + '\n';
        }
        if (!d.unownedUnreadable.empty())
            out += base::format(base::tr("secteurs illisibles sans fichier : %1"), {sectorList(d.unownedUnreadable)}) + '\n';
        return out;
    }
    nlohmann::ordered_json doc = nlohmann::ordered_json::object();
    doc["fat"] = copyValue(copy);
    doc["fat_copy"] = copy == Copy::Merged ? "merged" : copy == Copy::Fat1 ? "1" : "2";
    doc["unreadable"] = unreadable;
    doc["unreadable_sectors"] = unreadable;
    doc["never_read"] = analysis::neverReadSectors(f);
    nlohmann::ordered_json entries = nlohmann::ordered_json::array();
    for (const analysis::DamagedEntry& e : d.entries) {
        nlohmann::ordered_json j = nlohmann::ordered_json::object();
        j["path"] = e.path;
        j["recovered_path"] = recoveredPath(e);
        j["long_name"] = e.node->longName.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(e.node->longName);
        j["directory"] = e.directory;
        j["status"] = analysis::statusName(e.status);
        j["sectors"] = e.unreadable;
        j["unreadable_sectors"] = e.unreadable;
        j["bytes_hit"] = e.bytesHit;
        j["chain_cut_by_fat"] = e.cutByFat;
        j["listing_incomplete"] = e.listingIncomplete;
        j["shared_sectors"] = e.shared;
        j["fault"] = e.fault == analysis::Fault::None ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(faultName(e.fault));
        if (!e.entryFaults.empty()) {
            nlohmann::ordered_json own = nlohmann::ordered_json::array();
            for (const analysis::Fault fault : e.entryFaults) own.push_back(faultName(fault));
            j["entry_faults"] = std::move(own);
        }
        entries.push_back(std::move(j));
    }
    doc["entries"] = std::move(entries);
    nlohmann::ordered_json crossed = nlohmann::ordered_json::array();
    for (const analysis::CrossLinkedSector& c : d.crossLinked)
        crossed.push_back({{"sector", c.sector}, {"first", pathOf(c.first)}, {"second", pathOf(c.second)}});
    doc["cross_linked"] = std::move(crossed);
    doc["unowned_unreadable"] = d.unownedUnreadable;
    return doc.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + '\n';
}

std::string fatdiffOutput(const interaction::tFenetrePrincipale& f, bool json) {
    const auto diffs = analysis::fatDifferences(f.volume(), f.findings());
    std::unordered_map<const analysis::tDonneesFichier*, std::string> paths1, paths2;
    if (f.pTeteArbreFAT1) paths1 = analysis::nodePaths(*f.pTeteArbreFAT1);
    if (f.pTeteArbreFAT2) paths2 = analysis::nodePaths(*f.pTeteArbreFAT2);
    auto owner = [](const auto& paths, const analysis::tDonneesFichier* n) -> nlohmann::ordered_json {
        const auto it = n != nullptr ? paths.find(n) : paths.end();
        return it != paths.end() ? nlohmann::ordered_json(it->second) : nlohmann::ordered_json(nullptr);
    };
    if (!json) {
        const bool fat16 = analysis::fat16Entries(f);
        std::string out;
        for (const analysis::FatDifference& d : diffs) {
            const nlohmann::ordered_json o1 = owner(paths1, d.owner1), o2 = owner(paths2, d.owner2);
            out += std::to_string(d.cluster) + '\t' + hexEntry(d.value1, fat16) + '\t' + hexEntry(d.value2, fat16) + '\t' +
                   (o1.is_null() ? std::string("-") : oneField(o1.get<std::string>())) + '\t' +
                   (o2.is_null() ? std::string("-") : oneField(o2.get<std::string>())) + '\n';
        }
        return out;
    }
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const analysis::FatDifference& d : diffs)
        list.push_back({{"cluster", d.cluster}, {"fat1", d.value1}, {"fat2", d.value2},
                        {"owner1", owner(paths1, d.owner1)}, {"owner2", owner(paths2, d.owner2)}});
    nlohmann::ordered_json doc = nlohmann::ordered_json::object();
    doc["differences"] = std::move(list);
    doc["unreadable_sectors"] = analysis::knownUnreadableSectors(f);
    return doc.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + '\n';
}

namespace {

struct DamageOptions : Source {
    int fat = kFatAdvised;
    bool json = false;
};

int print(const std::string& out) {
    std::fwrite(out.data(), 1, out.size(), stdout);
    return kExitOk;
}

// Opens and analyses the disk without the report's damage lines, then makes the merged copy
// when asked for it.
int open(const DamageOptions& o, Session& s, bool merged) {
    s.f.reportDamage = false;
    if (const std::string error = openAndAnalyse(o, s); !error.empty()) {
        std::fprintf(stderr, "dravine-cli: %s\n", interaction::ConsoleInteraction::oneLine(error).c_str());
        return kExitUsage;
    }
    if (merged && !analysis::ensureMerged(s.f.volume(), s.f.findings())) {
        std::fprintf(stderr, "dravine-cli: %s\n", base::tr(kNoMergedCopy));
        return kExitUsage;
    }
    return kExitOk;
}

}  // namespace

void addDamagedCommand(CommandLine& line) {
    DamageOptions& o = line.own<DamageOptions>();
    CLI::App& command = line.addCommand("damaged", "files and directories that unreadable sectors or their chains damage", [&o] {
        Session s;
        if (const int rc = open(o, s, o.fat == kFatMerged); rc != kExitOk) return rc;
        return print(damagedOutput(s.f, copyOf(chosenFat(s.f, o.fat)), o.json));
    });
    addSourceOptions(line, command, o);
    line.addOption(command, "--fat", base::tr("--fat attend 1, 2 ou merged"), [&o](const std::string& v) { return parseFat(v, o.fat); });
    line.addFlag(command, "--json", o.json);
}

void addFatdiffCommand(CommandLine& line) {
    DamageOptions& o = line.own<DamageOptions>();
    CLI::App& command = line.addCommand("fatdiff", "every cluster whose entries differ between the two FATs", [&o] {
        Session s;
        if (const int rc = open(o, s, false); rc != kExitOk) return rc;
        return print(fatdiffOutput(s.f, o.json));
    });
    addSourceOptions(line, command, o);
    line.addFlag(command, "--json", o.json);
}

}  // namespace cli
