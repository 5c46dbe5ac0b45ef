#pragma once
// Everything the core shows to the user or asks of the user goes through this interface, so the
// same procedures run with real dialogs (ui/QtInteraction), with a non-interactive console
// (cli/) and with scripted answers in the tests (tests/support/ScriptedInteraction). The
// controller's interface (interaction/Interaction.h) adds what only it asks: the drive and the
// disk type.
//
// Texts are UTF-8 and exactly as the program shows them; a line break inside a message is the
// pair "\n\r" (line feed, then carriage return), which a front end turns into its own break.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/Program.h"
#include "base/Translate.h"

namespace base {

enum class Icon : std::uint8_t { Information, Exclamation, Stop, Question };
enum class Buttons : std::uint8_t { Ok, OkCancel, YesNo };

// Answers of a message box, with their Windows numbers.
enum Answer : int { id_Ok = 1, id_Cancel = 2, id_Yes = 6, id_No = 7 };

// The rows of the analysis progress dialog.
enum : std::uint8_t {
    ops_ComparaisonFATs = 0,
    ops_AnalyseFAT1 = 1,
    ops_AnalyseFAT2 = 2,
    ops_ArborescenceFAT1 = 3,
    ops_ArborescenceFAT2 = 4,
};
// Results of one operation of the analysis.
enum : std::int16_t { ops_OK = 0, ops_Erreur = 1, ops_PasDApplication = 2 };

// Title of the box that shows the analysis's report, in the language shown.
[[nodiscard]] inline std::string reportTitle() { return format(tr("%1 - Résultat de l'analyse"), {kProgramTitle}); }

struct Interaction {
    virtual ~Interaction() = default;

    // The report at the end of an analysis (line breaks "\n\r"): by default a message box; a
    // front end that prints the analysis's results itself shows nothing here.
    virtual void showReport(std::string_view text) {
        (void)messageBox(reportTitle(), text, Icon::Information, Buttons::Ok);
    }

    // A message box; returns the button chosen (id_Ok for a box that only has OK).
    virtual Answer messageBox(std::string_view title, std::string_view text, Icon icon, Buttons buttons) = 0;

    // Analysis progress dialog: begin, then for each row its caption and later its result, then end.
    virtual void progressBegin() = 0;
    virtual void progressOperation(std::uint8_t operation, std::string_view caption) = 0;
    virtual void progressResult(std::uint8_t operation, std::string_view resultText) = 0;
    virtual void progressEnd() = 0;

    // Save-file question of the rebuild: caption, proposed file name and the folder to start in.
    // Returns the full path chosen (the front end has already asked about overwriting), or
    // nothing when the user cancels.
    virtual std::optional<std::string> askSaveFile(std::string_view caption, std::string_view proposedName,
                                                   std::string_view initialFolder) = 0;

    // Enables or grays a menu command (a cm_ value).
    virtual void enableCommand(std::uint16_t command, bool enabled) = 0;

    // Wait cursor while a disk read blocks; calls nest.
    virtual void setBusy(bool busy) = 0;
};

// Shows the wait cursor for as long as it lives, on every path out of a scope.
class BusyScope {
public:
    explicit BusyScope(Interaction* ui) : m_ui(ui) { if (m_ui) m_ui->setBusy(true); }
    ~BusyScope() { if (m_ui) m_ui->setBusy(false); }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;
private:
    Interaction* m_ui;
};

}  // namespace base
