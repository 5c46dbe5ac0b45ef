#include "cli/Info.h"

#include <algorithm>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "cli/ExitCodes.h"
#include "cli/Session.h"
#include "analysis/Plural.h"
#include "disk/Container.h"
#include "disk/DriveTable.h"
#include "disk/FluxDisk.h"
#include "disk/Formats.h"
#include "disk/SourceFactory.h"
#include "disk/FillerDisk.h"
#include "disk/SourceSurvey.h"
#include "interaction/MainState.h"

namespace cli {

namespace {

std::string statusText(std::uint8_t status) {
    switch (status) {
    case disk::kStatusSectorNotFound: return "secteur introuvable";
    case disk::kStatusCrcError: return "erreur de données";
    case disk::kStatusControllerFailure: return "source inutilisable";
    case disk::kStatusNoMedium: return "pas de disquette";
    default: return "erreur";
    }
}

std::string hex2(std::uint8_t v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%02X", static_cast<unsigned>(v));
    return buf;
}

std::string formatLabel(std::uint8_t row) {
    std::string label(disk::rowLabel(row));
    std::replace(label.begin(), label.end(), '\t', '/');
    return label;
}

// The label of an unofficial format carries its own parentheses.
std::string parenthesised(const std::string& label) {
    return !label.empty() && label.front() == '(' ? label : "(" + label + ")";
}

// Each line after the first indented, so a comment of several lines stays under its title.
std::string indented(const std::string& text) {
    std::string out;
    for (const char c : text) {
        out += c;
        if (c == '\n') out += "    ";
    }
    return out;
}

std::string fluxState(const disk::FluxSectorReport& r) {
    const disk::SectorVerdict& v = r.verdict;
    std::string out;
    if (v.status == disk::kStatusOk)
        out = "lu";
    else if (v.revolutionsHeld == 0)
        out = "absent, aucun ID (" + hex2(v.status) + ")";
    else if (v.noData)
        out = "ID sans données (" + hex2(v.status) + ")";
    else
        out = "illisible (" + hex2(v.status) + ")";
    out += ", " + analysis::plural(v.revolutionsHeld, "révolution", "révolutions") + ", " +
           analysis::plural(v.goodCopies, "copie bonne", "copies bonnes");
    if (v.vote) out += ", par vote";
    // Revolutions are counted from 1 for people, as the capture tools show them.
    if (r.recoveredLate() && !v.vote) out += ", à la révolution " + std::to_string(v.firstGood + 1);
    if (v.weak) out += ", faible";
    if (v.deleted) out += ", données effacées";
    return out;
}

nlohmann::json fluxJson(disk::FluxDisk& flux, const std::vector<disk::FluxSectorReport>& sectors) {
    nlohmann::json list = nlohmann::json::array();
    for (const disk::FluxSectorReport& r : sectors) {
        const disk::SectorVerdict& v = r.verdict;
        list.push_back({{"cylinder", r.cylinder},
                        {"head", r.head},
                        {"sector", r.sector},
                        {"status", v.status},
                        {"revolutions", v.revolutionsHeld},
                        {"good_copies", v.goodCopies},
                        {"first_good_revolution", v.firstGood >= 0 ? nlohmann::json(v.firstGood + 1) : nlohmann::json(nullptr)},
                        {"later_revolution", r.recoveredLate() && !v.vote},
                        {"vote", v.vote},
                        {"weak", v.weak},
                        {"missing", v.revolutionsHeld == 0},
                        {"no_data", v.noData},
                        {"deleted", v.deleted}});
    }
    nlohmann::json foreign = nlohmann::json::array();
    for (const disk::IdMismatch& m : flux.mismatches())
        foreign.push_back({{"cylinder", m.cylinder},
                           {"head", m.head},
                           {"id_cylinder", m.idCylinder},
                           {"id_head", m.idHead},
                           {"id_sector", m.idSector}});
    nlohmann::json out{{"revolutions", flux.revolutions()}, {"sectors", std::move(list)}, {"foreign_ids", std::move(foreign)}};
    if (flux.doubleStepped()) out["double_step"] = true;
    return out;
}

std::string fluxText(disk::FluxDisk& flux, const std::vector<disk::FluxSectorReport>& sectors) {
    std::string out = "Secteurs de la capture (" + analysis::plural(flux.revolutions(), "révolution", "révolutions") +
                      " lues) :\n";
    if (flux.doubleStepped())
        out += "  disque de 40 pistes lu sur un lecteur de 80 pistes : la piste N est lue sur la piste physique 2N\n";
    for (const disk::FluxSectorReport& r : sectors)
        out += "  piste " + std::to_string(r.cylinder) + ", face " + std::to_string(r.head) + ", secteur " +
               std::to_string(r.sector) + " : " + fluxState(r) + "\n";
    for (const disk::IdMismatch& m : flux.mismatches())
        out += "  ID d'une autre piste sur la piste " + std::to_string(m.cylinder) + ", face " + std::to_string(m.head) +
               " : cylindre " + std::to_string(m.idCylinder) + ", face " + std::to_string(m.idHead) + ", secteur " +
               std::to_string(m.idSector) + "\n";
    return out;
}

}  // namespace

std::string fillerLine(disk::DriveTable& drives, const interaction::tFenetrePrincipale& f) {
    return drives.fillerLine(f.Lecteur, f.F()[disk::id_NbOctetsSecteur], f.NbSecteurs);
}

int info(disk::DriveTable& drives, const interaction::tFenetrePrincipale& f, bool json, bool sectors) {
    const std::uint8_t drive = f.Lecteur;
    disk::FluxDisk* flux = drives.flux(drive);
    std::vector<disk::FluxSectorReport> fluxSectors;
    if (flux) {
        (void)flux->geometry();   // for the container's own geometry below
        if (sectors) fluxSectors = flux->survey();
    }
    const disk::Geometry g = f.geometry();
    const auto unreadable = disk::unreadableSectors(drives, drive, g, f.NbSecteurs);
    const std::optional<disk::ContainerInfo> c = drives.containerInfo(drive);
    const disk::ContainerKind kind = c ? c->kind : disk::ContainerKind::Raw;
    const disk::FillerDisk* filler = drives.filler(drive);
    const std::size_t fillerCount = filler ? filler->countFiller(g.bytesPerSector, f.NbSecteurs) : 0;
    const disk::SourceSpec& where = drives.source(drive);

    if (json) {
        nlohmann::json j;
        j["path"] = where.path;
        j["container"] = std::string(disk::containerKey(kind));
        j["container_name"] = std::string(disk::containerName(kind));
        j["member"] = c && !c->member.empty() ? nlohmann::json(c->member) : nlohmann::json(nullptr);
        j["member_container"] =
            c && !c->member.empty() ? nlohmann::json(std::string(disk::containerKey(c->memberKind))) : nlohmann::json(nullptr);
        j["creator"] = c && !c->creator.empty() ? nlohmann::json(c->creator) : nlohmann::json(nullptr);
        j["comment"] = c && !c->comment.empty() ? nlohmann::json(c->comment) : nlohmann::json(nullptr);
        j["damage"] = c && !c->damage.empty() ? nlohmann::json(c->damage) : nlohmann::json(nullptr);
        if (c && c->geometry)
            j["geometry"] = {{"cylinders", c->geometry->cylinders},
                             {"heads", c->geometry->heads},
                             {"sectors_per_track", c->geometry->sectorsPerTrack},
                             {"bytes_per_sector", c->geometry->bytesPerSector}};
        else
            j["geometry"] = nullptr;
        j["map"] = where.mapPath.empty() ? nlohmann::json(nullptr) : nlohmann::json(where.mapPath);
        j["format"] = f.NumeroFormat;
        j["sectors"] = f.NbSecteurs;
        j["filler_sectors"] = filler ? nlohmann::json(fillerCount) : nlohmann::json(nullptr);
        j["filler_unreadable"] = drives.fillerUnreadable();
        nlohmann::json list = nlohmann::json::array();
        for (const disk::UnreadableSector& u : unreadable)
            list.push_back({{"sector", u.sector},
                            {"track", u.track},
                            {"head", u.head},
                            {"sector_in_track", u.sectorInTrack},
                            {"status", u.status}});
        j["unreadable"] = std::move(list);
        nlohmann::json numbers = nlohmann::json::array();
        for (const disk::UnreadableSector& u : unreadable) numbers.push_back(u.sector);
        j["unreadable_sectors"] = std::move(numbers);
        if (sectors) j["flux"] = flux ? fluxJson(*flux, fluxSectors) : nlohmann::json(nullptr);
        const std::string out = j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
        std::fwrite(out.data(), 1, out.size(), stdout);
        return kExitOk;
    }

    std::string out = "Fichier : " + where.path + "\n";
    out += "Conteneur : " + std::string(disk::containerName(kind)) + "\n";
    if (c && !c->member.empty())
        out += "Contenu de l'archive : " + c->member + " (" + std::string(disk::containerName(c->memberKind)) + ")\n";
    if (c && !c->creator.empty()) out += "Créé par : " + c->creator + "\n";
    if (c && !c->comment.empty()) out += "Commentaire : " + indented(c->comment) + "\n";
    if (c && c->geometry) {
        const disk::ContainerGeometry& cg = *c->geometry;
        out += "Géométrie du conteneur : " + analysis::plural(cg.cylinders, "cylindre", "cylindres") + ", " +
               analysis::plural(cg.heads, "face", "faces") + ", " + analysis::plural(cg.sectorsPerTrack, "secteur", "secteurs") +
               " de " + std::to_string(cg.bytesPerSector) + " octets par piste\n";
    }
    if (c && !c->damage.empty()) out += "État du conteneur : " + c->damage + "\n";
    if (!where.mapPath.empty()) out += "Carte : " + where.mapPath + "\n";
    out += "Format : n° " + std::to_string(f.NumeroFormat) + " " + parenthesised(formatLabel(f.NumeroFormat)) + ", " +
           std::to_string(f.NbSecteurs) + " secteurs\n";
    if (filler && fillerCount > 0) out += fillerLine(drives, f) + "\n";
    out += "Secteurs illisibles : " + std::to_string(unreadable.size()) + "\n";
    for (const disk::UnreadableSector& u : unreadable)
        out += "  " + std::to_string(u.sector) + " (piste " + std::to_string(u.track) + ", face " + std::to_string(u.head) +
               ", secteur " + std::to_string(u.sectorInTrack) + ") : " + statusText(u.status) + " (" + hex2(u.status) + ")\n";
    if (sectors)
        out += flux ? fluxText(*flux, fluxSectors) : "Secteurs de la capture : la source n'est pas une capture de flux.\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
    return kExitOk;
}

namespace {

struct InfoArguments : Source {
    bool json = false;
    bool sectors = false;
};

}  // namespace

void addInfoCommand(CommandLine& line) {
    InfoArguments& a = line.own<InfoArguments>();
    CLI::App& command = line.addCommand("info", "the container, its geometry and comment, and its unreadable sectors",
                                        [&a] {
                                            Session s;
                                            if (const std::string error = openAndAnalyse(a, s); !error.empty()) {
                                                std::fprintf(stderr, "dravine-cli: %s\n",
                                                             interaction::ConsoleInteraction::oneLine(error).c_str());
                                                return kExitUsage;
                                            }
                                            return info(s.drives, s.f, a.json, a.sectors);
                                        });
    addSourceOptions(line, command, a);
    line.addFlag(command, "--json", a.json);
    line.addFlag(command, "--sectors", a.sectors);
}

}  // namespace cli
