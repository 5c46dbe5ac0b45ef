#include "cli/Session.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string_view>
#include <vector>

#include "analysis/Driver.h"
#include "disk/Formats.h"
#include "disk/Identification.h"
#include "disk/SectorReader.h"

namespace cli {

void addSourceOptions(CommandLine& line, CLI::App& command, Source& into) {
    line.addPositional(command, "IMAGE", [&into](const std::string& v) {
        into.image = v;
        return std::string();
    });
    line.addOption(command, "--map", "--map attend un fichier", [&into](const std::string& v) {
        into.mapPath = v;
        return std::string();
    });
    constexpr const char* kBadFormat = "--format attend un numéro de format de 0 à 12";
    line.addOption(command, "--format", kBadFormat, [&into](const std::string& v) {
        unsigned row = 0;
        const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), row);
        if (v.empty() || ec != std::errc{} || end != v.data() + v.size() || row > 12) return std::string(kBadFormat);
        into.format = static_cast<std::uint8_t>(row);
        return std::string();
    });
    line.addFlag(command, "--no-filler", into.noFiller);
    line.addCheck(command, [&into] { return into.image.empty() ? std::string("il manque l'image") : std::string(); });
}

std::string openAndAnalyse(const Source& source, Session& s, std::vector<std::string>* notes) {
    const auto note = [notes](const std::string& text) {
        if (notes != nullptr)
            notes->push_back(text);
        else
            std::fprintf(stderr, "dravine-cli: %s\n", text.c_str());
    };
    std::vector<std::string> diskArgs{source.image};
    if (!source.mapPath.empty()) {
        diskArgs.push_back("--map");
        diskArgs.push_back(source.mapPath);
    }
    const disk::DiskArguments parsed = disk::parseDiskArguments(diskArgs);
    if (!parsed.error.empty()) return parsed.error;
    if (disk::pathKind(source.image) == disk::PathKind::Missing) return "image introuvable : " + source.image;
    if (parsed.drive != 0 || parsed.a.path.empty()) return "ce n'est pas une image ni un périphérique : " + source.image;
    s.drives.setSource(0, parsed.a);
    s.drives.setFillerUnreadable(!source.noFiller);
    if (const auto error = s.drives.validate(0)) return *error;
    for (const std::string& note : s.drives.notes(0))
        std::fprintf(stderr, "dravine-cli: note : %s\n", interaction::ConsoleInteraction::oneLine(note).c_str());

    interaction::tFenetrePrincipale& f = s.f;
    f.Disque = &s.drives;
    f.Dialogue = &s.console;
    analysis::INITIALISATION_CHAMPS_ANALYSE(f);
    f.Lecteur = 0;

    const std::uint8_t status = disk::lireSecteurLogique(f, 0);
    if (status == disk::kStatusNoMedium) return "aucune disquette dans " + source.image;
    // The same proposal as the window's disk type dialog opens on; where the window would leave
    // the choice to the user, --format, else the row of the image's size, else row 10.
    const disk::Proposal proposal = disk::proposeFormat(f, status);
    f.NumeroFormat = proposal.numeroFormat;
    const bool fallback = proposal.basis == disk::Basis::MediumSize || proposal.basis == disk::Basis::Nothing ||
                          (proposal.basis == disk::Basis::ValuesRead && source.format);
    const char* why = status == disk::kStatusOk ? "les données du secteur d'amorçage semblent absurdes"
                                                : "le secteur d'amorçage est illisible";
    if (proposal.basis == disk::Basis::ValuesRead && !source.format) {
        const disk::tFormatDisquette& F = f.F();
        note("note : les données du secteur d'amorçage ne correspondent à aucun format connu "
             "mais décrivent une disquette qui tient dans l'image ; elles sont utilisées (faces : " +
             std::to_string(F[disk::id_NbFaces]) + ", pistes : " + std::to_string(F[disk::id_NbPistesFace]) +
             ", secteurs par piste : " + std::to_string(F[disk::id_NbSecteursPiste]) +
             ", secteurs par cluster : " + std::to_string(F[disk::id_NbSecteursCluster]) + ")");
    }
    if (fallback) {
        f.NumeroFormat = source.format.value_or(proposal.basis == disk::Basis::MediumSize ? proposal.numeroFormat : 10);
        std::string label(disk::libelleFormat(f.NumeroFormat));
        std::replace(label.begin(), label.end(), '\t', '/');
        note(std::string("attention : ") + why + " ; format n° " + std::to_string(f.NumeroFormat) + " utilisé (" + label +
             ")");
    }
    if (const std::string_view refusal = disk::formatHorsLimites(f.F()); !refusal.empty()) return std::string(refusal);

    f.NbSecteurs = disk::nbSecteurs(f.F());
    f.ZoneFichiers = disk::zoneFichiers(f.F());
    s.console.keepTitle = analysis::kTitreRapport;
    {
        interaction::PositionGardee keep(f);
        analysis::ANALYSE_DISQUETTE(f);
    }
    return {};
}

}  // namespace cli
