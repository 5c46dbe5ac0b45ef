#include "interaction/MainController.h"

#include <algorithm>

#include "analysis/UsageMap.h"
#include "base/Commands.h"
#include "base/Translate.h"
#include "disk/Identification.h"
#include "disk/SectorReader.h"

namespace interaction {

using namespace base::commands;

MainController::MainController(disk::DiskService* disk, Interaction* interaction, AnalysisProcedure analyse)
    : m_analyse(std::move(analyse)) {
    m_f.Disque = disk;
    m_f.Dialogue = interaction;
}

void MainController::forgetDisk() {
    analysis::DESALLOCATION_VARIABLES_DYNAMIQUES(m_f);
    analysis::INITIALISATION_CHAMPS_ANALYSE(m_f.volume(), m_f.findings());
}

bool MainController::newDisk() { return NOUVELLE_DISQUETTE(m_f, m_analyse); }

OpenedDisk MainController::openWithoutQuestions(std::optional<std::uint8_t> format, bool analyse) {
    OpenedDisk opened;
    tFenetrePrincipale& f = m_f;
    analysis::INITIALISATION_CHAMPS_ANALYSE(f.volume(), f.findings());
    f.Lecteur = 0;

    const std::uint8_t status = disk::readLogicalSector(f, 0);
    if (status == disk::kStatusNoMedium) {
        opened.noMedium = true;
        return opened;
    }
    // The same proposal as the window's disk type dialog opens on.
    const disk::Proposal proposal = disk::proposeFormat(f, status);
    if (!proposal.refusal.empty()) {
        // Never analysed at another size, whatever row was asked for.
        opened.refusal = proposal.refusal;
        return opened;
    }
    f.NumeroFormat = proposal.row;
    const bool fallback = proposal.basis == disk::Basis::MediumSize || proposal.basis == disk::Basis::Nothing ||
                          (proposal.basis == disk::Basis::ValuesRead && format);
    const char* why = status == disk::kStatusOk ? base::tr("les données du secteur d'amorçage semblent absurdes")
                                                : base::tr("le secteur d'amorçage est illisible");
    if (proposal.basis == disk::Basis::ValuesRead && !format) {
        const disk::tFormatDisquette& F = f.F();
        opened.notes.push_back(base::format(
            base::tr("note : les données du secteur d'amorçage ne correspondent à aucun format connu mais décrivent une "
                     "disquette qui tient dans l'image ; elles sont utilisées (faces : %1, pistes : %2, secteurs par piste : "
                     "%3, secteurs : %4, secteurs par cluster : %5)"),
            {std::to_string(F[disk::id_NbFaces]), std::to_string(F[disk::id_NbPistesFace]),
             std::to_string(F[disk::id_NbSecteursPiste]), std::to_string(f.diskSectors()),
             std::to_string(F[disk::id_NbSecteursCluster])}));
    }
    if (fallback) {
        f.NumeroFormat = format.value_or(proposal.basis == disk::Basis::MediumSize ? proposal.row : 10);
        std::string label(disk::rowLabel(f.NumeroFormat));
        std::replace(label.begin(), label.end(), '\t', '/');
        opened.notes.push_back(
            base::format(base::tr("attention : %1 ; format n° %2 utilisé (%3)"), {why, std::to_string(f.NumeroFormat), label}));
    }
    if (const std::string_view refusal = disk::formatBeyondLimits(f.F(), f.diskSectors()); !refusal.empty()) {
        opened.refusal = std::string(refusal);
        return opened;
    }
    f.NbSecteurs = static_cast<std::uint16_t>(f.diskSectors());   // at most 9360: checked above
    f.ZoneFichiers = disk::fileAreaStart(f.F());
    if (analyse && m_analyse) {
        disk::PositionGuard keep(f);
        m_analyse(f.volume(), f.findings());
    }
    return opened;
}

std::optional<std::uint16_t> MainController::navigationTarget(std::uint16_t command) const {
    const auto& F = m_f.F();
    const int S = m_f.SecteurLogique;
    const int N = m_f.NbSecteurs;
    if (N == 0) return std::nullopt;   // no disk open
    const int last = N - 1;
    std::optional<int> target;
    switch (command) {
        case cm_Debut: if (S > 0) target = 0; break;
        case cm_FAT1: target = disk::firstFat1Sector(F); break;
        case cm_FAT2: target = disk::firstFat2Sector(F); break;
        case cm_Racine: target = disk::firstRootSector(F); break;
        case cm_ZoneFichiers: target = disk::fileAreaStart(F); break;
        case cm_Fin: if (S < last) target = last; break;
        case cm_SecteurPrec: if (S > 0) target = S - 1; break;
        case cm_SecteurSuiv: if (S < last) target = S + 1; break;
        case cm_10Prec: if (S > 0) target = S <= 10 ? 0 : S - 10; break;
        case cm_10Suiv: if (S < last) target = S + 10 >= last ? last : S + 10; break;
        case cm_100Prec: if (S > 0) target = S <= 100 ? 0 : S - 100; break;
        case cm_100Suiv: if (S < last) target = S + 100 >= last ? last : S + 100; break;
        default: break;
    }
    if (!target) return std::nullopt;
    return static_cast<std::uint16_t>(*target);
}

void MainController::moveTo(std::uint16_t n) {
    m_f.SecteurLogique = n;
    disk::CALCUL_COORDONNEES_PHYSIQUES(m_f);
}

bool MainController::readCurrentSector() {
    if (disk::LECTURE_SECTEUR(m_f) == disk::kStatusOk) return true;
    if (m_f.Dialogue != nullptr)
        m_f.Dialogue->messageBox(base::tr("Erreur"),
                                 base::format(base::tr("Impossible de lire le secteur n° %1"), {std::to_string(m_f.SecteurLogique)}),
                                 Icon::Exclamation, Buttons::Ok);
    m_f.ContenuSecteur.fill(0xFF);
    return false;
}

std::pair<std::size_t, std::size_t> MainController::highlightedBytes(const Highlight& s, std::uint16_t n) const {
    if (!s.active || n < s.sector) return {0, 0};
    if (n == s.sector) return {s.start, std::size_t{s.start} + s.length};
    // The sectors after it hold the rest of the match, from their first byte on.
    const std::size_t size = std::min<std::size_t>(m_f.F()[disk::id_NbOctetsSecteur], m_f.ContenuSecteur.size());
    const std::size_t before = (std::size_t{n} - s.sector - 1) * size;
    if (size == 0 || before >= s.rest) return {0, 0};
    return {0, std::min<std::size_t>(size, s.rest - before)};
}

Added MainController::addSectors(std::span<const std::int32_t> values, const analysis::tDonneesFichier* emptyFile) {
    if (!values.empty()) {
        m_sectorList.add(values);
        return Added::Sectors;
    }
    if (emptyFile == nullptr || !m_f.trimRebuiltFile || !m_sectorList.empty()) return Added::Nothing;
    m_sectorList.pickEmptyFile(*emptyFile);
    return Added::EmptyFile;
}

bool MainController::insertSectors(std::span<const std::int32_t> values) {
    if (values.empty()) return false;
    m_sectorList.insertBeforeCurrent(values);
    return true;
}

void MainController::addCurrentSector() {
    const std::int32_t v = recovery::valeurSecteur(m_f.SecteurLogique, recovery::kListFat1);
    m_sectorList.add({&v, 1});
}

void MainController::insertCurrentSector() {
    const std::int32_t v = recovery::valeurSecteur(m_f.SecteurLogique, recovery::kListFat1);
    m_sectorList.insertBeforeCurrent({&v, 1});
}

bool MainController::runRebuild(const std::function<void()>& work) {
    if (m_rebuildRunning) return false;
    struct Running {
        bool& flag;
        explicit Running(bool& f) : flag(f) { flag = true; }
        ~Running() { flag = false; }
        Running(const Running&) = delete;
        Running& operator=(const Running&) = delete;
    } running(m_rebuildRunning);
    work();
    return true;
}

std::optional<recovery::RebuildResult> MainController::rebuildList() {
    std::optional<recovery::RebuildResult> result;
    (void)runRebuild([&] {
        // A copy: the content window's commands may add to the list while a question waits.
        const std::vector<std::int32_t> items = m_sectorList.items();
        if (items.empty() && m_sectorList.emptyFile() != nullptr && m_f.trimRebuiltFile)
            result = recovery::rebuildEmptyFile(m_f, m_f.Repertoire, *m_sectorList.emptyFile());
        else
            result = recovery::IDRECUPERER(m_f, m_f, m_f.Repertoire, m_f.trimRebuiltFile, items, m_sectorList.guessedFile());
    });
    return result;
}

recovery::WriteResult MainController::writeList(const std::string& path, const recovery::WriteOptions& options) {
    return recovery::writeSectors(m_f, m_sectorList.sectors(), path, options);
}

}  // namespace interaction
