#include "analysis/Driver.h"

#include <algorithm>
#include <array>
#include <optional>
#include <span>

#include "analysis/Consistency.h"
#include "analysis/Damage.h"
#include "analysis/Deleted.h"
#include "analysis/FatAnalysis.h"
#include "analysis/MergedCopy.h"
#include "analysis/Plural.h"
#include "analysis/Tree.h"
#include "analysis/UsageMap.h"
#include "disk/Identification.h"
#include "disk/ReadCache.h"
#include "interaction/MainState.h"

namespace analysis {
namespace {

using interaction::Buttons;
using interaction::Icon;

constexpr std::array<std::string_view, 5> kOperationLabels{
    "Comparaison des FATs 1 et 2",
    "Analyse de la FAT 1",
    "Analyse de la FAT 2",
    "Création de l'arborescence des fichiers (FAT 1)",
    "Création de l'arborescence des fichiers (FAT 2)",
};
constexpr std::array<std::string_view, 3> kResultLabels{"OK", "Erreur !", "Pas d'application"};

constexpr std::string_view kA12 = "     Module de récupération (F6) avec la FAT 1 ou 2.";
constexpr std::string_view kA1 = "     Module de récupération (F6) avec la FAT 1.";
constexpr std::string_view kA2 = "     Module de récupération (F6) avec la FAT 2.";
constexpr std::string_view kP = "     Parcourir la disquette manuellement.";
constexpr std::string_view kE = "     Eventuellement, parcourir la disquette manuellement.";

// The first row of the advice table that matches: which copy, and whether browsing by hand is
// suggested as well.
struct AdviceRow {
    Advice advice;
    bool eventually = false;
};

AdviceRow adviceRow(std::uint16_t N, bool fat1, bool tree1, bool fat2, bool tree2) {
    if (N >= 2) {
        if (fat1 && fat2) return {Advice::Browse};
        if (fat1) return {Advice::Fat2, tree2};
        if (tree1) {
            if (fat2) return {Advice::Fat1, true};
            return tree2 ? AdviceRow{Advice::Either, true} : AdviceRow{Advice::Fat2};
        }
        // A sound FAT 1 and tree: FAT 2 is offered as well only when it is as sound.
        return {fat2 || tree2 ? Advice::Fat1 : Advice::Either};
    }
    if (N == 1) return {Advice::Fat1, tree1};
    return {Advice::Browse};
}

std::string advice(const AdviceRow& row) {
    std::string t;
    switch (row.advice) {
    case Advice::Fat1: t = kA1; break;
    case Advice::Fat2: t = kA2; break;
    case Advice::Either: t = kA12; break;
    case Advice::Browse: t = kP; break;
    }
    if (row.eventually) t += "\n\r" + std::string(kE);
    return t;
}

AdviceRow adviceRow(const interaction::tFenetrePrincipale& f) {
    return adviceRow(f.F()[disk::id_NbFATs], f.ErreurFAT1, f.ErreurArborescence1, f.ErreurFAT2, f.ErreurArborescence2);
}

// The line that follows the advice when the advised copy is the merged one: what it brings back.
// A merged copy that designates FAT 1 or FAT 2 (identical copies, most disks) is that copy, which
// the advice names already: the report stays as it was.
std::string mergedYieldLine(const interaction::tFenetrePrincipale& f) {
    if (!f.mergedMap || f.mergedMap == f.TabSecteurs1 || f.mergedMap == f.TabSecteurs2 ||
        advisedCopyOf(f) != Copy::Merged)
        return {};
    const CopyYield y = copyYield(f, Copy::Merged);
    std::string t = "La FAT fusionnée récupère " + plural(y.files, "fichier", "fichiers");
    if (y.touched > 0) t += ", dont " + plural(y.touched, "touché", "touchés") + " par des secteurs illisibles";
    return t + ".";
}

std::string_view copyState(bool missing, bool damaged) {
    if (missing) return "inexistante.";
    return damaged ? "endommagée." : "correcte.";
}

// The progress dialog's calls, made only when there is someone to show them to.
// Each result is kept in the outcome as well.
struct ProgressCalls {
    interaction::Interaction* ui;
    AnalysisOutcome* outcome;
    void operation(std::uint8_t n) const {
        if (ui != nullptr) ui->progressOperation(n, operationLabel(n));
    }
    void result(std::uint8_t n, std::int16_t r) const {
        if (n < outcome->results.size()) outcome->results[n] = r;
        if (ui != nullptr) ui->progressResult(n, resultLabel(r));
    }
};

constexpr std::string_view kBlankDisk =
    "La disquette est vierge : secteur d'amorçage, FATs et répertoire racine ne contiennent que des zéros.";

bool allZero(std::span<const std::uint8_t> bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

std::span<const std::uint8_t> sectorBytes(const interaction::tFenetrePrincipale& f) {
    return {f.ContenuSecteur.data(), std::min<std::size_t>(f.F()[disk::id_NbOctetsSecteur], f.ContenuSecteur.size())};
}

// The analysis reads a sector good at most once: the comparison of the copies and the analysis
// of FAT 1 read the same sectors, and so do the trees and the scan for deleted entries, and on a
// drive each read costs a revolution and wear. A sector that failed is read again each time, with
// its retries. For the analysis only: afterwards the sectors are read from the disk again.
class SectorMemo {
public:
    explicit SectorMemo(interaction::tFenetrePrincipale& f) : m_f(f), m_disk(f.Disque) {
        if (m_disk == nullptr) return;
        m_memo.emplace(*m_disk, disk::ReadCache::Fetch::Sector);
        m_f.Disque = &*m_memo;
    }
    ~SectorMemo() {
        if (m_memo && m_f.Disque == &*m_memo) m_f.Disque = m_disk;
    }
    SectorMemo(const SectorMemo&) = delete;
    SectorMemo& operator=(const SectorMemo&) = delete;

private:
    interaction::tFenetrePrincipale& m_f;
    disk::DiskService* m_disk;
    std::optional<disk::ReadCache> m_memo;
};

// What the analysis knows of the boot sector: read again (a sector that already failed is not
// tried once more), its media byte, and whether it holds only zeros.
struct BootSectorSeen {
    std::optional<std::uint8_t> media;   // nothing: unreadable, or a blank parameter block
    bool zero = false;
};
BootSectorSeen bootSectorSeen(interaction::tFenetrePrincipale& f) {
    BootSectorSeen seen;
    if (f.readLog.failed[0]) return seen;
    // The identification has read it already, as a rule: its bytes are taken as they were read.
    std::span<const std::uint8_t> boot = f.readLog.boot;
    if (boot.empty() || boot.size() != sectorBytes(f).size()) {
        if (disk::readLogicalSector(f, 0) != disk::kStatusOk) return seen;
        boot = sectorBytes(f);
    }
    seen.zero = allZero(boot);
    if (!disk::blankParameterBlock(boot)) seen.media = boot.size() > disk::kOffMedia ? boot[disk::kOffMedia] : 0;
    return seen;
}

// A copy whose first entry is not the one its formatter wrote for the boot sector's media byte
// (the row's own when the boot sector gives none) is damaged; a first FAT sector that could not be
// read says so already.
bool firstEntryWrong(const interaction::tFenetrePrincipale& f, const FatImage* image, std::uint8_t media) {
    if (image == nullptr || std::find(image->unreadable.begin(), image->unreadable.end(), 0u) != image->unreadable.end())
        return false;
    return fatEntry(f, image->bytes, 0) != expectedFirstEntry(f, media);
}

// Only zeros in the boot sector, in both FAT copies as read, and in every root directory sector.
bool blankDisk(interaction::tFenetrePrincipale& f, const BootSectorSeen& boot) {
    if (!boot.zero) return false;
    for (const FatImage* image : {f.fatImage1.get(), f.fatImage2.get()})
        if (image != nullptr && (!image->unreadable.empty() || !allZero(image->bytes))) return false;
    if (f.fatImage1 == nullptr) return false;
    const auto& row = f.F();
    const std::uint32_t first = disk::firstRootSector(row);
    for (std::uint32_t i = 0; i < std::max<std::uint32_t>(row[disk::id_NbSecteursRacine], 1); ++i)
        if (disk::readLogicalSector(f, disk::u16(first + i)) != disk::kStatusOk || !allZero(sectorBytes(f))) return false;
    return true;
}

}  // namespace

std::string_view operationLabel(std::uint8_t operation) {
    return operation < kOperationLabels.size() ? kOperationLabels[operation] : std::string_view{};
}

std::string_view resultLabel(std::int16_t result) {
    return result >= 0 && static_cast<std::size_t>(result) < kResultLabels.size()
               ? kResultLabels[static_cast<std::size_t>(result)]
               : std::string_view{};
}

Advice adviceOf(const interaction::tFenetrePrincipale& f) { return adviceRow(f).advice; }

Copy advisedCopyOf(const interaction::tFenetrePrincipale& f) {
    const std::uint16_t N = f.F()[disk::id_NbFATs];
    if (N < 2) return Copy::Fat1;
    if (mergedGain(f) > 0) return Copy::Merged;
    switch (adviceOf(f)) {
    case Advice::Fat1: return Copy::Fat1;
    case Advice::Fat2: return Copy::Fat2;
    default: return mapOf(f, Copy::Merged) != nullptr ? Copy::Merged : Copy::Fat1;
    }
}

Copy advisedCopy(interaction::tFenetrePrincipale& f) {
    if (f.F()[disk::id_NbFATs] >= 2) (void)ensureMerged(f);
    return advisedCopyOf(f);
}

std::string TEXTE_RAPPORT(const interaction::tFenetrePrincipale& f) {
    const std::uint16_t N = f.F()[disk::id_NbFATs];
    std::string t;
    t += "FAT 1 : ";
    t += copyState(N == 0, f.ErreurFAT1);
    t += "\n\r";
    t += "     Arborescence de fichiers : ";
    t += copyState(N == 0, f.ErreurArborescence1);
    t += "\n\r";
    t += "FAT 2 : ";
    t += copyState(N < 2, f.ErreurFAT2);
    t += "\n\r";
    t += "     Arborescence de fichiers : ";
    t += copyState(N < 2, f.ErreurArborescence2);
    t += "\n\r\n\r";
    t += "Méthode de travail conseillée :";
    t += "\n\r";
    t += advice(adviceRow(f));
    if (const std::string yield = mergedYieldLine(f); !yield.empty()) t += "\n\r" + yield;
    std::string rest = f.blankDisk ? std::string(kBlankDisk) : std::string();
    for (const std::string& more : {damageLines(f), f.deletedAndLostLines}) {
        if (more.empty()) continue;
        if (!rest.empty()) rest += "\n\r";
        rest += more;
    }
    if (!rest.empty()) t += "\n\r\n\r" + rest;
    return t;
}

void ANALYSE_DISQUETTE(interaction::tFenetrePrincipale& f) {
    using namespace interaction;
    DESALLOCATION_VARIABLES_DYNAMIQUES(f);
    f.lastAnalysis = {};
    f.ErreurFAT1 = false;
    f.ErreurFAT2 = false;
    f.FATsIdentiques = false;
    f.blankDisk = false;

    const std::string_view refusal = disk::formatBeyondLimits(f.F(), f.diskSectors());
    if (!refusal.empty()) {
        // Nothing can be indexed safely: no map, no tree, and a report that says so.
        f.ErreurFAT1 = true;
        f.ErreurFAT2 = true;
        f.ErreurArborescence1 = true;
        f.ErreurArborescence2 = true;
        if (f.Dialogue != nullptr) (void)f.Dialogue->messageBox("Erreur", refusal, Icon::Exclamation, Buttons::Ok);
        return;
    }

    f.lastAnalysis.analysed = true;
    const SectorMemo memo(f);
    const std::uint16_t N = f.F()[disk::id_NbFATs];
    Interaction* ui = f.Dialogue;
    const ProgressCalls dlg{ui, &f.lastAnalysis};
    if (ui != nullptr) ui->progressBegin();

    // Comparison.
    dlg.operation(ops_ComparaisonFATs);
    std::int16_t result = ops_PasDApplication;
    if (N >= 2) {
        f.FATsIdentiques = FATS_IDENTIQUES(f);
        result = f.FATsIdentiques ? ops_OK : ops_Erreur;
    }
    // A FAT the disk has makes its command available again after a disk that lacked it.
    if (ui != nullptr) {
        ui->enableCommand(interaction::cm_FAT2, N >= 2);
        ui->enableCommand(interaction::cm_FAT1, N >= 1);
    }
    dlg.result(ops_ComparaisonFATs, result);

    // FAT 1.
    dlg.operation(ops_AnalyseFAT1);
    std::int16_t resultFat1 = ops_PasDApplication;
    if (N >= 1) resultFat1 = ANALYSE_FAT(f, 1) ? ops_OK : ops_Erreur;
    dlg.result(ops_AnalyseFAT1, resultFat1);

    // FAT 2.
    dlg.operation(ops_AnalyseFAT2);
    if (f.FATsIdentiques && resultFat1 == ops_OK) {
        f.TabSecteurs2 = f.TabSecteurs1;
        result = ops_PasDApplication;
    } else if (N >= 2) {
        result = ANALYSE_FAT(f, 2) ? ops_OK : ops_Erreur;
    } else {
        result = ops_PasDApplication;
    }
    dlg.result(ops_AnalyseFAT2, result);

    // Tree of FAT 1.
    dlg.operation(ops_ArborescenceFAT1);
    std::int16_t resultTree1 = ops_PasDApplication;
    if (N >= 1) {
        resultTree1 = !f.TabSecteurs1 ? ops_Erreur : (ANALYSE_ARBORESCENCE(f, 1) == er_Aucune ? ops_OK : ops_Erreur);
    }
    f.ErreurArborescence1 = resultTree1 != ops_OK;
    dlg.result(ops_ArborescenceFAT1, resultTree1);

    // Tree of FAT 2.
    dlg.operation(ops_ArborescenceFAT2);
    if (f.FATsIdentiques && resultTree1 == ops_OK) {
        f.pTeteArbreFAT2 = f.pTeteArbreFAT1;
        result = ops_PasDApplication;
        f.ErreurArborescence2 = false;
    } else if (N >= 2) {
        result = !f.TabSecteurs2 ? ops_Erreur : (ANALYSE_ARBORESCENCE(f, 2) == er_Aucune ? ops_OK : ops_Erreur);
        f.ErreurArborescence2 = result != ops_OK;
    } else {
        result = ops_PasDApplication;
        f.ErreurArborescence2 = true;
    }
    dlg.result(ops_ArborescenceFAT2, result);

    // A first entry the formatter did not write: the copy is damaged, whatever its chains say.
    const BootSectorSeen boot = bootSectorSeen(f);
    const std::uint8_t media = boot.media.value_or(static_cast<std::uint8_t>(f.F()[disk::id_Media]));
    if (N >= 1 && f.TabSecteurs1 && firstEntryWrong(f, f.fatImage1.get(), media)) f.ErreurFAT1 = true;
    if (N >= 2 && f.TabSecteurs2) {
        const bool shared = f.TabSecteurs2 == f.TabSecteurs1;
        if (shared ? firstEntryWrong(f, f.fatImage1.get(), media) : firstEntryWrong(f, f.fatImage2.get(), media))
            f.ErreurFAT2 = true;
    }
    f.blankDisk = blankDisk(f, boot);

    // The comparison stops at the first difference: what the analysis met afterwards counts too.
    evaluateCopies(f);
    if (ui != nullptr && f.reportDamage) (void)ensureMerged(f);

    if (ui != nullptr) {
        ui->progressEnd();
        if (f.reportDeletedAndLost) {
            const auto both = findDeletedAndLostOfCopies(f);
            for (int copy = 1; copy <= std::min<int>(N, 2); ++copy) {
                const std::string line = reportLine(*both[static_cast<std::size_t>(copy - 1)], copy);
                if (line.empty()) continue;
                if (!f.deletedAndLostLines.empty()) f.deletedAndLostLines += "\n\r";
                f.deletedAndLostLines += line;
            }
        }
        f.lastAnalysis.report = TEXTE_RAPPORT(f);
        ui->showReport(f.lastAnalysis.report);
    }
}

}  // namespace analysis
