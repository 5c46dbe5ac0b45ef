#pragma once
// The whole analysis of a newly identified disk: comparison of the FAT copies, the usage map of
// each, the tree of each, the progress rows and the closing report.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "analysis/Copies.h"
#include "base/Commands.h"
#include "base/Interaction.h"

namespace analysis {

struct Volume;
struct Findings;

// Caption of a progress row (an ops_ operation, 0 to 4); empty for any other value.
[[nodiscard]] std::string_view operationLabel(std::uint8_t operation);

// The heading above the advice in the report, in the current language.
[[nodiscard]] std::string_view adviceHeading();
// Text of an operation's result (ops_OK, ops_Erreur, ops_PasDApplication); empty otherwise.
[[nodiscard]] std::string_view resultLabel(std::int16_t result);

// What the last analysis found, as values: the result of each of the five operations (ops_OK,
// ops_Erreur, ops_PasDApplication, by ops_ row) and the report's text. analysed stays false when
// the format was refused; the report is made only when the analysis had an interaction to show it.
struct AnalysisOutcome {
    bool analysed = false;
    std::array<std::int16_t, 5> results{base::ops_PasDApplication, base::ops_PasDApplication,
                                        base::ops_PasDApplication, base::ops_PasDApplication,
                                        base::ops_PasDApplication};
    std::string report;
};

// The copy the report's advice names: FAT 1, FAT 2, either ("avec la FAT 1 ou 2") or none
// ("Parcourir la disquette manuellement").
enum class Advice : std::uint8_t { Fat1, Fat2, Either, Browse };
[[nodiscard]] Advice adviceOf(const Volume& f, const Findings& found);

// The copy to recover from, for every command and both front ends: the merged copy when it gives
// whole files that neither copy gives alone (the report's line that advises it); otherwise FAT 1
// or FAT 2 as the advice names it; the merged copy when the advice names either or none. A disk
// with one FAT gives FAT 1. advisedCopyOf decides from the merged copy as it stands (not made:
// it cannot be chosen, FAT 1 stands in); advisedCopy makes it first.
[[nodiscard]] Copy advisedCopyOf(const Volume& f, const Findings& found);
[[nodiscard]] Copy advisedCopy(Volume& f, Findings& found);

// The report of the last analysis, from the number of FATs of the current row and the five
// flags: a condition line for each FAT and tree, then the advised way of working. Line breaks
// are "\n\r".
[[nodiscard]] std::string TEXTE_RAPPORT(const Volume& f, const Findings& found);

// Releases the previous results, then compares the FATs, builds the maps and trees (FAT 2 shares
// FAT 1's map and tree when the copies are identical), shows the five progress rows, enables or
// grays cm_FAT1 and cm_FAT2, keeps its results in found.lastAnalysis and shows the report
// (Interaction::showReport). A format whose sectors, FAT or disk size
// the buffers cannot hold (disk::formatBeyondLimits) is not analysed: one "Erreur" box gives the
// reason, no progress or report is shown, no map or tree exists, and the four condition flags are
// set so that TEXTE_RAPPORT advises browsing by hand.
void ANALYSE_DISQUETTE(Volume& f, Findings& found);

}  // namespace analysis
