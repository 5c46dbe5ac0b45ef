#include "cli/Info.h"

#include <algorithm>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "cli/ExitCodes.h"
#include "cli/Session.h"
#include "base/Translate.h"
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

using base::format;
using base::tr;
using base::trn;

std::string statusText(std::uint8_t status) {
    switch (status) {
    case disk::kStatusSectorNotFound: return tr("secteur introuvable");
    case disk::kStatusCrcError: return tr("erreur de données");
    case disk::kStatusControllerFailure: return tr("source inutilisable");
    case disk::kStatusNoMedium: return tr("pas de disquette");
    default: return tr("erreur");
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
        out = tr("lu");
    else if (v.revolutionsHeld == 0)
        out = format(tr("absent, aucun ID (%1)"), {hex2(v.status)});
    else if (v.noData)
        out = format(tr("ID sans données (%1)"), {hex2(v.status)});
    else
        out = format(tr("illisible (%1)"), {hex2(v.status)});
    out += ", " + format(trn("%1 révolution", "%1 révolutions", v.revolutionsHeld), {std::to_string(v.revolutionsHeld)}) + ", " +
           format(trn("%1 copie bonne", "%1 copies bonnes", v.goodCopies), {std::to_string(v.goodCopies)});
    if (v.vote) out += std::string(", ") + tr("par vote");
    // Revolutions are counted from 1 for people, as the capture tools show them.
    if (r.recoveredLate() && !v.vote) out += ", " + format(tr("à la révolution %1"), {std::to_string(v.firstGood + 1)});
    if (v.weak) out += std::string(", ") + tr("faible");
    if (v.deleted) out += std::string(", ") + tr("données effacées");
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
    const std::size_t n = flux.revolutions();
    std::string out = format(tr("Secteurs de la capture (%1 lues) :"),
                             {format(trn("%1 révolution", "%1 révolutions", n), {std::to_string(n)})}) +
                      "\n";
    if (flux.doubleStepped())
        out += "  " + std::string(tr("disque de 40 pistes lu sur un lecteur de 80 pistes : la piste N est lue sur la piste physique 2N")) + "\n";
    for (const disk::FluxSectorReport& r : sectors)
        out += "  " + format(tr("piste %1, face %2, secteur %3 : %4"),
                             {std::to_string(r.cylinder), std::to_string(r.head), std::to_string(r.sector), fluxState(r)}) + "\n";
    for (const disk::IdMismatch& m : flux.mismatches())
        out += "  " + format(tr("ID d'une autre piste sur la piste %1, face %2 : cylindre %3, face %4, secteur %5"),
                             {std::to_string(m.cylinder), std::to_string(m.head), std::to_string(m.idCylinder),
                              std::to_string(m.idHead), std::to_string(m.idSector)}) + "\n";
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
        j["creator"] = c && !c->creator.empty() ? nlohmann::json(c->creator.french) : nlohmann::json(nullptr);
        j["comment"] = c && !c->comment.empty() ? nlohmann::json(c->comment.french) : nlohmann::json(nullptr);
        j["damage"] = c && !c->damage.empty() ? nlohmann::json(c->damage.french) : nlohmann::json(nullptr);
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

    std::string out = format(tr("Fichier : %1"), {where.path}) + "\n";
    out += format(tr("Conteneur : %1"), {disk::containerLabel(kind)}) + "\n";
    if (c && !c->member.empty())
        out += format(tr("Contenu de l'archive : %1 (%2)"), {c->member, disk::containerLabel(c->memberKind)}) + "\n";
    if (c && !c->creator.empty()) out += format(tr("Créé par : %1"), {c->creator.shown}) + "\n";
    if (c && !c->comment.empty())
        out += format(tr("Commentaire : %1"), {indented(c->comment.shown)}) + "\n";
    if (c && c->geometry) {
        const disk::ContainerGeometry& cg = *c->geometry;
        out += format(tr("Géométrie du conteneur : %1, %2, %3 de %4 octets par piste"),
                      {format(trn("%1 cylindre", "%1 cylindres", cg.cylinders), {std::to_string(cg.cylinders)}),
                       format(trn("%1 face", "%1 faces", cg.heads), {std::to_string(cg.heads)}),
                       format(trn("%1 secteur", "%1 secteurs", cg.sectorsPerTrack), {std::to_string(cg.sectorsPerTrack)}),
                       std::to_string(cg.bytesPerSector)}) +
               "\n";
    }
    if (c && !c->damage.empty()) out += format(tr("État du conteneur : %1"), {c->damage.shown}) + "\n";
    if (!where.mapPath.empty()) out += format(tr("Carte : %1"), {where.mapPath}) + "\n";
    out += format(tr("Format : n° %1 %2, %3 secteurs"),
                  {std::to_string(f.NumeroFormat), parenthesised(formatLabel(f.NumeroFormat)), std::to_string(f.NbSecteurs)}) +
           "\n";
    if (filler && fillerCount > 0) out += fillerLine(drives, f) + "\n";
    out += format(tr("Secteurs illisibles : %1"), {std::to_string(unreadable.size())}) + "\n";
    for (const disk::UnreadableSector& u : unreadable)
        out += "  " + format(tr("%1 (piste %2, face %3, secteur %4) : %5 (%6)"),
                             {std::to_string(u.sector), std::to_string(u.track), std::to_string(u.head),
                              std::to_string(u.sectorInTrack), statusText(u.status), hex2(u.status)}) + "\n";
    if (sectors)
        out += flux ? fluxText(*flux, fluxSectors) : std::string(tr("Secteurs de la capture : la source n'est pas une capture de flux.")) + "\n";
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
