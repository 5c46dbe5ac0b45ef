#include "analysis/Driver.h"

#include <algorithm>
#include <array>
#include <optional>
#include <span>

#include "analysis/Consistency.h"
#include "analysis/Damage.h"
#include "analysis/Deleted.h"
#include "analysis/FatAnalysis.h"
#include "analysis/Findings.h"
#include "analysis/MergedCopy.h"
#include "analysis/Plural.h"
#include "analysis/Tree.h"
#include "analysis/UsageMap.h"
#include "analysis/Volume.h"
#include "base/Translate.h"
#include "disk/Identification.h"
#include "disk/ReadCache.h"

namespace analysis {
namespace {

using base::Buttons;
using base::Icon;
using base::count;
using base::format;
using base::tr;
using base::trNoop;

constexpr std::array<const char*, 5> kOperationLabels{
    trNoop("Comparaison des FATs 1 et 2"),
    trNoop("Analyse de la FAT 1"),
    trNoop("Analyse de la FAT 2"),
    trNoop("Création de l'arborescence des fichiers (FAT 1)"),
    trNoop("Création de l'arborescence des fichiers (FAT 2)"),
};
constexpr std::array<const char*, 3> kResultLabels{trNoop("OK"), trNoop("Erreur !"), trNoop("Pas d'application")};

// The indent stays out of the texts: the translations need not repeat it.
constexpr std::string_view kIndent = "     ";
constexpr const char* kA12 = trNoop("Module de récupération (F6) avec la FAT 1 ou 2.");
constexpr const char* kA1 = trNoop("Module de récupération (F6) avec la FAT 1.");
constexpr const char* kA2 = trNoop("Module de récupération (F6) avec la FAT 2.");
constexpr const char* kP = trNoop("Parcourir la disquette manuellement.");
constexpr const char* kE = trNoop("Eventuellement, parcourir la disquette manuellement.");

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
    std::string t(kIndent);
    switch (row.advice) {
    case Advice::Fat1: t += tr(kA1); break;
    case Advice::Fat2: t += tr(kA2); break;
    case Advice::Either: t += tr(kA12); break;
    case Advice::Browse: t += tr(kP); break;
    }
    if (row.eventually) t += "\n\r" + std::string(kIndent) + tr(kE);
    return t;
}

AdviceRow adviceRow(const Volume& f, const Findings& found) {
    return adviceRow(f.F()[disk::id_NbFATs], found.ErreurFAT1, found.ErreurArborescence1, found.ErreurFAT2, found.ErreurArborescence2);
}

// The line that follows the advice when the advised copy is the merged one: what it brings back.
// A merged copy that designates FAT 1 or FAT 2 (identical copies, most disks) is that copy, which
// the advice names already: the report stays as it was.
std::string mergedYieldLine(const Volume& f, const Findings& found) {
    if (!found.mergedMap || found.mergedMap == found.TabSecteurs1 || found.mergedMap == found.TabSecteurs2 ||
        advisedCopyOf(f, found) != Copy::Merged)
        return {};
    const CopyYield y = copyYield(f, found, Copy::Merged);
    if (y.touched == 0) return format(tr("La FAT fusionnée récupère %1."), {count(y.files, "fichier", "fichiers")});
    return format(tr("La FAT fusionnée récupère %1, dont %2 par des secteurs illisibles."),
                  {count(y.files, "fichier", "fichiers"), count(y.touched, "touché", "touchés")});
}

std::string_view copyState(bool missing, bool damaged) {
    if (missing) return tr("inexistante.");
    return damaged ? tr("endommagée.") : tr("correcte.");
}

// The progress dialog's calls, made only when there is someone to show them to.
// Each result is kept in the outcome as well.
struct ProgressCalls {
    base::Interaction* ui;
    AnalysisOutcome* outcome;
    void operation(std::uint8_t n) const {
        if (ui != nullptr) ui->progressOperation(n, operationLabel(n));
    }
    void result(std::uint8_t n, std::int16_t r) const {
        if (n < outcome->results.size()) outcome->results[n] = r;
        if (ui != nullptr) ui->progressResult(n, resultLabel(r));
    }
};

constexpr const char* kBlankDisk = trNoop(
    "La disquette est vierge : secteur d'amorçage, FATs et répertoire racine ne contiennent que des zéros.");

bool allZero(std::span<const std::uint8_t> bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

std::span<const std::uint8_t> sectorBytes(const Volume& f) {
    return {f.ContenuSecteur.data(), std::min<std::size_t>(f.F()[disk::id_NbOctetsSecteur], f.ContenuSecteur.size())};
}

// The analysis reads a sector good at most once: the comparison of the copies and the analysis
// of FAT 1 read the same sectors, and so do the trees and the scan for deleted entries, and on a
// drive each read costs a revolution and wear. A sector that failed is read again each time, with
// its retries. For the analysis only: afterwards the sectors are read from the disk again.
class SectorMemo {
public:
    explicit SectorMemo(Volume& f) : m_f(f), m_disk(f.Disque) {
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
    Volume& m_f;
    disk::DiskService* m_disk;
    std::optional<disk::ReadCache> m_memo;
};

// What the analysis knows of the boot sector: read again (a sector that already failed is not
// tried once more), its media byte, and whether it holds only zeros.
struct BootSectorSeen {
    std::optional<std::uint8_t> media;   // nothing: unreadable, or a blank parameter block
    bool zero = false;
};
BootSectorSeen bootSectorSeen(Volume& f) {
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
bool firstEntryWrong(const Volume& f, const FatImage* image, std::uint8_t media) {
    if (image == nullptr || std::find(image->unreadable.begin(), image->unreadable.end(), 0u) != image->unreadable.end())
        return false;
    return fatEntry(f, image->bytes, 0) != expectedFirstEntry(f, media);
}

// Only zeros in the boot sector, in both FAT copies as read, and in every root directory sector.
bool blankDisk(Volume& f, Findings& found, const BootSectorSeen& boot) {
    if (!boot.zero) return false;
    for (const FatImage* image : {found.fatImage1.get(), found.fatImage2.get()})
        if (image != nullptr && (!image->unreadable.empty() || !allZero(image->bytes))) return false;
    if (found.fatImage1 == nullptr) return false;
    const auto& row = f.F();
    const std::uint32_t first = disk::firstRootSector(row);
    for (std::uint32_t i = 0; i < std::max<std::uint32_t>(row[disk::id_NbSecteursRacine], 1); ++i)
        if (disk::readLogicalSector(f, disk::u16(first + i)) != disk::kStatusOk || !allZero(sectorBytes(f))) return false;
    return true;
}

}  // namespace

std::string_view operationLabel(std::uint8_t operation) {
    return operation < kOperationLabels.size() ? tr(kOperationLabels[operation]) : std::string_view{};
}

std::string_view resultLabel(std::int16_t result) {
    return result >= 0 && static_cast<std::size_t>(result) < kResultLabels.size()
               ? tr(kResultLabels[static_cast<std::size_t>(result)])
               : std::string_view{};
}

std::string_view adviceHeading() { return tr("Méthode de travail conseillée :"); }

Advice adviceOf(const Volume& f, const Findings& found) { return adviceRow(f, found).advice; }

Copy advisedCopyOf(const Volume& f, const Findings& found) {
    const std::uint16_t N = f.F()[disk::id_NbFATs];
    if (N < 2) return Copy::Fat1;
    if (mergedGain(f, found) > 0) return Copy::Merged;
    switch (adviceOf(f, found)) {
    case Advice::Fat1: return Copy::Fat1;
    case Advice::Fat2: return Copy::Fat2;
    default: return mapOf(found, Copy::Merged) != nullptr ? Copy::Merged : Copy::Fat1;
    }
}

Copy advisedCopy(Volume& f, Findings& found) {
    if (f.F()[disk::id_NbFATs] >= 2) (void)ensureMerged(f, found);
    return advisedCopyOf(f, found);
}

std::string TEXTE_RAPPORT(const Volume& f, const Findings& found) {
    const std::uint16_t N = f.F()[disk::id_NbFATs];
    std::string t;
    t += format(tr("FAT %1 : %2"), {"1", copyState(N == 0, found.ErreurFAT1)});
    t += "\n\r";
    t += kIndent;
    t += format(tr("Arborescence de fichiers : %1"), {copyState(N == 0, found.ErreurArborescence1)});
    t += "\n\r";
    t += format(tr("FAT %1 : %2"), {"2", copyState(N < 2, found.ErreurFAT2)});
    t += "\n\r";
    t += kIndent;
    t += format(tr("Arborescence de fichiers : %1"), {copyState(N < 2, found.ErreurArborescence2)});
    t += "\n\r\n\r";
    t += adviceHeading();
    t += "\n\r";
    t += advice(adviceRow(f, found));
    if (const std::string yield = mergedYieldLine(f, found); !yield.empty()) t += "\n\r" + yield;
    std::string rest = found.blankDisk ? std::string(tr(kBlankDisk)) : std::string();
    for (const std::string& more : {damageLines(f, found), found.deletedAndLostLines}) {
        if (more.empty()) continue;
        if (!rest.empty()) rest += "\n\r";
        rest += more;
    }
    if (!rest.empty()) t += "\n\r\n\r" + rest;
    return t;
}

void ANALYSE_DISQUETTE(Volume& f, Findings& found) {
    using namespace base;
    DESALLOCATION_VARIABLES_DYNAMIQUES(found);
    found.lastAnalysis = {};
    found.ErreurFAT1 = false;
    found.ErreurFAT2 = false;
    found.FATsIdentiques = false;
    found.blankDisk = false;

    const std::string_view refusal = disk::formatBeyondLimits(f.F(), f.diskSectors());
    if (!refusal.empty()) {
        // Nothing can be indexed safely: no map, no tree, and a report that says so.
        found.ErreurFAT1 = true;
        found.ErreurFAT2 = true;
        found.ErreurArborescence1 = true;
        found.ErreurArborescence2 = true;
        if (f.Dialogue != nullptr) (void)f.Dialogue->messageBox("Erreur", refusal, Icon::Exclamation, Buttons::Ok);
        return;
    }

    found.lastAnalysis.analysed = true;
    const SectorMemo memo(f);
    const std::uint16_t N = f.F()[disk::id_NbFATs];
    Interaction* ui = f.Dialogue;
    const ProgressCalls dlg{ui, &found.lastAnalysis};
    if (ui != nullptr) ui->progressBegin();

    // Comparison.
    dlg.operation(ops_ComparaisonFATs);
    std::int16_t result = ops_PasDApplication;
    if (N >= 2) {
        found.FATsIdentiques = FATS_IDENTIQUES(f, found);
        result = found.FATsIdentiques ? ops_OK : ops_Erreur;
    }
    // A FAT the disk has makes its command available again after a disk that lacked it.
    if (ui != nullptr) {
        ui->enableCommand(base::cm_FAT2, N >= 2);
        ui->enableCommand(base::cm_FAT1, N >= 1);
    }
    dlg.result(ops_ComparaisonFATs, result);

    // FAT 1.
    dlg.operation(ops_AnalyseFAT1);
    std::int16_t resultFat1 = ops_PasDApplication;
    if (N >= 1) resultFat1 = ANALYSE_FAT(f, found, 1) ? ops_OK : ops_Erreur;
    dlg.result(ops_AnalyseFAT1, resultFat1);

    // FAT 2.
    dlg.operation(ops_AnalyseFAT2);
    if (found.FATsIdentiques && resultFat1 == ops_OK) {
        found.TabSecteurs2 = found.TabSecteurs1;
        result = ops_PasDApplication;
    } else if (N >= 2) {
        result = ANALYSE_FAT(f, found, 2) ? ops_OK : ops_Erreur;
    } else {
        result = ops_PasDApplication;
    }
    dlg.result(ops_AnalyseFAT2, result);

    // Tree of FAT 1.
    dlg.operation(ops_ArborescenceFAT1);
    std::int16_t resultTree1 = ops_PasDApplication;
    if (N >= 1) {
        resultTree1 = !found.TabSecteurs1 ? ops_Erreur : (ANALYSE_ARBORESCENCE(f, found, 1) == er_Aucune ? ops_OK : ops_Erreur);
    }
    found.ErreurArborescence1 = resultTree1 != ops_OK;
    dlg.result(ops_ArborescenceFAT1, resultTree1);

    // Tree of FAT 2.
    dlg.operation(ops_ArborescenceFAT2);
    if (found.FATsIdentiques && resultTree1 == ops_OK) {
        found.pTeteArbreFAT2 = found.pTeteArbreFAT1;
        result = ops_PasDApplication;
        found.ErreurArborescence2 = false;
    } else if (N >= 2) {
        result = !found.TabSecteurs2 ? ops_Erreur : (ANALYSE_ARBORESCENCE(f, found, 2) == er_Aucune ? ops_OK : ops_Erreur);
        found.ErreurArborescence2 = result != ops_OK;
    } else {
        result = ops_PasDApplication;
        found.ErreurArborescence2 = true;
    }
    dlg.result(ops_ArborescenceFAT2, result);

    // A first entry the formatter did not write: the copy is damaged, whatever its chains say.
    const BootSectorSeen boot = bootSectorSeen(f);
    const std::uint8_t media = boot.media.value_or(static_cast<std::uint8_t>(f.F()[disk::id_Media]));
    if (N >= 1 && found.TabSecteurs1 && firstEntryWrong(f, found.fatImage1.get(), media)) found.ErreurFAT1 = true;
    if (N >= 2 && found.TabSecteurs2) {
        const bool shared = found.TabSecteurs2 == found.TabSecteurs1;
        if (shared ? firstEntryWrong(f, found.fatImage1.get(), media) : firstEntryWrong(f, found.fatImage2.get(), media))
            found.ErreurFAT2 = true;
    }
    found.blankDisk = blankDisk(f, found, boot);

    // The comparison stops at the first difference: what the analysis met afterwards counts too.
    evaluateCopies(f, found);
    if (ui != nullptr && f.reportDamage) (void)ensureMerged(f, found);

    if (ui != nullptr) {
        ui->progressEnd();
        if (f.reportDeletedAndLost) {
            const auto both = findDeletedAndLostOfCopies(f, found);
            for (int copy = 1; copy <= std::min<int>(N, 2); ++copy) {
                const std::string line = reportLine(*both[static_cast<std::size_t>(copy - 1)], copy);
                if (line.empty()) continue;
                if (!found.deletedAndLostLines.empty()) found.deletedAndLostLines += "\n\r";
                found.deletedAndLostLines += line;
            }
        }
        found.lastAnalysis.report = TEXTE_RAPPORT(f, found);
        ui->showReport(found.lastAnalysis.report);
    }
}

}  // namespace analysis
